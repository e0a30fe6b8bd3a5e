// The character count of one line, kept through the edits that touch it, so
// that a key in a long line adds and takes away the characters it changes
// instead of counting the whole line again (`editor.lineChars`).
//
// When `known`, the line whose text (newline not counted) is the bytes
// [start, start + bytes) holds `chars` characters (bytes outside 0x80-0xBF).
// insertBytes and removeBytes keep that true: an edit inside the line moves
// the count by the characters it adds or removes, one before it moves
// `start`, one that splits or joins the line forgets it. Replacing the whole
// text forgets it too.
#pragma once

#include <cstdint>

// Characters of `line` (< lineCount), newline not counted: from the kept count
// when it is that line's, else counted now and kept.
uint64_t lineCharacters(uint64_t line);
// Before `length` bytes are inserted at `offset`: moves the kept count with them.
void noteLineCharsInsert(uint64_t offset, const uint8_t* bytes, uint64_t length);
// Before the bytes [offset, offset + length) are removed: moves the kept count with them.
void noteLineCharsRemove(uint64_t offset, uint64_t length);
// Before `length` bytes are appended at the text's end `offset`, when a newline
// among them is `splits` and the characters before the first one (all of them
// without one) are `headChars`: as noteLineCharsInsert, without reading the bytes.
void noteLineCharsAppend(uint64_t offset, uint64_t length, bool splits, uint64_t headChars);
// Keeps `chars` as the count of the line whose text is the bytes [start, start + bytes).
void keepLineChars(uint64_t start, uint64_t bytes, uint64_t chars);
// Forgets the kept count (the text was replaced).
void forgetLineChars();
