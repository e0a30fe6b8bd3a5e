// Cut, Copy and Paste of plain UTF-8 text through the clipboard, and the
// primary selection: the selection is offered as the primary selection while
// it is not empty, and a middle click pastes the primary selection at the
// pointer.
//
// Copy and Cut hand the clipboard one copy of the selected bytes. A paste of
// another program's text goes on while the window keeps drawing and taking
// keys: the text is inserted at the caret (over the selection) when it has
// come, its progress shows in the status bar after half a second, Escape
// ends it, and one that ends without text (cancelled, its owner silent or
// stalled, larger than half the free memory) inserts nothing and says why in
// the status bar. Text goes both ways unchanged (carriage returns, tabs and
// control characters stay). Whether the primary selection is offered is the
// platform's (platform/x11/selection_owner).
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// -[BrimletView copy:]: puts the selected text on the clipboard; nothing when empty.
void viewCopy(id self, SEL cmd, id sender);
// -[BrimletView cut:]: copies the selection, then deletes it as one undo step.
void viewCut(id self, SEL cmd, id sender);
// -[BrimletView paste:]: replaces the selection by the clipboard's text when it has
// come; a paste still under way is replaced by this one.
void viewPaste(id self, SEL cmd, id sender);

// Moves the caret to `offset` and inserts the primary selection's text there, when it
// has come, as an undo step of its own; nothing (the caret still moves) without text.
void pastePrimaryAt(uint64_t offset);
// True while a paste waits for its text.
bool pasteInProgress();
// Ends the paste under way, inserting nothing ("Paste cancelled."); false when none.
bool cancelPaste();
// Offers the selection as the primary selection when it became non-empty and takes the
// offer back when it became empty; cheap when nothing changed. Called after selection moves.
void updatePrimarySelection();
// A malloc'd copy of the selected bytes (the caller frees it), their count in *length;
// null when the selection is empty or memory runs out.
uint8_t* copySelectedBytes(uint64_t* length);
