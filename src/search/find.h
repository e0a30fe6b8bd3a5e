// Finding text in the document and replacing every match.
//
// A pattern matches where its bytes equal the text's with the ASCII capitals
// A to Z folded to lower case; every other byte, including each byte of a
// multi-byte UTF-8 character, must be equal as it is (so "i" matches "I" but
// neither "İ" nor "ı"). The text is searched across the gap as one text, by a
// vectorised scan for the pattern's first byte in both cases (paired with
// its last byte where a match cannot straddle the gap) and a check of the
// rest at each hit; nothing is built or kept between searches.
// Offsets are byte offsets into the text; kNoMatch stands for none.
#pragma once

#include <cstdint>

inline constexpr uint64_t kNoMatch = UINT64_MAX;

// Offset of the first match starting at or after `start`, or kNoMatch (also for an empty
// pattern or one longer than the text).
uint64_t findForward(const uint8_t* pattern, uint64_t length, uint64_t start);
// Offset of the first match starting in [start, startLimit), or kNoMatch: the scan stops
// at startLimit instead of running on to the end of the text.
uint64_t findForwardBefore(const uint8_t* pattern, uint64_t length, uint64_t start, uint64_t startLimit);
// Offset of the last match starting before `limit`, or kNoMatch (also for an empty pattern,
// a limit of 0 or a pattern longer than the text).
uint64_t findBackward(const uint8_t* pattern, uint64_t length, uint64_t limit);
// True when the text bytes [offset, offset + length) equal the pattern (false past the end).
bool rangeMatches(uint64_t offset, const uint8_t* pattern, uint64_t length);
// Replaces every match, left to right and without overlap, by `replacement` (which may be
// empty); text a replacement put in is not searched again. Time linear in the text from the
// first match on, whatever the number of matches; memory one copy of that text. Records
// the change as one undo group (the old text from the first match replaced by the new:
// one Undo gives the text before, with the caret where it was), recomputes longestLine
// and puts caret and anchor at the end of the text. False, nothing changed, when the
// pattern is empty or matches nowhere. Draws nothing.
bool replaceAllMatches(const uint8_t* pattern, uint64_t length, const uint8_t* replacement,
                       uint64_t replacementLength);

struct FindQuery;
// replaceAllMatches for a find bar query (search/find_query): the matches are
// gathered first, left to right and without overlap, then the text from the
// first one on is written back once, as one undo step. Same results as
// replaceAllMatches; false, nothing changed, when there is no match or the
// search ran out of time (then *timedOut is set).
bool replaceAllQueryMatches(FindQuery* query, const uint8_t* replacement, uint64_t replacementLength,
                            bool* timedOut);

// The search of a plain buffer of `size` bytes: first match at or after `start`, or
// kNoMatch. Used by replaceAllMatches; exposed for tests and benchmarks.
uint64_t findInBuffer(const uint8_t* buffer, uint64_t size, const uint8_t* pattern, uint64_t length,
                      uint64_t start);
