// The caret and selection and the edit operations every input path uses.
//
// `editor.caret` and `editor.anchor` always lie on character boundaries in
// [0, textLength()], never between the CR and LF of a CR LF (text/line_ends:
// every offset is put through caretStopAt); the selection is [min, max) of the two. Each operation
// ends with the refresh chain (title, rows, document size, scroll, caret
// layer, status bar), which does nothing while the window does not exist.
#pragma once

#include <cstdint>

// Moves the caret to `offset` (clamped); without `extend` the anchor follows. Resets goalX.
void setCaret(uint64_t offset, bool extend);
// Removes the selected bytes as one undoable step; nothing when the selection is empty.
void deleteSelection();
// Replaces the selection by `length` UTF-8 bytes and puts the caret after them.
void insertAtCaret(const uint8_t* bytes, uint64_t length);
// Raises longestLine to the character count of any line from `firstLine` to `lastLine` that is longer.
void noteLongerLines(uint64_t firstLine, uint64_t lastLine);
// Selects the whole text (action of Select All).
void selectAllText();
