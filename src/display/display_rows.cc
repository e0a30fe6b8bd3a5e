#include "display/display_rows.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "display/caret.h"
#include "display/gutter.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "display/wrap_table.h"
#include "files/background_load.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/text_change.h"
#include "text/utf8.h"

namespace {

constexpr uint64_t kStackCopyLimit = 512;
// An edit whose span holds more lines than this leaves them to the slices.
constexpr uint64_t kLinesWrappedPerEdit = 2000;
// Time a re-wrap may take before the first frame, and each slice after it.
constexpr double kFirstWrapSeconds = 0.03;
constexpr double kSliceSeconds = 0.008;

[[noreturn]] void outOfMemory(const char* what) {
  fprintf(stderr, "Brimlet: bellek yetersiz (%s)\n", what);
  abort();
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double effectiveWidth() {
  double w = editor.wrapWidth - 8;
  return w < 1 ? 1 : w;
}

// Row starts gathered before they go into the table; reused, never shrinks.
struct RowBuffer {
  uint64_t* starts;
  uint64_t count;
  uint64_t capacity;
};
RowBuffer scratch;

void push(RowBuffer& buffer, uint64_t offset) {
  if (buffer.count == buffer.capacity) {
    uint64_t capacity = buffer.capacity == 0 ? 256 : buffer.capacity * 2;
    void* grown = realloc(buffer.starts, capacity * sizeof(uint64_t));
    if (!grown) outOfMemory("realloc");
    buffer.starts = static_cast<uint64_t*>(grown);
    buffer.capacity = capacity;
  }
  buffer.starts[buffer.count++] = offset;
}

bool isLowSurrogate(CFStringRef string, CFIndex index) {
  auto unit = msgs<unsigned short>(reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(string))),
                                   "characterAtIndex:", static_cast<NSUInteger>(index));
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Lines longer than this are wrapped a chunk of this many bytes at a time:
// a key in a line of megabytes lays out a chunk around its rows, not the
// whole line. A row is taken from a chunk when its break lies this many
// UTF-16 units clear of the chunk's end (more than the typesetter's own
// windows need for the break rules that look ahead); the next chunk starts
// with the row that is not.
constexpr uint64_t kWrapChunkBytes = 64 * 1024;
constexpr CFIndex kChunkBreakMargin = 64;

// wrapLineFrom for a line longer than a chunk. Each chunk is laid out from a
// row's start, as the typesetter lays out its windows, so its breaks are
// those of the whole line.
template <typename Emit>
void wrapLongLineFrom(uint64_t start, uint64_t length, uint64_t from, double width, Emit& emit) {
  uint64_t at = from - start;  // bytes from the line's start to the row the chunk starts with
  bool emitted = false;        // that row's start was given to emit
  uint64_t chunk = kWrapChunkBytes;
  for (;;) {
    uint64_t end = at + chunk < length ? at + chunk : length;
    while (end < length && isContinuationByte(byteAt(start + end))) ++end;
    uint64_t size = end - at;
    bool last = end == length;
    uint8_t* bytes = copyRangeToNewBuffer(start + at, size);
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    id text = makeStringFromBytes(bytes, size);
    CFStringRef string = reinterpret_cast<CFStringRef>(text ? text : makeString(""));
    CFIndex units = CFStringGetLength(string);
    if (units == 0) {
      // Not UTF-8 (the text always is): the rest is one row, so layout stays safe.
      if (!emitted) emit(start + at);
      msgs<void>(pool, "drain");
      free(bytes);
      return;
    }
    CFAttributedStringRef attributed = CFAttributedStringCreate(nullptr, string, editor.textAttributes);
    CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(attributed);
    CFIndex k = 0;
    uint64_t b = 0;  // bytes of the chunk before the row at k
    bool stopped = false, progressed = false;
    while (k < units) {
      if (!emitted && !emit(start + at + b)) {
        stopped = true;
        break;
      }
      emitted = true;
      CFIndex fit = typesetter ? CTTypesetterSuggestLineBreak(typesetter, k, width) : units - k;
      CFIndex next = k + (fit < 1 ? 1 : fit);
      if (next < units && isLowSurrogate(string, next)) ++next;
      // A row that may reach past the chunk starts the next one.
      if (!last && next > units - kChunkBreakMargin) break;
      b += utf8BytesOfUtf16Units(bytes + b, size - b, static_cast<uint64_t>(next - k));
      k = next;
      emitted = false;
      progressed = true;
    }
    if (typesetter) CFRelease(typesetter);
    if (attributed) CFRelease(attributed);
    msgs<void>(pool, "drain");
    free(bytes);
    if (stopped || (last && k >= units)) return;
    at += b;
    // A row as long as a whole chunk (a very wide view): a larger chunk for it.
    chunk = progressed ? kWrapChunkBytes : chunk * 2;
  }
}

// Calls emit(offset) for the start of every row of the line at `start`
// (`length` bytes) from its row starting at `from`, until emit returns false.
// The typesetter is asked for the units that fit on each row within `width`
// points, and each row holds at least one character. The breaks are those of
// the whole line's layout whatever row the walk starts from, so re-wrapping
// from a row gives the rows a walk from the line's start gives.
template <typename Emit>
void wrapLineFrom(uint64_t start, uint64_t length, uint64_t from, double width, Emit&& emit) {
  if (length == 0) {
    emit(start);
    return;
  }
  if (length > kWrapChunkBytes) {
    wrapLongLineFrom(start, length, from, width, emit);
    return;
  }
  uint8_t stackBuffer[kStackCopyLimit];
  uint8_t* bytes = stackBuffer;
  if (length > kStackCopyLimit) {
    bytes = static_cast<uint8_t*>(malloc(length));
    if (!bytes) outOfMemory("malloc");
  }
  copyOut(start, length, bytes);
  id text = makeStringFromBytes(bytes, length);
  CFStringRef string = reinterpret_cast<CFStringRef>(text ? text : makeString(""));
  CFIndex units = CFStringGetLength(string);
  if (units == 0) {
    // Not UTF-8 (the text always is): one row, so layout stays safe.
    if (bytes != stackBuffer) free(bytes);
    emit(start);
    return;
  }
  CFAttributedStringRef attributed = CFAttributedStringCreate(nullptr, string, editor.textAttributes);
  CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(attributed);
  uint64_t at = from - start;  // bytes before the row, and its units
  auto k = static_cast<CFIndex>(utf16Length(bytes, at));
  while (k < units && emit(start + at)) {
    CFIndex fit = typesetter ? CTTypesetterSuggestLineBreak(typesetter, k, width) : units - k;
    CFIndex next = k + (fit < 1 ? 1 : fit);
    // Never end a row between the two halves of a surrogate pair.
    if (next < units && isLowSurrogate(string, next)) ++next;
    if (next > k) at += utf8BytesOfUtf16Units(bytes + at, length - at, static_cast<uint64_t>(next - k));
    k = next;
  }
  if (typesetter) CFRelease(typesetter);
  if (attributed) CFRelease(attributed);
  if (bytes != stackBuffer) free(bytes);
}

// First row and the row after the last one of `line`.
uint64_t firstRowOfLine(uint64_t line) { return wrapRowOfOffset(lineStart(line)); }
uint64_t endRowOfLine(uint64_t line) {
  return line + 1 < editor.lineCount ? wrapRowOfOffset(lineStart(line + 1)) : editor.wrap.count;
}

// Rows a partly wrapped line gets between two looks at the clock.
constexpr uint64_t kRowsBetweenClockLooks = 32;

// Gives `line` its rows at the wrap width from its row that starts at `from`
// on, in place of those it has, until `deadline` passes (seconds of now()) or
// `rows` rows are made: the rest of the line is then one row, whose start is
// returned. UINT64_MAX when the line got all its rows.
uint64_t wrapLineUntil(uint64_t line, uint64_t from, double width, double deadline, uint64_t rows) {
  uint64_t rest = UINT64_MAX;
  scratch.count = 0;
  wrapLineFrom(lineStart(line), lineLength(line), from, width, [&](uint64_t s) {
    if (scratch.count >= rows ||
        (scratch.count > 0 && scratch.count % kRowsBetweenClockLooks == 0 && now() > deadline)) {
      rest = s;
      return false;
    }
    push(scratch, s);
    return true;
  });
  if (rest != UINT64_MAX) push(scratch, rest);
  wrapReplace(wrapRowOfOffset(from), endRowOfLine(line), scratch.starts, scratch.count, 0);
  return rest;
}

// Gives `line` all its rows at the wrap width in place of those it has.
void wrapWholeLine(uint64_t line, double width) {
  wrapLineUntil(line, lineStart(line), width, 1e300, UINT64_MAX);
}

// One row per line, each at its line's start.
void fillWithLineStarts() {
  wrapClear();
  for (uint64_t line = 0; line < editor.lineCount; ++line) wrapAppend(lineStart(line));
}

// Pending ranges ---------------------------------------------------------

void addPending(uint64_t from, uint64_t to) {
  WrapPending& p = editor.wrapPending;
  if (from >= to) return;
  for (uint32_t i = 0; i < p.count; ++i) {
    if (from <= p.to[i] && to >= p.from[i]) {
      if (from < p.from[i]) p.from[i] = from;
      if (to > p.to[i]) p.to[i] = to;
      return;
    }
  }
  if (p.count < 2) {
    p.from[p.count] = from;
    p.to[p.count] = to;
    ++p.count;
    return;
  }
  // Two ranges already: widen the nearer one (re-wrapping a line twice is harmless).
  uint32_t i = from < p.from[1] ? 0 : 1;
  if (from < p.from[i]) p.from[i] = from;
  if (to > p.to[i]) p.to[i] = to;
}

// Moves the pending ranges through a change of the bytes [a, oldEnd) into [a, b).
void shiftPending(uint64_t a, uint64_t oldEnd, uint64_t b) {
  WrapPending& p = editor.wrapPending;
  auto map = [&](uint64_t x) { return x <= a ? x : x >= oldEnd ? x - oldEnd + b : b; };
  for (uint32_t i = 0; i < p.count; ++i) {
    p.from[i] = map(p.from[i]);
    p.to[i] = map(p.to[i]);
  }
  if (p.hasRest) p.rest = map(p.rest);
}

void clearPending() {
  editor.wrapPending.count = 0;
  editor.wrapPending.hasRest = false;
}

// Wraps waiting lines until `deadline` (seconds of now()); true when none is
// left. *firstChanged becomes the first row whose start may have changed.
bool wrapPendingUntil(double deadline, uint64_t* firstChanged) {
  WrapPending& p = editor.wrapPending;
  double width = effectiveWidth();
  if (p.hasRest) {
    // The partly wrapped line first: it is where the view was.
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    uint64_t row = wrapRowOfOffset(p.rest);
    if (row < *firstChanged) *firstChanged = row;
    uint64_t rest = wrapLineUntil(lineOfOffset(p.rest), p.rest, width, deadline, UINT64_MAX);
    msgs<void>(pool, "drain");
    p.hasRest = rest != UINT64_MAX;
    if (p.hasRest) {
      p.rest = rest;
      return false;
    }
  }
  bool expired = now() > deadline;
  while (p.count > 0 && !expired) {
    // The line strings are autoreleased: a pool per batch of lines.
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    for (int batch = 0; batch < 64 && p.count > 0;) {
      uint64_t line = lineOfOffset(p.from[0]);
      if (lineStart(line) < p.from[0]) ++line;
      if (line >= editor.lineCount || lineStart(line) >= p.to[0]) {
        p.from[0] = p.from[1];
        p.to[0] = p.to[1];
        --p.count;
        continue;
      }
      uint64_t row = firstRowOfLine(line);
      if (row < *firstChanged) *firstChanged = row;
      wrapWholeLine(line, width);
      p.from[0] = line + 1 < editor.lineCount ? lineStart(line + 1) : textLength() + 1;
      ++batch;
    }
    msgs<void>(pool, "drain");
    expired = now() > deadline;
  }
  return p.count == 0;
}

// Edits ------------------------------------------------------------------

// Brings the table up to the change: re-wraps from the row before the first
// changed one until a new row start meets an old one past the change (from
// there on nothing differs but the offsets), and shifts the rows after.
// Repaints the rows that changed.
void rewrapChange(const TextChange& change) {
  uint64_t a = change.from, b = change.to;
  uint64_t newLength = textLength();
  uint64_t shift = newLength - change.oldLength;  // modulo 2^64
  uint64_t oldEnd = b - shift;                    // where the change ended in the old text
  WrapPending& pending = editor.wrapPending;
  uint64_t oldRest = pending.rest;
  shiftPending(a, oldEnd, b);
  double width = effectiveWidth();

  uint64_t line = lineOfOffset(a);
  uint64_t lastLine = lineOfOffset(b);
  // A partly wrapped line the change touches.
  bool inRestLine = false;
  if (pending.hasRest) {
    uint64_t restLine = lineOfOffset(pending.rest);
    inRestLine = restLine >= line && restLine <= lastLine;
  }
  if (inRestLine && lastLine == line && a >= oldRest) {
    // Within the rest of that line, which stays one row until the slices reach it.
    uint64_t row = wrapRowOfOffset(oldRest);
    wrapReplace(row + 1, row + 1, nullptr, 0, shift);
    invalidateRows(row, UINT64_MAX);
    return;
  }
  uint64_t oldRestRow = inRestLine ? wrapRowOfOffset(oldRest) : 0;
  uint64_t first = wrapRowOfOffset(a);
  // The row before, on the same line, may now take in text from the changed one.
  if (first > 0 && wrapEntry(first) > lineStart(line)) --first;
  uint64_t oldCount = editor.wrap.count;
  uint64_t next = first + 1;  // next old row to compare with
  bool inStep = false;
  // True when the new row start `s` meets an old one past the change.
  auto meets = [&](uint64_t s) {
    if (s <= b) return false;
    uint64_t old = s - shift;
    while (next < oldCount && wrapEntry(next) < old) ++next;
    return next < oldCount && wrapEntry(next) == old;
  };

  scratch.count = 0;
  if (lastLine - line > kLinesWrappedPerEdit || (inRestLine && lastLine > line)) {
    // A large span (a paste, Replace All), or new lines in a partly wrapped
    // one: its lines get one row each now and wait for the slices like a new text.
    if (inRestLine) pending.hasRest = false;
    uint64_t endLine = lastLine + 1;
    for (uint64_t l = line; l < endLine; ++l) push(scratch, l == line ? wrapEntry(first) : lineStart(l));
    uint64_t after = endLine < editor.lineCount ? lineStart(endLine) : newLength + 1;
    if (after <= newLength) meets(after);
    uint64_t end = after <= newLength ? next : oldCount;
    wrapReplace(first, end, scratch.starts, scratch.count, shift);
    addPending(lineStart(line), after);
    invalidateRows(first, UINT64_MAX);
    return;
  }

  uint64_t from = wrapEntry(first);
  bool reachedRest = false;  // the rows came to the rest of the partly wrapped line
  for (uint64_t l = line; l < editor.lineCount && !inStep && !reachedRest; ++l) {
    uint64_t start = lineStart(l);
    if (l > line && meets(start)) {
      inStep = true;
      break;
    }
    wrapLineFrom(start, lineLength(l), l == line ? from : start, width, [&](uint64_t s) {
      if (s != from && meets(s)) {
        inStep = true;
        return false;
      }
      if (inRestLine && s != from && s >= pending.rest) {
        // Past it the line still waits: the row from here holds the rest.
        reachedRest = true;
        pending.rest = s;
        push(scratch, s);
        return false;
      }
      push(scratch, s);
      return true;
    });
  }
  uint64_t end = inStep ? next : reachedRest ? oldRestRow + 1 : oldCount;
  // Rows made through the end of the partly wrapped line leave nothing of it waiting.
  if (inRestLine && !reachedRest && end > oldRestRow) pending.hasRest = false;
  wrapReplace(first, end, scratch.starts, scratch.count, shift);
  if (editor.wrap.count == 0) wrapAppend(0);
  uint64_t changedEnd = end - first == scratch.count ? first + scratch.count : UINT64_MAX;
  invalidateRows(first, changedEnd);
}

// Repaints the lines a change with word wrap off touched: rows are lines, and
// when the number of lines changed every line after moved too.
void repaintChangedLines(const TextChange& change) {
  uint64_t first = lineOfOffset(change.from);
  uint64_t end = editor.lineCount == editor.rowsLineCount ? lineOfOffset(change.to) + 1 : UINT64_MAX;
  invalidateRows(first, end);
}

// View geometry -----------------------------------------------------------

double clipViewWidth() {
  return msg<CGRect>(msgs(editor.scrollView, "contentView"), sel("bounds")).size.width;
}

// The top visible row, the offset it starts at and how far the view's top lies
// below the row's, in the rows the table holds now (lines when it is empty),
// to keep that text in place while the rows change.
struct TopRow {
  uint64_t row;
  uint64_t offset;
  double into;
};
TopRow topVisibleRow() {
  if (!editor.documentView) return TopRow{0, 0, 0};
  double y = msgs<CGRect>(editor.documentView, "visibleRect").origin.y;
  uint64_t row = rowAtY(y);
  uint64_t offset;
  if (editor.wrap.count > 0) {
    if (row >= editor.wrap.count) row = editor.wrap.count - 1;
    offset = wrapEntry(row);
  } else {
    if (row >= editor.lineCount) row = editor.lineCount - 1;
    offset = lineStart(row);
  }
  return TopRow{row, offset, y - (4 + static_cast<double>(row) * editor.lineHeight)};
}

// Scrolls so that the row now holding the text of `top` is where that row was.
void keepTopInPlace(TopRow top) {
  if (!editor.documentView || !editor.scrollView) return;
  uint64_t row = rowOfOffset(top.offset);
  if (row == top.row) return;
  double y = 4 + static_cast<double>(row) * editor.lineHeight + top.into;
  if (y < 0) y = 0;
  CGRect bounds = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds");
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{bounds.origin.x, y});
}

