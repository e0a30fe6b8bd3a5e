#include "display/display_rows.h"

#include <cstdio>
#include <cstdlib>

#include "display/caret.h"
#include "display/render.h"
#include "platform/core_foundation.h"
#include "platform/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

constexpr uint64_t kStackCopyLimit = 512;

[[noreturn]] void outOfMemory(const char* what) {
  fprintf(stderr, "Brimlet: bellek yetersiz (%s)\n", what);
  abort();
}

void freeWrapTable() {
  free(editor.wrap.entries);
  editor.wrap.entries = nullptr;
  editor.wrap.count = 0;
  editor.wrap.capacity = 0;
}

void appendRowStart(uint64_t offset) {
  WrapTable& table = editor.wrap;
  if (table.count == table.capacity) {
    uint64_t capacity = table.capacity == 0 ? 256 : table.capacity * 2;
    void* grown = realloc(table.entries, capacity * sizeof(uint64_t));
    if (!grown) outOfMemory("realloc");
    table.entries = static_cast<uint64_t*>(grown);
    table.capacity = capacity;
  }
  table.entries[table.count++] = offset;
}

// A platform string of `length` text bytes from `start`; an empty string when
// the bytes are not UTF-8 (the text always is, so this only keeps layout safe).
id stringOfTextBytes(uint64_t start, uint64_t length) {
  uint8_t stackBuffer[kStackCopyLimit];
  uint8_t* bytes = stackBuffer;
  if (length > kStackCopyLimit) {
    bytes = static_cast<uint8_t*>(malloc(length));
    if (!bytes) outOfMemory("malloc");
  }
  copyOut(start, length, bytes);
  id string = makeStringFromBytes(bytes, length);
  if (bytes != stackBuffer) free(bytes);
  return string ? string : makeString("");
}

bool isLowSurrogate(CFStringRef string, CFIndex index) {
  auto unit = msgs<unsigned short>(reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(string))),
                                   "characterAtIndex:", static_cast<NSUInteger>(index));
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the row starts of one line: its start, then one entry per break the
// typesetter suggests within `width` points. Each row holds at least one
// character. The byte offset of a break is the UTF-8 length of the UTF-16
// units before it, counted on from the previous break so a long line is
// converted once, not once per row.
void wrapLine(uint64_t start, uint64_t length, double width) {
  if (length == 0) {
    appendRowStart(start);
    return;
  }
  CFStringRef string = reinterpret_cast<CFStringRef>(stringOfTextBytes(start, length));
  CFAttributedStringRef attributed = CFAttributedStringCreate(nullptr, string, editor.textAttributes);
  CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(attributed);
  CFIndex units = CFStringGetLength(string);
  CFIndex countedUnits = 0;
  uint64_t countedBytes = 0;
  CFIndex k = 0;
  while (k < units) {
    if (k > countedUnits) {
      CFIndex used = 0;
      CFIndex converted = CFStringGetBytes(string, CFRange{countedUnits, k - countedUnits},
                                           kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
      countedUnits += converted;
      countedBytes += static_cast<uint64_t>(used);
    }
    appendRowStart(start + countedBytes);
    CFIndex fit = typesetter ? CTTypesetterSuggestLineBreak(typesetter, k, width) : units - k;
    k += fit < 1 ? 1 : fit;
    // Never end a row between the two halves of a surrogate pair.
    if (k < units && isLowSurrogate(string, k)) ++k;
  }
  if (units == 0) appendRowStart(start);
  if (typesetter) CFRelease(typesetter);
  if (attributed) CFRelease(attributed);
}

}  // namespace

uint64_t rowCount() {
  if (editor.wordWrap) return editor.wrap.count > 0 ? editor.wrap.count : 1;
  return editor.lineCount;
}

uint64_t rowStart(uint64_t row) {
  if (editor.wordWrap) return row < editor.wrap.count ? editor.wrap.entries[row] : textLength();
  return lineStart(row);
}

uint64_t rowLength(uint64_t row) {
  if (!editor.wordWrap) return lineLength(row);
  uint64_t s = rowStart(row);
  uint64_t line = lineOfOffset(s);
  uint64_t lineEnd = lineStart(line) + lineLength(line);
  uint64_t nextRow = row + 1 < editor.wrap.count ? editor.wrap.entries[row + 1] : textLength();
  uint64_t end = lineEnd < nextRow ? lineEnd : nextRow;
  return end > s ? end - s : 0;
}

uint64_t rowOfOffset(uint64_t offset) {
  if (!editor.wordWrap) return lineOfOffset(offset);
  if (editor.wrap.count == 0) return 0;
  uint64_t lo = 0;
  uint64_t hi = editor.wrap.count;
  while (lo + 1 < hi) {
    uint64_t mid = (lo + hi) / 2;
    if (editor.wrap.entries[mid] > offset)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

void rewrap(double width) {
  if (!editor.wordWrap) {
    freeWrapTable();
    return;
  }
  editor.wrap.count = 0;
  double effective = width - 8;
  if (effective < 1) effective = 1;
  // The line strings are autoreleased; a pool per batch of lines keeps a
  // re-wrap of a large document from holding all of them at once.
  constexpr uint64_t kLinesPerPool = 1024;
  for (uint64_t first = 0; first < editor.lineCount; first += kLinesPerPool) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    uint64_t end = first + kLinesPerPool < editor.lineCount ? first + kLinesPerPool : editor.lineCount;
    for (uint64_t line = first; line < end; ++line) wrapLine(lineStart(line), lineLength(line), effective);
    msgs<void>(pool, "drain");
  }
  if (editor.wrap.count == 0) appendRowStart(0);
}

void updateDocumentSize() {
  if (!editor.documentView) return;
  double width;
  uint64_t rows;
  if (editor.wordWrap) {
    rewrap(editor.wrapWidth);
    width = editor.wrapWidth;
    rows = rowCount();
  } else {
    rewrap(0);
    width = static_cast<double>(editor.longestLine) * editor.advanceWidth + 8;
    rows = editor.lineCount;
  }
  double height = static_cast<double>(rows) * editor.lineHeight + 8;
  if (editor.scrollView) {
    CGRect clip = msg<CGRect>(msgs(editor.scrollView, "contentView"), sel("bounds"));
    if (width < clip.size.width) width = clip.size.width;
    if (height < clip.size.height) height = clip.size.height;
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

namespace {

double clipViewWidth() {
  return msg<CGRect>(msgs(editor.scrollView, "contentView"), sel("bounds")).size.width;
}

}  // namespace

void rewrapToClipWidth() {
  if (!editor.documentView) return;
  if (editor.scrollView) {
    editor.wrapWidth = clipViewWidth();
    updateDocumentSize();
    // A scroller that takes room of its own can appear or go away with the new
    // height and change the clip view's width; wrap again at the width the
    // text is then shown in (the width settles after one more pass).
    for (int pass = 0; pass < 2 && editor.wordWrap && clipViewWidth() != editor.wrapWidth; ++pass) {
      editor.wrapWidth = clipViewWidth();
      updateDocumentSize();
    }
  } else {
    updateDocumentSize();
  }
  invalidateAll();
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
