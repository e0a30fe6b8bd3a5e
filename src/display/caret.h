// The caret layer and its blink.
//
// `editor.caretLayer` is a thin layer over the document view's content
// (z position 1, above the content layer), made on the first updateCaret
// after the view has its layer and kept for the life of the process. It is
// shown only while the selection is empty and `editor.blinkPhase` is 1, at
// x = 4 + prefixWidth of the caret's row up to the caret, y = the row's top,
// 1.5 points wide and one row high. `editor.blinkTimer` runs (every 0.5 s)
// only while the window is key; blinkPhase is always 0 or 1.
#pragma once

#include "platform/objc_msg.h"

// Places, shows or hides the caret layer; nothing without a document view or its layer.
void updateCaret();
// Starts the blink timer on `view` unless it runs; shows the caret.
void startBlink(id view);

// -[BrimletView blinkTick:]: flips the blink phase.
void viewBlinkTick(id self, SEL cmd, id timer);
// -[BrimletView viewDidMoveToWindow]: installs the key-window and font observers once,
// and starts the blink when the window is key.
void viewDidMoveToWindowImpl(id self, SEL cmd);
// -[BrimletView windowBecameKey:]: starts the blink.
void viewWindowBecameKey(id self, SEL cmd, id notification);
// -[BrimletView windowResignedKey:]: stops the blink and hides the caret.
void viewWindowResignedKey(id self, SEL cmd, id notification);
