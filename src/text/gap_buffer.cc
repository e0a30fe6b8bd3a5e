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

// Moves the table's gap so that it sits before `line` (1 <= line <= lineCount).
inline void moveLineGap(uint64_t line) { line_index::moveLineGapOf(editor, line); }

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

uint64_t grownTextCapacity(uint64_t capacity, uint64_t used, uint64_t length) {
  if (length > UINT64_MAX - used) return UINT64_MAX;
  uint64_t needed = used + length;
  if (needed <= capacity) return capacity;
  if (capacity < kLargeTextBlock) {
    uint64_t c = capacity ? capacity : kInitialCapacity;
    while (c < needed) {
      if (c > UINT64_MAX / 2) return UINT64_MAX;
      c *= 2;
    }
    return c;
  }
  uint64_t step = std::min(capacity / 16, kMaxTextGrowth);
  return capacity > UINT64_MAX - step ? needed : std::max(needed, capacity + step);
}

void insertBytes(uint64_t offset, const uint8_t* bytes, uint64_t length) {
  if (length == 0) return;
  noteLineCharsInsert(offset, bytes, length);

  if (editor.gapLength < length) {
    uint64_t oldCapacity = editor.capacity;
    uint64_t c = grownTextCapacity(oldCapacity, textLength(), length);
    if (c == UINT64_MAX) dieOutOfMemory("Brimlet: bellek yetersiz (realloc)\n");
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
  line_index::insertStartsOf(editor, offset, bytes, length, countNewlines(bytes, length));
  noteTextChange(offset, 0, length);
  checkAfterEdit();
}

void removeBytes(uint64_t offset, uint64_t length) {
  if (length == 0) return;
  noteLineCharsRemove(offset, length);
  moveGap(offset);
  editor.gapLength += length;

  line_index::removeStartsOf(editor, offset, length);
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

uint64_t firstLineAfter(uint64_t offset) { return line_index::firstLineAfterOf(editor, offset); }

uint64_t lineOfOffset(uint64_t offset) { return firstLineAfter(offset) - 1; }

uint64_t lineStart(uint64_t line) { return line_index::lineStartOf(editor, line); }

uint64_t lineLength(uint64_t line) {
  if (line + 1 < editor.lineCount) return lineStart(line + 1) - 1 - lineStart(line);
  return textLength() - lineStart(line);
}

void releaseText() {
  forgetLineChars();
  free(editor.storage);
  free(editor.lineStarts);
  free(editor.lineHighs.entries);
  editor.storage = nullptr;
  editor.capacity = 0;
  editor.gapStart = 0;
  editor.gapLength = 0;
  editor.lineStarts = nullptr;
  editor.lineCount = 0;
  editor.lineCapacity = 0;
  editor.lineGapStart = 0;
  editor.lineGapDelta = 0;
  editor.lineHighs = LineHighs{};
}

namespace {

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
  for (unsigned k = 1; k < pieces; k++) line_index::joinScansOf(scan, &p.scans[k]);
  return true;
}

}  // namespace

bool scanLines(const uint8_t* block, uint64_t begin, uint64_t end, LineScan* scan) {
  return line_index::scanLinesOf(block, begin, end, scan);
}

void releaseLineScan(LineScan* scan) { line_index::releaseScanOf(scan); }

void buildLineIndex(const uint8_t* bytes, uint64_t length) {
  LineScan scan = {};
  if (!scanLines(bytes, 0, length, &scan)) dieOutOfMemory("Brimlet: bellek yetersiz (malloc)\n");
  line_index::adoptScanOf(editor, &scan);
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
  uint64_t head = scan->headChars, longest = scan->longestChars, tail = scan->tailChars;
  line_index::adoptScanOf(editor, scan);
  editor.longestLine = std::max({head, longest, tail});
  // The last line's count is known: appending to it counts only what is appended.
  uint64_t last = lineStart(editor.lineCount - 1);
  keepLineChars(last, length - last, tail);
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

  line_index::appendScanOf(editor, *scan);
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
  if (const char* fault = line_index::lineTableFault(editor)) fail(fault);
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
