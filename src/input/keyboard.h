// Keyboard input of the document view: key events go to the platform's text
// input system, which calls back with text (insertText:) or a named editing
// command (doCommandBySelector:). Commands move the caret by character, word,
// line, row, page and document, delete one character or to a word's edge,
// and insert a newline or a tab.
//
// Vertical motion (Up, Down, Page Up, Page Down) works on display rows and
// keeps `editor.goalX` (points from the row start) across a run of such
// presses; every other caret move clears it through setCaret. Words are runs
// of isWordByte bytes, as a double click selects them. Unknown commands do
// nothing at all.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// -[BrimletView keyDown:]: hands the event to interpretKeyEvents:.
void viewKeyDown(id self, SEL cmd, id event);
// -[BrimletView insertText:]: inserts the plain characters of a string or attributed string.
void viewInsertText(id self, SEL cmd, id text);
// -[BrimletView doCommandBySelector:]: runs the command named by `command`, or nothing.
void viewDoCommandBySelector(id self, SEL cmd, SEL command);

// Runs the editing command named `name` (a selector name such as "moveLeft:");
// false, with nothing changed, when the name is not a keyboard command.
bool runKeyboardCommand(const char* name);
// True when the keyboard command named `name` changes the text (a deletion, Return, Tab).
bool keyboardCommandEdits(const char* name);
// Moves the caret one display row up or down, aiming at goalX; past the first or
// last row it goes to the start or end of the text. `extend` keeps the anchor.
void moveVertically(bool down, bool extend);
// Moves the caret `rows` display rows up or down the same way; past the first or
// last row it goes to the start or end of the text.
void moveByRows(bool down, uint64_t rows, bool extend);
// Page Up or Page Down: scrolls the view by the rows that fit in its visible height
// (held inside the document) and moves the caret by as many rows.
void movePage(bool down, bool extend);
// The plain string of a string or attributed string (its `string`); nil stays nil.
id plainString(id object);
