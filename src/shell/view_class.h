// The document view class `BrimletView`, an NSView subclass made at run time.
//
// The class is made once per process and kept in `editor.viewClass`; its
// methods are added in a fixed order with the runtime's type encodings:
// the drawing, font and scrolling methods and Select All before the class is
// registered, the responder, keyboard and caret methods and Undo/Redo after,
// then the find commands and the drop methods later in start-up.
// Each method's behaviour lives in the module that owns it.
#pragma once

#include "platform/objc_msg.h"

// Makes and registers BrimletView with its methods and stores it in
// `editor.viewClass`; a class already made in this process is reused. Writes
// the fatal message and aborts when NSView does not exist.
Class buildViewClass();
// Makes and registers `BrimletGutterView`, the line numbers' ruler (an
// NSRulerView subclass drawn through its layer, display/gutter; the mouse in
// it, input/gutter_mouse); a class already made is reused. Null when the
// platform has no NSRulerView.
Class buildGutterViewClass();

// -[BrimletView selectAll:]: selects the whole text.
void viewSelectAll(id self, SEL cmd, id sender);
// -[BrimletView undoAction:]: takes back the newest undo group.
void viewUndoAction(id self, SEL cmd, id sender);
// -[BrimletView redoAction:]: replays the most recently undone group.
void viewRedoAction(id self, SEL cmd, id sender);
// Adds the find commands to the class (Find, Find Next, Find Previous, Find and
// Replace, Replace, Replace All) and the find bar fields' delegate method.
void addFindMethods();
// Adds the drop methods to the class and registers the document view for dropped files.
void addDropMethods();
