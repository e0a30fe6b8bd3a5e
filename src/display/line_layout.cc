#include "display/line_layout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_rows.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/utf8.h"

namespace {

constexpr uint64_t kStackCopyLimit = 512;

[[noreturn]] void outOfMemory(const char* what) {
  fprintf(stderr, "Brimlet: bellek yetersiz (%s)\n", what);
  abort();
}

// A new line from `length` UTF-8 bytes with the text attributes; owned by the caller.
// Bytes that are not UTF-8 (never the case for the text) lay out as an empty line.
CTLineRef makeLine(const uint8_t* bytes, uint64_t length) {
  id string = makeStringFromBytes(bytes, length);
  if (!string) string = makeString("");
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(nullptr, reinterpret_cast<CFStringRef>(string), editor.textAttributes);
  CTLineRef line = CTLineCreateWithAttributedString(attributed);
  if (attributed) CFRelease(attributed);
  return line;
}

CTLineRef makeLineOfRange(uint64_t start, uint64_t length) {
  uint8_t* bytes = copyRangeToNewBuffer(start, length);
  CTLineRef line = makeLine(bytes, length);
  free(bytes);
  return line;
}

void growCacheFor(uint64_t row) {
  LineCache& cache = editor.lineCache;
  if (row + 1 <= cache.count) return;
  uint64_t count = cache.count == 0 ? 256 : cache.count;
  while (count < row + 1) count *= 2;
  void* grown = realloc(cache.entries, count * sizeof(CTLineRef));
  if (!grown) outOfMemory("realloc");
  cache.entries = static_cast<CTLineRef*>(grown);
  for (uint64_t i = cache.count; i < count; ++i) cache.entries[i] = nullptr;
  cache.count = count;
}

// ---- Long rows ------------------------------------------------------------
//
// A row of more than kWholeRowLimit bytes is never laid out whole: it is cut
// into pieces of at most kPieceBytes, each laid out on its own at the x where
// it starts (so its tabs meet the row's stops), and only the pieces a
// question or the visible part needs are laid out. Cuts fall right after a
// tab, or else at the start of a word (a space before, none after), which is
// where whole-row layout starts shaping afresh anyway, so both give the same
// glyphs; only a stretch of kPieceBytes / 2 bytes without either is cut at a
// character that starts no combining sequence. Each piece keeps its width,
// so after an edit only the pieces whose bytes changed are measured again:
// the rest are found again by their hashes, from the row's start and from its
// end. Up to this limit a row is laid out whole as before: 4096 bytes shape
// in well under a millisecond and their per-character geometry stays small,
// while even a narrow view shows a small part of such a row.
constexpr uint64_t kWholeRowLimit = 4096;
constexpr uint64_t kPieceBytes = 2048;
// Glyphs may overhang their advances; pieces this close to the view are drawn too.
constexpr double kDrawMargin = 64;
// A question about a long row measures the pieces up to this many bytes
// before the place it is about (and those that place is in); the pieces
// further back that were never measured count as their characters times the
// font's advance, so End in a line of 50 MB shapes its last half megabyte,
// not all of it. Rows up to this length are always measured exactly, and in
// a monospaced font the estimate of text without tabs is the measured width;
// a piece with a tab is always measured, its width depending on where it stands.
constexpr uint64_t kMeasuredReach = 512 * 1024;

bool isLongRow(uint64_t length) { return length > kWholeRowLimit; }

uint64_t hashBytes(const uint8_t* bytes, uint64_t length) {
  // Four lanes of multiply-xor over 8-byte words, folded at the end.
  const uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {length, k, ~length, k ^ 0x5555};
  uint64_t i = 0;
  for (; i + 32 <= length; i += 32)
    for (int j = 0; j < 4; ++j) {
      uint64_t word;
      memcpy(&word, bytes + i + 8 * j, 8);
      lane[j] = (lane[j] ^ word) * k;
      lane[j] ^= lane[j] >> 29;
    }
  uint64_t h = lane[0] ^ (lane[1] * 3) ^ (lane[2] * 5) ^ (lane[3] * 7);
  for (; i < length; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  h ^= h >> 31;
  return h * k;
}

// The code point of the character at `bytes` (`available` bytes readable); the
// lead byte itself when it is cut off there.
uint32_t codePointAt(const uint8_t* bytes, uint64_t available) {
  uint32_t c = 0;
  return decodeUtf8Char(bytes, available, 0, &c) ? c : bytes[0];
}

// True for characters that join the one before them into one cluster.
bool joinsPrevious(uint32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE01EF);
}

// True when the row may be cut before byte `at` of the window `bytes`
// (`at` >= 1, at least 4 bytes readable from `at` or up to `size`).
bool cutKeepsClusters(const uint8_t* bytes, uint64_t at, uint64_t size) {
  if (isContinuationByte(bytes[at])) return false;
  if (joinsPrevious(codePointAt(bytes + at, size - at))) return false;
  // After a zero-width joiner (E2 80 8D) the next character belongs to it.
  return !(at >= 3 && bytes[at - 3] == 0xE2 && bytes[at - 2] == 0x80 && bytes[at - 1] == 0x8D);
}

// Length of the piece that starts `from` bytes into the row: the rest when it
// fits; else up to the last tab in the piece's second half, else to the last
// word start there, else to the last character that starts no cluster.
uint64_t pieceLengthAt(const LongRow& row, uint64_t from) {
  uint64_t rest = row.length - from;
  if (rest <= kPieceBytes) return rest;
  uint8_t b[kPieceBytes + 4];
  uint64_t size = rest < kPieceBytes + 4 ? rest : kPieceBytes + 4;
  copyOut(row.start + from, size, b);
  uint64_t word = 0;
  for (uint64_t q = kPieceBytes; q >= kPieceBytes / 2; --q) {
    if (b[q - 1] == '\t') return q;
    if (!word && b[q - 1] == ' ' && b[q] != ' ') word = q;
  }
  if (word) return word;
  uint64_t q = kPieceBytes;
  while (q > kPieceBytes / 2 && !cutKeepsClusters(b, q, size)) --q;
  return q;
}

// The text bytes [offset, offset + length) where they lie when the gap is not
// among them, else copied into `scratch`: checking a row reads all of it, and
// a copy would double what that costs.
const uint8_t* textBytes(uint64_t offset, uint64_t length, uint8_t* scratch) {
  if (offset + length <= editor.gapStart) return editor.storage + offset;
  if (offset >= editor.gapStart) return editor.storage + offset + editor.gapLength;
  copyOut(offset, length, scratch);
  return scratch;
}

// True when the row's bytes [at, at + piece.length) are the piece's bytes.
bool pieceBytesAt(const LongRow& row, const RowPiece& piece, uint64_t at) {
  if (at + piece.length > row.length) return false;
  uint8_t b[kPieceBytes];
  return hashBytes(textBytes(row.start + at, piece.length, b), piece.length) == piece.hash;
}

// True when the row may be cut at byte `at` (0 < at < length) as it now reads.
bool cutStillKeepsClusters(const LongRow& row, uint64_t at) {
  uint8_t b[8];
  uint64_t from = at >= 3 ? at - 3 : 0;
  uint64_t size = row.length - from < 8 ? row.length - from : 8;
  copyOut(row.start + from, size, b);
  return cutKeepsClusters(b, at - from, size);
}

void releasePieceLine(RowPiece& piece) {
  if (piece.line) CFRelease(piece.line);
  piece.line = nullptr;
}

void releaseLongRowLines(LongRow& row) {
  for (uint64_t i = 0; i < row.count; ++i) releasePieceLine(row.pieces[i]);
}

void freeLongRow(LongRow& row) {
  releaseLongRowLines(row);
  free(row.pieces);
  row = LongRow{};
}

// Makes room for `extra` more pieces.
void reservePieces(LongRow& row, uint64_t extra) {
  if (row.count + extra <= row.capacity) return;
  uint64_t capacity = row.capacity ? row.capacity : 16;
  while (capacity < row.count + extra) capacity *= 2;
  void* grown = realloc(row.pieces, capacity * sizeof(RowPiece));
  if (!grown) outOfMemory("realloc");
  row.pieces = static_cast<RowPiece*>(grown);
  row.capacity = capacity;
}

// A new, unmeasured piece of the row's bytes [start, start + length).
RowPiece makePiece(const LongRow& row, uint64_t start, uint64_t length) {
  uint8_t scratch[kPieceBytes];
  const uint8_t* b = textBytes(row.start + start, length, scratch);
  RowPiece piece{};
  piece.start = start;
  piece.length = length;
  piece.hash = hashBytes(b, length);
  piece.chars = countUtf8Characters(b, length);
  piece.tabs = memchr(b, '\t', length) != nullptr;
  return piece;
}

// Cuts pieces on from cutEnd until they reach past `offset` or the row's end.
void cutThrough(LongRow& row, uint64_t offset) {
  while (row.cutEnd < row.length && row.cutEnd <= offset) {
    uint64_t length = pieceLengthAt(row, row.cutEnd);
    reservePieces(row, 1);
    row.pieces[row.count++] = makePiece(row, row.cutEnd, length);
    row.cutEnd += length;
  }
}

// Brings the pieces in step with the row's bytes now at (start, length): the
// pieces still found at their place from the row's start, and (when the
// pieces reached the row's end) those found at their distance from its end,
// are kept; the bytes between them are cut afresh.
void resyncLongRow(LongRow& row, uint64_t start, uint64_t length) {
  uint64_t oldLength = row.length;
  bool reachedEnd = row.cutEnd == oldLength;
  row.start = start;
  row.length = length;
  uint64_t front = 0;
  while (front < row.count && pieceBytesAt(row, row.pieces[front], row.pieces[front].start)) ++front;
  if (front == row.count && reachedEnd && oldLength == length) {
    row.checked = true;
    return;
  }
  uint64_t frontEnd = front ? row.pieces[front - 1].start + row.pieces[front - 1].length : 0;
  // A kept piece must still end where a cut may be.
  while (front > 0 && frontEnd < length && !cutStillKeepsClusters(row, frontEnd)) {
    --front;
    frontEnd = row.pieces[front].start;
  }
  uint64_t back = row.count;
  if (reachedEnd) {
    while (back > front) {
      const RowPiece& piece = row.pieces[back - 1];
      uint64_t fromEnd = oldLength - piece.start;
      if (fromEnd > length || length - fromEnd < frontEnd) break;
      if (!pieceBytesAt(row, piece, length - fromEnd)) break;
      --back;
    }
    while (back < row.count && oldLength - row.pieces[back].start < length &&
           length - (oldLength - row.pieces[back].start) > 0 &&
           !cutStillKeepsClusters(row, length - (oldLength - row.pieces[back].start)))
      ++back;
  }
  for (uint64_t i = front; i < back; ++i) releasePieceLine(row.pieces[i]);
  if (back == row.count) {
    // Nothing kept after the change: the rest is cut when it is needed.
    row.count = front;
    row.cutEnd = frontEnd;
    row.checked = true;
    return;
  }
  uint64_t backStart = length - (oldLength - row.pieces[back].start);
  for (uint64_t i = back; i < row.count; ++i)
    row.pieces[i].start = length - (oldLength - row.pieces[i].start);
  // Cut [frontEnd, backStart) into a scratch list, then splice it in.
  LongRow middle{};
  middle.start = start;
  middle.length = backStart;
  middle.cutEnd = frontEnd;
  cutThrough(middle, backStart > 0 ? backStart - 1 : 0);
  uint64_t kept = row.count - back;
  reservePieces(row, middle.count);
  memmove(row.pieces + front + middle.count, row.pieces + back, kept * sizeof(RowPiece));
  if (middle.count) memcpy(row.pieces + front, middle.pieces, middle.count * sizeof(RowPiece));
  row.count = front + middle.count + kept;
  row.cutEnd = length;
  free(middle.pieces);
  row.checked = true;
}

// Brings the pieces in step with the row now at (start, length) when every
// change since they were checked is in its pending change (and the row still
// starts where it did): the pieces before the change and those after it
// (moved by its shift) are kept without reading their bytes; the bytes
// between are cut afresh.
void resyncKnownChange(LongRow& row, uint64_t length) {
  uint64_t oldLength = row.length;
  uint64_t from = row.pendingAny ? row.pendingFrom : oldLength;
  uint64_t shift = row.pendingAny ? row.pendingShift : 0;
  uint64_t oldTo = row.pendingAny ? row.pendingTo - shift : oldLength;
  uint64_t oldCutEnd = row.cutEnd;
  row.length = length;
  uint64_t limit = from < length ? from : length;
  uint64_t front = 0;
  while (front < row.count && row.pieces[front].start + row.pieces[front].length <= limit) ++front;
  uint64_t frontEnd = front ? row.pieces[front - 1].start + row.pieces[front - 1].length : 0;
  while (front > 0 && frontEnd < length && !cutStillKeepsClusters(row, frontEnd)) {
    --front;
    frontEnd = row.pieces[front].start;
  }
  // Pieces wholly after the change, as far as they still lie in the row.
  uint64_t back = front;
  while (back < row.count && row.pieces[back].start < oldTo) ++back;
  uint64_t keptEnd = back;
  while (keptEnd < row.count && row.pieces[keptEnd].start + shift + row.pieces[keptEnd].length <= length)
    ++keptEnd;
  while (back < keptEnd && row.pieces[back].start + shift > 0 &&
         !cutStillKeepsClusters(row, row.pieces[back].start + shift))
    ++back;
  for (uint64_t i = front; i < back; ++i) releasePieceLine(row.pieces[i]);
  for (uint64_t i = keptEnd; i < row.count; ++i) releasePieceLine(row.pieces[i]);
  if (back == keptEnd) {
    row.count = front;
    row.cutEnd = frontEnd;
    return;
  }
  for (uint64_t i = back; i < keptEnd; ++i) row.pieces[i].start += shift;
  uint64_t backStart = row.pieces[back].start;
  LongRow middle{};
  middle.start = row.start;
  middle.length = backStart;
  middle.cutEnd = frontEnd;
  if (backStart > frontEnd) cutThrough(middle, backStart - 1);
  uint64_t kept = keptEnd - back;
  reservePieces(row, middle.count);
  memmove(row.pieces + front + middle.count, row.pieces + back, kept * sizeof(RowPiece));
  if (middle.count) memcpy(row.pieces + front, middle.pieces, middle.count * sizeof(RowPiece));
  bool allKept = keptEnd == row.count;
  row.count = front + middle.count + kept;
  const RowPiece& last = row.pieces[row.count - 1];
  row.cutEnd = allKept ? oldCutEnd + shift : last.start + last.length;
  free(middle.pieces);
}

// The long-row record of `row` (whose length is above the whole-row limit), checked against the text.
LongRow& longRowOf(uint64_t row) {
  LongRowCache& cache = editor.longRows;
  if (cache.attributes != editor.textAttributes) {
    // Another font: every width is different.
    for (LongRow& r : cache.rows)
      if (r.used) freeLongRow(r);
    if (cache.attributes) CFRelease(cache.attributes);
    cache.attributes = editor.textAttributes;
    if (cache.attributes) CFRetain(cache.attributes);
  }
  uint64_t start = rowStart(row);
  uint64_t length = rowLength(row);
  LongRow* found = nullptr;
  for (LongRow& r : cache.rows)
    if (r.used && r.row == row) found = &r;
  if (!found)
    for (LongRow& r : cache.rows)
      if (r.used && r.start == start) found = &r;
  if (!found) {
    found = &cache.rows[0];
    for (LongRow& r : cache.rows) {
      if (!r.used) {
        found = &r;
        break;
      }
      if (r.lastUse < found->lastUse) found = &r;
    }
    freeLongRow(*found);
    found->used = true;
    found->start = start;
  }
  found->lastUse = ++cache.clock;
  // Pieces cut now read the text with changes the rows have not caught up
  // with yet: following those later would move the pieces twice.
  if (editor.textChange.any) found->tracked = false;
  if (found->tracked && found->start == start) {
    if (!found->checked || found->pendingAny || found->length != length) resyncKnownChange(*found, length);
  } else if (!found->checked || found->start != start || found->length != length) {
    resyncLongRow(*found, start, length);
  }
  found->checked = true;
  found->tracked = !editor.textChange.any;
  found->pendingAny = false;
  found->row = row;
  return *found;
}

// True when the piece is laid out the same wherever it starts: it has no tab,
// or it starts the row or follows a tab (and so starts on a tab stop).
bool pieceIgnoresOrigin(const LongRow& row, const RowPiece& piece) {
  return !piece.tabs || piece.start == 0 || byteAt(row.start + piece.start - 1) == '\t';
}

// A new line (+1) of the piece as it stands `origin` points into the row.
CTLineRef makePieceLine(const LongRow& row, const RowPiece& piece, double origin) {
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  uint8_t b[kPieceBytes];
  copyOut(row.start + piece.start, piece.length, b);
  id string = makeStringFromBytes(b, piece.length);
  if (!string) string = makeString("");
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(nullptr, reinterpret_cast<CFStringRef>(string), editor.textAttributes);
  CTTypesetterRef typesetter = attributed ? CTTypesetterCreateWithAttributedString(attributed) : nullptr;
  CTLineRef line = typesetter ? CTTypesetterCreateLineWithOffset(typesetter, CFRange{0, 0}, origin) : nullptr;
  if (typesetter) CFRelease(typesetter);
  if (attributed) CFRelease(attributed);
  msgs<void>(pool, "drain");
  return line;
}

// The piece's line as it stands `origin` points into the row, kept with the piece.
CTLineRef pieceLine(LongRow& row, uint64_t index, double origin) {
  RowPiece& piece = row.pieces[index];
  if (piece.line && (piece.origin == origin || pieceIgnoresOrigin(row, piece))) return piece.line;
  releasePieceLine(piece);
  piece.line = makePieceLine(row, piece, origin);
  piece.width = piece.line ? CTLineGetTypographicBounds(piece.line, nullptr, nullptr, nullptr) : 0;
  piece.origin = origin;
  piece.measured = true;
  return piece.line;
}

// The piece's width in points as it stands `origin` points into the row; a
// line made only to measure it is not kept.
double pieceWidth(LongRow& row, uint64_t index, double origin) {
  RowPiece& piece = row.pieces[index];
  if (piece.measured && (piece.origin == origin || pieceIgnoresOrigin(row, piece))) return piece.width;
  if (piece.line) return CTLineGetTypographicBounds(pieceLine(row, index, origin), nullptr, nullptr, nullptr);
  CTLineRef line = makePieceLine(row, piece, origin);
  piece.width = line ? CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr) : 0;
  piece.origin = origin;
  piece.measured = true;
  if (line) CFRelease(line);
  return piece.width;
}

