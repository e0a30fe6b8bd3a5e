// Line numbers beside the text (View > Line Numbers).
//
// The numbers are the scroll view's vertical ruler (`editor.gutter.view`), so
// the clip view, and with it the text's wrap width, the scrollers and every
// point of the document view, lie to its right: the document view's own
// coordinates are the same with the numbers shown or hidden. Each display
// row that begins a text line shows that line's number (1-based), right
// aligned in the interface's secondary text colour, the caret's line in the
// text colour; wrapped continuation rows show none. The ruler is wide enough
// for the digits of the line count (at least 2), read whenever the rows
// catch up with the text, so it widens only when the count gains a digit;
// while a file loads in the background, for the lines the whole file is
// guessed to have.
// Hidden (the default) the ruler is not in the window at all. The choice is
// kept in the user defaults under kLineNumbersKey.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

inline constexpr const char* kLineNumbersKey = "BrimletLineNumbers";

// Points from a number's right end to the ruler's right edge, and the least
// room left of the widest number.
inline constexpr double kGutterRightPad = 8;
inline constexpr double kGutterLeftPad = 6;

// The ruler's width in points; 0 while the numbers are hidden.
double gutterWidth();
// The digits the ruler makes room for with `lines` text lines: the count's own, at least 2.
uint32_t gutterDigits(uint64_t lines);
// The number shown beside display row `row`: its text line's (1-based) when the
// row is the first of that line, 0 for a wrapped continuation row or a row past the text.
uint64_t gutterNumberOfRow(uint64_t row);

// Shows or hides the numbers now and lays the text out for the width left;
// the choice is not stored. Nothing changes when it is already so.
void setGutterShown(bool shown);
// Start-up, once the document view and the ruler exist: shows the numbers when
// the user defaults say so.
void loadSavedLineNumbers();
// Gives the ruler the width the line count and the font ask for; true when the
// width changed (the text area's width with it: the caller lays the text out again).
bool fitGutterWidth();
// Marks the ruler for display when what it would show (the visible rows'
// numbers, its place against the text, the caret's line) differs from what it
// shows or was last marked for; always when `whole`. Nothing while hidden.
void refreshGutter(bool whole);

// -[BrimletGutterView updateLayer]: draws the visible rows' numbers.
void gutterUpdateLayer(id self, SEL cmd);
// -[BrimletDelegate lineNumbersAction:]: shows or hides the numbers, stores the
// choice and sets the check mark of `sender`, the menu item.
void delegateLineNumbers(id self, SEL cmd, id sender);