void scheduleSlice() {
  WrapPending& p = editor.wrapPending;
  if (p.sliceScheduled || (p.count == 0 && !p.hasRest) || !editor.documentView) return;
  p.sliceScheduled = true;
  msgs<void>(editor.documentView, "performSelector:withObject:afterDelay:", sel("wrapSlice:"),
             static_cast<id>(nullptr), 0.0);
}

// Every line waits for its rows; the visible ones get them at once, and
// others as long as the first frame can wait.
void startFullRewrap(bool keepRows) {
  uint64_t top = topVisibleRow().offset;
  if (!keepRows || editor.wrap.count == 0) fillWithLineStarts();
  clearPending();
  addPending(0, textLength() + 1);
  double deadline = now() + kFirstWrapSeconds;
  // The visible lines first: from the top one until they fill the view (of a
  // line of megabytes, the rows that fill it; the rest of it waits).
  if (editor.documentView) {
    CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
    uint64_t wanted = static_cast<uint64_t>(visible.size.height / editor.lineHeight) + 2;
    uint64_t topLine = lineOfOffset(top);
    uint64_t topRow = firstRowOfLine(topLine);
    uint64_t line = topLine;
    double width = effectiveWidth();
    uint64_t rest = UINT64_MAX;
    while (line < editor.lineCount && rest == UINT64_MAX && firstRowOfLine(line) - topRow < wanted) {
      rest = wrapLineUntil(line, lineStart(line), width, 1e300, wanted - (firstRowOfLine(line) - topRow));
      ++line;
    }
    uint64_t after = line < editor.lineCount ? lineStart(line) : textLength() + 1;
    clearPending();
    editor.wrapPending.hasRest = rest != UINT64_MAX;
    editor.wrapPending.rest = rest;
    addPending(0, lineStart(topLine));
    addPending(after, textLength() + 1);
  }
  uint64_t changed = UINT64_MAX;
  wrapPendingUntil(deadline, &changed);
}

