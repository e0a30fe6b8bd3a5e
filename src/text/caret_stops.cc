#include "text/caret_stops.h"

#include "platform/frameworks/caret_stops.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/line_ends.h"

namespace {

// Bytes of the line asked about before the caret (for Left and Backspace) and
// after it (for Right and Delete). A cluster longer than this is stepped over
// a character at a time; the text's rules never need more context.
constexpr uint64_t kReach = 512;

struct Window {
  uint64_t start;  // text offset of bytes[0], a character start
  uint64_t length;
  uint8_t bytes[kReach + 8];
  uint8_t flags[kReach + 9];
};

// The caret stops of the text [from, to) of one line, both character starts.
void fill(Window& w, uint64_t from, uint64_t to) {
  w.start = from;
  w.length = to - from;
  copyOut(from, w.length, w.bytes);
  textCaretStops(w.bytes, w.length, w.flags);
}

// The first character start at or after `offset`, not beyond `limit`.
uint64_t charStartFrom(uint64_t offset, uint64_t limit) {
  while (offset < limit && isContinuationByte(byteAt(offset))) ++offset;
  return offset;
}

// True when the character at `offset` (a character start) is below U+0300:
// ASCII, Latin-1 and the Latin Extended letters (Turkish among them), none of
// which joins a character before or after it into a cluster, so the rules need
// not be asked between two such characters.
bool simple(uint64_t offset) {
  uint8_t lead = byteAt(offset);
  if (lead < 0x80) return true;
  // Two-byte forms up to CB BF are U+0080 to U+02FF.
  return lead >= 0xC2 && lead <= 0xCB;
}

// Window over the line's bytes before the stop `c` (which is not the line's start `ls`).
void fillBefore(Window& w, uint64_t ls, uint64_t c) {
  uint64_t from = c - ls > kReach ? charStartFrom(c - kReach, c) : ls;
  fill(w, from, c);
}

}  // namespace

uint64_t nextCaretStop(uint64_t offset) {
  uint64_t t = textLength();
  if (offset >= t) return t;
  uint64_t c = caretStopAt(offset);
  uint64_t line = lineOfOffset(c);
  uint64_t end = lineContentEnd(line);
  if (c >= end) return line + 1 < editor.lineCount ? lineStart(line + 1) : t;
  if (simple(c)) {
    uint64_t n = nextCharStart(c);
    if (n >= end || simple(n)) return n;
  }
  // A stop's clusters after it do not depend on the text before it.
  Window w;
  uint64_t to = end - c > kReach ? charStartFrom(c + kReach, end) : end;
  fill(w, c, to);
  for (uint64_t i = 1; i <= w.length; ++i)
    if (w.flags[i] & kCaretStopBit) return i == w.length && to < end ? nextCharStart(c) : c + i;
  return nextCharStart(c);
}

uint64_t prevCaretStop(uint64_t offset) {
  uint64_t c = caretStopAt(offset);
  if (c == 0) return 0;
  uint64_t line = lineOfOffset(c);
  uint64_t ls = lineStart(line);
  if (c == ls) return lineContentEnd(line - 1);
  uint64_t p = prevCharStart(c);
  if (simple(p) && (p == ls || simple(prevCharStart(p)))) return p;
  Window w;
  fillBefore(w, ls, c);
  for (uint64_t i = w.length; i-- > 1;)
    if (w.flags[i] & kCaretStopBit) return w.start + i;
  return w.start == ls ? ls : prevCharStart(c);
}

uint64_t backspaceStart(uint64_t offset) {
  uint64_t c = caretStopAt(offset);
  if (c == 0) return 0;
  uint64_t line = lineOfOffset(c);
  uint64_t ls = lineStart(line);
  if (c == ls) return prevCaretStop(c);
  uint64_t p = prevCharStart(c);
  if (simple(p) && (p == ls || simple(prevCharStart(p)))) return p;
  // The flags at c need the character after it too.
  uint64_t end = lineContentEnd(line);
  Window w;
  uint64_t from = c - ls > kReach ? charStartFrom(c - kReach, c) : ls;
  uint64_t to = c < end ? nextCharStart(c) : c;
  fill(w, from, to);
  uint64_t at = c - w.start;
  if (w.flags[at] & kBackspaceDeletesCharacterBit) return prevCharStart(c);
  for (uint64_t i = at; i-- > 1;)
    if (w.flags[i] & kCaretStopBit) return w.start + i;
  return w.start == ls ? ls : prevCharStart(c);
}
