// Go to Line on the real window: the alert and its field, the number read as
// atol reads it (with a number too large for the type clamped rather than
// overflowing), the caret moved to the line's start, and the beeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../support/alert_capture.h"
#include "../support/beep_count.h"
#include "search/go_to_line.h"
#include "shell/delegate_class.h"
#include "shell_harness.h"

namespace {

// AppKit numbers an alert's buttons from 1000 in the order they were added, so these two stand for
// Go and Cancel only while Go comes first.
constexpr long kGo = 1000, kCancel = 1001;

class ShellGoToLine : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    installBeepCounter();
    startEditor();
    // The status bar checks compare English text, so the language is fixed here; the alert test
    // sets its own.
    editor.turkish = false;
  }
};

// Runs the whole command once. Text and answer are scripted before the action is sent, because
// callers check the caret as soon as this returns. The reset leaves just this run's alert in the
// capture.
void goToLine(const std::string& typed, long answer) {
  resetAlertCapture();
  scriptAccessoryText(typed);
  scriptAlertAnswers({answer});
  msg<void>(brimletDelegate(), sel("goToLineAction:"), static_cast<id>(nullptr));
}

// The last line gets no newline, since that would add an empty line after it and `count` would no
// longer be the last line's number.
std::string numberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + (i < count ? "\n" : "");
  return text;
}

// Offset of the start of 1-based `line` in `text`.
uint64_t startOfLine(const std::string& text, int line) {
  uint64_t offset = 0;
  for (int i = 1; i < line; ++i) offset = text.find('\n', offset) + 1;
  return offset;
}

}  // namespace

// The rule behind the table: skip ASCII white space, take at most one sign, then digits up to the
// first other byte. No digits gives 0. INT64_MIN is itself a valid value, so clamping shows only
// from one below it.
TEST(ShellGoToLineNumber, ReadsAsAtolDoesAndClampsWhatIsTooLarge) {
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"1", 1},
      {"12", 12},
      {"0", 0},
      {"-5", -5},
      {"letters", 0},
      {"12abc", 12},
      {"  3", 3},
      {"\t\n\v\f\r 4", 4},
      {"+7", 7},
      {"0012", 12},
      {"1 2", 1},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"3.9", 3},
      {"\xd9\xa1\xd9\xa2", 0},  // Arabic-Indic digits are not digits here
      {"\xef\xbc\x93", 0},      // nor is a full-width 3
      {"\xc2\xa0"
       "5",
       0},  // a no-break space is no white space
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999999", INT64_MAX},
      {"99999999999999999999999abc", INT64_MAX},
      {"-9223372036854775807", -INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-99999999999999999999999", INT64_MIN},
      {"000000000000000000000000000042", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLineNumber(c.text), c.want) << "'" << c.text << "'";
  EXPECT_EQ(parseLineNumber(nullptr), 0);
}

TEST_F(ShellGoToLine, AlertAndItsFieldInBothLanguages) {
  for (bool turkish : {false, true}) {
    editor.turkish = turkish;
    setDocument(numberedLines(3));
    goToLine("2", kGo);
    // Stops the test here if no alert was captured, as the next line indexes the first one.
    ASSERT_EQ(capturedAlerts().size(), 1u);
    const CapturedAlert& alert = capturedAlerts()[0];
    EXPECT_EQ(alert.message, turkish ? "Satıra Git" : "Go to Line");
    EXPECT_EQ(alert.informative, "");
    EXPECT_EQ(alert.buttons,
              (std::vector<std::string>{turkish ? "Git" : "Go", turkish ? "Vazgeç" : "Cancel"}));
    EXPECT_EQ(alert.accessoryClass, "NSTextField");
    EXPECT_DOUBLE_EQ(alert.accessorySize.width, 240);
    EXPECT_DOUBLE_EQ(alert.accessorySize.height, 24);
    EXPECT_TRUE(alert.accessoryFirstResponder);
    // The field is recorded as it was before the scripted "2" went in; the caret check below shows
    // that the 2 was still read.
    EXPECT_EQ(alert.accessoryText, "");
    EXPECT_EQ(editor.caret, startOfLine(numberedLines(3), 2));
  }
}

struct Case {
  const char* name;
  std::string text;
  // Where these differ (30 and 40) there is a selection, so a row can tell a dropped selection
  // from a kept one.
  uint64_t anchor, caret;  // before
  const char* typed;
  long answer;
  uint64_t want;   // caret and anchor after; the selection is dropped
  bool unchanged;  // caret and anchor as before instead
  int beeps;
};

