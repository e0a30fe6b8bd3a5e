// Keyboard commands on the real document view: doCommandBySelector:,
// insertText:, the vertical goal across short rows, deletion and its undo
// through the view's own methods, and real X key presses typed into the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "../support/spawn_with_environment.h"
#include "display/display_rows.h"
#include "files/load_file.h"
#include "shell/delegate_class.h"
#include "shell/title_status.h"
#include "shell_harness.h"

extern char** environ;

namespace {

void command(const char* name) { msg<void>(editor.documentView, sel("doCommandBySelector:"), sel(name)); }
void insertText(id text) { msg<void>(editor.documentView, sel("insertText:"), text); }

class ShellKeyboard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditor();
  }
  void SetUp() override {
    if (editor.wordWrap) startEditor();  // a fresh window starts with word wrap off
    setDocument("");
  }
  static void toggleWrap() {
    id item = msg<id>(msg<id>(cls("NSMenuItem"), sel("alloc")), sel("initWithTitle:action:keyEquivalent:"),
                      makeString("Word Wrap"), sel("wordWrapAction:"), makeString(""));
    msg<void>(brimletDelegate(), sel("wordWrapAction:"), item);
    msg<void>(item, sel("release"));
  }
};

struct Case {
  const char* text;
  uint64_t caret, anchor;
  const char* command;
  uint64_t wantCaret, wantAnchor;
  const char* wantText;  // null: unchanged
  bool wantModified;
};

}  // namespace

