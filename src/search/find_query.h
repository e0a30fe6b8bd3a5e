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
  uint64_t contextBytes;   // bytes before a start that a match may look at
  uint64_t maxMatchBytes;  // the longest match of a literal pattern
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