// The piece's width as it stands `origin` points into the row: measured
// when `measure` is set, it holds a tab or it was measured there before,
// otherwise its characters times the font's advance.
double pieceExtent(LongRow& row, uint64_t index, double origin, bool measure) {
  const RowPiece& piece = row.pieces[index];
  if (measure || piece.tabs || (piece.measured && (piece.origin == origin || pieceIgnoresOrigin(row, piece))))
    return pieceWidth(row, index, origin);
  return static_cast<double>(piece.chars) * editor.advanceWidth;
}

// Index of the piece holding byte `offset` of the row (the last piece for
// the row's end), with the x at which it starts.
uint64_t pieceOfOffset(LongRow& row, uint64_t offset, double* origin) {
  cutThrough(row, offset);
  double x = 0;
  uint64_t i = 0;
  while (i + 1 < row.count && row.pieces[i].start + row.pieces[i].length <= offset) {
    x += pieceExtent(row, i, x, row.pieces[i].start + kMeasuredReach >= offset);
    ++i;
  }
  *origin = x;
  return i;
}

// Index of the piece under `x` points (the last piece right of the row's
// end), with the x at which it starts; cuts and measures only as far as x.
uint64_t pieceAtX(LongRow& row, double x, double* origin) {
  double reach = static_cast<double>(kMeasuredReach) * editor.advanceWidth;
  double at = 0;
  uint64_t i = 0;
  for (;;) {
    if (i >= row.count) cutThrough(row, row.cutEnd);
    if (i >= row.count) break;
    double width = pieceExtent(row, i, at, false);
    if (at + width + reach >= x) width = pieceWidth(row, i, at);
    bool last = i + 1 >= row.count && row.cutEnd >= row.length;
    if (x < at + width || last) break;
    at += width;
    ++i;
  }
  *origin = at;
  return i < row.count ? i : row.count - 1;
}

