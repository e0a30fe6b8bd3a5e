#include "text/gap_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/piece_threads.h"
#include "shell/editor_state.h"
#include "text/line_characters.h"
#include "text/text_change.h"

namespace {

constexpr uint64_t kInitialCapacity = 64;
constexpr uint64_t kGapAfterReplace = 64;
constexpr uint64_t kFirstLineCapacity = 8;

[[noreturn]] void dieOutOfMemory(const char* message) {
  fputs(message, stderr);
  fflush(stderr);
  abort();
}

// Number of 0x0A bytes among `length` bytes.
uint64_t countNewlines(const uint8_t* bytes, uint64_t length) {
  uint64_t count = 0;
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  while (p < end) {
    const void* hit = memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    ++count;
    p = static_cast<const uint8_t*>(hit) + 1;
  }
  return count;
}

// Writes base + j + 1 into `out` for each newline at position j of the bytes, in order.
void writeStartsAfterNewlines(const uint8_t* bytes, uint64_t length, uint64_t base, uint64_t* out) {
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  while (p < end) {
    const void* hit = memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    const uint8_t* nl = static_cast<const uint8_t*>(hit);
    *out++ = base + static_cast<uint64_t>(nl - bytes) + 1;
    p = nl + 1;
  }
}

// Free slots of the line table; they sit at slot lineGapStart.
inline uint64_t lineGapLength() { return editor.lineCapacity - editor.lineCount; }

// Moves the table's gap so that it sits before `line` (0 <= line <= lineCount).
// Starts that cross it take on or give up the pending delta, so the cost is the
// number of lines between the old and the new place, as for the text's gap.
void moveLineGap(uint64_t line) {
  uint64_t* starts = editor.lineStarts;
  uint64_t gap = lineGapLength();
  uint64_t delta = editor.lineGapDelta;
  uint64_t at = editor.lineGapStart;
  if (line < at) {
    // Lines [line, at) go behind the gap, from the last so that nothing is overwritten.
    for (uint64_t i = at; i-- > line;) starts[i + gap] = starts[i] - delta;
  } else if (line > at) {
    for (uint64_t i = at; i < line; ++i) starts[i] = starts[i + gap] + delta;
  }
  editor.lineGapStart = line;
  // With nothing behind the gap the delta applies to nothing; start it afresh.
  if (line == editor.lineCount) editor.lineGapDelta = 0;
}

// Index in [from, to) of the first line whose start is greater than `offset`, or
// `to`, for lines stored at starts[i + skip] + delta.
inline uint64_t searchStarts(const uint64_t* starts, uint64_t from, uint64_t to, uint64_t skip,
                             uint64_t delta, uint64_t offset) {
  uint64_t lo = from;
  uint64_t hi = to;
  while (hi > lo) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (starts[mid + skip] + delta > offset)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

#if defined(BRIMLET_CHECK_INVARIANTS)
void checkAfterEdit() { checkTextInvariants(); }
#else
inline void checkAfterEdit() {}
#endif

}  // namespace

void* allocOrDie(size_t size) {
  void* block = malloc(size ? size : 1);
  if (!block) dieOutOfMemory("Brimlet: bellek yetersiz (malloc)\n");
  return block;
}

void* reallocOrDie(void* block, size_t size) {
  void* grown = realloc(block, size ? size : 1);
  if (!grown) dieOutOfMemory("Brimlet: bellek yetersiz (realloc)\n");
  return grown;
}

uint64_t textLength() { return editor.capacity - editor.gapLength; }

uint8_t byteAt(uint64_t offset) {
  return offset < editor.gapStart ? editor.storage[offset] : editor.storage[offset + editor.gapLength];
}

void moveGap(uint64_t offset) {
  uint8_t* s = editor.storage;
  if (offset < editor.gapStart) {
    memmove(s + offset + editor.gapLength, s + offset, editor.gapStart - offset);
  } else if (offset > editor.gapStart) {
    memmove(s + editor.gapStart, s + editor.gapStart + editor.gapLength, offset - editor.gapStart);
  }
  editor.gapStart = offset;
}

namespace {

uint64_t distance(uint64_t a, uint64_t b) { return a < b ? b - a : a - b; }

// One step from `from` toward `to`, of at most `most`.
uint64_t stepToward(uint64_t from, uint64_t to, uint64_t most) {
  if (distance(from, to) <= most) return to;
  return from < to ? from + most : from - most;
}

}  // namespace

bool moveGapsToward(uint64_t offset, uint64_t maxBytes, uint64_t maxLines) {
  uint64_t line = firstLineAfter(offset);
  moveGap(stepToward(editor.gapStart, offset, maxBytes));
  moveLineGap(stepToward(editor.lineGapStart, line, maxLines));
  checkAfterEdit();
  return editor.gapStart == offset && editor.lineGapStart == line;
}

bool widenGapAtEnd(uint64_t bytes) {
  if (editor.gapLength >= bytes) return true;
  if (editor.gapStart != textLength() || bytes > UINT64_MAX - textLength()) return false;
  uint64_t capacity = textLength() + bytes;
  editor.storage = static_cast<uint8_t*>(reallocOrDie(editor.storage, capacity));
  editor.gapLength = bytes;
  editor.capacity = capacity;
  checkAfterEdit();
  return true;
}

bool gapsFarFrom(uint64_t offset, uint64_t bytes, uint64_t lines) {
  return distance(editor.gapStart, offset) > bytes ||
         distance(editor.lineGapStart, firstLineAfter(offset)) > lines;
}

void insertBytes(uint64_t offset, const uint8_t* bytes, uint64_t length) {
  if (length == 0) return;
  noteLineCharsInsert(offset, bytes, length);

  if (editor.gapLength < length) {
    uint64_t oldCapacity = editor.capacity;
    uint64_t used = textLength();
    uint64_t c = oldCapacity ? oldCapacity : kInitialCapacity;
    while (c - used < length) {
      if (c > UINT64_MAX / 2) dieOutOfMemory("Brimlet: bellek yetersiz (realloc)\n");
      c *= 2;
    }
    editor.storage = static_cast<uint8_t*>(reallocOrDie(editor.storage, c));
    uint64_t tail = oldCapacity - editor.gapStart - editor.gapLength;
    memmove(editor.storage + c - tail, editor.storage + oldCapacity - tail, tail);
    editor.gapLength += c - oldCapacity;
    editor.capacity = c;
  }

  moveGap(offset);
  memcpy(editor.storage + editor.gapStart, bytes, length);
  editor.gapStart += length;
  editor.gapLength -= length;

  // Line index: the starts after the insertion point move by `length`. They are
  // the ones behind the table's gap once it sits there, so one add to the
  // pending delta moves them all; the new lines' starts go into the gap.
  uint64_t added = countNewlines(bytes, length);
  uint64_t first = firstLineAfter(offset);
  moveLineGap(first);
  editor.lineGapDelta += length;
  if (added > 0) {
    uint64_t needed = editor.lineCount + added;
    uint64_t lineCapacity = editor.lineCapacity ? editor.lineCapacity : kFirstLineCapacity;
    while (lineCapacity < needed) lineCapacity *= 2;
    if (lineCapacity != editor.lineCapacity) {
      uint64_t behind = editor.lineCount - first;
      uint64_t oldCapacity = editor.lineCapacity;
      editor.lineStarts =
          static_cast<uint64_t*>(reallocOrDie(editor.lineStarts, lineCapacity * sizeof(uint64_t)));
      memmove(editor.lineStarts + lineCapacity - behind, editor.lineStarts + oldCapacity - behind,
              behind * sizeof(uint64_t));
      editor.lineCapacity = lineCapacity;
    }
    writeStartsAfterNewlines(bytes, length, offset, editor.lineStarts + first);
    editor.lineCount += added;
    editor.lineGapStart += added;
    if (editor.lineGapStart == editor.lineCount) editor.lineGapDelta = 0;
  }
  noteTextChange(offset, 0, length);
  checkAfterEdit();
}

void removeBytes(uint64_t offset, uint64_t length) {
  if (length == 0) return;
  noteLineCharsRemove(offset, length);
  moveGap(offset);
  editor.gapLength += length;

  // Line index: the lines whose ending newline went (their starts lie in
  // (offset, offset + length]) are the first ones behind the table's gap once
  // it sits at the removal; widening the gap drops them, and the pending delta
  // moves all the later ones back.
  uint64_t first = firstLineAfter(offset);
  uint64_t gone = firstLineAfter(offset + length) - first;
  moveLineGap(first);
  editor.lineCount -= gone;
  editor.lineGapDelta -= length;
  if (editor.lineGapStart == editor.lineCount) editor.lineGapDelta = 0;
  noteTextChange(offset, length, 0);
  checkAfterEdit();
}

void copyOut(uint64_t offset, uint64_t length, uint8_t* destination) {
  if (length == 0) return;
  const uint8_t* s = editor.storage;
  if (offset + length <= editor.gapStart) {
    memcpy(destination, s + offset, length);
  } else if (offset < editor.gapStart) {
    uint64_t before = editor.gapStart - offset;
    memcpy(destination, s + offset, before);
    memcpy(destination + before, s + editor.gapStart + editor.gapLength, length - before);
  } else {
    memcpy(destination, s + offset + editor.gapLength, length);
  }
}

uint8_t* copyRangeToNewBuffer(uint64_t offset, uint64_t length) {
  uint8_t* block = static_cast<uint8_t*>(allocOrDie(length));
  copyOut(offset, length, block);
  return block;
}

uint64_t firstLineAfter(uint64_t offset) {
  const uint64_t* starts = editor.lineStarts;
  uint64_t at = editor.lineGapStart;
  // The lines before the table's gap, when the answer lies among them.
  if (at == editor.lineCount || starts[at + lineGapLength()] + editor.lineGapDelta > offset)
    return searchStarts(starts, 0, at, 0, 0, offset);
  return searchStarts(starts, at + 1, editor.lineCount, lineGapLength(), editor.lineGapDelta, offset);
}

uint64_t lineOfOffset(uint64_t offset) { return firstLineAfter(offset) - 1; }

uint64_t lineStart(uint64_t line) {
  if (line < editor.lineGapStart) return editor.lineStarts[line];
  return editor.lineStarts[line + lineGapLength()] + editor.lineGapDelta;
}

uint64_t lineLength(uint64_t line) {
  if (line + 1 < editor.lineCount) return lineStart(line + 1) - 1 - lineStart(line);
  return textLength() - lineStart(line);
}

void releaseText() {
  forgetLineChars();
  free(editor.storage);
  free(editor.lineStarts);
  editor.storage = nullptr;
  editor.capacity = 0;
  editor.gapStart = 0;
  editor.gapLength = 0;
  editor.lineStarts = nullptr;
  editor.lineCount = 0;
  editor.lineCapacity = 0;
  editor.lineGapStart = 0;
  editor.lineGapDelta = 0;
}

namespace {

// The smallest line-table size of 8, 16, 32 ... slots that holds `lines`.
uint64_t lineSlotsFor(uint64_t lines) {
  uint64_t slots = kFirstLineCapacity;
  while (slots < lines) slots *= 2;
  return slots;
}

// Characters of the line that ends at `end` and began at `from`, taken into
// *longest when more: a line of no more bytes than the longest so far cannot be
// longer in characters, so most lines are not counted at all.
inline void measureLine(const uint8_t* block, uint64_t from, uint64_t end, uint64_t* longest) {
  if (end - from <= *longest) return;
  uint64_t chars = countUtf8Characters(block + from, end - from);
  if (chars > *longest) *longest = chars;
}

// Appends the starts of `next` (the stretch right after `scan`'s) to `scan` and
// releases `next`: the scan of both stretches as one.
void joinLineScans(LineScan* scan, LineScan* next) {
  if (next->count) {
    uint64_t slots = lineSlotsFor(scan->count + next->count + 1);
    if (slots != scan->slots) {
      scan->starts = static_cast<uint64_t*>(reallocOrDie(scan->starts, slots * sizeof(uint64_t)));
      scan->slots = slots;
    }
    memcpy(scan->starts + scan->count + 1, next->starts + 1, next->count * sizeof(uint64_t));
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
  releaseLineScan(next);
}

// The scan of a whole text block, on the piece threads when it is large.
struct PiecedScan {
  const uint8_t* block;
  LineScan scans[kMaxPieces];
  bool scanned[kMaxPieces];
};

void scanPiece(void* context, unsigned piece, uint64_t begin, uint64_t end) {
  PiecedScan* p = static_cast<PiecedScan*>(context);
  p->scanned[piece] = scanLines(p->block, begin, end, &p->scans[piece]);
}

// False with errno ENOMEM when a piece's table could not be allocated (nothing then owned).
bool scanWholeBlock(const uint8_t* block, uint64_t length, LineScan* scan) {
  unsigned pieces = pieceCountFor(length);
  if (pieces == 1) return scanLines(block, 0, length, scan);
  PiecedScan p = {};
  p.block = block;
  runInPieces(length, pieces, scanPiece, &p);
  bool all = true;
  for (unsigned k = 0; k < pieces; k++) all = all && p.scanned[k];
  if (!all) {
    for (unsigned k = 0; k < pieces; k++) releaseLineScan(&p.scans[k]);
    errno = ENOMEM;
    return false;
  }
  *scan = p.scans[0];
  for (unsigned k = 1; k < pieces; k++) joinLineScans(scan, &p.scans[k]);
  return true;
}

}  // namespace

bool scanLines(const uint8_t* block, uint64_t begin, uint64_t end, LineScan* scan) {
  *scan = LineScan{};
  scan->begin = begin;
  scan->end = end;
  uint64_t slots = kFirstLineCapacity;
  uint64_t* starts = static_cast<uint64_t*>(malloc(slots * sizeof(uint64_t)));
  if (!starts) {
    errno = ENOMEM;
    return false;
  }
  starts[0] = 0;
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
      uint64_t* grown = static_cast<uint64_t*>(realloc(starts, 2 * slots * sizeof(uint64_t)));
      if (!grown) {
        free(starts);
        *scan = LineScan{};
        errno = ENOMEM;
        return false;
      }
      starts = grown;
      slots *= 2;
    }
    starts[++count] = newline + 1;
    from = newline + 1;
    p = block + from;
  }
  scan->tailChars = countUtf8Characters(block + from, end - from);
  if (count == 0) scan->headChars = scan->tailChars;
  scan->count = count;
  scan->starts = starts;
  scan->slots = slots;
  scan->longestChars = longest;
  scan->hasNewline = count > 0;
  return true;
}

