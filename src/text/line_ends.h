// Line ends as the caret and the editing keys see them. The line index ends
// lines at LF only (text/gap_buffer); a CR right before that LF belongs to the
// line end too, so CR LF is one line end for the caret: it never stands
// between the two bytes, End stops before the CR, and the keys that delete
// across a line end remove both. A CR without an LF after it is an ordinary
// (invisible) character. Nothing here converts bytes. Offsets are bytes.
#pragma once

#include <cstdint>

// `offset` (clamped to textLength()) where a caret may stand: the offset of the
// CR when it falls between the CR and LF of a CR LF, else the offset itself.
// Every path that places the caret or a selection edge goes through this.
uint64_t caretStopAt(uint64_t offset);
// True when the bytes at `offset` are CR LF.
bool isCrLfAt(uint64_t offset);
// Offset just before the line end of `line` (< lineCount): before its CR LF or
// its LF, or the text's end on the last line.
uint64_t lineContentEnd(uint64_t line);
// The line end Return inserts (CR LF when the text's first line end is one,
// else LF) as `*length` (1 or 2) bytes; the pointer is to static storage.
const uint8_t* documentLineEnd(uint64_t* length);
// True when Return inserts CR LF (see documentLineEnd).
bool documentUsesCrLf();
