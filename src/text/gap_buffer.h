// The document's text: one heap block of UTF-8 bytes with a movable gap, and
// the table of line starts beside it. Both live in `editor` (shell/editor_state).
//
// Invariants after every operation:
//   textLength() == capacity - gapLength; gapStart <= textLength();
//   the bytes after the gap run to the end of the block;
//   lineStart(0) == 0, and lineStart(i) is one past the i-th 0x0A byte, so
//   the starts strictly increase and lineCount == newlines + 1 >= 1;
//   and the line table's own form holds (text/line_index): 4 bytes a line
//   start, with a gap of its own that follows the edits as the text's gap does.
// Read starts through lineStart(), never from lineStarts directly.
// Offsets are byte offsets; callers clamp them (nothing here validates).
// The text store never shrinks while a text is edited: storage starts at 64
// bytes and grows as grownTextCapacity says when an insertion needs room
// (widenGapAtEnd, for the idle moves, adds a gap of a set width instead); the
// line table grows likewise (text/line_index).
// A failed allocation ends the process (allocOrDie/reallocOrDie).
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/line_index.h"
#include "text/utf8.h"

// malloc of max(size, 1) bytes; never null: on failure writes the fatal message and aborts.
void* allocOrDie(size_t size);
// realloc to max(size, 1) bytes; never null: on failure writes the fatal message and aborts.
void* reallocOrDie(void* block, size_t size);

// Number of text bytes.
uint64_t textLength();
// Moves the gap so that it starts at `offset` (0 <= offset <= textLength()).
void moveGap(uint64_t offset);
// Moves the text's gap and the line table's gap part of the way to where an
// edit at `offset` puts them: at most `maxBytes` text bytes and `maxLines` line
// starts. The text and every query stay as they were. True when both are there.
bool moveGapsToward(uint64_t offset, uint64_t maxBytes, uint64_t maxLines);
// Grows the block so that the gap holds at least `bytes` when the gap is at the
// end of the text, where that moves no text; true when the gap is that wide.
bool widenGapAtEnd(uint64_t bytes);
// True when an edit at `offset` would move more than `bytes` text bytes or
// more than `lines` line starts to bring the gaps there.
bool gapsFarFrom(uint64_t offset, uint64_t bytes, uint64_t lines);
// Below this a text block doubles when an insertion needs room, as typing in
// a small text wants; a larger one grows by a sixteenth, at most kMaxTextGrowth,
// so that a 10 GB text never asks for 20 GB nor moves its bytes into as much
// fresh memory.
inline constexpr uint64_t kLargeTextBlock = 64u << 20;
inline constexpr uint64_t kMaxTextGrowth = 64u << 20;
// The capacity a block of `capacity` bytes holding `used` grows to for an
// insertion of `length` bytes that its gap cannot take: doubled until it fits
// while below kLargeTextBlock (64 for an empty block), else a sixteenth more
// (at most kMaxTextGrowth), or what the insertion needs if more. UINT64_MAX when
// no capacity can hold it.
uint64_t grownTextCapacity(uint64_t capacity, uint64_t used, uint64_t length);
// Inserts `length` bytes before text offset `offset`; updates the line index.
void insertBytes(uint64_t offset, const uint8_t* bytes, uint64_t length);
// Removes the bytes [offset, offset + length); updates the line index.
void removeBytes(uint64_t offset, uint64_t length);
// Copies text bytes [offset, offset + length) to `destination`, across the gap.
void copyOut(uint64_t offset, uint64_t length, uint8_t* destination);
// allocOrDie(length) filled by copyOut; the caller frees it with free().
uint8_t* copyRangeToNewBuffer(uint64_t offset, uint64_t length);
// The text byte at `offset` (< textLength()).
uint8_t byteAt(uint64_t offset);

// Index of the first line whose start is greater than `offset` (lineCount if none).
uint64_t firstLineAfter(uint64_t offset);
// The last line whose start is <= offset.
uint64_t lineOfOffset(uint64_t offset);
// Start offset of `line` (< lineCount).
uint64_t lineStart(uint64_t line);
// Bytes of `line` without its newline.
uint64_t lineLength(uint64_t line);

// Frees storage, lineStarts and the side table of high parts and zeroes the text-store fields.
void releaseText();
// Builds a fresh line index over `length` bytes (8, 16, 32 ... slots >= lines while
// small, the lines and a bounded spare when large: text/line_index).
void buildLineIndex(const uint8_t* bytes, uint64_t length);
// Makes a copy of the bytes the whole text, with a 64-byte gap at its end.
void replaceAllText(const uint8_t* bytes, uint64_t length);
// Makes the malloc'd `block` of `capacity` bytes, whose first `length` (< capacity)
// are the text, the text store with the gap after the text (taken over; the former
// text is released), and builds the line index and sets longestLine in one scan
// (scanLines, on the piece threads for a large text): the state replaceAllText
// and recomputeLongestLine would give, without a copy.
void adoptTextBlock(uint8_t* block, uint64_t length, uint64_t capacity);
// Sets longestLine to the character count of the longest line.
void recomputeLongestLine();

// LineScan (text/line_index): the line starts of one stretch [begin, end) of a
// text block, found by a scan that may run on any thread, in the index's own form.
// Scans bytes [begin, end) of `block` (absolute offsets) into *scan (a zeroed
// record). False with errno ENOMEM when its table could not be allocated (the
// scan is then empty and owns nothing).
bool scanLines(const uint8_t* block, uint64_t begin, uint64_t end, LineScan* scan);
// Frees the scan's table and zeroes the record.
void releaseLineScan(LineScan* scan);
// Makes `block` (malloc'd, `capacity` bytes, taken over) the text store holding
// [0, length) with the gap after the text, and `scan` (of [0, length), taken
// over and zeroed) its line index and longestLine: the state adoptTextBlock
// gives, without scanning again.
void adoptScannedTextBlock(uint8_t* block, uint64_t length, uint64_t capacity, LineScan* scan);
// With the gap at the end of the text, the next bytes of the gap (already
// written by the caller at storage + textLength(), scan->end - textLength() of
// them, with scan->begin == textLength()) become text; the scan's starts (taken
// over, the record zeroed) join the index and longestLine follows, as for
// adoptScannedTextBlock of the whole. Notifies as insertBytes at the end would.
// Costs the scan's starts, never the text.
void appendScannedText(LineScan* scan);
// Characters (bytes outside 0x80-0xBF) among text bytes [offset, offset + length).
uint64_t countCharacters(uint64_t offset, uint64_t length);
// UTF-16 units of the characters that start among text bytes [offset, offset + length).
uint64_t utf16UnitsOfRange(uint64_t offset, uint64_t length);
// Bytes from `offset` taken by the characters of the first `units` UTF-16 units of
// text bytes [offset, offset + length) (a unit inside a pair takes its character), at most length.
uint64_t bytesOfUtf16Units(uint64_t offset, uint64_t length, uint64_t units);

// Start of the character before `offset`; 0 at 0.
uint64_t prevCharStart(uint64_t offset);
// Start of the character after the one at `offset`; textLength() at or past the end.
uint64_t nextCharStart(uint64_t offset);

// Walks the whole text and line table; on a breach of an invariant above writes
// "Brimlet: metin deposu bozuk (...)" to stderr and aborts. Builds with
// BRIMLET_CHECK_INVARIANTS (Debug) run it after every insertBytes, removeBytes
// and replaceAllText; release builds never call it.
void checkTextInvariants();