TEST_F(ShellGoToLine, Table) {
  const std::string twenty = numberedLines(20);
  // 14 bytes and four lines: the fourth is empty and starts at 14, the text's size.
  const std::string endsWithNewline = "one\ntwo\nthree\n";
  const Case cases[] = {
      {"1 goes to the start", twenty, 30, 40, "1", kGo, 0, false, 0},
      {"0 beeps", twenty, 30, 40, "0", kGo, 0, true, 1},
      {"-5 beeps", twenty, 30, 40, "-5", kGo, 0, true, 1},
      {"letters beep", twenty, 30, 40, "abc", kGo, 0, true, 1},
      {"an empty field beeps", twenty, 30, 40, "", kGo, 0, true, 1},
      {"12abc goes to line 12", twenty, 0, 0, "12abc", kGo, startOfLine(twenty, 12), false, 0},
      {"leading spaces, then 3", twenty, 0, 0, "  3", kGo, startOfLine(twenty, 3), false, 0},
      {"the last line", twenty, 0, 0, "20", kGo, startOfLine(twenty, 20), false, 0},
      {"past the end: the last line", twenty, 0, 0, "21", kGo, startOfLine(twenty, 20), false, 0},
      {"a number too large for the type: the last line", twenty, 5, 5, "99999999999999999999999", kGo,
       startOfLine(twenty, 20), false, 0},
      {"a negative number too large for the type beeps", twenty, 5, 5, "-99999999999999999999999", kGo, 0,
       true, 1},
      {"Cancel with a number changes nothing and does not beep", twenty, 30, 40, "5", kCancel, 0, true, 0},
      {"Cancel with letters does not beep", twenty, 30, 40, "abc", kCancel, 0, true, 0},
      {"after a final newline the last line is the empty one", endsWithNewline, 0, 0, "99", kGo,
       endsWithNewline.size(), false, 0},
      {"the empty last line by its number", endsWithNewline, 0, 0, "4", kGo, endsWithNewline.size(), false,
       0},
      {"an empty text has line 1", "", 0, 0, "7", kGo, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before the caret and anchor are set, because it moves both to 0. It also clears
    // the modified flag checked at the end.
    setDocument(c.text);
    editor.anchor = c.anchor;
    editor.caret = c.caret;
    resetBeepCount();
    goToLine(c.typed, c.answer);
    // Exactly one alert even for a rejected number: the command beeps and does not ask again.
    EXPECT_EQ(capturedAlerts().size(), 1u);
    if (c.unchanged) {
      EXPECT_EQ(editor.anchor, c.anchor);
      EXPECT_EQ(editor.caret, c.caret);
    } else {
      EXPECT_EQ(editor.caret, c.want);
      EXPECT_EQ(editor.anchor, c.want);
    }
    EXPECT_EQ(beepCount(), c.beeps);
    EXPECT_EQ(documentText(), c.text);
    EXPECT_FALSE(editor.modified);
  }
}

TEST_F(ShellGoToLine, TheStatusBarShowsTheLine) {
  setDocument(numberedLines(20));
  // No events are pumped before the check, so the command itself has to refresh the status bar.
  goToLine("12", kGo);
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 12, Col 1 · UTF-8 · LF");
}

// With word wrap on, the numbers still count the text's lines, not its rows.
TEST_F(ShellGoToLine, WordWrapOnCountsLinesNotRows) {
  std::string longLine(3000, 'w');
  // A space at every eighth byte gives the wrapping places to break, while the 3000 bytes stay one
  // line of text.
  for (size_t i = 7; i < longLine.size(); i += 8) longLine[i] = ' ';
  std::string text = longLine + "\n" + longLine + "\nthird\n";
  setDocument(text);
  id item = msg<id>(msg<id>(cls("NSMenuItem"), sel("alloc")), sel("initWithTitle:action:keyEquivalent:"),
                    makeString("Word Wrap"), sel("wordWrapAction:"), makeString(""));
  msg<void>(brimletDelegate(), sel("wordWrapAction:"), item);
  ASSERT_TRUE(editor.wordWrap);
  ASSERT_GT(rowCount(), 10u);
  goToLine("2", kGo);
  EXPECT_EQ(editor.caret, longLine.size() + 1);
  goToLine("3", kGo);
  EXPECT_EQ(editor.caret, 2 * (longLine.size() + 1));
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 3, Col 1 · UTF-8 · LF");
  // The action toggles, so sending it again turns wrap off. The item came from alloc and is
  // released only after this last use.
  msg<void>(brimletDelegate(), sel("wordWrapAction:"), item);
  msg<void>(item, sel("release"));
}

TEST_F(ShellGoToLine, TheDelegateAnswersTheMenuItem) {
  Method m = class_getInstanceMethod(object_getClass(brimletDelegate()), sel("goToLineAction:"));
  ASSERT_NE(m, nullptr);
  // The encoding reads: returns void, takes self, the selector and one object, the sender.
  EXPECT_STREQ(method_getTypeEncoding(m), "v@:@");
  // The item has no target: the window's delegate answers it along the responder chain.
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  EXPECT_EQ(msg<id>(app, sel("targetForAction:"), sel("goToLineAction:")), brimletDelegate());
}