TEST_F(ShellKeyboard, CommandTable) {
  const Case cases[] = {
      // Collapsing a selection, and extending it.
      {"abcdefg", 5, 2, "moveLeft:", 2, 2, nullptr, false},
      {"abcdefg", 5, 2, "moveRight:", 5, 5, nullptr, false},
      {"abcdefg", 2, 5, "moveRight:", 5, 5, nullptr, false},
      {"abcdefg", 5, 2, "moveLeftAndModifySelection:", 4, 2, nullptr, false},
      {"abcdefg", 5, 2, "moveRightAndModifySelection:", 6, 2, nullptr, false},
      {"abc", 0, 0, "moveLeftAndModifySelection:", 0, 0, nullptr, false},
      {"abc", 3, 1, "moveRightAndModifySelection:", 3, 1, nullptr, false},
      {"abc", 0, 0, "moveLeft:", 0, 0, nullptr, false},
      {"abc", 3, 3, "moveRight:", 3, 3, nullptr, false},
      // Whole characters.
      {"\xc3\xa9x", 0, 0, "moveRight:", 2, 2, nullptr, false},
      {"\xc3\xa9x", 2, 2, "moveLeft:", 0, 0, nullptr, false},
      {"a\xf0\x9f\x98\x80", 5, 5, "moveLeft:", 1, 1, nullptr, false},
      // Lines.
      {"ab\ncd", 4, 4, "moveToBeginningOfLine:", 3, 3, nullptr, false},
      {"ab\ncd", 4, 4, "moveToLeftEndOfLine:", 3, 3, nullptr, false},
      {"ab\ncd", 0, 0, "moveToEndOfLine:", 2, 2, nullptr, false},
      {"ab\ncd", 3, 3, "moveToRightEndOfLine:", 5, 5, nullptr, false},
      {"ab\ncd", 4, 4, "moveToBeginningOfLineAndModifySelection:", 3, 4, nullptr, false},
      {"ab\ncd", 3, 3, "moveToEndOfLineAndModifySelection:", 5, 3, nullptr, false},
      {"ab\ncd", 4, 4, "moveToBeginningOfDocument:", 0, 0, nullptr, false},
      {"ab\ncd", 1, 1, "moveToEndOfDocument:", 5, 5, nullptr, false},
      {"ab\ncd", 1, 1, "selectAll:", 5, 0, nullptr, false},
      // Vertical motion at the edges.
      {"abc\ndef", 2, 2, "moveUp:", 0, 0, nullptr, false},
      {"abc\ndef", 5, 5, "moveDown:", 7, 7, nullptr, false},
      {"abc\ndef", 1, 1, "moveDown:", 5, 5, nullptr, false},
      {"abc\ndef", 6, 6, "moveUp:", 2, 2, nullptr, false},
      {"abc\ndef", 1, 1, "moveDownAndModifySelection:", 5, 1, nullptr, false},
      {"abc\ndef", 6, 6, "moveUpAndModifySelection:", 2, 6, nullptr, false},
      {"abc\ndef", 6, 6, "moveDownAndModifySelection:", 7, 6, nullptr, false},
      // Deletion.
      {"\xc3\xa9x", 2, 2, "deleteBackward:", 0, 0, "x", true},
      // A Latin letter and its combining accent are one character to Backspace.
      {"e\xcc\x81", 3, 3, "deleteBackward:", 0, 0, "", true},
      {"abc", 0, 0, "deleteBackward:", 0, 0, nullptr, false},
      {"abc", 3, 3, "deleteForward:", 3, 3, nullptr, false},
      {"abcdef", 4, 1, "deleteBackward:", 1, 1, "aef", true},
      {"abcdef", 1, 4, "deleteForward:", 1, 1, "aef", true},
      {"a\xc4\x9f"
       "b",
       1, 1, "deleteForward:", 1, 1, "ab", true},
      {"ab\ncd", 3, 3, "deleteBackward:", 2, 2, "abcd", true},
      // Newline (the text's own line end) and tab.
      {"a\r\nb", 1, 1, "insertNewline:", 3, 3, "a\r\n\r\nb", true},
      {"ab", 1, 1, "insertTab:", 2, 2, "a\tb", true},
      {"abcd", 1, 3, "insertNewline:", 2, 2, "a\nd", true},
      // Words: runs of letters, digits, underscores and non-ASCII characters.
      {"abc def", 1, 1, "moveWordRight:", 3, 3, nullptr, false},
      {"abc def", 3, 3, "moveWordRight:", 7, 7, nullptr, false},
      {"abc def", 7, 7, "moveWordRight:", 7, 7, nullptr, false},
      {"abc def", 5, 5, "moveWordLeft:", 4, 4, nullptr, false},
      {"abc def", 4, 4, "moveWordLeft:", 0, 0, nullptr, false},
      {"abc def", 0, 0, "moveWordLeft:", 0, 0, nullptr, false},
      {"abc def", 6, 2, "moveWordLeft:", 4, 4, nullptr, false},
      {"abc def", 5, 5, "moveWordLeftAndModifySelection:", 4, 5, nullptr, false},
      {"abc def", 1, 0, "moveWordRightAndModifySelection:", 3, 0, nullptr, false},
      {"foo_bar2.baz", 0, 0, "moveWordRight:", 8, 8, nullptr, false},
      {"x = (y);\nz", 1, 1, "moveWordRight:", 6, 6, nullptr, false},
      {"ab\n\n  cd", 2, 2, "moveWordRight:", 8, 8, nullptr, false},
      {"çağ, şey", 0, 0, "moveWordRight:", 5, 5, nullptr, false},
      {"çağ, şey", 11, 11, "moveWordLeft:", 7, 7, nullptr, false},
      {"çağ, şey", 7, 7, "moveWordLeft:", 0, 0, nullptr, false},
      // Deleting to a word's edge.
      {"abc def", 5, 5, "deleteWordBackward:", 4, 4, "abc ef", true},
      {"abc def  ", 9, 9, "deleteWordBackward:", 4, 4, "abc ", true},
      {"abc def", 3, 3, "deleteWordForward:", 3, 3, "abc", true},
      {"abc def", 0, 0, "deleteWordBackward:", 0, 0, nullptr, false},
      {"abc def", 7, 7, "deleteWordForward:", 7, 7, nullptr, false},
      {"abc def", 6, 2, "deleteWordBackward:", 2, 2, "abf", true},
      {"abc def", 2, 6, "deleteWordForward:", 2, 2, "abf", true},
      {"çağ, şey", 5, 5, "deleteWordForward:", 5, 5, "çağ", true},
      {"çağ, şey", 5, 5, "deleteWordBackward:", 0, 0, ", şey", true},
      // Extending to the ends of the document.
      {"ab\ncd", 4, 1, "moveToBeginningOfDocumentAndModifySelection:", 0, 1, nullptr, false},
      {"ab\ncd", 1, 1, "moveToEndOfDocumentAndModifySelection:", 5, 1, nullptr, false},
      // Pages in a text shorter than one: to its start and its end.
      {"abc\ndef", 1, 1, "pageDown:", 7, 7, nullptr, false},
      {"abc\ndef", 5, 5, "pageUp:", 0, 0, nullptr, false},
      {"abc\ndef", 1, 1, "pageDownAndModifySelection:", 7, 1, nullptr, false},
      {"abc\ndef", 5, 6, "pageUpAndModifySelection:", 0, 6, nullptr, false},
      // Commands the editor does not have.
      {"abc\ndef", 1, 1, "scrollPageDown:", 1, 1, nullptr, false},
      {"abc\ndef", 1, 1, "cancelOperation:", 1, 1, nullptr, false},
      {"abc def", 5, 5, "insertBacktab:", 5, 5, nullptr, false},
      {"abc def", 5, 5, "moveParagraphForward:", 5, 5, nullptr, false},
  };
  for (const Case& c : cases) {
    setDocument(c.text);
    editor.caret = c.caret;
    editor.anchor = c.anchor;
    command(c.command);
    std::string label = std::string(c.command) + " on '" + c.text + "'";
    EXPECT_EQ(editor.caret, c.wantCaret) << label;
    EXPECT_EQ(editor.anchor, c.wantAnchor) << label;
    EXPECT_EQ(documentText(), c.wantText ? c.wantText : c.text) << label;
    EXPECT_EQ(editor.modified, c.wantModified) << label;
  }
}

