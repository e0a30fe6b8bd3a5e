// The line index in its compact form, and the scans of text that build it.
//
// A table holds one low word (type Low: 32 bits in the editor, fewer where a
// test wants to cross the boundary often) per line start, in lineCapacity
// slots with a gap of lineCapacity - lineCount free slots at slot lineGapStart.
// A slot's stored value is a 64-bit number: lines before the gap store their
// start, the lines after it their start less lineGapDelta (modulo 2^64), so an
// edit moves only the starts between its line and the previous edit's and then
// changes the delta. Only the low word of each stored value is kept; the rest,
// its high part, comes from a side table (LineHighs) of the few slots where the
// high part changes. While the table is narrow (lineHighs.wide false) every
// start is below 2^bits(Low) and the low words alone give it, in Low's own
// wrapping arithmetic; the first edit or append that could make a start reach
// that bound builds the side table (one pass over the starts) and it stays
// wide until the index is built again. A wide table's high parts change a few
// times per 2^bits(Low) bytes of text on either side of the gap, once more
// across the gap, and at every line longer than that.
//
// What always holds: lineCount >= 1, lineCount <= lineCapacity, 1 <= lineGapStart
// <= lineCount (line 0 starts at 0 before the gap); a narrow table has no side
// entries; a wide table's entries lie at used slots (outside the gap) in
// increasing order, each with a high part other than the one in force at the
// slot before it (0 before the first entry).
//
// The algorithms are templates over any record with the fields lineStarts
// (Low*, malloc'd), lineCount, lineCapacity, lineGapStart, lineGapDelta and
// lineHighs: the editor's (text/gap_buffer), or a test's with a smaller Low.
// A failed allocation ends the process except in scans (see scanLinesOf).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "shell/editor_state.h"
#include "text/utf8.h"

// The allocation wrappers of text/gap_buffer: never null, the process ends on failure.
void* reallocOrDie(void* block, size_t size);

// The line starts of one stretch [begin, end) of a text block, found by a scan
// that may run on any thread: it reads only those bytes and writes only the record.
// It owns its table until a table takes it over or releaseScanOf frees it.
// Characters are counted as countUtf8Characters counts them: headChars before
// the first newline, tailChars after the last, longestChars the longest line
// wholly inside; a stretch without a newline has all its characters in both
// headChars and tailChars and longestChars 0.
template <typename Low>
struct LineScanOf {
  uint64_t begin, end;  // absolute offsets in the block
  uint64_t count;       // newlines in the stretch
  Low* starts;          // malloc'd: slot 0 kept for a text's first line (0), then
                        // the low word of the start after each newline in slots 1 .. count
  uint64_t slots;       // of starts: 8, 16, 32 ..., at least count + 1
  LineHighs highs;      // the slots where the starts' high part changes, as in a table
  uint64_t headChars, longestChars, tailChars;
  bool hasNewline;
};