// The size of the clip view once the scroll view shows the scrollers that a
// document of `width` by `height` needs. The view is made at least that
// large so that it fills the visible part; padding it to the clip view of
// the moment instead made it as wide as the clip view before a vertical
// scroller took its room, and a horizontal scroller came with nothing to
// scroll.
CGSize visibleSizeFor(double width, double height) {
  id scrollView = editor.scrollView;
  CGSize frame = msg<CGRect>(scrollView, sel("frame")).size;
  NSUInteger border = msgs<NSUInteger>(scrollView, "borderType");
  // The line numbers take their width from the clip view.
  double numbers = gutterWidth();
  auto content = [&](bool horizontal, bool vertical) {
    CGSize size =
        msgs<CGSize>(cls("NSScrollView"),
                     "contentSizeForFrameSize:hasHorizontalScroller:hasVerticalScroller:borderType:", frame,
                     static_cast<BOOL>(horizontal), static_cast<BOOL>(vertical), border);
    size.width -= numbers;
    return size;
  };
  bool canHorizontal = !editor.wordWrap;  // word wrap switches the horizontal scroller off
  CGSize bare = content(false, false);
  bool vertical = height > bare.height;
  bool horizontal = canHorizontal && width > content(false, vertical).width;
  if (horizontal && !vertical) vertical = height > content(true, false).height;
  if (vertical && !horizontal) horizontal = canHorizontal && width > content(false, true).width;
  return content(horizontal, vertical);
}