// Down, Down from 10 characters into a line, across an empty line, lands 10
// characters into the next long line, and Up, Up comes back to the start point.
TEST_F(ShellKeyboard, VerticalGoalSurvivesShortRows) {
  setDocument("0123456789abcdef\n\n01\n0123456789xyz\n");
  editor.caret = editor.anchor = 10;
  command("moveDown:");
  EXPECT_EQ(editor.caret, 17u);  // the empty line
  EXPECT_GT(editor.goalX, 0);
  command("moveDown:");
  EXPECT_EQ(editor.caret, 20u);  // end of the two-character line
  command("moveDown:");
  EXPECT_EQ(editor.caret, 21u + 10u);
  command("moveUp:");
  command("moveUp:");
  command("moveUp:");
  EXPECT_EQ(editor.caret, 10u);
  double goal = editor.goalX;
  EXPECT_GT(goal, 0);
  // Any other motion forgets the goal.
  command("moveLeft:");
  EXPECT_DOUBLE_EQ(editor.goalX, -1);
  command("moveDown:");
  EXPECT_EQ(editor.caret, 17u);
  // Leaving past the first row forgets it as well.
  command("moveUp:");
  command("moveUp:");
  EXPECT_EQ(editor.caret, 0u);
  EXPECT_DOUBLE_EQ(editor.goalX, -1);
}

namespace {

// A long line that wraps into several rows, then a short one.
std::string wrappingText(std::string* firstLine) {
  std::string longLine;
  for (int i = 0; i < 60; ++i) longLine += "word" + std::to_string(i) + " ";
  *firstLine = longLine;
  return longLine + "\nnext";
}

}  // namespace

TEST_F(ShellKeyboard, WithWrapEndGoesToTheTextLineEndAndDownMovesOneWrappedRow) {
  std::string longLine;
  setDocument(wrappingText(&longLine));
  toggleWrap();
  ASSERT_TRUE(editor.wordWrap);
  ASSERT_GT(rowCount(), 3u);
  editor.caret = editor.anchor = 0;
  command("moveToEndOfLine:");
  EXPECT_EQ(editor.caret, longLine.size());
  command("moveToBeginningOfDocument:");
  command("moveDown:");
  EXPECT_EQ(rowOfOffset(editor.caret), 1u);
  EXPECT_LT(editor.caret, longLine.size());
  command("moveDown:");
  EXPECT_EQ(rowOfOffset(editor.caret), 2u);
  command("moveToBeginningOfLine:");
  EXPECT_EQ(editor.caret, 0u);
}