namespace line_index {

inline constexpr uint64_t kFirstSlots = 8;

// Below this many slots (4 MB of 32-bit starts) a table's size is a power of two
// and doubles; a larger one grows by bounded steps, so that it never asks for
// twice its size, and the room the first edits move its starts into (the gap
// moved to the start touches every free slot) stays small.
inline constexpr uint64_t kLargeTableSlots = 1u << 20;
// A large table grows by a sixteenth of its slots, at most this many.
inline constexpr uint64_t kMaxTableGrowth = 4u << 20;
// The free slots a large table is built with.
inline constexpr uint64_t kLargeTableSpare = 1u << 16;

// The smallest table size of 8, 16, 32 ... slots that holds `lines`.
inline uint64_t slotsFor(uint64_t lines) {
  uint64_t slots = kFirstSlots;
  while (slots < lines) slots *= 2;
  return slots;
}

// Slots for a table of `capacity` slots that must hold `needed` lines: the
// capacity when it does; while small, doubled until it does; when large, a
// sixteenth more (at most kMaxTableGrowth), or as many as needed if more.
inline uint64_t grownSlots(uint64_t capacity, uint64_t needed) {
  if (needed <= capacity) return capacity;
  if (capacity < kLargeTableSlots) {
    uint64_t slots = capacity ? capacity : kFirstSlots;
    while (slots < needed) slots *= 2;
    return slots;
  }
  return std::max(needed, capacity + std::min(capacity / 16, kMaxTableGrowth));
}

// Slots a table built for `lines` lines keeps of the `slots` its scan made
// (a power of two): all of them while small, else the lines and kLargeTableSpare.
inline uint64_t builtSlots(uint64_t lines, uint64_t slots) {
  return slots < kLargeTableSlots ? slots : std::min(slots, lines + kLargeTableSpare);
}

// Copies `bytes` from `from`, a block about to be freed, to `to`; a large copy
// gives the source's pages back as it goes, so that it never holds both whole.
inline void copyReleasing(void* to, const void* from, uint64_t bytes) {
  constexpr uint64_t kStep = 16u << 20;
  if (bytes < 4 * kStep) {
    memcpy(to, from, bytes);
    return;
  }
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uintptr_t base = reinterpret_cast<uintptr_t>(from);
  uintptr_t released = (base + page - 1) / page * page;  // whole pages of the block only
  for (uint64_t done = 0; done < bytes;) {
    uint64_t n = std::min(kStep, bytes - done);
    memcpy(static_cast<uint8_t*>(to) + done, static_cast<const uint8_t*>(from) + done, n);
    done += n;
    uintptr_t upTo = (base + done) / page * page;
    if (upTo > released) {
      madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED);
      released = upTo;
    }
  }
}

template <typename T>
using LowOf = std::remove_pointer_t<decltype(T::lineStarts)>;

template <typename Low>
inline constexpr unsigned kLowBits = sizeof(Low) * 8;

// The high part of `value` for low words of type Low.
template <typename Low>
inline uint64_t highOf(uint64_t value) {
  return value >> kLowBits<Low>;
}

template <typename Low>
inline uint64_t joinHigh(uint64_t high, Low low) {
  return (high << kLowBits<Low>) | low;
}

// Index of the first entry at a slot greater than `slot` (h.count if none).
inline uint64_t entryAfter(const LineHighs& h, uint64_t slot) {
  uint64_t lo = 0, hi = h.count;
  while (hi > lo) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (h.entries[mid].slot > slot)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The high part in force at `slot`.
inline uint64_t highAt(const LineHighs& h, uint64_t slot) {
  uint64_t after = entryAfter(h, slot);
  return after ? h.entries[after - 1].high : 0;
}

// A growing list of entries, for the ones a change of slots makes.
struct HighList {
  LineHigh* entries = nullptr;
  uint64_t count = 0, capacity = 0;
  ~HighList() { free(entries); }
  // Adds (slot, high) unless the last entry has that high; slots come in increasing order.
  void note(uint64_t slot, uint64_t high) {
    if (count && entries[count - 1].high == high) return;
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 8;
      entries = static_cast<LineHigh*>(reallocOrDie(entries, capacity * sizeof(LineHigh)));
    }
    entries[count++] = LineHigh{slot, high};
  }
};

// Replaces the entries at slots [from, to) by `fresh` (increasing, in [from, to),
// each a slot's high part), such that `keep` (the first used slot at or after
// `to`, or UINT64_MAX when there is none) keeps the high part it had; entries
// are left out where they repeat the high part in force before them.
inline void spliceHighs(LineHighs& h, uint64_t from, uint64_t to, const LineHigh* fresh, uint64_t freshCount,
                        uint64_t keep) {
  bool keeping = keep != UINT64_MAX;
  uint64_t keepHigh = keeping ? highAt(h, keep) : 0;
  uint64_t first = from ? entryAfter(h, from - 1) : 0;
  uint64_t last = keeping ? entryAfter(h, keep) : entryAfter(h, to - 1);  // entries [first, last) go
  uint64_t high = first ? h.entries[first - 1].high : 0;
  // At most the fresh entries and keep's; gathered apart so nothing is overwritten early.
  HighList made;
  for (uint64_t i = 0; i < freshCount; ++i)
    if (fresh[i].high != high || made.count) made.note(fresh[i].slot, fresh[i].high);
  uint64_t before = made.count ? made.entries[made.count - 1].high : high;
  if (keeping && keepHigh != before) made.note(keep, keepHigh);
  uint64_t rest = h.count - last;
  uint64_t count = first + made.count + rest;
  if (count > h.capacity) {
    uint64_t capacity = std::max<uint64_t>(count, h.capacity ? h.capacity * 2 : 4);
    h.entries = static_cast<LineHigh*>(reallocOrDie(h.entries, capacity * sizeof(LineHigh)));
    h.capacity = capacity;
  }
  if (rest) memmove(h.entries + first + made.count, h.entries + last, rest * sizeof(LineHigh));
  if (made.count) memcpy(h.entries + first, made.entries, made.count * sizeof(LineHigh));
  h.count = count;
}

