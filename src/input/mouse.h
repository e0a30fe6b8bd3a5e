// Mouse selection in the document view: a click places the caret, Shift
// extends the selection, a double click selects the word or the single
// character under the pointer, a triple (or further) click the text line with
// its line end, and dragging moves the caret after the pointer with the
// anchor left where the mouse went down. While a drag holds the pointer
// outside the visible part, a timer (`editor.autoscrollTimer`, every 40 ms)
// scrolls on towards it, faster the farther it is, until the button goes up
// or the pointer comes back. A middle click pastes the X primary selection at
// the pointer (input/clipboard).
//
// Points come from the event's window location converted into the flipped
// document view; offsetForPoint turns them into byte offsets, so a point off
// the text maps to the nearest valid offset.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// -[BrimletView mouseDown:]: drops any composition, then places, extends or selects a word.
void viewMouseDown(id self, SEL cmd, id event);
// -[BrimletView mouseDragged:]: scrolls when the pointer is outside, then extends to the pointer.
void viewMouseDragged(id self, SEL cmd, id event);
// -[BrimletView mouseUp:]: ends a drag's autoscrolling.
void viewMouseUp(id self, SEL cmd, id event);
// Stops a drag's autoscrolling, if one runs (the window stopped being key).
void endAutoscroll();
// -[BrimletView autoscrollTick:]: one step of a drag's autoscrolling.
void viewAutoscrollTick(id self, SEL cmd, id timer);
// Points the view scrolls by in one autoscroll step for a pointer `distance`
// points outside the visible part (0 for none): growing with the distance.
double autoscrollStep(double distance);

// The event's pointer in the document view's (flipped) coordinates.
CGPoint viewPointOfEvent(id view, id event);
// True when Shift was held for the event.
bool eventHasShift(id event);
// What a click of `clicks` at `point` (document view coordinates) does: drops any
// composition, then places the caret (extending with `shift`), selects a word or a line.
void clickAt(CGPoint point, NSInteger clicks, bool shift);
// What a drag to `point` does to the selection: the caret follows, the anchor stays.
void dragTo(CGPoint point);

// -[BrimletView otherMouseDown:]: a middle click pastes the primary selection at the pointer.
void viewOtherMouseDown(id self, SEL cmd, id event);

// Selects the word of word bytes around `offset`, or the one character there when it
// is not a word byte; at or past the end, the text's last character. Caret at 0 in an
// empty text. The caret ends at the selection's end.
void selectWordAt(uint64_t offset);
// Selects the text line holding `offset` with its line end (to the text's end
// on the last line); the caret ends at the selection's end.
void selectLineAt(uint64_t offset);