// Runs the test `name` of this binary in a child process of its own (with its
// own X server, in its own process group, which is ended afterwards) and
// returns its exit status, or -1 when it died by a signal or took over 120 s.
int runTestInChild(const char* name) {
  std::string self = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + name;
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> envStrings = childEnvironment({"BRIMLET_SHELL_CHILD_TEST=1"});
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawn(&pid, self.c_str(), &files, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1200 && !ended; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      ended = true;
    else
      usleep(100000);
  }
  kill(-pid, SIGKILL);  // the child's X server, and the child itself if it hangs
  if (!ended) waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Turning word wrap off again after moving through wrapped rows recursed
// without end inside the scroll view (tile, reflectScrolledClipView:, the clip
// view's setFrame:) until the stack overflowed. The steps run in a child
// process, so that the crash, while it exists, fails this test instead of
// ending the whole binary.
TEST_F(ShellKeyboard, RegressionWordWrapOffAfterWrappedMotionOverflowsTheStack) {
  if (getenv("BRIMLET_SHELL_CHILD_TEST")) {
    std::string longLine;
    setDocument(wrappingText(&longLine));
    toggleWrap();
    editor.caret = editor.anchor = 0;
    command("moveToEndOfLine:");
    command("moveToBeginningOfDocument:");
    command("moveDown:");
    toggleWrap();
    EXPECT_FALSE(editor.wordWrap);
    EXPECT_EQ(rowCount(), 2u);
    return;
  }
  EXPECT_EQ(runTestInChild("ShellKeyboard.RegressionWordWrapOffAfterWrappedMotionOverflowsTheStack"), 0);
}

TEST_F(ShellKeyboard, BackspaceRunUndoesAsOneStepThroughTheViewsUndoAndRedo) {
  insertText(makeString("a"));
  insertText(makeString("b"));
  insertText(makeString("c"));
  EXPECT_EQ(documentText(), "abc");
  command("deleteBackward:");
  command("deleteBackward:");
  EXPECT_EQ(documentText(), "a");
  EXPECT_EQ(editor.caret, 1u);
  id none = nullptr;
  msg<void>(editor.documentView, sel("undoAction:"), none);
  EXPECT_EQ(documentText(), "abc");
  msg<void>(editor.documentView, sel("undoAction:"), none);
  EXPECT_EQ(documentText(), "");
  msg<void>(editor.documentView, sel("undoAction:"), none);  // nothing left: no change
  EXPECT_EQ(documentText(), "");
  msg<void>(editor.documentView, sel("redoAction:"), none);
  EXPECT_EQ(documentText(), "abc");
  msg<void>(editor.documentView, sel("redoAction:"), none);
  EXPECT_EQ(documentText(), "a");
  EXPECT_EQ(editor.caret, 1u);
  msg<void>(editor.documentView, sel("selectAll:"), none);
  EXPECT_EQ(editor.anchor, 0u);
  EXPECT_EQ(editor.caret, 1u);
}

TEST_F(ShellKeyboard, InsertTextTakesStringsAndAttributedStringsUnchanged) {
  insertText(makeString("İstanbul\r\n\t\x01"));
  id attributed =
      msg<id>(msg<id>(cls("NSAttributedString"), sel("alloc")), sel("initWithString:"), makeString("çay"));
  insertText(attributed);
  msg<void>(attributed, sel("release"));
  EXPECT_EQ(documentText(), "İstanbul\r\n\t\x01çay");
  EXPECT_EQ(editor.caret, textLength());
  EXPECT_TRUE(editor.modified);
  insertText(makeString(""));
  EXPECT_EQ(documentText(), "İstanbul\r\n\t\x01çay");
}

TEST_F(ShellKeyboard, TypingShowsInTitleAndStatus) {
  editor.turkish = false;
  insertText(makeString("ab\nçağ"));
  EXPECT_EQ(utf8(msg<id>(editor.window, sel("title"))), "• Untitled — Brimlet");
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 2, Col 4 · UTF-8 · LF");
  command("moveToBeginningOfDocument:");
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 1, Col 1 · UTF-8 · LF");
}

// Real key presses through the X server, the platform's key bindings and the
// input system, down to the bytes of the document.
TEST_F(ShellKeyboard, RealKeyPressesReachTheDocumentByteForByte) {
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  // A Turkish keyboard, so that every letter is on a key of its own with its
  // capital on the Shift level, as a Turkish user types them.
  ASSERT_EQ(system("setxkbmap tr"), 0);
  struct UsKeyboardAfterwards {
    ~UsKeyboardAfterwards() {
      if (system("setxkbmap us") != 0) ADD_FAILURE() << "could not restore the US keyboard";
    }
  } restore;
  pumpEvents(0.5);
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Merhaba çğıİöşü ÇĞÖŞÜ"}));
  EXPECT_EQ(documentText(), "Merhaba çğıİöşü ÇĞÖŞÜ");
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "Left", "Left", "BackSpace", "Return", "Tab"}));
  EXPECT_EQ(documentText(), "Merhaba çğıİöşü ÇĞ\n\tŞÜ");
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "Up", "Home", "Delete", "End", "Right", "Right", "Right"}));
  EXPECT_EQ(documentText(), "erhaba çğıİöşü ÇĞ\n\tŞÜ");
  EXPECT_EQ(editor.caret, documentText().find("Ü"));
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "shift+Left", "shift+Left", "BackSpace"}));
  EXPECT_EQ(documentText(), "erhaba çğıİöşü ÇĞ\nÜ");
  EXPECT_TRUE(editor.modified);
  // Undo and Redo from the keyboard, through the Edit menu's key equivalents.
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+z"}));
  EXPECT_EQ(documentText(), "erhaba çğıİöşü ÇĞ\n\tŞÜ");
}

