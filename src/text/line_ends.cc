#include "text/line_ends.h"

#include "shell/editor_state.h"
#include "text/gap_buffer.h"

bool isCrLfAt(uint64_t offset) {
  return offset + 1 < textLength() && byteAt(offset) == '\r' && byteAt(offset + 1) == '\n';
}

uint64_t caretStopAt(uint64_t offset) {
  uint64_t length = textLength();
  if (offset > length) offset = length;
  if (offset > 0 && offset < length && byteAt(offset) == '\n' && byteAt(offset - 1) == '\r')
    return offset - 1;
  return offset;
}

uint64_t lineContentEnd(uint64_t line) {
  uint64_t end = lineStart(line) + lineLength(line);
  if (line + 1 < editor.lineCount && end > lineStart(line) && byteAt(end - 1) == '\r') return end - 1;
  return end;
}

bool documentUsesCrLf() {
  if (editor.lineCount < 2) return false;
  uint64_t lf = lineStart(1) - 1;
  return lf > 0 && byteAt(lf - 1) == '\r';
}

const uint8_t* documentLineEnd(uint64_t* length) {
  static const uint8_t crlf[2] = {'\r', '\n'};
  bool two = documentUsesCrLf();
  *length = two ? 2 : 1;
  return two ? crlf : crlf + 1;
}
