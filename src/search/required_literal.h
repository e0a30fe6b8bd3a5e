// What every match of a find pattern must contain, read from the pattern's
// source before it is searched: a run of characters that every match holds
// one after the other, in a form the ASCII-fold scan of search/find finds
// (each occurrence the matcher would accept is found by the scan, perhaps
// with more), and whether a match can hold a line end.
//
// The reading is conservative: a construct it does not know, an alternative
// at the top level, an option that changes what the syntax means or what `.`
// matches, \G, \K, backreferences, recursion, conditions and verbs give no
// literal. Only characters matched at the top level, not made optional by a
// quantifier, count; with caseless matching only ASCII characters that no
// other character folds with (every ASCII letter but k and s, which fold with
// the Kelvin sign and the long s), with exact matching any character.
#pragma once

#include <cstdint>

inline constexpr uint64_t kRequiredLiteralBytes = 64;

struct RequiredLiteral {
  uint8_t bytes[kRequiredLiteralBytes];  // UTF-8; a longer run is cut to a prefix
  uint64_t length;                       // 0: no literal
  bool oneLine;                          // no match can hold the byte '\n'
};

// Reads the pattern (`length` bytes of valid UTF-8, one that compiles; PCRE2
// syntax, multiline, caseless when `caseless`). True, with `out` filled, when
// the pattern has a literal and no match can hold a line end; false otherwise
// (`out` then holds what was found, its length 0 when there is none).
bool findRequiredLiteral(const uint8_t* pattern, uint64_t length, bool caseless, RequiredLiteral* out);
