/*
 * Handles the calls a text input client gets from the system: some edit the text store, others
 * answer questions about offsets and screen positions. While text is being composed,
 * setMarkedText: swaps the bytes at editor.markedStart for each new version; insertText: then
 * takes them out and inserts the final text, unmarkText records them where they stand, and
 * endComposition drops them. Marked bytes come and go through insertBytes and removeBytes, which
 * leave the undo history alone, while committed text goes through deleteRange, recordInsert or
 * insertAtCaret. Incoming byte ranges pass through clampRange before use.
 */
#include "input/input_method.h"

#include <cstdlib>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "input/keyboard.h"
#include "platform/frameworks/core_foundation.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"

namespace {

constexpr double kTextInset = 4;

uint64_t selectionMin() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }
uint64_t selectionMax() { return editor.caret < editor.anchor ? editor.anchor : editor.caret; }

// The UTF-8 copy of a string or attributed string; length 0 (and null) when the copy fails.
uint8_t* copyPlainUtf8(id text, uint64_t* length) {
  // The caller owns the buffer and releases it with free.
  size_t n = 0;
  char* bytes = copyUtf8(plainString(text), &n);
  *length = bytes ? n : 0;
  return reinterpret_cast<uint8_t*>(bytes);
}

// UTF-8 bytes taken by the first `units` UTF-16 units of `string`.
uint64_t utf8BytesOfUnits(id string, uint64_t units) {
  if (units < 1) return 0;
  CFIndex used = 0;
  // With a null buffer CFStringGetBytes only counts, leaving the size in `used`. For "éa" and one
  // unit that is 2 bytes. `units` must not exceed the string's length.
  CFStringGetBytes(reinterpret_cast<CFStringRef>(string), CFRange{0, static_cast<CFIndex>(units)},
                   kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  return used > 0 ? static_cast<uint64_t>(used) : 0;
}

// The callers set the caret directly, so goalX is cleared here and the next vertical move measures
// from the new caret. The document size is brought up to date before the scroll that depends on
// it.
void refreshAfterComposition(uint64_t line) {
  editor.blinkPhase = 1;
  editor.goalX = -1;
  invalidateFromRow(line);
  updateDocumentSize();
  scrollCaretVisible();
  updateCaret();
  updateStatusBar();
}

}  // namespace

// Both ends step back to a character's first byte, so a character cut by the end is left out. With
// a two-byte character at 3, the range (4, 0) becomes the empty range at 3.
void clampRange(uint64_t location, uint64_t length, uint64_t* start, uint64_t* end) {
  uint64_t t = textLength();
  uint64_t s = location < t ? location : t;
  // Compares without adding, so a huge location or length cannot wrap around. With 10 bytes of
  // text, (8, 5) gives 8 > 10 - 5 and ends at 10; the test of `length` first keeps t - length from
  // going below zero.
  uint64_t e = (length > t || location > t - length) ? t : location + length;
  while (s > 0 && s < t && isContinuationByte(byteAt(s))) --s;
  while (e > 0 && e < t && isContinuationByte(byteAt(e))) --e;
  *start = s;
  *end = e > s ? e : s;
}

void endComposition() {
  if (editor.markedLength == 0) return;
  uint64_t line = lineOfOffset(editor.markedStart);
  removeBytes(editor.markedStart, editor.markedLength);
  editor.caret = editor.anchor = editor.markedStart;
  editor.markedLength = 0;
  editor.undoCoalescing = false;
  refreshAfterComposition(line);
  // Comes last, when markedLength is already 0, so a call back into the view finds no composition.
  msgs<void>(msgs(editor.documentView, "inputContext"), "discardMarkedText");
}

// The replacement range counts only when a composition starts; after that, each call replaces the
// whole marked text. Empty text leaves markedLength at 0, which ends the composition.
void viewSetMarkedText(id, SEL, id text, NSRange selected, NSRange replacement) {
  id plain = plainString(text);
  uint64_t n = 0;
  uint8_t* bytes = copyPlainUtf8(plain, &n);

  uint64_t start, end;
  bool hadMarked = editor.markedLength > 0;
  if (hadMarked) {
    start = editor.markedStart;
    end = start + editor.markedLength;
  } else if (replacement.location == NSNotFound) {
    start = selectionMin();
    end = selectionMax();
  } else {
    clampRange(replacement.location, replacement.length, &start, &end);
  }
  uint64_t line = lineOfOffset(start);

  if (end > start) {
    if (hadMarked) {
      removeBytes(start, end - start);
    } else {
      // Committed text composed over leaves the text now, as a typed
      // replacement's selection does, so its removal is an undo step.
      deleteRange(start, end - start);
      markModified();
    }
  }
  if (n > 0) {
    insertBytes(start, bytes, n);
    // Marked text may hold line ends, so the lines touched run from the one at start to the one at
    // start + n.
    noteLongerLines(line, lineOfOffset(start + n));
  }
  editor.markedStart = start;
  editor.markedLength = n;

  uint64_t units = static_cast<uint64_t>(CFStringGetLength(reinterpret_cast<CFStringRef>(plain)));
  auto location = static_cast<int64_t>(selected.location);
  // A location that is negative, NSNotFound or past the end puts the caret after the marked text.
  // For "né" marked at 10, location 1 gives caret 11, and location 5 falls back to 2 units, 3
  // bytes, caret 13.
  uint64_t k = location >= 0 && static_cast<uint64_t>(location) < units ? selected.location : units;
  uint64_t inside = utf8BytesOfUnits(plain, k);
  // Keeps the caret within the marked bytes when the UTF-8 copy failed and n is 0.
  if (inside > n) inside = n;
  editor.caret = editor.anchor = start + inside;
  free(bytes);
  refreshAfterComposition(line);
}