void releaseLineScan(LineScan* scan) {
  free(scan->starts);
  *scan = LineScan{};
}

void buildLineIndex(const uint8_t* bytes, uint64_t length) {
  LineScan scan = {};
  if (!scanLines(bytes, 0, length, &scan)) dieOutOfMemory("Brimlet: bellek yetersiz (malloc)\n");
  free(editor.lineStarts);
  editor.lineStarts = scan.starts;
  editor.lineCapacity = scan.slots;
  editor.lineCount = 1 + scan.count;
  editor.lineGapStart = editor.lineCount;  // the table's gap at its end
  editor.lineGapDelta = 0;
}

void replaceAllText(const uint8_t* bytes, uint64_t length) {
  releaseText();
  editor.capacity = length + kGapAfterReplace;
  editor.storage = static_cast<uint8_t*>(allocOrDie(editor.capacity));
  if (length) memcpy(editor.storage, bytes, length);
  editor.gapStart = length;
  editor.gapLength = kGapAfterReplace;
  buildLineIndex(editor.storage, length);
  noteTextReplaced();
  checkAfterEdit();
}

void adoptScannedTextBlock(uint8_t* block, uint64_t length, uint64_t capacity, LineScan* scan) {
  releaseText();
  editor.storage = block;
  editor.capacity = capacity;
  editor.gapStart = length;
  editor.gapLength = capacity - length;
  scan->starts[0] = 0;
  editor.lineStarts = scan->starts;
  editor.lineCount = scan->count + 1;
  editor.lineCapacity = scan->slots;
  editor.lineGapStart = editor.lineCount;
  editor.lineGapDelta = 0;
  editor.longestLine = std::max({scan->headChars, scan->longestChars, scan->tailChars});
  // The last line's count is known: appending to it counts only what is appended.
  uint64_t last = lineStart(editor.lineCount - 1);
  keepLineChars(last, length - last, scan->tailChars);
  *scan = LineScan{};
  noteTextReplaced();
  checkAfterEdit();
}

