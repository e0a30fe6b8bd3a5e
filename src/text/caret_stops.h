// Caret motion over what a reader sees as one character: an extended
// grapheme cluster (a flag, an emoji with its skin tone or joiners, a letter
// with its combining marks, a Hangul syllable of jamo), and a CR LF line end
// (text/line_ends). Cluster boundaries come from the platform's text rules
// (platform/frameworks/caret_stops), asked about a window of at most a few
// hundred bytes of the caret's line; between characters below U+0300 (ASCII,
// Latin, Turkish) they need no asking. Offsets are
// bytes; every result is a caret stop in [0, textLength()].
#pragma once

#include <cstdint>

// The caret stop after the one at `offset`: past the next cluster, or past the
// whole line end at a line's end; textLength() at or past the end.
uint64_t nextCaretStop(uint64_t offset);
// The caret stop before `offset`: before the previous cluster, or before the
// whole line end of the line above at a line's start; 0 at 0.
uint64_t prevCaretStop(uint64_t offset);
// Where the text Backspace removes at the caret stop `offset` begins: the
// previous caret stop, or only the last character of the cluster before it in
// scripts that are edited a mark at a time (Devanagari, Thai, Arabic ...).
uint64_t backspaceStart(uint64_t offset);