double longRowPrefixWidth(uint64_t row, uint64_t count) {
  LongRow& r = longRowOf(row);
  double origin = 0;
  uint64_t i = pieceOfOffset(r, count, &origin);
  RowPiece& piece = r.pieces[i];
  uint64_t inPiece = count - piece.start;
  if (inPiece == 0) return origin;
  if (inPiece == piece.length) return origin + pieceWidth(r, i, origin);
  CTLineRef line = pieceLine(r, i, origin);
  if (!line) return origin;
  return origin + CTLineGetOffsetForStringIndex(
                      line, static_cast<CFIndex>(utf16UnitsOfRange(r.start + piece.start, inPiece)), nullptr);
}

uint64_t longRowOffsetForX(uint64_t row, double x) {
  LongRow& r = longRowOf(row);
  double origin = 0;
  uint64_t i = pieceAtX(r, x, &origin);
  RowPiece& piece = r.pieces[i];
  CTLineRef line = pieceLine(r, i, origin);
  CFIndex index = line ? CTLineGetStringIndexForPosition(line, CGPoint{x - origin, 0}) : 0;
  if (index < 1) return piece.start;
  return piece.start + bytesOfUtf16Units(r.start + piece.start, piece.length, static_cast<uint64_t>(index));
}

void emptySlot(uint64_t row) {
  if (row >= editor.lineCache.count) return;
  CTLineRef& slot = editor.lineCache.entries[row];
  if (slot) {
    CFRelease(slot);
    slot = nullptr;
  }
}