template <typename T>
inline uint64_t gapSlots(const T& t) {
  return t.lineCapacity - t.lineCount;
}

// The stored value of physical slot `slot` of a wide table.
template <typename T>
inline uint64_t storedAt(const T& t, uint64_t slot) {
  return joinHigh(highAt(t.lineHighs, slot), t.lineStarts[slot]);
}

template <typename T>
inline uint64_t lineStartOf(const T& t, uint64_t line) {
  using Low = LowOf<T>;
  uint64_t at = t.lineGapStart;
  if (!t.lineHighs.wide) {
    if (line < at) return t.lineStarts[line];
    return static_cast<Low>(t.lineStarts[line + gapSlots(t)] + static_cast<Low>(t.lineGapDelta));
  }
  if (line < at) return storedAt(t, line);
  return storedAt(t, line + gapSlots(t)) + t.lineGapDelta;
}

// First line in [from, to) whose start is greater than `offset`, or `to`, for lines
// whose starts are (low word at slot line + skip, with the high part `high`) + delta.
template <typename Low>
inline uint64_t searchRun(const Low* lows, uint64_t from, uint64_t to, uint64_t skip, uint64_t high,
                          uint64_t delta, uint64_t offset) {
  uint64_t lo = from, hi = to;
  while (hi > lo) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (joinHigh(high, lows[mid + skip]) + delta > offset)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The same for a narrow table: starts (low + delta) in Low's arithmetic.
template <typename Low>
inline uint64_t searchNarrow(const Low* lows, uint64_t from, uint64_t to, uint64_t skip, Low delta,
                             uint64_t offset) {
  uint64_t lo = from, hi = to;
  while (hi > lo) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (static_cast<Low>(lows[mid + skip] + delta) > offset)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// searchRun over lines [from, to) of a wide table stored at slot line + skip: the
// side entries inside cut the lines into runs of one high part; the run that holds
// the answer is found first, then searched.
template <typename T>
uint64_t searchWide(const T& t, uint64_t from, uint64_t to, uint64_t skip, uint64_t delta, uint64_t offset) {
  if (from >= to) return to;
  const LineHighs& h = t.lineHighs;
  uint64_t e = entryAfter(h, from + skip);
  uint64_t high = e ? h.entries[e - 1].high : 0;
  uint64_t lo = from, hi = to;
  for (; e < h.count && h.entries[e].slot < to + skip; ++e) {
    uint64_t line = h.entries[e].slot - skip;
    if (joinHigh(h.entries[e].high, t.lineStarts[line + skip]) + delta > offset) {
      hi = line;
      break;
    }
    lo = line;
    high = h.entries[e].high;
  }
  return searchRun(t.lineStarts, lo, hi, skip, high, delta, offset);
}

template <typename T>
uint64_t firstLineAfterOf(const T& t, uint64_t offset) {
  using Low = LowOf<T>;
  uint64_t at = t.lineGapStart;
  uint64_t skip = gapSlots(t);
  // The lines before the table's gap, when the answer lies among them.
  bool before = at == t.lineCount || lineStartOf(t, at) > offset;
  if (!t.lineHighs.wide) {
    if (before) return searchNarrow<Low>(t.lineStarts, 0, at, 0, 0, offset);
    return searchNarrow<Low>(t.lineStarts, at + 1, t.lineCount, skip, static_cast<Low>(t.lineGapDelta),
                             offset);
  }
  if (before) return searchWide(t, 0, at, 0, 0, offset);
  return searchWide(t, at + 1, t.lineCount, skip, t.lineGapDelta, offset);
}

// Makes a narrow table wide: its side entries from the starts, which are all
// below the bound and so known from their low words.
template <typename T>
void widen(T& t) {
  using Low = LowOf<T>;
  if (t.lineHighs.wide) return;
  HighList made;
  uint64_t skip = gapSlots(t);
  for (uint64_t line = t.lineGapStart; line < t.lineCount; ++line) {
    uint64_t start = static_cast<Low>(t.lineStarts[line + skip] + static_cast<Low>(t.lineGapDelta));
    uint64_t stored = start - t.lineGapDelta;
    if (made.count || highOf<Low>(stored) != 0) made.note(line + skip, highOf<Low>(stored));
  }
  free(t.lineHighs.entries);
  t.lineHighs = LineHighs{made.entries, made.count, made.capacity, true};
  made.entries = nullptr;
}

// Moves the table's gap so that it sits before `line` (1 <= line <= lineCount).
// Starts that cross it take on or give up the pending delta, so the cost is the
// number of lines between the old and the new place, as for the text's gap.
template <typename T>
void moveLineGapOf(T& t, uint64_t line) {
  using Low = LowOf<T>;
  Low* starts = t.lineStarts;
  uint64_t gap = gapSlots(t);
  uint64_t delta = t.lineGapDelta;
  uint64_t at = t.lineGapStart;
  if (line == at) return;
  if (t.lineHighs.wide) {
    // The high parts the moved starts take, before their old ones are overwritten.
    HighList fresh;
    LineHighs& h = t.lineHighs;
    if (line < at) {
      uint64_t e = entryAfter(h, line);
      uint64_t high = e ? h.entries[e - 1].high : 0;
      for (uint64_t i = line; i < at; ++i) {
        for (; e < h.count && h.entries[e].slot <= i; ++e) high = h.entries[e].high;
        uint64_t stored = joinHigh(high, starts[i]) - delta;
        fresh.note(i + gap, highOf<Low>(stored));
      }
      uint64_t keep = at < t.lineCount ? at + gap : UINT64_MAX;
      for (uint64_t i = at; i-- > line;)
        starts[i + gap] = static_cast<Low>(starts[i] - static_cast<Low>(delta));
      spliceHighs(h, line, at + gap, fresh.entries, fresh.count, keep);
    } else {
      uint64_t e = entryAfter(h, at + gap);
      uint64_t high = e ? h.entries[e - 1].high : 0;
      for (uint64_t i = at; i < line; ++i) {
        for (; e < h.count && h.entries[e].slot <= i + gap; ++e) high = h.entries[e].high;
        uint64_t stored = joinHigh(high, starts[i + gap]) + delta;
        fresh.note(i, highOf<Low>(stored));
      }
      uint64_t keep = line < t.lineCount ? line + gap : UINT64_MAX;
      for (uint64_t i = at; i < line; ++i)
        starts[i] = static_cast<Low>(starts[i + gap] + static_cast<Low>(delta));
      spliceHighs(h, at, line + gap, fresh.entries, fresh.count, keep);
    }
  } else if (line < at) {
    // Lines [line, at) go behind the gap, from the last so that nothing is overwritten.
    Low d = static_cast<Low>(delta);
    for (uint64_t i = at; i-- > line;) starts[i + gap] = static_cast<Low>(starts[i] - d);
  } else {
    Low d = static_cast<Low>(delta);
    for (uint64_t i = at; i < line; ++i) starts[i] = static_cast<Low>(starts[i + gap] + d);
  }
  t.lineGapStart = line;
  // With nothing behind the gap the delta applies to nothing; start it afresh.
  if (line == t.lineCount) t.lineGapDelta = 0;
}

// Gives the table room for `needed` lines (slots for more than lineCount), its
// gap where it is: the starts after the gap move to the end of the larger block.
template <typename T>
void reserveLines(T& t, uint64_t needed) {
  using Low = LowOf<T>;
  if (needed <= t.lineCapacity) return;
  uint64_t capacity = grownSlots(t.lineCapacity, needed);
  uint64_t behind = t.lineCount - t.lineGapStart;
  uint64_t oldCapacity = t.lineCapacity;
  t.lineStarts = static_cast<Low*>(reallocOrDie(t.lineStarts, capacity * sizeof(Low)));
  memmove(t.lineStarts + capacity - behind, t.lineStarts + oldCapacity - behind, behind * sizeof(Low));
  t.lineCapacity = capacity;
  // The side entries of the moved starts move with them.
  LineHighs& h = t.lineHighs;
  for (uint64_t e = 0; e < h.count; ++e)
    if (h.entries[e].slot >= oldCapacity - behind) h.entries[e].slot += capacity - oldCapacity;
}

// Gives a narrow table its side entries before an edit could make a start
// reach the bound: when `largest` is more than any start can be after it.
template <typename T>
inline void widenFor(T& t, uint64_t largest) {
  using Low = LowOf<T>;
  if (!t.lineHighs.wide && highOf<Low>(largest) != 0) widen(t);
}

// The index's part of inserting `length` bytes, `added` newlines among them,
// before text offset `offset`: the starts after it move by `length`, and the new
// lines' starts go into the gap. Text inserted at a line's start joins that line.
template <typename T>
void insertStartsOf(T& t, uint64_t offset, const uint8_t* bytes, uint64_t length, uint64_t added) {
  using Low = LowOf<T>;
  widenFor(t, std::max(lineStartOf(t, t.lineCount - 1), offset) + length);
  uint64_t first = firstLineAfterOf(t, offset);
  moveLineGapOf(t, first);
  t.lineGapDelta += length;
  if (added == 0) return;
  reserveLines(t, t.lineCount + added);
  Low* out = t.lineStarts + first;
  HighList fresh;
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  uint64_t slot = first;
  while (p < end) {
    const void* hit = memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    const uint8_t* nl = static_cast<const uint8_t*>(hit);
    uint64_t start = offset + static_cast<uint64_t>(nl - bytes) + 1;
    *out++ = static_cast<Low>(start);
    if (t.lineHighs.wide) fresh.note(slot, highOf<Low>(start));
    ++slot;
    p = nl + 1;
  }
  if (t.lineHighs.wide) {
    bool behind = t.lineGapStart < t.lineCount;
    uint64_t keep = behind ? t.lineGapStart + gapSlots(t) : UINT64_MAX;
    spliceHighs(t.lineHighs, first, first + added, fresh.entries, fresh.count, keep);
  }
  t.lineCount += added;
  t.lineGapStart += added;
  if (t.lineGapStart == t.lineCount) t.lineGapDelta = 0;
}

// The index's part of removing the bytes [offset, offset + length): the lines
// whose ending newline went (their starts lie in (offset, offset + length]) are
// the first ones behind the table's gap once it sits at the removal; widening
// the gap drops them, and the pending delta moves all the later ones back.
template <typename T>
void removeStartsOf(T& t, uint64_t offset, uint64_t length) {
  uint64_t first = firstLineAfterOf(t, offset);
  uint64_t gone = firstLineAfterOf(t, offset + length) - first;
  moveLineGapOf(t, first);
  if (gone && t.lineHighs.wide) {
    uint64_t from = first + gapSlots(t);
    bool rest = first + gone < t.lineCount;
    spliceHighs(t.lineHighs, from, rest ? from + gone : t.lineCapacity, nullptr, 0,
                rest ? from + gone : UINT64_MAX);
  }
  t.lineCount -= gone;
  t.lineGapDelta -= length;
  if (t.lineGapStart == t.lineCount) t.lineGapDelta = 0;
}

// Makes `scan` (of a whole text, taken over) the table.
template <typename T>
void adoptScanOf(T& t, LineScanOf<LowOf<T>>* scan) {
  using Low = LowOf<T>;
  free(t.lineStarts);
  free(t.lineHighs.entries);
  scan->starts[0] = 0;
  t.lineCount = scan->count + 1;
  t.lineCapacity = builtSlots(t.lineCount, scan->slots);
  t.lineStarts = t.lineCapacity == scan->slots
                     ? scan->starts
                     : static_cast<Low*>(reallocOrDie(scan->starts, t.lineCapacity * sizeof(Low)));
  t.lineGapStart = t.lineCount;  // the table's gap at its end
  t.lineGapDelta = 0;
  t.lineHighs = scan->highs;
  t.lineHighs.wide = scan->highs.count > 0 || highOf<Low>(scan->end) != 0;
  *scan = LineScanOf<Low>{};
}

// Appends the starts of `scan`, which begins where the text ends, to the table.
// The scan's table is given back as it is copied: the caller only releases it.
template <typename T>
void appendScanOf(T& t, const LineScanOf<LowOf<T>>& scan) {
  using Low = LowOf<T>;
  widenFor(t, scan.end);
  moveLineGapOf(t, t.lineCount);  // where a load keeps it: nothing moves
  if (scan.count == 0) return;
  reserveLines(t, t.lineCount + scan.count);
  copyReleasing(t.lineStarts + t.lineCount, scan.starts + 1, scan.count * sizeof(Low));
  if (t.lineHighs.wide) {
    // The scan's slot 1 is the table's slot lineCount.
    HighList fresh;
    fresh.note(t.lineCount, highAt(scan.highs, 1));
    for (uint64_t e = entryAfter(scan.highs, 1); e < scan.highs.count; ++e)
      fresh.note(scan.highs.entries[e].slot + t.lineCount - 1, scan.highs.entries[e].high);
    spliceHighs(t.lineHighs, t.lineCount, t.lineCapacity, fresh.entries, fresh.count, UINT64_MAX);
  }
  t.lineCount += scan.count;
  t.lineGapStart = t.lineCount;
  t.lineGapDelta = 0;
}

template <typename Low>
void releaseScanOf(LineScanOf<Low>* scan) {
  free(scan->starts);
  free(scan->highs.entries);
  *scan = LineScanOf<Low>{};
}

// Characters of the line [from, end) of `block`, taken into *longest when more:
// a line of no more bytes than the longest so far cannot be longer in characters,
// so most lines are not counted at all.
inline void measureLine(const uint8_t* block, uint64_t from, uint64_t end, uint64_t* longest) {
  if (end - from <= *longest) return;
  uint64_t chars = countUtf8Characters(block + from, end - from);
  if (chars > *longest) *longest = chars;
}

// Adds an entry to a scan's side table; false when it cannot grow.
inline bool noteScanHigh(LineHighs& h, uint64_t slot, uint64_t high) {
  if (h.count == h.capacity) {
    uint64_t capacity = h.capacity ? h.capacity * 2 : 4;
    LineHigh* grown = static_cast<LineHigh*>(realloc(h.entries, capacity * sizeof(LineHigh)));
    if (!grown) return false;
    h.entries = grown;
    h.capacity = capacity;
  }
  h.entries[h.count++] = LineHigh{slot, high};
  return true;
}

// Scans bytes [begin, end) of `block` (absolute offsets) into *scan. False with
// errno ENOMEM when its tables could not be allocated (the scan then owns nothing).
template <typename Low>
bool scanLinesOf(const uint8_t* block, uint64_t begin, uint64_t end, LineScanOf<Low>* scan) {
  *scan = LineScanOf<Low>{};
  scan->begin = begin;
  scan->end = end;
  uint64_t slots = kFirstSlots;
  Low* starts = static_cast<Low*>(malloc(slots * sizeof(Low)));
  if (!starts) {
    errno = ENOMEM;
    return false;
  }
  starts[0] = 0;
  LineHighs highs = {};
  uint64_t high = 0;
  auto fail = [&] {
    free(starts);
    free(highs.entries);
    *scan = LineScanOf<Low>{};
    errno = ENOMEM;
    return false;
  };
  uint64_t count = 0;
  uint64_t longest = 0;
  uint64_t from = begin;  // start of the current line
  const uint8_t* p = block + begin;
  const uint8_t* stop = block + end;
  while (p < stop) {
    const void* hit = memchr(p, '\n', static_cast<size_t>(stop - p));
    if (!hit) break;
    uint64_t newline = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - block);
    if (count == 0)
      scan->headChars = countUtf8Characters(block + begin, newline - begin);
    else
      measureLine(block, from, newline, &longest);
    if (count + 1 == slots) {
      Low* grown = static_cast<Low*>(realloc(starts, 2 * slots * sizeof(Low)));
      if (!grown) return fail();
      starts = grown;
      slots *= 2;
    }
    uint64_t start = newline + 1;
    starts[++count] = static_cast<Low>(start);
    if (highOf<Low>(start) != high) {
      high = highOf<Low>(start);
      if (!noteScanHigh(highs, count, high)) return fail();
    }
    from = start;
    p = block + from;
  }
  scan->tailChars = countUtf8Characters(block + from, end - from);
  if (count == 0) scan->headChars = scan->tailChars;
  scan->count = count;
  scan->starts = starts;
  scan->slots = slots;
  scan->highs = highs;
  scan->longestChars = longest;
  scan->hasNewline = count > 0;
  return true;
}

// Appends the starts of `next` (the stretch right after `scan`'s) to `scan` and
// releases `next`: the scan of both stretches as one.
template <typename Low>
void joinScansOf(LineScanOf<Low>* scan, LineScanOf<Low>* next) {
  if (next->count) {
    uint64_t slots = slotsFor(scan->count + next->count + 1);
    if (slots != scan->slots) {
      scan->starts = static_cast<Low*>(reallocOrDie(scan->starts, slots * sizeof(Low)));
      scan->slots = slots;
    }
    copyReleasing(scan->starts + scan->count + 1, next->starts + 1, next->count * sizeof(Low));
    // next's slot k is scan's slot count + k.
    HighList fresh;
    fresh.note(scan->count + 1, highAt(next->highs, 1));
    for (uint64_t e = entryAfter(next->highs, 1); e < next->highs.count; ++e)
      fresh.note(next->highs.entries[e].slot + scan->count, next->highs.entries[e].high);
    spliceHighs(scan->highs, scan->count + 1, scan->slots, fresh.entries, fresh.count, UINT64_MAX);
    scan->count += next->count;
  }
  if (!scan->hasNewline) {
    scan->headChars += next->headChars;
    if (next->hasNewline) {
      scan->longestChars = next->longestChars;
      scan->tailChars = next->tailChars;
    } else {
      scan->tailChars = scan->headChars;
    }
  } else if (next->hasNewline) {
    uint64_t joined = scan->tailChars + next->headChars;
    scan->longestChars = std::max({scan->longestChars, next->longestChars, joined});
    scan->tailChars = next->tailChars;
  } else {
    scan->tailChars += next->headChars;
  }
  scan->hasNewline = scan->hasNewline || next->hasNewline;
  scan->end = next->end;
  releaseScanOf(next);
}

// Null when the table's own form holds (see above), else what is wrong.
template <typename T>
const char* lineTableFault(const T& t) {
  const LineHighs& h = t.lineHighs;
  if (!t.lineStarts || t.lineCapacity == 0) return "lineStarts";
  if (t.lineCount < 1) return "lineCount < 1";
  if (t.lineCount > t.lineCapacity) return "lineCount > lineCapacity";
  if (t.lineGapStart > t.lineCount || t.lineGapStart < 1) return "lineGapStart";
  if (!h.wide && h.count) return "side entries of a narrow table";
  if (h.count > h.capacity || (h.count && !h.entries)) return "side table";
  uint64_t gapEnd = t.lineGapStart + gapSlots(t);
  for (uint64_t e = 0; e < h.count; ++e) {
    uint64_t slot = h.entries[e].slot;
    if (slot >= t.lineCapacity || (slot >= t.lineGapStart && slot < gapEnd))
      return "side entry off the starts";
    if (e && slot <= h.entries[e - 1].slot) return "side entries out of order";
    if (h.entries[e].high == (e ? h.entries[e - 1].high : 0)) return "side entry repeats its high part";
  }
  return nullptr;
}

}  // namespace line_index

using LineScan = LineScanOf<uint32_t>;