void sizeDocumentView() {
  double width;
  uint64_t rows;
  if (editor.wordWrap) {
    width = editor.wrapWidth;
    rows = rowCount();
  } else {
    width = static_cast<double>(editor.longestLine) * editor.advanceWidth + 8;
    rows = editor.lineCount;
  }
  // While a file loads, its rows are guessed from the part loaded so far, as
  // many rows per byte in the rest; exact once the load ends.
  uint64_t loaded = 0, total = 0;
  loadProgress(&loaded, &total);
  uint64_t length = textLength();
  if (loadRunning() && length > 0 && total > length)
    rows = static_cast<uint64_t>(static_cast<double>(rows) * static_cast<double>(total) /
                                 static_cast<double>(length));
  double height = static_cast<double>(rows) * editor.lineHeight + 8;
  if (editor.scrollView) {
    CGSize least = visibleSizeFor(width, height);
    if (width < least.width) width = least.width;
    if (height < least.height) height = least.height;
  }
  msgs<void>(editor.documentView, "setFrameSize:", CGSize{width, height});
  if (editor.scrollView && !msgs<BOOL>(editor.scrollView, "hasVerticalScroller") &&
      !msgs<BOOL>(editor.scrollView, "hasHorizontalScroller")) {
    // The scrollers that the old size needed went away and gave the clip view
    // their room: the view still covers all of it. With no scroller shown the
    // view fits, so this size brings none back.
    CGRect clip = msg<CGRect>(msgs(editor.scrollView, "contentView"), sel("bounds"));
    if (clip.size.width > width || clip.size.height > height) {
      if (width < clip.size.width) width = clip.size.width;
      if (height < clip.size.height) height = clip.size.height;
      msgs<void>(editor.documentView, "setFrameSize:", CGSize{width, height});
    }
  }
}

}  // namespace