void untrustLongRows(uint64_t from, uint64_t to) {
  for (LongRow& r : editor.longRows.rows)
    if (r.used && r.row >= from && r.row < to) {
      r.checked = false;
      // A tracked row knows what changed: its other pieces keep their lines.
      if (!r.tracked) releaseLongRowLines(r);
    }
}

}  // namespace

CTLineRef layoutRow(uint64_t row) {
  growCacheFor(row);
  CTLineRef& slot = editor.lineCache.entries[row];
  if (slot) return slot;
  uint64_t start = rowStart(row);
  uint64_t length = rowLength(row);
  uint8_t stackBuffer[kStackCopyLimit];
  uint8_t* bytes = stackBuffer;
  if (length > kStackCopyLimit) {
    bytes = static_cast<uint8_t*>(malloc(length));
    if (!bytes) outOfMemory("malloc");
  }
  copyOut(start, length, bytes);
  slot = makeLine(bytes, length);
  if (bytes != stackBuffer) free(bytes);
  LineCache& cache = editor.lineCache;
  if (cache.filledStart >= cache.filledEnd) {
    cache.filledStart = row;
    cache.filledEnd = row + 1;
  } else {
    if (row < cache.filledStart) cache.filledStart = row;
    if (row + 1 > cache.filledEnd) cache.filledEnd = row + 1;
  }
  return slot;
}