void appendScannedText(LineScan* scan) {
  uint64_t at = textLength();
  uint64_t length = scan->end - scan->begin;
  if (length == 0) {
    releaseLineScan(scan);
    return;
  }
  uint64_t lastLine = editor.lineCount - 1;
  uint64_t lastChars = lineCharacters(lastLine);  // kept, so counted at most once
  noteLineCharsAppend(at, length, scan->hasNewline, scan->headChars);
  editor.gapStart += length;
  editor.gapLength -= length;

  moveLineGap(editor.lineCount);  // where a load keeps it: nothing moves
  if (scan->count) {
    uint64_t needed = editor.lineCount + scan->count;
    uint64_t lineCapacity = editor.lineCapacity;
    while (lineCapacity < needed) lineCapacity *= 2;
    if (lineCapacity != editor.lineCapacity) {
      editor.lineStarts =
          static_cast<uint64_t*>(reallocOrDie(editor.lineStarts, lineCapacity * sizeof(uint64_t)));
      editor.lineCapacity = lineCapacity;
    }
    memcpy(editor.lineStarts + editor.lineCount, scan->starts + 1, scan->count * sizeof(uint64_t));
    editor.lineCount += scan->count;
    editor.lineGapStart = editor.lineCount;
    editor.lineGapDelta = 0;
  }
  uint64_t longest = std::max(editor.longestLine, lastChars + scan->headChars);
  if (scan->hasNewline) {
    longest = std::max({longest, scan->longestChars, scan->tailChars});
    uint64_t last = lineStart(editor.lineCount - 1);
    keepLineChars(last, textLength() - last, scan->tailChars);
  }
  editor.longestLine = longest;
  releaseLineScan(scan);
  noteTextChange(at, 0, length);
  checkAfterEdit();
}

