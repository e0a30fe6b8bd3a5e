// A find pattern made ready for searching the text with the find bar's
// options: Match case, Whole word, Regular expression, and the interface
// language, which decides whether the Turkish letters fold in pairs.
//
// Without Match case, letters compare by Unicode's simple case folding; with
// the Turkish interface İ folds with i and I with ı (and I no longer with i),
// in a regular expression too (outside its character classes).
// An ASCII pattern that none of this changes is searched with the ASCII fold
// of search/find (the fast path); every other query goes through PCRE2's JIT,
// on the text in place: a literal pattern (escaped into a regular expression)
// is matched in each run of the gap by itself, and the few starts within its
// longest match before the gap are searched again after moving the gap back
// before them; a regular expression gets the stretch it searches in one run by
// moving the gap to its nearer side (no bytes move when the gap lies before
// the start, as after typing there).
// A regular expression (or a literal pattern PCRE2 finds no first byte for)
// that holds a required literal (search/required_literal) and cannot match a
// line end is searched in two steps: the literal by the scan of search/find,
// then the matcher over the starts each occurrence leaves possible, from the
// start of its line (or the last start already ruled out) to the occurrence
// itself, on the text in place: only a line that lies across the gap moves
// it. Where occurrences come closer than 256 bytes apart on average, the
// rest is searched from the start as above. The results are those of the
// search without the literal; a window has its own step limit, and all of
// them together never take more steps than that search would.
// Whole word: the byte before a match and the byte after it are no word
// bytes (text/word_bytes), or the text ends there. Empty matches are never
// found. A PCRE2 search stops (TimedOut) when the matcher exceeds its step
// limit (runaway backtracking) or a backward search or count passes
// kSearchTimeLimit seconds.
//
// Offsets are byte offsets into the text; a match is [start, start + length).
#pragma once

#include <cstdint>

#include "search/find_options.h"
#include "search/required_literal.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

inline constexpr double kSearchTimeLimit = 2.0;

struct FindQuery {
  FindOptions options;
  uint8_t* pattern;  // malloc'd copy of the pattern, owned
  uint64_t length;
  bool asciiFold;  // searched by search/find's ASCII fold
  pcre2_real_code_8* code;
  pcre2_real_match_data_8* data;
  pcre2_real_match_context_8* context;
  uint64_t contextBytes;    // bytes before a start that a match may look at
  uint64_t maxMatchBytes;   // the longest match of a literal pattern
  RequiredLiteral literal;  // length 0: searched without it
};

struct FindMatch {
  uint64_t start;
  uint64_t length;
};

enum class FindResult { Found, None, TimedOut };

// Makes `query` (zeroed or released) for `pattern`. False for an empty pattern or a
// regular expression that does not compile; then `message` (of `messageSize` bytes, may
// be null) holds the reason in the interface language and `query` holds nothing.
bool compileFindQuery(FindQuery* query, const uint8_t* pattern, uint64_t length, FindOptions options,
                      char* message, uint64_t messageSize);
// Frees what the query holds and zeroes it; safe on a zeroed query.
void releaseFindQuery(FindQuery* query);

// The first match starting in [start, startLimit) (startLimit past the text: to the end).
// May move the text's gap (never the text itself).
FindResult findQueryForward(FindQuery* query, uint64_t start, uint64_t startLimit, FindMatch* match);
// The last match starting before `limit`.
FindResult findQueryBackward(FindQuery* query, uint64_t limit, FindMatch* match);
// True when [start, start + length) is exactly a match of the query.
bool queryMatchesRange(FindQuery* query, uint64_t start, uint64_t length);