CTLineRef layoutRowIfValid(uint64_t row) {
  if (!editor.documentView || row >= rowCount()) return nullptr;
  return layoutRow(row);
}

double prefixWidth(uint64_t start, uint64_t count) {
  if (count == 0) return 0;
  uint64_t row = rowOfOffset(start);
  CTLineRef line = nullptr;
  if (rowStart(row) == start && count <= rowLength(row)) {
    if (isLongRow(rowLength(row))) return longRowPrefixWidth(row, count);
    line = layoutRowIfValid(row);
  }
  if (line)
    return CTLineGetOffsetForStringIndex(line, static_cast<CFIndex>(utf16UnitsOfRange(start, count)),
                                         nullptr);
  CTLineRef temporary = makeLineOfRange(start, count);
  double width = temporary ? CTLineGetTypographicBounds(temporary, nullptr, nullptr, nullptr) : 0;
  if (temporary) CFRelease(temporary);
  return width;
}

uint64_t offsetForX(uint64_t row, double x) {
  uint64_t n = rowLength(row);
  if (!(x > 0) || n == 0) return 0;
  if (isLongRow(n)) return longRowOffsetForX(row, x);
  uint64_t start = rowStart(row);
  CTLineRef line = layoutRowIfValid(row);
  if (line) {
    CFIndex index = CTLineGetStringIndexForPosition(line, CGPoint{x, 0});
    return index < 1 ? 0 : bytesOfUtf16Units(start, n, static_cast<uint64_t>(index));
  }
  // No view yet: measure on a temporary line.
  uint8_t* copy = copyRangeToNewBuffer(start, n);
  id string = makeStringFromBytes(copy, n);
  free(copy);
  if (!string) return 0;
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(nullptr, reinterpret_cast<CFStringRef>(string), editor.textAttributes);
  CTLineRef temporary = CTLineCreateWithAttributedString(attributed);
  uint64_t count = 0;
  CFIndex index = temporary ? CTLineGetStringIndexForPosition(temporary, CGPoint{x, 0}) : 0;
  if (index >= 1) {
    CFIndex used = 0;
    CFStringGetBytes(reinterpret_cast<CFStringRef>(string), CFRange{0, index}, kCFStringEncodingUTF8, 0,
                     false, nullptr, 0, &used);
    count = used > 0 ? static_cast<uint64_t>(used) : 0;
  }
  if (temporary) CFRelease(temporary);
  if (attributed) CFRelease(attributed);
  return count < n ? count : n;
}

