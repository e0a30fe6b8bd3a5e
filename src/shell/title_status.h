// The window title (document name and modified mark) and the status bar:
// "Line 3, Col 7 · UTF-8 · CRLF" (the caret's line and column, the encoding
// Save writes, the line end Return inserts; parts joined by " · "). Both are
// rebuilt on request, never by watching.
#pragma once

#include "platform/objc_msg.h"

// Sets the window's title "[• ]name — Brimlet" and its edited mark; nothing without a window.
void updateTitle();
// Shows `note` after the line and column until it is replaced or cleared (null or "");
// a command's progress or outcome (a paste under way, a paste that failed).
void setStatusNote(const char* note);
// Sets the modified flag; rebuilds the title only when the flag was clear.
void markModified();
// Writes the status text for the caret; nothing without a status label.
void updateStatusBar();
// -[BrimletDelegate toggleStatusBarAction:]: hides or shows the status label, gives the
// scroll view the freed or needed 20 points, and sets the sender's check state to "shown".
void delegateToggleStatusBar(id self, SEL cmd, id sender);
// Formats the title into `buffer` (4200 bytes); returns the buffer.
char* formatTitle(char* buffer, unsigned long capacity);
// Bytes a status text needs at most, its NUL included.
inline constexpr unsigned long kStatusCapacity = 160;
// Formats the status text for the caret into `buffer` (`capacity` bytes, cut to
// fit; kStatusCapacity always holds it whole); returns the buffer.
char* formatStatus(char* buffer, unsigned long capacity);
