// The table of row starts while word wrap is on: `editor.wrap`, a growable
// array of byte offsets with a gap in it, so that replacing the rows of one
// line and shifting every row after it costs time in proportion to the rows
// replaced and to how far the gap moves, not to the rows after the edit.
//
// Slots [0, gapStart) hold the offsets of rows 0 to gapStart - 1; the gap takes
// the capacity - count slots after them; the slots behind it hold the offsets
// of the remaining rows less `tailShift` (unsigned, modulo 2^64), so adding to
// every later row is one addition to `tailShift`. The offsets ascend. The
// capacity is 0, then 256, doubling when full; it never shrinks while the table
// is in use. Row indices and offsets are unsigned 64-bit.
#pragma once

#include <cstdint>

// Offset of row `row` (< editor.wrap.count).
uint64_t wrapEntry(uint64_t row);
// The last row whose start is <= `offset`; 0 for an empty table.
uint64_t wrapRowOfOffset(uint64_t offset);
// Empties the table, keeping its storage.
void wrapClear();
// Frees the storage; count and capacity become 0.
void wrapFree();
// Appends a row start after the last one. Ends the process when memory runs out.
void wrapAppend(uint64_t offset);
// Replaces rows [first, end) with the `count` offsets of `starts` and adds
// `shift` (modulo 2^64) to every row after them. Ends the process when memory runs out.
void wrapReplace(uint64_t first, uint64_t end, const uint64_t* starts, uint64_t count, uint64_t shift);