uint64_t offsetForPoint(double x, double y) {
  double top = y - 4;
  if (top < 0) top = 0;
  uint64_t rows = rowCount();
  double band = editor.lineHeight > 0 ? top / editor.lineHeight : 0;
  uint64_t row = band < static_cast<double>(rows) ? static_cast<uint64_t>(band) : rows - 1;
  if (row >= rows) row = rows - 1;
  double left = x - 4;
  if (left < 0) left = 0;
  return rowStart(row) + offsetForX(row, left);
}

namespace {

// Appends the ranges of the UTF-16 units [from, to) of `line` (placed `origin`
// points into the row) to ranges[*count ...], joining one that meets the last.
void addLineRanges(CTLineRef line, CFIndex from, CFIndex to, double origin, double* ranges, uint64_t* count,
                   uint64_t capacity) {
  CGFloat found[64];
  CFIndex n = brimletLineGetXRanges(line, CFRange{from, to - from}, found, 32);
  for (CFIndex i = 0; i < n; ++i) {
    double left = origin + found[2 * i], right = origin + found[2 * i + 1];
    if (*count > 0 && ranges[2 * *count - 1] == left) {
      ranges[2 * *count - 1] = right;
      continue;
    }
    if (*count == capacity) return;
    ranges[2 * *count] = left;
    ranges[2 * *count + 1] = right;
    ++*count;
  }
}

}  // namespace

