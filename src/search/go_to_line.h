// Go to Line: asks for a line number in a modal alert with a text field and
// puts the caret at the start of that line. Lines are the text's lines
// (separated by newline bytes only, numbered from 1), not display rows.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// The number at the start of `text`, read as atol reads it: leading white
// space, an optional sign, then decimal digits up to the first other
// character; 0 without digits or for null. A number too large for the type
// gives INT64_MAX (INT64_MIN when negative) instead of overflowing.
int64_t parseLineNumber(const char* text);

// -[BrimletDelegate goToLineAction:]: asks for the line; Go with a number of at
// least 1 moves the caret there (a number past the end to the last line), Go
// with anything else beeps, Cancel changes nothing.
void delegateGoToLine(id self, SEL cmd, id sender);
