/*
 * Reads the number at the start of the typed text and turns it into a caret move. The field's text
 * is copied out before the alert and the field are released, and the copy is freed whether or not
 * the user pressed Go. The number is then checked, held to the line count and made zero-based for
 * lineStart.
 */
#include "search/go_to_line.h"

#include <cstdlib>

#include "platform/gnustep/beep.h"
#include "shell/alerts.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/selection.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int64_t parseLineNumber(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Accumulated as a negative number, whose range is the larger one, and
  // held at the end of the range once it is reached.
  int64_t value = 0;
  bool saturated = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (saturated) continue;
    // Tests whether value * 10 - digit would fall below INT64_MIN. Division rounds toward zero, so
    // for digit 8 the bound is -922337203685477580, a value that still passes and gives exactly
    // INT64_MIN; for digit 9 the bound is one higher and the same value saturates.
    if (value < (INT64_MIN + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (saturated) return negative ? INT64_MIN : INT64_MAX;
  if (negative) return value;
  // INT64_MIN has no positive counterpart, so negating it would overflow.
  return value == INT64_MIN ? INT64_MAX : -value;
}

void delegateGoToLine(id, SEL, id) {
  bool turkish = editor.turkish;
  id alert =
      makeAlert(turkish ? "Satıra Git" : "Go to Line", turkish ? "Git" : "Go", turkish ? "Vazgeç" : "Cancel");
  id field =
      msg<id>(msg<id>(cls("NSTextField"), sel("alloc")), sel("initWithFrame:"), makeRect(0, 0, 240, 24));
  msg<void>(alert, sel("setAccessoryView:"), field);
  msg<void>(alert, sel("layout"));
  msg<void>(msg<id>(alert, sel("window")), sel("setInitialFirstResponder:"), field);

  NSInteger response = msg<NSInteger>(alert, sel("runModal"));
  size_t length = 0;
  char* text = copyUtf8(msg<id>(field, sel("stringValue")), &length);
  msg<void>(alert, sel("release"));
  msg<void>(field, sel("release"));

  if (response != kAlertFirstButton) {
    free(text);
    return;
  }
  int64_t number = parseLineNumber(text);
  free(text);
  // Null text from a failed copy parses to 0 and ends here too.
  if (number < 1) {
    platformBeep();
    return;
  }
  uint64_t line = static_cast<uint64_t>(number);
  if (line > editor.lineCount) line = editor.lineCount;
  setCaret(lineStart(line - 1), false);
}
