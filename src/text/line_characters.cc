#include "text/line_characters.h"

#include <cstring>

#include "shell/editor_state.h"
#include "text/gap_buffer.h"

uint64_t lineCharacters(uint64_t line) {
  LineChars& kept = editor.lineChars;
  uint64_t start = lineStart(line);
  uint64_t bytes = lineLength(line);
  if (kept.known && kept.start == start && kept.bytes == bytes) return kept.chars;
  kept.known = true;
  kept.start = start;
  kept.bytes = bytes;
  kept.chars = countCharacters(start, bytes);
  return kept.chars;
}

void noteLineCharsInsert(uint64_t offset, const uint8_t* bytes, uint64_t length) {
  LineChars& kept = editor.lineChars;
  // Edits at either edge belong to the line: for [10, 15), an insertion at 10 or 15 grows it, one
  // at 9 shifts it.
  if (!kept.known || length == 0 || offset > kept.start + kept.bytes) return;
  if (offset < kept.start) {
    kept.start += length;
  } else if (memchr(bytes, '\n', length)) {
    kept.known = false;  // the line is split
  } else {
    kept.bytes += length;
    kept.chars += countUtf8Characters(bytes, length);
  }
}

void noteLineCharsRemove(uint64_t offset, uint64_t length) {
  LineChars& kept = editor.lineChars;
  if (!kept.known || length == 0) return;
  uint64_t end = kept.start + kept.bytes;
  if (offset > end) return;
  // Strictly less: removing [8, 10) before a line starting at 10 takes the newline that separates
  // them.
  if (offset + length < kept.start) {
    kept.start -= length;  // the newline before the line stays
  } else if (offset >= kept.start && offset + length <= end) {
    kept.bytes -= length;
    kept.chars -= countCharacters(offset, length);
  } else {
    kept.known = false;  // a newline of the line goes: it joins another
  }
}

void noteLineCharsAppend(uint64_t offset, uint64_t length, bool splits, uint64_t headChars) {
  LineChars& kept = editor.lineChars;
  if (!kept.known || length == 0 || offset > kept.start + kept.bytes) return;
  if (offset < kept.start) {
    kept.start += length;
  } else if (splits) {
    kept.known = false;
  } else {
    kept.bytes += length;
    kept.chars += headChars;
  }
}

void keepLineChars(uint64_t start, uint64_t bytes, uint64_t chars) {
  editor.lineChars = LineChars{true, start, bytes, chars};
}

void forgetLineChars() { editor.lineChars.known = false; }
