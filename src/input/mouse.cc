/*
 * Turns mouse presses and drags in the document view into caret moves, selections and
 * middle-button pastes. A press sets the anchor, and a drag then moves only the caret. While the
 * pointer is outside the visible part, a repeating timer scrolls and extends the selection even if
 * the mouse stays still, working from the last position in editor.dragPoint. The timer in
 * editor.autoscrollTimer ends when the pointer is back inside, the button is released or a new
 * click arrives.
 */
#include "input/mouse.h"

#include <cmath>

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

// 25 steps a second.
constexpr double kAutoscrollInterval = 0.04;  // seconds

// The release balances the retain in viewMouseDragged. Clearing the field makes a second call
// harmless and lets the next drag start a new timer.
void stopAutoscroll() {
  if (!editor.autoscrollTimer) return;
  msg<void>(editor.autoscrollTimer, sel("invalidate"));
  msg<void>(editor.autoscrollTimer, sel("release"));
  editor.autoscrollTimer = nullptr;
}

// How far (points, signed) `value` lies beyond [low, high].
double beyond(double value, double low, double high) {
  // For a visible span of 100 to 500, 90 gives -10, 480 gives 0 and 520 gives 20.
  return value < low ? value - low : value > high ? value - high : 0;
}

// The pointer of the drag in view coordinates, and how far it lies outside the visible part.
CGPoint dragPointInView(id view, double* dx, double* dy) {
  CGPoint point =
      msg<CGPoint>(view, sel("convertPoint:fromView:"), editor.dragPoint, static_cast<id>(nullptr));
  CGRect visible = msg<CGRect>(view, sel("visibleRect"));
  *dx = beyond(point.x, visible.origin.x, visible.origin.x + visible.size.width);
  *dy = beyond(point.y, visible.origin.y, visible.origin.y + visible.size.height);
  return point;
}

}  // namespace

// The anchor goes to the start and the caret to the end: in "foo bar", offset 5 selects 4 to 7.
void selectWordAt(uint64_t offset) {
  uint64_t length = textLength();
  if (length == 0) {
    setCaret(0, false);
    return;
  }
  // A click past the last character counts as one on it, so byteAt below has a byte to read.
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

void selectLineAt(uint64_t offset) {
  uint64_t line = lineOfOffset(offset < textLength() ? offset : textLength());
  editor.anchor = lineStart(line);
  // The start of the next line takes in the line end; the last line has no next one and stops at
  // the end of the text.
  setCaret(line + 1 < editor.lineCount ? lineStart(line + 1) : textLength(), true);
}

double autoscrollStep(double distance) {
  distance = std::fabs(distance);
  // Written this way round, the test also catches NaN.
  if (!(distance > 0)) return 0;
  // Half a row a step right at the edge, then as many points as the pointer is
  // away and a square part beyond: at 40 points some 60 rows a second, at 200
  // points about 400.
  double row = editor.lineHeight > 0 ? editor.lineHeight : 16;
  // With 16-point rows, a pointer 16 points away gives 8 + 16 + 4 = 28 points. The result has no
  // sign; the caller puts the direction back.
  return row / 2 + distance + distance * distance / (4 * row);
}

CGPoint viewPointOfEvent(id view, id event) {
  CGPoint inWindow = msg<CGPoint>(event, sel("locationInWindow"));
  return msg<CGPoint>(view, sel("convertPoint:fromView:"), inWindow, static_cast<id>(nullptr));
}

bool eventHasShift(id event) { return (msg<NSUInteger>(event, sel("modifierFlags")) & kShiftFlag) != 0; }

void clickAt(CGPoint point, NSInteger clicks, bool shift) {
  stopAutoscroll();
  // Must come before offsetForPoint: dropping the marked bytes shifts the offsets after them.
  endComposition();
  uint64_t offset = offsetForPoint(point.x, point.y);
  // A triple click passes through here three times, as caret, word and line in turn. Shift matters
  // only for a single click.
  if (clicks < 2) {
    setCaret(offset, shift);
  } else if (clicks == 2) {
    selectWordAt(offset);
  } else {
    selectLineAt(offset);
  }
}

void dragTo(CGPoint point) { setCaret(offsetForPoint(point.x, point.y), true); }

void viewMouseDown(id self, SEL, id event) {
  clickAt(viewPointOfEvent(self, event), msg<NSInteger>(event, sel("clickCount")), eventHasShift(event));
}

void viewMouseDragged(id self, SEL, id event) {
  // Kept in window coordinates for the timer, which gets no mouse event of its own.
  editor.dragPoint = msg<CGPoint>(event, sel("locationInWindow"));
  msg<BOOL>(self, sel("autoscroll:"), event);
  // Converted after autoscroll:, which may have moved the view under the pointer.
  dragTo(viewPointOfEvent(self, event));
  double dx = 0, dy = 0;
  dragPointInView(self, &dx, &dy);
  if (dx == 0 && dy == 0) {
    // A running timer is left alone while the pointer stays outside, so repeated drag events never
    // start a second one.
    stopAutoscroll();
  } else if (!editor.autoscrollTimer) {
    id timer = msg<id>(
        cls("NSTimer"), sel("scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:"),
        kAutoscrollInterval, self, sel("autoscrollTick:"), static_cast<id>(nullptr), static_cast<BOOL>(YES));
    editor.autoscrollTimer = msg<id>(timer, sel("retain"));
  }
}

void viewMouseUp(id, SEL, id) { stopAutoscroll(); }

void endAutoscroll() { stopAutoscroll(); }

void viewAutoscrollTick(id self, SEL, id) {
  double dx = 0, dy = 0;
  dragPointInView(self, &dx, &dy);
  if (dx == 0 && dy == 0) {
    stopAutoscroll();
    return;
  }
  id clip = msg<id>(msg<id>(self, sel("enclosingScrollView")), sel("contentView"));
  if (!clip) return;
  CGRect bounds = msg<CGRect>(clip, sel("bounds"));
  CGRect frame = msg<CGRect>(self, sel("frame"));
  // An axis on which the pointer is inside has a step of 0 and stays put.
  double x = bounds.origin.x + std::copysign(autoscrollStep(dx), dx);
  double y = bounds.origin.y + std::copysign(autoscrollStep(dy), dy);
  // The limit of 0 is applied last, so a view narrower than the clip, say 300 against 400, ends at
  // 0 and not at -100.
  x = std::fmax(0, std::fmin(x, frame.size.width - bounds.size.width));
  y = std::fmax(0, std::fmin(y, frame.size.height - bounds.size.height));
  if (x != bounds.origin.x || y != bounds.origin.y) {
    msg<void>(clip, sel("scrollToPoint:"), CGPoint{x, y});
    msg<void>(msg<id>(self, sel("enclosingScrollView")), sel("reflectScrolledClipView:"), clip);
  }
  // Measured again, since after scrolling the same window point lies over other text. This also
  // runs when the scroll has reached its limit.
  CGPoint point = dragPointInView(self, &dx, &dy);
  setCaret(offsetForPoint(point.x, point.y), true);
}

void viewOtherMouseDown(id self, SEL, id event) {
  if (msg<NSInteger>(event, sel("buttonNumber")) != kMiddleButton) return;
  // As in clickAt, the composition goes first so that the offset fits the text pasted into.
  endComposition();
  CGPoint point = viewPointOfEvent(self, event);
  pastePrimaryAt(offsetForPoint(point.x, point.y));
}