uint64_t rowCount() {
  if (editor.wordWrap) return editor.wrap.count > 0 ? editor.wrap.count : 1;
  return editor.lineCount;
}

uint64_t rowStart(uint64_t row) {
  if (editor.wordWrap) return row < editor.wrap.count ? wrapEntry(row) : textLength();
  return lineStart(row);
}

uint64_t rowLength(uint64_t row) {
  if (!editor.wordWrap) return lineLength(row);
  uint64_t s = rowStart(row);
  uint64_t line = lineOfOffset(s);
  uint64_t lineEnd = lineStart(line) + lineLength(line);
  uint64_t nextRow = row + 1 < editor.wrap.count ? wrapEntry(row + 1) : textLength();
  uint64_t end = lineEnd < nextRow ? lineEnd : nextRow;
  return end > s ? end - s : 0;
}

uint64_t rowOfOffset(uint64_t offset) {
  if (!editor.wordWrap) return lineOfOffset(offset);
  return wrapRowOfOffset(offset);
}

void rewrap(double width) {
  clearPending();
  if (!editor.wordWrap) {
    wrapFree();
    return;
  }
  wrapClear();
  double effective = width - 8;
  if (effective < 1) effective = 1;
  // The line strings are autoreleased; a pool per batch of lines keeps a
  // re-wrap of a large document from holding all of them at once.
  constexpr uint64_t kLinesPerPool = 1024;
  for (uint64_t first = 0; first < editor.lineCount; first += kLinesPerPool) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    uint64_t end = first + kLinesPerPool < editor.lineCount ? first + kLinesPerPool : editor.lineCount;
    for (uint64_t line = first; line < end; ++line) {
      uint64_t start = lineStart(line);
      wrapLineFrom(start, lineLength(line), start, effective, [](uint64_t s) {
        wrapAppend(s);
        return true;
      });
    }
    msgs<void>(pool, "drain");
  }
  if (editor.wrap.count == 0) wrapAppend(0);
  // The rows now match the text, whatever changed before.
  TextChange change = takeTextChange();
  followTextChange(change);
  if (change.any) invalidateAll();
  editor.rowsLineCount = editor.lineCount;
  editor.rowsTextLength = textLength();
}