void viewInsertTextReplacementRange(id, SEL, id text, NSRange replacement) {
  uint64_t n = 0;
  uint8_t* bytes = copyPlainUtf8(text, &n);
  if (editor.markedLength > 0) {
    uint64_t line = lineOfOffset(editor.markedStart);
    removeBytes(editor.markedStart, editor.markedLength);
    // Caret and anchor meet where the marked bytes were, so insertAtCaret below puts the final
    // text there with no selection to replace.
    editor.caret = editor.anchor = editor.markedStart;
    editor.markedLength = 0;
    // The commit is an undo step of its own, never merged with typing before it.
    editor.undoCoalescing = false;
    refreshAfterComposition(line);
  } else if (replacement.location != NSNotFound) {
    uint64_t start, end;
    clampRange(replacement.location, replacement.length, &start, &end);
    // Selects the range, so that insertAtCaret replaces it like any other selection.
    editor.anchor = start;
    setCaret(end, true);
  }
  if (bytes) insertAtCaret(bytes, n);
  free(bytes);
}

void viewUnmarkText(id, SEL) {
  if (editor.markedLength == 0) return;
  uint64_t line = lineOfOffset(editor.markedStart);
  // The kept bytes become committed text: an insertion of their own.
  editor.undoCoalescing = false;
  // Only the history changes, as the bytes are in the text already. This has to run before
  // markedLength is reset.
  recordInsert(editor.markedStart, editor.markedLength);
  // Cleared again so that typing after the commit does not merge into this step.
  editor.undoCoalescing = false;
  editor.markedLength = 0;
  markModified();
  invalidateFromRow(line);
}

BOOL viewHasMarkedText(id, SEL) { return editor.markedLength > 0 ? YES : NO; }

NSRange viewMarkedRange(id, SEL) {
  if (editor.markedLength == 0) return NSRange{NSNotFound, 0};
  return NSRange{editor.markedStart, editor.markedLength};
}

// The lower end comes first whichever way the selection was made: caret 3 and anchor 8 give (3,
// 5).
NSRange viewSelectedRange(id, SEL) { return NSRange{selectionMin(), selectionMax() - selectionMin()}; }

id viewAttributedSubstring(id, SEL, NSRange range, NSRange* actual) {
  uint64_t start, end;
  clampRange(range.location, range.length, &start, &end);
  if (actual) *actual = NSRange{start, end - start};
  id string = nullptr;
  if (end > start) {
    uint8_t* copy = copyRangeToNewBuffer(start, end - start);
    string = makeStringFromBytes(copy, end - start);
    free(copy);
  }
  // initWithString: needs a string, also for an empty range or when none could be made from the
  // bytes.
  if (!string) string = makeString("");
  id attributed = msgs(msgs(cls("NSAttributedString"), "alloc"), "initWithString:", string);
  return msgs(attributed, "autorelease");
}

id viewValidAttributesForMarkedText(id, SEL) { return msgs(cls("NSArray"), "array"); }

CGRect viewFirstRectForCharacterRange(id self, SEL, NSRange range, NSRange* actual) {
  uint64_t start, end;
  clampRange(range.location, range.length, &start, &end);
  uint64_t row = rowOfOffset(start);
  uint64_t rs = rowStart(row);
  uint64_t re = rs + rowLength(row);
  // Cuts the range at the end of its first row: in a row at 20 with 10 bytes, (25, 20) is answered
  // with (25, 5). A start past the row's bytes gives an empty part at start.
  uint64_t e = end < re ? end : re;
  if (e < start) e = start;
  if (actual) *actual = NSRange{start, e - start};
  double x1 = prefixWidth(rs, start - rs) + kTextInset;
  double x2 = prefixWidth(rs, e - rs) + kTextInset;
  double width = x2 - x1 < 1 ? 1 : x2 - x1;
  CGRect inView =
      makeRect(x1, static_cast<double>(row) * editor.lineHeight + kTextInset, width, editor.lineHeight);
  // A nil view stands for window coordinates, the step between the view and the screen.
  CGRect inWindow = msgs<CGRect>(self, "convertRect:toView:", inView, static_cast<id>(nullptr));
  return msgs<CGRect>(msgs(self, "window"), "convertRectToScreen:", inWindow);
}

NSUInteger viewCharacterIndexForPoint(id self, SEL, CGPoint point) {
  // The way back from screen to view; the rectangle has no size because only its origin is used.
  CGRect inWindow =
      msgs<CGRect>(msgs(self, "window"), "convertRectFromScreen:", makeRect(point.x, point.y, 0, 0));
  CGPoint inView = msgs<CGPoint>(self, "convertPoint:fromView:", inWindow.origin, static_cast<id>(nullptr));
  return offsetForPoint(inView.x, inView.y);
}
