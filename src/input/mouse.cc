#include "input/mouse.h"

#include "display/line_layout.h"
#include "input/clipboard.h"
#include "input/input_method.h"
#include "shell/editor_state.h"
#include "text/caret_stops.h"
#include "text/gap_buffer.h"
#include "text/line_ends.h"
#include "text/selection.h"
#include "text/word_bytes.h"

namespace {

constexpr NSUInteger kShiftFlag = 0x20000;  // NSEventModifierFlagShift
constexpr NSInteger kMiddleButton = 2;

// The byte offset under the event's pointer.
uint64_t offsetOfEvent(id self, id event) {
  CGPoint inWindow = msg<CGPoint>(event, sel("locationInWindow"));
  CGPoint point = msg<CGPoint>(self, sel("convertPoint:fromView:"), inWindow, static_cast<id>(nullptr));
  return offsetForPoint(point.x, point.y);
}

}  // namespace

void selectWordAt(uint64_t offset) {
  uint64_t length = textLength();
  if (length == 0) {
    setCaret(0, false);
    return;
  }
  if (offset >= length) offset = prevCaretStop(length);
  offset = caretStopAt(offset);
  uint64_t start = offset;
  uint64_t end;
  if (isWordByte(byteAt(offset))) {
    while (start > 0 && isWordByte(byteAt(start - 1))) --start;
    end = offset;
    while (end < length && isWordByte(byteAt(end))) ++end;
  } else {
    // The one character there, whole: a cluster, or a CR LF line end.
    end = nextCaretStop(offset);
  }
  editor.anchor = start;
  setCaret(end, true);
}

void viewMouseDown(id self, SEL, id event) {
  endComposition();
  uint64_t offset = offsetOfEvent(self, event);
  if (msg<NSInteger>(event, sel("clickCount")) < 2) {
    bool extend = (msg<NSUInteger>(event, sel("modifierFlags")) & kShiftFlag) != 0;
    setCaret(offset, extend);
  } else {
    selectWordAt(offset);
  }
}

void viewMouseDragged(id self, SEL, id event) {
  msg<BOOL>(self, sel("autoscroll:"), event);
  setCaret(offsetOfEvent(self, event), true);
}

void viewOtherMouseDown(id self, SEL, id event) {
  if (msg<NSInteger>(event, sel("buttonNumber")) != kMiddleButton) return;
  endComposition();
  pastePrimaryAt(offsetOfEvent(self, event));
}