// The change since the rows last caught up; a text whose length does not
// follow from the changes noted (replaced without a note) counts as new.
static TextChange takeChangeForRows() {
  TextChange change = takeTextChange();
  uint64_t before = change.any ? change.oldLength : textLength();
  if (before != editor.rowsTextLength && !change.whole) {
    change.any = change.whole = true;
    change.from = 0;
    change.to = textLength();
  }
  followTextChange(change);
  return change;
}

void updateDocumentSize() {
  if (!editor.documentView) return;
  TextChange change = takeChangeForRows();
  if (editor.wordWrap) {
    if (editor.wrap.count == 0 || change.whole) {
      startFullRewrap(false);
      invalidateAll();
    } else if (change.any) {
      rewrapChange(change);
    }
    scheduleSlice();
  } else {
    if (editor.wrap.entries) wrapFree();
    clearPending();
    if (change.whole) {
      invalidateAll();
    } else if (change.any) {
      repaintChangedLines(change);
    }
  }
  editor.rowsLineCount = editor.lineCount;
  editor.rowsTextLength = textLength();
  sizeDocumentView();
  // A line count that gained or lost a digit widens or narrows the line numbers.
  if (fitGutterWidth()) rewrapToClipWidth();
}

void rewrapToClipWidth() {
  if (!editor.documentView) return;
  TopRow top = topVisibleRow();
  TextChange change = takeChangeForRows();
  if (editor.scrollView) editor.wrapWidth = clipViewWidth();
  if (editor.wordWrap) {
    // The rows the table has stay until their lines are wrapped again, unless
    // the text changed under them.
    startFullRewrap(!change.any);
    sizeDocumentView();
    // A scroller that takes room of its own can appear or go away with the new
    // height and change the clip view's width; wrap again at the width the
    // text is then shown in (the width settles after one more pass).
    for (int pass = 0; pass < 2 && editor.scrollView && clipViewWidth() != editor.wrapWidth; ++pass) {
      editor.wrapWidth = clipViewWidth();
      startFullRewrap(true);
      sizeDocumentView();
    }
    editor.rowsLineCount = editor.lineCount;
    editor.rowsTextLength = textLength();
    scheduleSlice();
  } else {
    updateDocumentSize();
  }
  keepTopInPlace(top);
  invalidateAll();
}