// Redo's key equivalent is "z" with Command and Shift; with Shift held the
// key's character is "Z", which must still match the item.
// Command+Option+W is Ctrl+Alt+W here: it reaches the Format menu's Word Wrap.
TEST_F(ShellKeyboard, CommandOptionWTogglesWordWrapThroughTheFormatMenu) {
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  bool before = editor.wordWrap;
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+alt+w"}));
  EXPECT_EQ(editor.wordWrap, !before);
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+alt+w"}));
  EXPECT_EQ(editor.wordWrap, before);
  EXPECT_EQ(documentText(), "");
}

TEST_F(ShellKeyboard, CommandShiftZRedoesThroughTheEditMenu) {
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  insertText(makeString("ab"));
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+z"}));
  ASSERT_EQ(documentText(), "");
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+shift+z"}));
  EXPECT_EQ(documentText(), "ab");
}

// Ctrl+Backspace is an undo step of its own even when it removes a single
// character: it neither joins the run of Backspace presses before it nor
// takes in the one after it.
TEST_F(ShellKeyboard, WordDeletionIsAnUndoStepOfItsOwn) {
  for (const char* c : {"a", "b", "c", " ", "d", "e"}) insertText(makeString(c));
  command("deleteBackward:");
  command("deleteWordBackward:");
  command("deleteBackward:");
  ASSERT_EQ(documentText(), "abc");
  const char* steps[] = {"abc ", "abc d", "abc de", ""};
  for (const char* want : steps) {
    msg<void>(editor.documentView, sel("undoAction:"), static_cast<id>(nullptr));
    EXPECT_EQ(documentText(), want);
  }
  for (const char* want : {"abc de", "abc d", "abc ", "abc"}) {
    msg<void>(editor.documentView, sel("redoAction:"), static_cast<id>(nullptr));
    EXPECT_EQ(documentText(), want);
  }
}

namespace {

CGRect clipBounds() { return msg<CGRect>(msg<id>(editor.scrollView, sel("contentView")), sel("bounds")); }

void scrollToTop() {
  id clip = msg<id>(editor.scrollView, sel("contentView"));
  msg<void>(clip, sel("scrollToPoint:"), CGPoint{0, 0});
  msg<void>(editor.scrollView, sel("reflectScrolledClipView:"), clip);
}

// True when the caret's row lies wholly inside the clip view's visible bounds.
bool caretRowVisible() {
  CGRect clip = clipBounds();
  double top = 4 + static_cast<double>(rowOfOffset(editor.caret)) * editor.lineHeight;
  return top >= clip.origin.y && top + editor.lineHeight <= clip.origin.y + clip.size.height;
}

std::string numberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(1000 + i) + " text\n";
  return text;
}

}  // namespace