uint64_t rowXRanges(uint64_t row, uint64_t from, uint64_t to, double left, double right, double* ranges,
                    uint64_t capacity) {
  uint64_t length = rowLength(row);
  if (to > length) to = length;
  if (from >= to || capacity == 0) return 0;
  uint64_t count = 0;
  uint64_t start = rowStart(row);
  if (!isLongRow(length)) {
    CTLineRef line = layoutRowIfValid(row);
    if (!line) return 0;
    addLineRanges(line, static_cast<CFIndex>(utf16UnitsOfRange(start, from)),
                  static_cast<CFIndex>(utf16UnitsOfRange(start, to)), 0, ranges, &count, capacity);
    return count;
  }
  LongRow& r = longRowOf(row);
  double origin = 0;
  uint64_t i = pieceOfOffset(r, from, &origin);
  for (; i < r.count || r.cutEnd < r.length; ++i) {
    if (i >= r.count) cutThrough(r, r.cutEnd);
    if (i >= r.count || r.pieces[i].start >= to || origin > right) break;
    const RowPiece& piece = r.pieces[i];
    double width = pieceWidth(r, i, origin);
    if (origin + width >= left) {
      uint64_t a = from > piece.start ? from - piece.start : 0;
      uint64_t b = to - piece.start < piece.length ? to - piece.start : piece.length;
      CTLineRef line = pieceLine(r, i, origin);
      uint64_t at = r.start + piece.start;
      if (line)
        addLineRanges(line, static_cast<CFIndex>(utf16UnitsOfRange(at, a)),
                      static_cast<CFIndex>(utf16UnitsOfRange(at, b)), origin, ranges, &count, capacity);
    }
    origin += width;
  }
  return count;
}