bool wrapIsPending() {
  return editor.wordWrap && (editor.wrapPending.count > 0 || editor.wrapPending.hasRest);
}

void finishPendingWrap() {
  if (!wrapIsPending()) return;
  TopRow top = topVisibleRow();
  uint64_t changed = UINT64_MAX;
  wrapPendingUntil(1e300, &changed);
  if (editor.documentView) {
    sizeDocumentView();
    keepTopInPlace(top);
    updateCaret();
  }
  invalidateRows(changed, UINT64_MAX);
}

void viewWrapSlice(id /*self*/, SEL /*cmd*/, id /*argument*/) {
  editor.wrapPending.sliceScheduled = false;
  if (!wrapIsPending() || !editor.documentView) return;
  // An edit not yet caught up with would be shifted twice by the slices' rows.
  if (editor.textChange.any) updateDocumentSize();
  TopRow top = topVisibleRow();
  uint64_t changed = UINT64_MAX;
  wrapPendingUntil(now() + kSliceSeconds, &changed);
  if (changed != UINT64_MAX) {
    sizeDocumentView();
    keepTopInPlace(top);
    invalidateRows(changed, UINT64_MAX);
    updateCaret();
  }
  scheduleSlice();
}

void delegateWordWrap(id /*self*/, SEL /*cmd*/, id sender) {
  editor.wordWrap = !editor.wordWrap;
  msgs<void>(sender, "setState:", static_cast<NSInteger>(editor.wordWrap ? 1 : 0));
  if (editor.wordWrap) {
    msgs<void>(editor.scrollView, "setHasHorizontalScroller:", static_cast<BOOL>(NO));
    rewrapToClipWidth();
  } else {
    // Size the view for the unwrapped lines before the horizontal scroller
    // returns: a view still as wide as the wrapped text is within a
    // scroller's width of fitting, where the scroll view can show and hide
    // its scrollers in turn without end.
    rewrapToClipWidth();
    msgs<void>(editor.scrollView, "setHasHorizontalScroller:", static_cast<BOOL>(YES));
  }
  updateCaret();
}

void delegateWindowDidResize(id /*self*/, SEL /*cmd*/, id /*notification*/) {
  if (editor.wordWrap) {
    rewrapToClipWidth();
  } else {
    updateDocumentSize();
    invalidateAll();
  }
  updateCaret();
}