// Every edit far below the visible rows brings the caret back into view:
// Backspace, Delete and the word deletions, Undo and Redo each scroll for
// themselves (none of them goes through setCaret).
TEST_F(ShellKeyboard, RegressionDeletionUndoAndRedoLeaveTheCaretOutOfView) {
  struct Step {
    const char* name;
    void (*run)();
  } steps[] = {
      {"deleteBackward:", [] { command("deleteBackward:"); }},
      {"deleteForward:", [] { command("deleteForward:"); }},
      {"deleteWordBackward:", [] { command("deleteWordBackward:"); }},
      {"deleteWordForward:", [] { command("deleteWordForward:"); }},
      {"undoAction:", [] { msg<void>(editor.documentView, sel("undoAction:"), static_cast<id>(nullptr)); }},
      {"redoAction:", [] { msg<void>(editor.documentView, sel("redoAction:"), static_cast<id>(nullptr)); }},
  };
  setDocument(numberedLines(400));
  uint64_t far = lineStart(300) + 7;
  for (const Step& step : steps) {
    if (std::string(step.name) == "undoAction:") {
      // Something to undo far down, then the view back at the top.
      editor.caret = editor.anchor = far;
      insertText(makeString("x"));
    }
    if (std::string(step.name) != "redoAction:" && std::string(step.name) != "undoAction:")
      editor.caret = editor.anchor = far;
    scrollToTop();
    ASSERT_FALSE(caretRowVisible()) << step.name;
    std::string before = documentText();
    step.run();
    EXPECT_NE(documentText(), before) << step.name << " changed nothing";
    EXPECT_TRUE(caretRowVisible()) << step.name << ": caret row " << rowOfOffset(editor.caret)
                                   << ", view from y " << clipBounds().origin.y;
  }
}

namespace {

struct KeyCase {
  const char* text;
  uint64_t caret, anchor;
  std::vector<std::string> keys;  // xdotool key names
  uint64_t wantCaret, wantAnchor;
  const char* wantText;  // null: unchanged
  const char* wantStatus;
};

void focusDocument() {
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  pumpEvents(0.3);
}

std::string statusText() { return utf8(msg<id>(editor.statusLabel, sel("stringValue"))); }

}  // namespace

// The word keys and Ctrl+Shift+Home/End as real key presses, read back
// through the selection and the status bar.
TEST_F(ShellKeyboard, WordAndDocumentKeysAsRealKeyPresses) {
  editor.turkish = false;
  focusDocument();
  const KeyCase cases[] = {
      {"abc def ghi", 0, 0, {"ctrl+Right"}, 3, 3, nullptr, "Line 1, Col 4 · UTF-8 · LF"},
      {"abc def ghi", 0, 0, {"ctrl+Right", "ctrl+Right"}, 7, 7, nullptr, "Line 1, Col 8 · UTF-8 · LF"},
      {"abc def ghi", 11, 11, {"ctrl+Left"}, 8, 8, nullptr, "Line 1, Col 9 · UTF-8 · LF"},
      {"abc def ghi", 4, 4, {"ctrl+shift+Right"}, 7, 4, nullptr, "Line 1, Col 8 · UTF-8 · LF"},
      {"abc def ghi", 9, 9, {"ctrl+shift+Left"}, 8, 9, nullptr, "Line 1, Col 9 · UTF-8 · LF"},
      {"abc def ghi",
       8,
       8,
       {"ctrl+shift+Left", "ctrl+shift+Left"},
       0,
       8,
       nullptr,
       "Line 1, Col 1 · UTF-8 · LF"},
      {"ab\n  cd", 2, 2, {"ctrl+Right"}, 7, 7, nullptr, "Line 2, Col 5 · UTF-8 · LF"},
      {"çağ şey", 10, 10, {"ctrl+BackSpace"}, 6, 6, "çağ ", "Line 1, Col 5 · UTF-8 · LF"},
      {"abc def", 0, 0, {"ctrl+Delete"}, 0, 0, " def", "Line 1, Col 1 · UTF-8 · LF"},
      {"abc def", 7, 7, {"ctrl+BackSpace", "ctrl+BackSpace"}, 0, 0, "", "Line 1, Col 1 · UTF-8 · LF"},
      {"ab\ncd\nef", 4, 4, {"ctrl+shift+Home"}, 0, 4, nullptr, "Line 1, Col 1 · UTF-8 · LF"},
      {"ab\ncd\nef", 1, 1, {"ctrl+shift+End"}, 8, 1, nullptr, "Line 3, Col 3 · UTF-8 · LF"},
      {"ab\ncd\nef",
       4,
       4,
       {"ctrl+shift+End", "ctrl+shift+Home"},
       0,
       4,
       nullptr,
       "Line 1, Col 1 · UTF-8 · LF"},
      {"ab\ncd\nef", 4, 4, {"shift+Next"}, 8, 4, nullptr, "Line 3, Col 3 · UTF-8 · LF"},
      {"ab\ncd\nef", 4, 4, {"Prior"}, 0, 0, nullptr, "Line 1, Col 1 · UTF-8 · LF"},
  };
  for (const KeyCase& c : cases) {
    setDocument(c.text);
    editor.caret = c.caret;
    editor.anchor = c.anchor;
    updateStatusBar();
    std::vector<std::string> args = {"key", "--delay", "60"};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    std::string label = std::string("'") + c.text + "' at " + std::to_string(c.caret) + ", " + c.keys[0];
    ASSERT_TRUE(xdotool(args)) << label;
    EXPECT_EQ(editor.caret, c.wantCaret) << label;
    EXPECT_EQ(editor.anchor, c.wantAnchor) << label;
    EXPECT_EQ(documentText(), c.wantText ? c.wantText : c.text) << label;
    EXPECT_EQ(statusText(), c.wantStatus) << label;
  }
}