void adoptTextBlock(uint8_t* block, uint64_t length, uint64_t capacity) {
  LineScan scan = {};
  if (!scanWholeBlock(block, length, &scan)) dieOutOfMemory("Brimlet: bellek yetersiz (malloc)\n");
  adoptScannedTextBlock(block, length, capacity, &scan);
}

namespace {

// Applies `count` to the one or two contiguous pieces that text bytes
// [offset, offset + length) occupy in the block, summing the results.
template <typename Count>
uint64_t sumOverRange(uint64_t offset, uint64_t length, Count count) {
  if (length == 0) return 0;
  const uint8_t* s = editor.storage;
  uint64_t end = offset + length;
  if (end <= editor.gapStart) return count(s + offset, length);
  if (offset >= editor.gapStart) return count(s + offset + editor.gapLength, length);
  uint64_t before = editor.gapStart - offset;
  return count(s + offset, before) + count(s + editor.gapStart + editor.gapLength, length - before);
}

}  // namespace

uint64_t countCharacters(uint64_t offset, uint64_t length) {
  return sumOverRange(offset, length, countUtf8Characters);
}

uint64_t utf16UnitsOfRange(uint64_t offset, uint64_t length) {
  return sumOverRange(offset, length, utf16Length);
}

uint64_t bytesOfUtf16Units(uint64_t offset, uint64_t length, uint64_t units) {
  if (length == 0 || units == 0) return 0;
  const uint8_t* s = editor.storage;
  uint64_t end = offset + length;
  if (end <= editor.gapStart) return utf8BytesOfUtf16Units(s + offset, length, units);
  if (offset >= editor.gapStart) return utf8BytesOfUtf16Units(s + offset + editor.gapLength, length, units);
  // Edits keep characters whole, so none straddles the gap.
  uint64_t before = editor.gapStart - offset;
  uint64_t taken = utf8BytesOfUtf16Units(s + offset, before, units);
  if (taken < before) return taken;
  uint64_t counted = utf16Length(s + offset, before);
  if (counted >= units) return taken;
  return before +
         utf8BytesOfUtf16Units(s + editor.gapStart + editor.gapLength, length - before, units - counted);
}

