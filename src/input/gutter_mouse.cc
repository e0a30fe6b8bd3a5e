#include "input/gutter_mouse.h"

#include <cmath>

#include "display/display_rows.h"
#include "display/render.h"
#include "input/input_method.h"
#include "input/mouse.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/selection.h"

namespace {

constexpr NSUInteger kShiftFlag = 0x20000;    // NSEventModifierFlagShift
constexpr double kAutoscrollInterval = 0.04;  // seconds, as a drag in the text
constexpr double kDragSlop = 3;               // points a press may wander and still be a click

// The document-view point of a window point.
CGPoint documentPoint(CGPoint inWindow) {
  return msg<CGPoint>(editor.documentView, sel("convertPoint:fromView:"), inWindow, static_cast<id>(nullptr));
}

// The text line of the display row under document y (the first or last row beyond the text).
uint64_t lineAtY(double y) {
  uint64_t rows = rowCount();
  uint64_t row = rowAtY(y);
  if (row >= rows) row = rows - 1;
  uint64_t start = rowStart(row);
  return lineOfOffset(start < textLength() ? start : textLength());
}

// Where the line after `line` begins: past its line end, or the text's end.
uint64_t lineEnd(uint64_t line) { return line + 1 < editor.lineCount ? lineStart(line + 1) : textLength(); }

// Selects the whole lines from the press's to `line`, or extends the selection
// from its anchor over `line` when the press extends.
void selectToLine(uint64_t line) {
  const Gutter& g = editor.gutter;
  if (g.pressExtends) {
    setCaret(lineStart(line) >= editor.anchor ? lineEnd(line) : lineStart(line), true);
  } else if (line >= g.pressLine) {
    editor.anchor = lineStart(g.pressLine);
    setCaret(lineEnd(line), true);
  } else {
    editor.anchor = lineEnd(g.pressLine);
    setCaret(lineStart(line), true);
  }
}

// How far (points, signed) the drag's pointer lies above or below the visible text.
double distanceOutside(CGPoint point) {
  CGRect visible = msg<CGRect>(editor.documentView, sel("visibleRect"));
  double top = visible.origin.y, bottom = visible.origin.y + visible.size.height;
  return point.y < top ? point.y - top : point.y > bottom ? point.y - bottom : 0;
}

}  // namespace

void gutterMouseDown(id, SEL, id event) {
  endAutoscroll();
  endComposition();
  if (!editor.documentView) return;
  if (editor.window) msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  Gutter& g = editor.gutter;
  g.pressPoint = msg<CGPoint>(event, sel("locationInWindow"));
  uint64_t line = lineAtY(documentPoint(g.pressPoint).y);
  g.pressLine = line;
  g.pressExtends = false;
  g.dragSelects = false;
  NSInteger clicks = msg<NSInteger>(event, sel("clickCount"));
  if (clicks >= 2) {
    g.dragSelects = true;
    selectToLine(line);
  } else if ((msg<NSUInteger>(event, sel("modifierFlags")) & kShiftFlag) != 0) {
    g.pressExtends = true;
    g.dragSelects = true;
    selectToLine(line);
  } else {
    setCaret(lineStart(line), false);
  }
}

void gutterMouseDragged(id self, SEL, id event) {
  if (!editor.documentView) return;
  Gutter& g = editor.gutter;
  editor.dragPoint = msg<CGPoint>(event, sel("locationInWindow"));
  CGPoint point = documentPoint(editor.dragPoint);
  uint64_t line = lineAtY(point.y);
  if (!g.dragSelects) {
    // A click whose pointer wandered a little keeps its caret.
    bool near = std::fabs(editor.dragPoint.x - g.pressPoint.x) < kDragSlop &&
                std::fabs(editor.dragPoint.y - g.pressPoint.y) < kDragSlop;
    if (near && line == g.pressLine) return;
    g.dragSelects = true;
  }
  selectToLine(line);
  // The selection may have scrolled the view: the pointer stays where it is in the window.
  if (distanceOutside(documentPoint(editor.dragPoint)) == 0) {
    endAutoscroll();
  } else if (!editor.autoscrollTimer) {
    id timer =
        msg<id>(cls("NSTimer"), sel("scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:"),
                kAutoscrollInterval, self, sel("gutterAutoscrollTick:"), static_cast<id>(nullptr),
                static_cast<BOOL>(YES));
    editor.autoscrollTimer = msg<id>(timer, sel("retain"));
  }
}

void gutterMouseUp(id, SEL, id) { endAutoscroll(); }

void gutterAutoscrollTick(id, SEL, id) {
  if (!editor.documentView || !editor.scrollView) {
    endAutoscroll();
    return;
  }
  double dy = distanceOutside(documentPoint(editor.dragPoint));
  if (dy == 0) {
    endAutoscroll();
    return;
  }
  id clip = msg<id>(editor.scrollView, sel("contentView"));
  CGRect bounds = msg<CGRect>(clip, sel("bounds"));
  CGRect frame = msg<CGRect>(editor.documentView, sel("frame"));
  double y = bounds.origin.y + std::copysign(autoscrollStep(dy), dy);
  y = std::fmax(0, std::fmin(y, frame.size.height - bounds.size.height));
  if (y != bounds.origin.y) {
    msg<void>(clip, sel("scrollToPoint:"), CGPoint{bounds.origin.x, y});
    msg<void>(editor.scrollView, sel("reflectScrolledClipView:"), clip);
  }
  selectToLine(lineAtY(documentPoint(editor.dragPoint).y));
}
