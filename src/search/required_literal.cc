/*
 * Walks a pattern once, left to right, with a small recursive-descent parser that builds no tree.
 * Reader::sequence splits the source into items; group calls it again for nested content, while
 * escape, characterClass and property judge single constructs and clear oneLine when one could
 * match a line feed. Top-level characters gather in run, and flush keeps the longest run in best
 * whenever adjacency breaks. The methods share the cursor i and the flag ok, which once false
 * stays false and makes the callers unwind. findRequiredLiteral starts the walk, does the last
 * flush and copies out the result.
 */
#include "search/required_literal.h"

#include <cstring>
#include <string>

namespace {

// Whether a part of a pattern can match the byte '\n'.
enum class Newline { No, Yes, Maybe };

// What one item of a sequence is, for the literal.
enum class Item {
  Literal,    // one character, in Reader::character
  Quoted,     // \Q..\E: characters, in Reader::quotedPoints
  Consuming,  // anything else that matches text: ends a run
  ZeroWidth,  // an assertion: the characters on both sides stay adjacent
  Nothing,    // a comment or a lone \E
  Options,    // (?i) and the like: changes caseless matching from here on
};

// Unicode general categories and PCRE2's own properties that hold no control
// character, so not '\n'.
bool propertyWithoutNewline(const std::string& name) {
  // A property that does hold a line feed must stay out of this list, or a match across lines
  // would be reported as lying on one. Names compare exactly; an unlisted one such as Greek
  // becomes Maybe in property, which merely gives up the literal.
  static const char* const kNames[] = {"L", "Lu", "Ll", "Lt", "Lm", "Lo", "L&", "Lc", "M",  "Mn",  "Mc", "Me",
                                       "N", "Nd", "Nl", "No", "P",  "Pc", "Pd", "Ps", "Pe", "Pi",  "Pf", "Po",
                                       "S", "Sm", "Sc", "Sk", "So", "Z",  "Zs", "Zl", "Zp", "Xan", "Xwd"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

bool isHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a digit that isHex accepted. The | 0x20 lowers a letter, so 'F' becomes 'f' and gives 15.
uint32_t hexDigit(uint8_t c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10u; }
bool isAsciiAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Writes the shortest form: U+20AC becomes E2 82 AC. There is no range check here, as hexValue has
// already refused surrogates and values above 0x10FFFF.
void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The state of one walk over one pattern. Each reading method takes over at i and leaves it after
// what it read; once ok is false, neither the position nor a returned value means anything.
// Nothing resets the fields, so each pattern needs a fresh Reader.
struct Reader {
  const uint8_t* p = nullptr;
  size_t n = 0;
  size_t i = 0;
  bool ok = true;       // every construct so far is one this reader knows
  bool oneLine = true;  // nothing so far can match '\n'
  // Set by a | outside all groups. No single branch is then required, so findRequiredLiteral gives
  // up whatever best holds.
  bool topAlternative = false;
  uint32_t character = 0;                    // the last Item::Literal
  std::basic_string<uint32_t> quotedPoints;  // the last Item::Quoted
  bool optionsCaseless = false;              // the last Item::Options' caseless matching
  // The UTF-8 of the characters known to be adjacent up to here, and the longest such run finished
  // so far.
  std::string run, best;

  void fail() { ok = false; }

  // The code point at i (valid UTF-8), advancing past it.
  uint32_t decode() {
    uint8_t b = p[i];
    // The lead byte alone tells how many continuation bytes follow: C3 A9 has one and decodes to
    // (0x03 << 6) | 0x29 = 0xE9.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    i++;
    for (int k = 0; k < extra && i < n; k++) cp = (cp << 6) | (p[i++] & 0x3F);
    return cp;
  }

  // \x{hhh} or \xhh, i just past the x; false when it is neither.
  bool hexValue(uint32_t* cp) {
    uint32_t v = 0;
    int digits = 0;
    if (i < n && p[i] == '{') {
      i++;
      // Eight digits fill 32 bits without overflow; a ninth is left standing and fails the test
      // for the closing brace.
      while (i < n && isHex(p[i]) && digits < 8) {
        v = v * 16 + hexDigit(p[i++]);
        digits++;
      }
      if (i >= n || p[i] != '}' || digits == 0) return false;
      i++;
    } else {
      while (i < n && isHex(p[i]) && digits < 2) {
        v = v * 16 + hexDigit(p[i++]);
        digits++;
      }
      if (digits == 0) return false;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    return true;
  }

  // \p{..} or \pX, i just past the p or P: whether the property holds '\n'.
  Newline property(bool negated) {
    std::string name;
    if (i < n && p[i] == '{') {
      size_t close = i + 1;
      while (close < n && p[close] != '}') close++;
      if (close >= n) {
        fail();
        return Newline::Maybe;
      }
      name.assign(reinterpret_cast<const char*>(p + i + 1), close - i - 1);
      i = close + 1;
    } else if (i < n && p[i] < 0x80) {
      name.assign(1, static_cast<char>(p[i++]));
    } else {
      fail();
      return Newline::Maybe;
    }
    // The negated form turns the answer round: \P{L} holds everything outside L, line feed
    // included.
    if (propertyWithoutNewline(name)) return negated ? Newline::Yes : Newline::No;
    if (name == "C" || name == "Cc") return negated ? Newline::No : Newline::Yes;
    return Newline::Maybe;
  }

  // One member of a class, i at it. A single character sets *cp and gives true.
  bool classMember(uint32_t* cp, Newline* holds) {
    *holds = Newline::No;
    uint8_t c = p[i];
    if (c == '[' && i + 1 < n && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '=')) {
      if (p[i + 1] != ':') {
        fail();
        return false;
      }
      size_t end = i + 2;
      while (end + 1 < n && !(p[end] == ':' && p[end + 1] == ']')) end++;
      if (end + 1 >= n) {
        fail();
        return false;
      }
      std::string name(reinterpret_cast<const char*>(p + i + 2), end - i - 2);
      i = end + 2;
      // A leading ^ as in [:^alpha:] flips the answer of the two lists below.
      bool negated = !name.empty() && name[0] == '^';
      if (negated) name.erase(0, 1);
      static const char* const kWithout[] = {"alpha", "alnum",  "digit", "lower", "upper", "punct",
                                             "word",  "xdigit", "graph", "print", "blank"};
      static const char* const kWith[] = {"space", "cntrl", "ascii"};
      for (const char* w : kWithout)
        if (name == w) {
          *holds = negated ? Newline::Yes : Newline::No;
          return false;
        }
      for (const char* w : kWith)
        if (name == w) {
          *holds = negated ? Newline::No : Newline::Yes;
          return false;
        }
      fail();
      return false;
    }
    if (c != '\\') {
      *cp = decode();
      return true;
    }
    i++;
    if (i >= n) {
      fail();
      return false;
    }
    uint8_t e = p[i];
    if (e >= 0x80) {
      fail();
      return false;
    }
    // A backslash before an ASCII character that is neither letter nor digit just stands for that
    // character, as in \] or \-.
    if (!isAsciiAlnum(e)) {
      i++;
      *cp = e;
      return true;
    }
    i++;
    switch (e) {
      case 'd':
      case 'w':
      case 'S':
      case 'V':
      case 'h':
        // These sets lack the line feed, so *holds keeps the No it was given at the top.
        return false;
      case 'D':
      case 'W':
      case 's':
      case 'H':
      case 'v':
        *holds = Newline::Yes;
        return false;
      case 'p':
      case 'P':
        *holds = property(e == 'P');
        return false;
      // Inside a class \b is the backspace character, not the word boundary that escape takes it
      // for.
      case 'b':
        *cp = 8;
        return true;
      case 't':
        *cp = 9;
        return true;
      case 'n':
        *cp = 10;
        return true;
      case 'f':
        *cp = 12;
        return true;
      case 'r':
        *cp = 13;
        return true;
      case 'e':
        *cp = 27;
        return true;
      case 'a':
        *cp = 7;
        return true;
      case 'x':
        if (hexValue(cp)) return true;
        fail();
        return false;
      default:
        fail();
        return false;
    }
  }

  // A class, i just past its '['; notes whether it can match '\n'.
  void characterClass() {
    bool negated = false;
    if (i < n && p[i] == '^') {
      negated = true;
      i++;
    }
    Newline holds = Newline::No;
    auto merge = [&](Newline h) {
      if (h == Newline::Yes)
        holds = Newline::Yes;
      else if (h == Newline::Maybe && holds == Newline::No)
        holds = Newline::Maybe;
    };
    for (bool first = true; ok; first = false) {
      if (i >= n) {
        fail();
        return;
      }
      // A ] in first place, also right after ^, is a plain member: []a] holds ] and a.
      if (p[i] == ']' && !first) {
        i++;
        break;
      }
      uint32_t low = 0;
      Newline memberHolds;
      bool single = classMember(&low, &memberHolds);
      if (!ok) return;
      // A - just before the closing ] is a plain member, so [a-] is no range.
      if (single && i + 1 < n && p[i] == '-' && p[i + 1] != ']') {
        i++;
        uint32_t high = 0;
        Newline highHolds;
        // The upper end must be one character; a set such as \d there ends the reading.
        if (!classMember(&high, &highHolds) || !ok) {
          fail();
          return;
        }
        // All that counts is whether 10 lies within the range: \t-\r spans 9 to 13 and holds it,
        // a-z does not.
        merge(low <= '\n' && '\n' <= high ? Newline::Yes : Newline::No);
      } else if (single) {
        merge(low == '\n' ? Newline::Yes : Newline::No);
      } else {
        merge(memberHolds);
      }
    }
    // Maybe counts as a possible match either way. A negated class excludes the line feed only
    // when a member surely holds it: [^\n] and [^\s] keep oneLine, [^a] clears it.
    bool matchesNewline = negated ? holds != Newline::Yes : holds != Newline::No;
    if (matchesNewline) oneLine = false;
  }

  // An escape outside a class, i at its backslash.
  Item escape() {
    i++;
    if (i >= n || p[i] >= 0x80) {
      fail();
      return Item::Nothing;
    }
    uint8_t e = p[i++];
    if (!isAsciiAlnum(e)) {
      character = e;
      return Item::Literal;
    }
    switch (e) {
      case 'Q': {
        quotedPoints.clear();
        size_t end = i;
        while (end < n && !(p[end] == '\\' && end + 1 < n && p[end + 1] == 'E')) end++;
        while (i < end) quotedPoints.push_back(decode());
        // Without a \E the quote runs to the end of the pattern. Otherwise i lands just past the
        // \E, where a quantifier may follow.
        i = end < n ? end + 2 : n;
        return quotedPoints.empty() ? Item::Nothing : Item::Quoted;
      }
      case 'E':
        return Item::Nothing;
      case 'd':
      case 'w':
      case 'S':
      case 'V':
      case 'h':
        return Item::Consuming;
      case 'N':
        // Plain \N excludes line ends and so leaves oneLine alone; \N{ begins a different
        // construct.
        if (i < n && p[i] == '{') {
          fail();
          return Item::Nothing;
        }
        return Item::Consuming;
      case 'D':
      case 'W':
      case 's':
      case 'H':
      case 'v':
      case 'R':
      case 'X':
      case 'C':
        oneLine = false;
        return Item::Consuming;
      case 'p':
      case 'P':
        // Maybe clears oneLine as well, since a missed line feed would make the answer wrong.
        if (property(e == 'P') != Newline::No) oneLine = false;
        return Item::Consuming;
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
        return Item::ZeroWidth;
      case 't':
        character = 9;
        return Item::Literal;
      case 'n':
        character = 10;
        return Item::Literal;
      case 'f':
        character = 12;
        return Item::Literal;
      case 'r':
        character = 13;
        return Item::Literal;
      case 'e':
        character = 27;
        return Item::Literal;
      case 'a':
        character = 7;
        return Item::Literal;
      case 'x':
        if (hexValue(&character)) return Item::Literal;
        fail();
        return Item::Nothing;
      default:  // \G, \K, backreferences, octal, \c, \g, \k, \o, ...
        fail();
        return Item::Nothing;
    }
  }

  // Option letters up to ')' or ':', i at the first; false for one that changes
  // the syntax or what '.' matches, or one this reader does not know.
  bool optionLetters(bool* caseless) {
    // Letters after a - are switched off, so (?i) sets caseless while (?-i) and (?m-i) clear it.
    bool unset = false;
    while (i < n && p[i] != ')' && p[i] != ':') {
      uint8_t c = p[i++];
      if (c == '-') {
        unset = true;
      } else if (c == '^') {
        *caseless = false;
      } else if (c == 'i') {
        *caseless = !unset;
      } else if (c != 'm' && c != 'n' && c != 'J' && c != 'U') {
        // Reached by s, which lets . match a line end, by x, which makes white space in the
        // pattern vanish, and by characters such as digits, R, & or ( that begin recursion or
        // conditions after (?.
        return false;
      }
    }
    // True only when i stands on ) or :, which lets group read p[i] without a bounds check.
    return i < n;
  }

  // A group, i just past its '('.
  Item group(bool caseless) {
    if (i >= n || p[i] == '*') {  // verbs and (*pla: ...) forms
      fail();
      return Item::Nothing;
    }
    if (p[i] != '?') {
      // The depth handed down is 1 at any nesting, because sequence only asks whether it is at the
      // top level.
      sequence(1, caseless);
      return closeGroup(Item::Consuming);
    }
    i++;
    if (i >= n) {
      fail();
      return Item::Nothing;
    }
    uint8_t c = p[i];
    if (c == '#') {
      while (i < n && p[i] != ')') i++;
      if (i >= n) fail();
      i++;
      return Item::Nothing;
    }
    if (c == ':' || c == '|' || c == '>') {
      i++;
      sequence(1, caseless);
      return closeGroup(Item::Consuming);
    }
    if (c == '=' || c == '!') {
      i++;
      sequence(1, caseless);
      // Lookaround takes no text, so ab(?=c)cd still yields the run abcd.
      return closeGroup(Item::ZeroWidth);
    }
    if (c == '<' && i + 1 < n && (p[i + 1] == '=' || p[i + 1] == '!')) {
      i += 2;
      sequence(1, caseless);
      return closeGroup(Item::ZeroWidth);
    }
    // Named groups. The forms (?P= and (?P> do not match here and go on to optionLetters, which
    // refuses the P.
    if (c == '<' || c == '\'' || (c == 'P' && i + 1 < n && p[i + 1] == '<')) {
      i += c == 'P' ? 2 : 1;
      uint8_t close = c == '\'' ? '\'' : '>';
      size_t start = i;
      while (i < n && (isAsciiAlnum(p[i]) || p[i] == '_')) i++;
      if (i >= n || p[i] != close || i == start) {
        fail();
        return Item::Nothing;
      }
      i++;
      sequence(1, caseless);
      return closeGroup(Item::Consuming);
    }
    // Works on a copy, so (?i:...) leaves the setting outside the group as it was.
    bool inner = caseless;
    if (!optionLetters(&inner)) {
      fail();
      return Item::Nothing;
    }
    if (p[i] == ')') {
      i++;
      // Handed back through a field because sequence holds caseless as its own parameter and has
      // to apply the change to the items that follow.
      optionsCaseless = inner;
      return Item::Options;
    }
    i++;  // ':'
    sequence(1, inner);
    return closeGroup(Item::Consuming);
  }

  // sequence stops at a ) without taking it. This takes it and passes kind on, or fails when the
  // pattern ended first.
  Item closeGroup(Item kind) {
    if (!ok) return Item::Nothing;
    if (i >= n || p[i] != ')') {
      fail();
      return Item::Nothing;
    }
    i++;
    return kind;
  }

  // A quantifier after an item, if any: true with its least count in *least.
  bool quantifier(uint64_t* least) {
    if (i >= n) return false;
    uint8_t c = p[i];
    if (c == '*' || c == '?') {
      *least = 0;
      i++;
    } else if (c == '+') {
      *least = 1;
      i++;
    } else if (c == '{') {
      // Only the minimum matters, as it tells whether the item must appear: {3}, {3,} and {3,5}
      // all give 3. Reading stops after six digits, so value stays small and a longer number fails
      // at the test for the closing brace. A brace without a leading digit is refused.
      size_t j = i + 1;
      uint64_t value = 0;
      size_t digits = 0;
      while (j < n && p[j] >= '0' && p[j] <= '9' && digits < 6) value = value * 10 + (p[j++] - '0'), digits++;
      if (digits == 0) {
        fail();
        return false;
      }
      if (j < n && p[j] == ',') {
        j++;
        while (j < n && p[j] >= '0' && p[j] <= '9') j++;
      }
      if (j >= n || p[j] != '}') {
        fail();
        return false;
      }
      i = j + 1;
      *least = value;
    } else {
      return false;
    }
    if (i < n && (p[i] == '+' || p[i] == '?')) i++;  // possessive or lazy
    return true;
  }

  // Called wherever adjacency ends. On equal length the earlier run stays, so ab.cd gives ab.
  void flush() {
    if (run.size() > best.size()) best = run;
    run.clear();
  }

  // Whether the ASCII-fold scan finds every text character the matcher takes for `cp`.
  static bool scannable(uint32_t cp, bool caseless) {
    if (!caseless) return true;  // the scan's fold only adds candidates
    // Letters beyond ASCII have case partners, such as é and É, that an ASCII fold does not join.
    if (cp >= 0x80) return false;
    uint32_t lower = cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    return lower != 'k' && lower != 's';
  }

  void literalCharacter(uint32_t cp, const std::string& bytes, bool counted, uint64_t least, bool caseless) {
    // Applies to an optional line feed too, since a match may still contain it.
    if (cp == '\n') oneLine = false;
    // An optional character breaks the run on both sides and joins neither: abc?d leaves ab and d.
    if (counted && least == 0) {
      flush();
      return;
    }
    if (scannable(cp, caseless))
      run += bytes;
    else
      flush();
    // The first copy touches what came before, but further copies may push the next character
    // away: ab+c gives ab, then c.
    if (counted) flush();
  }

  // A sequence of items with alternatives, up to an unmatched ')' or the end.
  void sequence(int depth, bool caseless) {
    while (i < n && ok) {
      uint8_t c = p[i];
      if (c == ')') {
        if (depth == 0) fail();
        return;
      }
      if (c == '|') {
        i++;
        // Inside a group a | needs no action, because group content does not enter run.
        if (depth == 0) {
          topAlternative = true;
          flush();
        }
        continue;
      }
      Item item;
      uint32_t cp = 0;
      std::string bytes;
      if (c == '(') {
        i++;
        item = group(caseless);
      } else if (c == '[') {
        i++;
        characterClass();
        item = Item::Consuming;
      } else if (c == '.') {
        i++;
        item = Item::Consuming;
      } else if (c == '^' || c == '$') {
        i++;
        item = Item::ZeroWidth;
      } else if (c == '\\') {
        item = escape();
        // May be left over from an earlier escape; the uses below first make sure that item is a
        // Literal.
        cp = character;
      } else if (c == '*' || c == '+' || c == '?' || c == '{') {
        fail();
        return;
      } else {
        size_t at = i;
        cp = decode();
        // Keeps the source bytes as they stand. An escaped character leaves bytes empty and is
        // encoded further down.
        bytes.assign(reinterpret_cast<const char*>(p + at), i - at);
        item = Item::Literal;
      }
      if (!ok) return;
      uint64_t least = 0;
      bool counted = quantifier(&least);
      if (!ok) return;
      // Such a quantifier may belong to an item that is already in run, like the b of ab(?#x)*,
      // and its count can no longer be applied there.
      if ((item == Item::Nothing || item == Item::Options) && counted) {
        fail();
        return;
      }
      // Takes effect from the next item on and does not break the run: ab(?i)cd still gives abcd.
      // A change made inside a group ends with that group.
      if (item == Item::Options && depth == 0) caseless = optionsCaseless;
      // Group content is checked for line feeds only. A branch or a quantifier on the group could
      // drop it, so even (abc) adds nothing to run. Classes and escapes that match sets have
      // already updated oneLine themselves.
      if (depth > 0) {
        if (item == Item::Literal && cp == '\n') oneLine = false;
        if (item == Item::Quoted)
          for (uint32_t q : quotedPoints)
            if (q == '\n') oneLine = false;
        continue;
      }
      switch (item) {
        case Item::Literal:
          if (bytes.empty()) appendUtf8(&bytes, cp);
          literalCharacter(cp, bytes, counted, least, caseless);
          break;
        case Item::Quoted:
          // A quantifier after \Q..\E applies to its last character only.
          for (size_t k = 0; k < quotedPoints.size(); k++) {
            std::string one;
            appendUtf8(&one, quotedPoints[k]);
            literalCharacter(quotedPoints[k], one, k + 1 == quotedPoints.size() && counted, least, caseless);
          }
          break;
        case Item::Consuming:
          // The text matched here is not known, so the characters before and after it cannot share
          // a run.
          flush();
          break;
        case Item::ZeroWidth:
        case Item::Nothing:
        case Item::Options:
          break;
      }
    }
  }
};

}  // namespace

bool findRequiredLiteral(const uint8_t* pattern, uint64_t length, bool caseless, RequiredLiteral* out) {
  // Zeroed first, so a refused pattern leaves length 0 and oneLine false.
  memset(out, 0, sizeof *out);
  Reader reader;
  reader.p = pattern;
  reader.n = static_cast<size_t>(length);
  reader.sequence(0, caseless);
  // The run that reaches the end of the pattern has not been compared with best yet.
  reader.flush();
  if (!reader.ok || reader.topAlternative) return false;
  out->oneLine = reader.oneLine;
  std::string& best = reader.best;
  // A prefix of a required run is itself required. If a three-byte character starts at byte 63,
  // best[64] is a continuation byte, so cut drops to 63 and the whole character is left out.
  if (best.size() > kRequiredLiteralBytes) {
    // Cut on a character start.
    size_t cut = kRequiredLiteralBytes;
    while (cut > 0 && (static_cast<uint8_t>(best[cut]) & 0xC0) == 0x80) cut--;
    best.resize(cut);
  }
  memcpy(out->bytes, best.data(), best.size());
  out->length = best.size();
  // A pattern that can span lines gives false even when a literal was found and copied.
  return out->length > 0 && out->oneLine;
}