void recomputeLongestLine() {
  uint64_t longest = 0;
  for (uint64_t line = 0; line < editor.lineCount; ++line) {
    uint64_t chars = countCharacters(lineStart(line), lineLength(line));
    if (chars > longest) longest = chars;
  }
  editor.longestLine = longest;
}

uint64_t prevCharStart(uint64_t offset) {
  if (offset == 0) return 0;
  uint64_t p = offset - 1;
  while (p > 0 && isContinuationByte(byteAt(p))) --p;
  return p;
}

uint64_t nextCharStart(uint64_t offset) {
  uint64_t length = textLength();
  if (offset >= length) return length;
  uint64_t p = offset + 1;
  while (p < length && isContinuationByte(byteAt(p))) ++p;
  return p;
}

void checkTextInvariants() {
  auto fail = [](const char* what) {
    fprintf(stderr, "Brimlet: metin deposu bozuk (%s)\n", what);
    fflush(stderr);
    abort();
  };
  if (!editor.storage) fail("storage");
  if (editor.gapLength > editor.capacity) fail("gapLength > capacity");
  uint64_t length = textLength();
  if (editor.gapStart > length) fail("gapStart > textLength");
  if (!editor.lineStarts || editor.lineCapacity == 0) fail("lineStarts");
  if (editor.lineCount < 1) fail("lineCount < 1");
  if (editor.lineCount > editor.lineCapacity) fail("lineCount > lineCapacity");
  if (editor.lineGapStart > editor.lineCount) fail("lineGapStart > lineCount");
  if (lineStart(0) != 0) fail("lineStart(0) != 0");
  uint64_t line = 1;
  auto walk = [&](const uint8_t* p, uint64_t n, uint64_t base) {
    for (uint64_t i = 0; i < n; ++i) {
      if (p[i] != '\n') continue;
      if (line >= editor.lineCount) fail("more newlines than lines");
      if (lineStart(line) != base + i + 1) fail("line start off its newline");
      ++line;
    }
  };
  walk(editor.storage, editor.gapStart, 0);
  walk(editor.storage + editor.gapStart + editor.gapLength, length - editor.gapStart, editor.gapStart);
  if (line != editor.lineCount) fail("fewer newlines than lines");
}
