/*
 * Keeps the row starts of wrapped text in one gap buffer, `editor.wrap`, that each function here
 * shares. Edits first move the gap to the row they change and then fill it; lookups go through
 * `wrapEntry`, which hides the gap and the pending shift.
 */
#include "display/wrap_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/editor_state.h"

namespace {

[[noreturn]] void outOfMemory() {
  fputs("Brimlet: bellek yetersiz (realloc)\n", stderr);
  abort();
}

uint64_t tailSlot(uint64_t row) { return row + (editor.wrap.capacity - editor.wrap.count); }

// Moves the gap so that it starts at row `row` (<= count).
void moveGapTo(uint64_t row) {
  WrapTable& t = editor.wrap;
  uint64_t gap = t.capacity - t.count;
  if (row < t.gapStart) {
    // Copies from the top down, since a target slot may hold an entry not yet moved. Even with an
    // empty gap the loop must run, to take `tailShift` off entries joining the tail.
    for (uint64_t i = t.gapStart; i-- > row;) t.entries[i + gap] = t.entries[i] - t.tailShift;
  } else {
    for (uint64_t i = t.gapStart; i < row; ++i) t.entries[i] = t.entries[i + gap] + t.tailShift;
  }
  t.gapStart = row;
}

// Makes room for `more` rows in the gap.
void reserve(uint64_t more) {
  WrapTable& t = editor.wrap;
  if (t.capacity - t.count >= more) return;
  uint64_t capacity = t.capacity == 0 ? 256 : t.capacity;
  while (capacity - t.count < more) {
    // Keeps the byte size passed to `realloc` from overflowing after the doubling.
    if (capacity > UINT64_MAX / 16) outOfMemory();
    capacity *= 2;
  }
  void* grown = realloc(t.entries, capacity * sizeof(uint64_t));
  if (!grown) outOfMemory();
  t.entries = static_cast<uint64_t*>(grown);
  uint64_t tail = t.count - t.gapStart;
  memmove(t.entries + capacity - tail, t.entries + t.capacity - tail, tail * sizeof(uint64_t));
  t.capacity = capacity;
}

}  // namespace

uint64_t wrapEntry(uint64_t row) {
  const WrapTable& t = editor.wrap;
  return row < t.gapStart ? t.entries[row] : t.entries[tailSlot(row)] + t.tailShift;
}

uint64_t wrapRowOfOffset(uint64_t offset) {
  const WrapTable& t = editor.wrap;
  if (t.count == 0) return 0;
  uint64_t lo = 0;
  uint64_t hi = t.count;
  while (lo + 1 < hi) {
    uint64_t mid = (lo + hi) / 2;
    // Starts 0, 40, 90 with offset 40: mid 1 raises lo to 1, mid 2 lowers hi to 2, giving row 1.
    if (wrapEntry(mid) > offset)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

void wrapClear() {
  editor.wrap.count = 0;
  editor.wrap.gapStart = 0;
  editor.wrap.tailShift = 0;
}

void wrapFree() {
  free(editor.wrap.entries);
  editor.wrap = WrapTable{};
}

void wrapAppend(uint64_t offset) {
  WrapTable& t = editor.wrap;
  moveGapTo(t.count);
  reserve(1);
  t.entries[t.gapStart++] = offset;
  ++t.count;
}

void wrapReplace(uint64_t first, uint64_t end, const uint64_t* starts, uint64_t count, uint64_t shift) {
  WrapTable& t = editor.wrap;
  // Must precede the change of `tailShift`, so that just the rows from `end` on are shifted.
  moveGapTo(end);
  // The rows [first, end) join the gap; the rows behind it move by `shift`.
  t.count -= end - first;
  t.gapStart = first;
  t.tailShift += shift;
  // Comes after the count drops, so the replaced rows' slots are reused before the array grows.
  reserve(count);
  if (count > 0) memcpy(t.entries + t.gapStart, starts, count * sizeof(uint64_t));
  t.gapStart += count;
  t.count += count;
}
