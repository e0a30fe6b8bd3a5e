// The find bar's options, read from its toggles by every command.
#pragma once

struct FindOptions {
  bool matchCase;  // letters compare exactly; otherwise by simple case folding
  bool wholeWord;  // a match neither starts nor ends inside a word
  bool regex;      // the pattern is a regular expression (PCRE2 syntax)
  bool turkish;    // İ folds with i and I with ı (the interface is Turkish)
};
