// CR LF line ends on the real document view: the caret never stands between
// the CR and the LF, End stops before the CR, Backspace and Delete take both
// bytes, Return inserts the line end the text already uses, and the file's
// bytes go back to disk exactly as they came (nothing converted), through
// real key presses and a real save.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/alert_capture.h"
#include "files/load_file.h"
#include "shell/delegate_class.h"
#include "shell_harness.h"
#include "text/line_ends.h"
#include "text/selection.h"

namespace {

void command(const char* name) { msg<void>(editor.documentView, sel("doCommandBySelector:"), sel(name)); }

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ShellLineEnds : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditor();
  }
  void SetUp() override { setDocument(""); }
};

}  // namespace

TEST_F(ShellLineEnds, CrLfIsOneLineEndForEveryCommand) {
  struct Case {
    const char* text;
    uint64_t caret, anchor;
    const char* command;
    uint64_t wantCaret, wantAnchor;
    const char* wantText;  // null: unchanged
  } cases[] = {
      {"ab\r\ncd", 0, 0, "moveToEndOfLine:", 2, 2, nullptr},
      {"ab\r\ncd", 0, 0, "moveToRightEndOfLine:", 2, 2, nullptr},
      {"ab\r\ncd", 0, 0, "moveToEndOfLineAndModifySelection:", 2, 0, nullptr},
      {"ab\r\ncd", 4, 4, "moveToEndOfLine:", 6, 6, nullptr},
      {"ab\r\ncd", 4, 4, "moveLeft:", 2, 2, nullptr},
      {"ab\r\ncd", 2, 2, "moveRight:", 4, 4, nullptr},
      {"ab\r\ncd", 4, 4, "moveLeftAndModifySelection:", 2, 4, nullptr},
      {"ab\r\ncd", 2, 2, "moveRightAndModifySelection:", 4, 2, nullptr},
      {"ab\r\n\r\ncd", 6, 6, "moveLeft:", 4, 4, nullptr},
      {"ab\r\n\r\ncd", 4, 4, "moveLeft:", 2, 2, nullptr},
      {"ab\r\ncdef", 8, 8, "moveUp:", 2, 2, nullptr},  // the CR has no width: the goal is past it
      {"abcdef\r\ncd\r\n", 5, 5, "moveDown:", 10, 10, nullptr},
      {"ab\r\ncd", 4, 4, "deleteBackward:", 2, 2, "abcd"},
      {"ab\r\ncd", 2, 2, "deleteForward:", 2, 2, "abcd"},
      {"\r\n", 2, 2, "deleteBackward:", 0, 0, ""},
      {"\r\n", 0, 0, "deleteForward:", 0, 0, ""},
      {"ab\r\ncd", 4, 4, "deleteWordBackward:", 0, 0, "cd"},
      // A deletion that brings a CR next to an LF leaves the caret before the pair.
      {"a\rX\nb", 3, 3, "deleteBackward:", 1, 1, "a\r\nb"},
      {"a\rX\nb", 2, 2, "deleteForward:", 1, 1, "a\r\nb"},
      {"a\rXY\nb", 4, 2, "deleteBackward:", 1, 1, "a\r\nb"},
      // A CR alone is a character of its own.
      {"a\rb", 1, 1, "moveRight:", 2, 2, nullptr},
      {"a\rb", 2, 2, "deleteBackward:", 1, 1, "ab"},
      {"a\rb", 1, 1, "deleteForward:", 1, 1, "ab"},
      {"a\r", 0, 0, "moveToEndOfLine:", 2, 2, nullptr},
      // Return: the line end of the text's first line end.
      {"ab\r\ncd", 6, 6, "insertNewline:", 8, 8, "ab\r\ncd\r\n"},
      {"ab\r\ncd\nef", 1, 1, "insertNewline:", 3, 3, "a\r\nb\r\ncd\nef"},
      {"ab\ncd\r\n", 1, 1, "insertNewline:", 2, 2, "a\nb\ncd\r\n"},
      {"ab", 1, 1, "insertNewline:", 2, 2, "a\nb"},
      {"a\rb", 1, 1, "insertNewline:", 2, 2, "a\n\rb"},
  };
  for (const Case& c : cases) {
    std::string want = c.wantText ? c.wantText : c.text;
    setDocument(c.text);
    editor.caret = c.caret;
    editor.anchor = c.anchor;
    command(c.command);
    std::string label = std::string(c.command) + " at " + std::to_string(c.caret);
    EXPECT_EQ(editor.caret, c.wantCaret) << label;
    EXPECT_EQ(editor.anchor, c.wantAnchor) << label;
    EXPECT_EQ(documentText(), want) << label;
  }
}

// Whoever places the caret (a click, Go to Line, a find result) goes through
// one rule: an offset between CR and LF becomes the CR's.
TEST_F(ShellLineEnds, NoOffsetBetweenCrAndLfSurvivesSetCaret) {
  setDocument("ab\r\ncd\r\n");
  const struct { uint64_t offset, want; } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {7, 6}, {8, 8}, {99, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(caretStopAt(c.offset), c.want) << c.offset;
    setCaret(c.offset, false);
    EXPECT_EQ(editor.caret, c.want) << c.offset;
    setCaret(0, false);
    setCaret(c.offset, true);
    EXPECT_EQ(editor.caret, c.want) << c.offset;
    EXPECT_EQ(editor.anchor, 0u);
  }
}

// On "line1\r\n": End, X, Save wrote "line1\rX\n", the X between CR and LF.
TEST_F(ShellLineEnds, RegressionTypingAtTheEndOfACrLfLineWentBetweenCrAndLf) {
  ScratchDir scratch;
  std::string path = scratch.file("windows.txt", "line1\r\n");
  ASSERT_TRUE(loadFile(path.c_str()));
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  pumpEvents(0.5);
  ASSERT_TRUE(xdotool({"key", "--delay", "40", "End", "X", "ctrl+s"}));
  EXPECT_EQ(fileBytes(path), "line1X\r\n");
  EXPECT_FALSE(editor.modified);
}

// A file of mixed line ends keeps every one of them through an edit and a
// save; the keys work on each line end as it is.
TEST_F(ShellLineEnds, MixedLineEndsAreSavedByteForByte) {
  ScratchDir scratch;
  const std::string original = "one\r\ntwo\nthree\rfour\r\n";
  std::string path = scratch.file("mixed.txt", original);
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(documentText(), original);
  EXPECT_EQ(editor.lineCount, 4u);  // only LF ends a line
  // End of line 2 ("two\n"), Return: the first line end is CR LF.
  setCaret(lineStart(1), false);
  command("moveToEndOfLine:");
  EXPECT_EQ(editor.caret, 8u);
  command("insertNewline:");
  msg<void>(brimletDelegate(), sel("doSave:"), static_cast<id>(nullptr));
  EXPECT_EQ(fileBytes(path), "one\r\ntwo\r\n\nthree\rfour\r\n");
  // Backspace at the start of "three" takes the LF alone, Delete at the end of
  // "four" the CR LF.
  setCaret(lineStart(3), false);
  command("deleteBackward:");
  setCaret(textLength() - 2, false);
  command("deleteForward:");
  msg<void>(brimletDelegate(), sel("doSave:"), static_cast<id>(nullptr));
  EXPECT_EQ(fileBytes(path), "one\r\ntwo\r\nthree\rfour");
}