// Page Down and Page Up move the caret by the rows the view shows, keep the
// column they started from across a short line, scroll the view by as many
// rows, extend the selection with Shift, and past the first or last page go
// to the start or the end of the text.
TEST_F(ShellKeyboard, PageKeysMoveByTheVisibleRowsAndScrollWithTheCaret) {
  editor.turkish = false;
  focusDocument();
  // Rows are "line 1000 text"; the one a page below the first is empty.
  // The first sizing of a tall document is made for the clip view as it was
  // before the vertical scroller took its room; a second one settles it.
  std::string text = numberedLines(300);
  setDocument(text);
  updateDocumentSize();
  pumpEvents(0.2);
  uint64_t page = static_cast<uint64_t>(clipBounds().size.height / editor.lineHeight);
  ASSERT_GT(page, 5u);
  text.erase(lineStart(page), lineLength(page));
  setDocument(text);
  updateDocumentSize();
  pumpEvents(0.2);
  ASSERT_EQ(static_cast<uint64_t>(clipBounds().size.height / editor.lineHeight), page);
  scrollToTop();
  editor.caret = editor.anchor = 5;
  updateStatusBar();
  pumpEvents(0.2);
  const double rowHeight = editor.lineHeight;
  auto line = [](uint64_t n, int column) {
    return "Line " + std::to_string(n) + ", Col " + std::to_string(column) + " · UTF-8 · LF";
  };

  ASSERT_TRUE(xdotool({"key", "Next"}));
  EXPECT_EQ(statusText(), line(page + 1, 1));  // the empty line
  EXPECT_DOUBLE_EQ(clipBounds().origin.y, page * rowHeight);
  EXPECT_TRUE(caretRowVisible());

  ASSERT_TRUE(xdotool({"key", "Next"}));
  EXPECT_EQ(statusText(), line(2 * page + 1, 6));  // the goal column again
  EXPECT_EQ(editor.caret, editor.anchor);
  EXPECT_DOUBLE_EQ(clipBounds().origin.y, 2 * page * rowHeight);

  ASSERT_TRUE(xdotool({"key", "shift+Prior"}));
  EXPECT_EQ(statusText(), line(page + 1, 1));
  EXPECT_EQ(editor.anchor, lineStart(2 * page) + 5);
  EXPECT_DOUBLE_EQ(clipBounds().origin.y, page * rowHeight);

  ASSERT_TRUE(xdotool({"key", "Prior"}));
  EXPECT_EQ(editor.caret, 5u);
  EXPECT_EQ(editor.anchor, 5u);
  EXPECT_DOUBLE_EQ(clipBounds().origin.y, 0);

  ASSERT_TRUE(xdotool({"key", "Prior"}));  // on the first page already
  EXPECT_EQ(editor.caret, 0u);
  EXPECT_EQ(statusText(), "Line 1, Col 1 · UTF-8 · LF");

  editor.caret = editor.anchor = lineStart(lineOfOffset(textLength()) - page / 2) + 3;
  scrollCaretVisible();
  ASSERT_TRUE(xdotool({"key", "Next"}));  // within the last page
  EXPECT_EQ(editor.caret, textLength());
  EXPECT_TRUE(caretRowVisible());
  CGRect document = msg<CGRect>(editor.documentView, sel("frame"));
  EXPECT_DOUBLE_EQ(clipBounds().origin.y, document.size.height - clipBounds().size.height);
}