void drawRowText(CGContextRef context, uint64_t row, double baseline, double left, double right) {
  uint64_t length = rowLength(row);
  if (!isLongRow(length)) {
    CTLineRef line = layoutRow(row);
    CGContextSetTextPosition(context, 4, baseline);
    if (line) CTLineDraw(line, context);
    return;
  }
  LongRow& r = longRowOf(row);
  double origin = 0;
  uint64_t i = pieceAtX(r, left - 4 - kDrawMargin, &origin);
  // Lines of pieces out of view are let go: memory stays that of the visible part.
  for (uint64_t j = 0; j < i; ++j) releasePieceLine(r.pieces[j]);
  for (; i < r.count || r.cutEnd < r.length; ++i) {
    if (i >= r.count) cutThrough(r, r.cutEnd);
    if (4 + origin > right + kDrawMargin) break;
    CTLineRef line = pieceLine(r, i, origin);
    CGContextSetTextPosition(context, 4 + origin, baseline);
    if (line) CTLineDraw(line, context);
    origin += r.pieces[i].width;
  }
  for (; i < r.count; ++i) releasePieceLine(r.pieces[i]);
}

void followTextChange(const TextChange& change) {
  if (!change.any) return;
  uint64_t shift = textLength() - change.oldLength;  // modulo 2^64
  uint64_t oldEnd = change.to - shift;               // where the change ended in the text before it
  for (LongRow& r : editor.longRows.rows) {
    if (!r.used || !r.tracked) continue;
    uint64_t end = r.start + r.length + (r.pendingAny ? r.pendingShift : 0);
    if (change.whole || (change.from < r.start && oldEnd > r.start)) {
      r.tracked = false;  // the row's start itself changed
    } else if (change.from < r.start) {
      r.start += shift;  // the change ended at or before the row's start
    } else if (change.from <= end) {
      uint64_t from = change.from - r.start, removed = oldEnd - change.from,
               inserted = change.to - change.from;
      if (!r.pendingAny) {
        r.pendingAny = true;
        r.pendingFrom = from;
        r.pendingTo = from + inserted;
        r.pendingShift = shift;
        continue;
      }
      // As text/text_change joins two changes: the old span's end after this one, then the union.
      uint64_t to = r.pendingTo;
      if (to > from) to = to >= from + removed ? to - removed + inserted : from + inserted;
      if (to < from + inserted) to = from + inserted;
      if (from < r.pendingFrom) r.pendingFrom = from;
      r.pendingTo = to;
      r.pendingShift += shift;
    }
  }
}

void dropCachedRow(uint64_t row) {
  untrustLongRows(row, row + 1);
  emptySlot(row);
}

void dropCachedRowsFrom(uint64_t row) {
  // Only the filled range is visited: a large document's cache has many
  // slots, and edits empty them from the edited row on at every keystroke.
  untrustLongRows(row, UINT64_MAX);
  LineCache& cache = editor.lineCache;
  uint64_t end = cache.filledEnd < cache.count ? cache.filledEnd : cache.count;
  for (uint64_t r = row > cache.filledStart ? row : cache.filledStart; r < end; ++r) emptySlot(r);
  if (row < cache.filledEnd) cache.filledEnd = row;
}

void dropCachedRowsBelow(uint64_t row) {
  untrustLongRows(0, row);
  LineCache& cache = editor.lineCache;
  uint64_t end = cache.filledEnd < cache.count ? cache.filledEnd : cache.count;
  if (row < end) end = row;
  for (uint64_t r = cache.filledStart; r < end; ++r) emptySlot(r);
  if (row > cache.filledStart) cache.filledStart = row;
}
