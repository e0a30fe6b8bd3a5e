// Cut, Copy and Paste of plain UTF-8 text through the general pasteboard
// (the X clipboard on Linux), and the X primary selection: the selection is
// offered as the primary selection while it is not empty, and a middle click
// pastes the primary selection at the pointer.
//
// Text goes both ways unchanged (carriage returns, tabs and control
// characters stay). Nothing here beeps or reports: an empty selection, a
// pasteboard without text and a failed allocation end a command without any
// change. No state of its own: whether the primary selection is offered is the
// platform's (platform/primary_selection).
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// -[BrimletView copy:]: puts the selected text on the general pasteboard; nothing when empty.
void viewCopy(id self, SEL cmd, id sender);
// -[BrimletView cut:]: copies the selection, then deletes it as one undo step.
void viewCut(id self, SEL cmd, id sender);
// -[BrimletView paste:]: replaces the selection by the pasteboard's text; nothing without text.
void viewPaste(id self, SEL cmd, id sender);

// Moves the caret to `offset` and inserts the primary selection's text there as an undo
// step of its own; nothing (the caret still moves) when there is no text to paste.
void pastePrimaryAt(uint64_t offset);
// Offers the selection as the primary selection when it became non-empty and takes the
// offer back when it became empty; cheap when nothing changed. Called after selection moves.
void updatePrimarySelection();
// A malloc'd copy of the selected bytes (the caller frees it), their count in *length;
// null when the selection is empty or memory runs out.
uint8_t* copySelectedBytes(uint64_t* length);
// The selected bytes as an autoreleased platform string; nil when empty or not UTF-8
// or when memory runs out.
id selectedTextString();