// With word wrap on, a page is as many wrapped rows as the view shows, and
// the goal column carries on from Page Down to Down.
TEST_F(ShellKeyboard, PageKeysCountWrappedRowsAndKeepTheGoalForUpAndDown) {
  std::string firstLine, text;
  std::string line = wrappingText(&firstLine).substr(0, firstLine.size());
  for (int i = 0; i < 30; ++i) text += line + "\n";
  setDocument(text);
  toggleWrap();
  ASSERT_TRUE(editor.wordWrap);
  uint64_t page = static_cast<uint64_t>(clipBounds().size.height / editor.lineHeight);
  ASSERT_GT(rowCount(), 2 * page + 2);
  editor.caret = editor.anchor = 3;
  command("pageDown:");
  EXPECT_EQ(rowOfOffset(editor.caret), page);
  double goal = editor.goalX;
  EXPECT_GT(goal, 0);
  EXPECT_EQ(editor.caret, rowStart(page) + 3);  // the same column in the row a page down
  command("moveDown:");
  EXPECT_EQ(rowOfOffset(editor.caret), page + 1);
  EXPECT_DOUBLE_EQ(editor.goalX, goal);
  command("pageUpAndModifySelection:");
  EXPECT_EQ(rowOfOffset(editor.caret), 1u);
  EXPECT_EQ(editor.anchor, rowStart(page + 1) + 3);
}

// After a load the gap sits at the end of the text and the caret at its
// start; while the program is idle the text's gap, widened to 1/64 of the
// text first, and the line table's gap move to the caret in slices, so the
// first key moves no text and typing there does not grow the block. The text and
// its lines stay as they were, and after Ctrl+End the gaps follow the caret
// there.
TEST_F(ShellKeyboard, GapsFollowTheCaretWhileIdleSoTheFirstKeyMovesNoText) {
  std::string text;
  for (int i = 0; text.size() < (12 << 20); ++i)
    text += "line " + std::to_string(i) + " of a long document\n";
  ScratchDir dir;
  ASSERT_TRUE(loadFile(dir.file("big.txt", text).c_str()));
  auto pumpUntilGapAt = [](uint64_t offset) {
    for (int i = 0; i < 100 && editor.gapStart != offset; ++i) pumpEvents(0.05);
    pumpEvents(0.05);
  };
  pumpUntilGapAt(0);
  EXPECT_EQ(editor.gapStart, 0u);
  EXPECT_EQ(editor.lineGapStart, 1u);  // where an edit at offset 0 puts it
  EXPECT_EQ(documentText(), text);
  EXPECT_EQ(lineOfOffset(text.size() / 2),
            static_cast<uint64_t>(std::count(text.begin(), text.begin() + text.size() / 2, '\n')));
  // The slices widened the load's 64-byte gap while it was still at the end:
  // typing at the start then needs no growth, which would move the text again.
  EXPECT_GE(editor.gapLength, text.size() / 64);
  uint64_t capacity = editor.capacity;
  insertText(makeString("x"));
  EXPECT_EQ(editor.gapStart, 1u);
  EXPECT_EQ(documentText(), "x" + text);
  EXPECT_EQ(editor.capacity, capacity);
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 1, Col 2 · UTF-8 · LF");
  command("moveToEndOfDocument:");
  pumpUntilGapAt(textLength());
  EXPECT_EQ(editor.gapStart, textLength());
  EXPECT_EQ(editor.lineGapStart, editor.lineCount);
  EXPECT_EQ(documentText(), "x" + text);
  setDocument("");
}
