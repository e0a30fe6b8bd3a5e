// The mouse in the line numbers: a click puts the caret at the start of the
// text line whose number it hits (any of its display rows), Shift-click
// extends the selection to that whole line, a double click selects the line
// with its line end, and a drag selects whole lines from the pressed one to
// the one under the pointer, scrolling on while the pointer is above or below
// the text (the drag timer of input/mouse, `editor.autoscrollTimer`). The
// document view stays first responder.
#pragma once

#include "platform/objc_msg.h"

// -[BrimletGutterView mouseDown:]
void gutterMouseDown(id self, SEL cmd, id event);
// -[BrimletGutterView mouseDragged:]
void gutterMouseDragged(id self, SEL cmd, id event);
// -[BrimletGutterView mouseUp:]: ends the drag's scrolling.
void gutterMouseUp(id self, SEL cmd, id event);
// -[BrimletGutterView gutterAutoscrollTick:]: one step of a drag's scrolling.
void gutterAutoscrollTick(id self, SEL cmd, id timer);
