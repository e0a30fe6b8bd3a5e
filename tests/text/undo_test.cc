// Undo and redo: which edits merge into one group, where the caret goes, the
// ownership of recorded bytes, and the growth of the stacks.
#include "text/undo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "text/selection.h"
#include "text_fixture.h"

namespace {

// Checks the undo history by driving the editor's global state through its edit entry points and
// then reading back the text, the caret and both stacks. Small helpers act as keys, and run turns
// a script string into calls on them, so a test reads as a list of key presses. Merging depends on
// editor.undoCoalescing, which paste and the "save" step clear, and on the caret, so the order of
// steps in a script decides the number of groups. An undone group moves to the redo stack and back
// again on redo. Tear-down releases the cached rows while the editor state still holds them, then
// lets the base class release that state.
class UndoTest : public TextTest {
 protected:
  void TearDown() override {
    releaseLineCache();
    TextTest::TearDown();
  }
};

// Each call is one insertAtCaret whatever its length, so "t:ab" is a single two-byte insertion and
// not two key presses.
void type(const std::string& s) { insertAtCaret(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Backspace as the keyboard does it: the selection, or the character before the caret.
void backspace() {
  if (editor.caret != editor.anchor) {
    deleteSelection();
    return;
  }
  // At offset 0 it returns before deleteRange, so no group is recorded.
  uint64_t c = editor.caret;
  if (c == 0) return;
  // Steps back over a whole character: in "a\xC3\xA9\xF0\x9F\x98\x80" with the caret at 7, p is 3
  // and four bytes go, then p is 1 and two bytes go.
  uint64_t p = prevCharStart(c);
  deleteRange(p, c - p);
  // Written directly rather than through setCaret, which stands for a click and would split the
  // run of presses.
  editor.caret = editor.anchor = p;
}

// Forward Delete as the keyboard does it: the selection, or the character at the caret.
void forwardDelete() {
  if (editor.caret != editor.anchor) {
    deleteSelection();
    return;
  }
  uint64_t c = editor.caret;
  uint64_t n = nextCharStart(c);
  // At the end of the text there is no next character, so nothing is deleted or recorded.
  if (n == c) return;
  deleteRange(c, n - c);
  // The removed bytes lie after the caret, so offset c remains the right position.
  editor.anchor = c;
}

// Paste ends the typing run before it inserts.
void paste(const std::string& s) {
  // Keeps the pasted text out of the run before it. The insertion can still open a run of its own:
  // a one-character paste merges with the next typed character, a two-character paste does not.
  editor.undoCoalescing = false;
  type(s);
}

// Runs a script of space-separated steps: "t:X" types X (one insertAtCaret;
// "\n" and "_" stand for a newline and a space), "p:X" pastes X, "b"
// Backspace, "d" Delete, "c:N" click at offset N, "s:A-B" selects from A to
// B, "save" a save (the run ends, the text is the saved one), "u" Undo, "r" Redo.
void run(const std::string& script) {
  std::istringstream in(script);
  std::string step;
  auto unescape = [](std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
        out += '\n';
        ++i;
      } else if (s[i] == '_') {
        out += ' ';
      } else {
        out += s[i];
      }
    }
    return out;
  };
  while (in >> step) {
    if (step.rfind("t:", 0) == 0)
      type(unescape(step.substr(2)));
    else if (step.rfind("p:", 0) == 0)
      paste(unescape(step.substr(2)));
    else if (step == "b")
      backspace();
    else if (step == "d")
      forwardDelete();
    else if (step.rfind("c:", 0) == 0)
      setCaret(std::stoull(step.substr(2)), false);
    else if (step.rfind("s:", 0) == 0) {
      size_t dash = step.find('-');
      setCaret(std::stoull(step.substr(2, dash - 2)), false);
      setCaret(std::stoull(step.substr(dash + 1)), true);
    } else if (step == "save") {
      editor.undoCoalescing = false;
      editor.modified = false;
      markSavedUndoPosition();
    } else if (step == "u")
      performUndo();
    else if (step == "r")
      performRedo();
    else
      FAIL() << "unknown step " << step;
  }
}

struct GroupCase {
  const char* name;
  const char* initial;
  const char* script;
  const char* result;
  // Counts groups on the undo stack, not edits: three merged Backspaces are one group.
  uint64_t groups;
};

class UndoGroupTest : public UndoTest, public testing::WithParamInterface<GroupCase> {};

// The script yields the expected text in the expected number of groups; undoing
// them one by one walks back to the initial text, and redoing them all returns.
TEST_P(UndoGroupTest, GroupsAndFullRoundTrip) {
  const GroupCase& c = GetParam();
  // Must not record a group itself, or the counts below would be off by one.
  setText(c.initial);
  run(c.script);
  ASSERT_EQ(textString(), c.result);
  EXPECT_EQ(editor.undoStack.count, c.groups);
  // Each undo moves one group across, so the redo stack ends with the same count. With 0 groups
  // both loops do nothing and the text must already equal the initial one.
  for (uint64_t i = 0; i < c.groups; ++i) performUndo();
  EXPECT_EQ(textString(), c.initial);
  EXPECT_EQ(editor.redoStack.count, c.groups);
  for (uint64_t i = 0; i < c.groups; ++i) performRedo();
  EXPECT_EQ(textString(), c.result);
  EXPECT_EQ(editor.undoStack.count, c.groups);
  EXPECT_EQ(editor.redoStack.count, 0u);
}

// Typing over a selection counts as 2, the deletion and then the insertion. A deleted selection of
// one character joins a following Backspace, a longer one does not. The case name becomes the test
// name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Scripts, UndoGroupTest,
    testing::Values(GroupCase{"TypingARun", "", "t:a t:b t:c", "abc", 1},
                    GroupCase{"ClickAwayAndBack", "xyz", "c:1 t:a c:3 c:2 t:b", "xabyz", 2},
                    GroupCase{"PasteTwoThenType", "", "p:ab t:c", "abc", 2},
                    GroupCase{"PasteOneThenType", "", "p:a t:c", "ac", 1},
                    GroupCase{"WordSpaceWord", "", "t:o t:n t:e t:_ t:t t:w t:o", "one two", 1},
                    GroupCase{"LineBreakInARun", "", "t:a t:\\n t:b", "a\nb", 1},
                    GroupCase{"MultiByteCharactersTypeAsOne", "",
                              "t:\xC3\xA9 t:\xF0\x9F\x98\x80 t:\xE2\x82\xAC",
                              "\xC3\xA9\xF0\x9F\x98\x80\xE2\x82\xAC", 1},
                    GroupCase{"ThreeBackspaces", "abcdef", "c:5 b b b", "abf", 1},
                    GroupCase{"BackspaceThenDelete", "abcdef", "c:3 b d", "abef", 1},
                    GroupCase{"DeleteRun", "abcdef", "c:1 d d d b", "ef", 1},
                    GroupCase{"BackspaceOverMultiByte", "a\xC3\xA9\xF0\x9F\x98\x80", "c:7 b b", "a", 1},
                    GroupCase{"TypeThenBackspace", "", "t:a b", "", 2},
                    GroupCase{"BackspaceThenType", "abc", "c:3 b t:x", "abx", 2},
                    GroupCase{"TypeOverSelection", "hello", "s:1-4 t:X", "hXo", 2},
                    GroupCase{"OneCharSelectionDeletedThenBackspace", "abcd", "s:2-3 b b", "ad", 1},
                    GroupCase{"TwoCharSelectionDeletedThenBackspace", "abcd", "s:2-4 b b", "a", 2},
                    GroupCase{"TwoBytesAtOnceKeepTheNextOut", "", "t:ab t:c", "abc", 2},
                    GroupCase{"SaveEndsTheRun", "", "t:a save t:b", "ab", 2},
                    GroupCase{"BackspaceAtStartRecordsNothing", "ab", "c:0 b", "ab", 0}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST_F(UndoTest, UndoOfATypedRunPutsTheCaretWhereItBeganAndRedoAfterIt) {
  setText("[]");
  run("c:1 t:a t:b t:c");
  performUndo();
  EXPECT_EQ(textString(), "[]");
  EXPECT_EQ(editor.caret, 1u);
  EXPECT_EQ(editor.anchor, 1u);
  performRedo();
  EXPECT_EQ(textString(), "[abc]");
  EXPECT_EQ(editor.caret, 4u);
  EXPECT_EQ(editor.anchor, 4u);
}

TEST_F(UndoTest, UndoOfBackspacesRestoresTheCaretBeforeTheFirstPress) {
  setText("abcdef");
  run("c:5 b b b");
  EXPECT_EQ(editor.caret, 2u);
  performUndo();
  EXPECT_EQ(textString(), "abcdef");
  EXPECT_EQ(editor.caret, 5u);
  EXPECT_EQ(editor.anchor, 5u);
  performRedo();
  EXPECT_EQ(textString(), "abf");
  EXPECT_EQ(editor.caret, 2u);
}

TEST_F(UndoTest, TypingOverASelectionUndoesInTwoSteps) {
  setText("hello");
  run("s:1-4 t:X");
  // Takes back only the X; the removal of "ell" is a group of its own.
  performUndo();
  EXPECT_EQ(textString(), "ho");
  EXPECT_EQ(editor.caret, 1u);
  performUndo();
  EXPECT_EQ(textString(), "hello");
  // Caret and anchor both where the caret stood, at the end of the former selection.
  EXPECT_EQ(editor.caret, 4u);
  EXPECT_EQ(editor.anchor, 4u);
}

TEST_F(UndoTest, SelectionMadeBackwardsRestoresTheCaretAtItsStart) {
  setText("hello");
  run("s:4-1 b");
  EXPECT_EQ(textString(), "ho");
  performUndo();
  EXPECT_EQ(textString(), "hello");
  // The caret returns to 1, where it stood, not to the end of the restored text, and the selection
  // itself is not brought back.
  EXPECT_EQ(editor.caret, 1u);
  EXPECT_EQ(editor.anchor, 1u);
}

TEST_F(UndoTest, NothingToUndoOrRedoChangesNothing) {
  setText("abc");
  editor.caret = editor.anchor = 2;
  // Filled slots make a needless repaint visible: any row dropped by the two calls would show up
  // in droppedRows.
  fillLineCache(3);
  performUndo();
  performRedo();
  EXPECT_EQ(textString(), "abc");
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(editor.caret, 2u);
  EXPECT_EQ(droppedRows(), "");
}

TEST_F(UndoTest, TypingAfterUndoLeavesNothingToRedo) {
  run("t:a t:b");
  performUndo();
  EXPECT_EQ(editor.redoStack.count, 1u);
  run("t:x");
  EXPECT_EQ(editor.redoStack.count, 0u);
  // The group with "ab" is gone, so this finds nothing and the text stays "x".
  performRedo();
  EXPECT_EQ(textString(), "x");
}

// Undo and Redo clear the modified flag where they reach the history's
// position of the last save (or load) and set it where they leave it; an edit
// made after undoing past that position, or one merged into the group the
// save followed, makes it unreachable.
TEST_F(UndoTest, RegressionUndoBackToTheSavedTextKeptTheModifiedMark) {
  struct Case {
    const char* script;
    bool modified;
  } cases[] = {
      {"t:a save t:b u", false},
      {"t:a save t:b u r", true},
      {"t:a save t:b u r u", false},
      {"t:a save u", true},
      {"t:a save u r", false},
      {"t:a save t:b t:c u", false},  // the save ended the typing run: b and c are one group after it
      {"t:a save u t:x", true},
      {"t:a save u t:x u", true},  // the saved "a" was undone and replaced: no position holds it
      {"t:a save u t:x u r", true},
      {"t:a c:0 t:b u", true},  // never saved: the loaded (empty) text is the history's start
      {"t:a u", false},
      {"t:a b u", true},
      {"t:a b u u", false},
      {"t:a save b save u", true},  // saved empty, and Undo gives back "a"
      {"t:a save b save u r", false},
      {"p:xy save b u u", true},
  };
  for (const Case& c : cases) {
    initEditorState();
    run(c.script);
    EXPECT_EQ(editor.modified, c.modified) << c.script;
    releaseEditorState();
  }
  initEditorState();
}

TEST_F(UndoTest, UndoAndRedoShowTheCaretRepaintEverythingAndEndTheRun) {
  setText("a\nb\nc");
  run("c:5 t:x");
  // Undo has to come first, as it supplies the group that redo takes. Each round sets the cache,
  // blink phase and run flag to the opposite of what is expected, so a step that leaves one alone
  // fails.
  for (auto step : {performUndo, performRedo}) {
    fillLineCache(5);
    editor.blinkPhase = 0;
    editor.undoCoalescing = true;
    step();
    EXPECT_EQ(droppedRows(), "0-4");
    EXPECT_EQ(editor.blinkPhase, 1);
    EXPECT_FALSE(editor.undoCoalescing);
  }
}

TEST_F(UndoTest, UndoAndRedoLeaveGoalXAndLongestLineAlone) {
  run("t:a t:b t:c");
  editor.goalX = 55;
  editor.longestLine = 3;
  performUndo();
  EXPECT_EQ(editor.goalX, 55);
  EXPECT_EQ(editor.longestLine, 3u);
  performRedo();
  EXPECT_EQ(editor.goalX, 55);
}

TEST_F(UndoTest, InsertedBytesAreCapturedOnlyOnTheFirstUndo) {
  run("t:a t:b t:c");
  ASSERT_EQ(editor.undoStack.count, 1u);
  // Typed characters extend one edit, and its bytes stay null while the text itself still holds
  // them.
  UndoEdit& edit = editor.undoStack.entries[0].edits[0];
  EXPECT_EQ(edit.kind, kUndoInsert);
  EXPECT_EQ(edit.bytes, nullptr);
  EXPECT_EQ(edit.length, 3u);
  performUndo();
  // Looked up afresh because the group now sits in the redo stack.
  UndoEdit& undone = editor.redoStack.entries[0].edits[0];
  ASSERT_NE(undone.bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(undone.bytes), 3), "abc");
  uint8_t* captured = undone.bytes;
  for (int i = 0; i < 5; ++i) {
    performRedo();
    EXPECT_EQ(textString(), "abc");
    performUndo();
    EXPECT_EQ(textString(), "");
  }
  // The same pointer after five more rounds shows that the block is kept and neither copied nor
  // captured again.
  EXPECT_EQ(editor.redoStack.entries[0].edits[0].bytes, captured);
}

TEST_F(UndoTest, RedoneGroupDoesNotAbsorbLaterTyping) {
  run("t:a t:b");
  performUndo();
  performRedo();
  // Continues right after "ab", yet opens a second group because redo ended the run.
  run("t:c");
  EXPECT_EQ(editor.undoStack.count, 2u);
  performUndo();
  EXPECT_EQ(textString(), "ab");
  performUndo();
  EXPECT_EQ(textString(), "");
}

TEST_F(UndoTest, DeletionRunKeepsOneEditPerPress) {
  setText("abcdefgh");
  run("c:8 b b b b b");
  ASSERT_EQ(editor.undoStack.count, 1u);
  const UndoGroup& g = editor.undoStack.entries[0];
  EXPECT_EQ(g.editCount, 5u);
  EXPECT_EQ(g.editCapacity, 8u);  // 0, then 4, then doubled
  EXPECT_EQ(g.caretBefore, 8u);
  EXPECT_EQ(g.caretAfter, 3u);
  for (uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g.edits[i].kind, kUndoDelete);
    // The presses remove h at 7, g at 6, down to d at 3. Undo has to replay them last to first:
    // with only "abc" left, d fits at 3, while 7 is past the end.
    EXPECT_EQ(g.edits[i].offset, 7 - i);
    EXPECT_EQ(g.edits[i].length, 1u);
    EXPECT_EQ(g.edits[i].bytes[0], static_cast<uint8_t>('h' - i));
  }
}

TEST_F(UndoTest, StacksGrowFromEightByDoubling) {
  EXPECT_EQ(editor.undoStack.capacity, 0u);
  // Two bytes per step keep each insertion in its own group; the ninth one forces the growth from
  // 8 to 16.
  for (int i = 0; i < 8; ++i) run("t:ab");
  EXPECT_EQ(editor.undoStack.count, 8u);
  EXPECT_EQ(editor.undoStack.capacity, 8u);
  run("t:ab");
  EXPECT_EQ(editor.undoStack.capacity, 16u);
  for (int i = 0; i < 9; ++i) performUndo();
  EXPECT_EQ(editor.redoStack.count, 9u);
  EXPECT_EQ(editor.redoStack.capacity, 16u);
  EXPECT_EQ(editor.undoStack.count, 0u);
  EXPECT_EQ(textString(), "");
}

TEST_F(UndoTest, ClearingFreesBothStacksAndEndsTheRun) {
  // Typing c discards the undone "ab" group, so the next undo leaves just c's group, on the redo
  // stack.
  run("t:a t:b u t:c");
  performUndo();
  EXPECT_GT(editor.undoStack.count + editor.redoStack.count, 0u);
  clearRedo();
  EXPECT_EQ(editor.redoStack.count, 0u);
  EXPECT_EQ(editor.redoStack.capacity, 0u);
  EXPECT_EQ(editor.redoStack.entries, nullptr);
  run("t:d");
  clearUndoHistory();
  EXPECT_EQ(editor.undoStack.count, 0u);
  EXPECT_EQ(editor.undoStack.capacity, 0u);
  EXPECT_EQ(editor.undoStack.entries, nullptr);
  EXPECT_FALSE(editor.undoCoalescing);
  performUndo();
  EXPECT_EQ(textString(), "d");
}

TEST_F(UndoTest, RecordDeleteTakesTheCallersBlock) {
  // The caller removes the text itself and hands the removed bytes over.
  setText("keep this tail");
  editor.caret = editor.anchor = 4;
  // The copy has to be taken before removeBytes, while the ten bytes of " this tail" are still in
  // the text.
  uint8_t* tail = copyRangeToNewBuffer(4, 10);
  removeBytes(4, 10);
  recordDelete(4, tail, 10);
  ASSERT_EQ(editor.undoStack.count, 1u);
  // The history holds the very block passed in, so the test must not free tail.
  EXPECT_EQ(editor.undoStack.entries[0].edits[0].bytes, tail);
  EXPECT_FALSE(editor.undoCoalescing);
  performUndo();
  EXPECT_EQ(textString(), "keep this tail");
}

struct SingleCase {
  const char* bytes;
  bool single;
};

TEST(IsSingleCharacter, Table) {
  const SingleCase cases[] = {{"a", true},        {"\n", true},           {"\t", true},
                              {"\xC3\xA9", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
                              {"ab", false},      {"a\n", false},         {"\xC3\xA9\xC3\xA9", false},
                              {"", false},        {"\x80\x80", false}};
  // Lengths come from strlen, so the empty string is tested with length 0 and a zero byte cannot
  // appear in this table.
  for (const SingleCase& c : cases) {
    EXPECT_EQ(isSingleCharacter(reinterpret_cast<const uint8_t*>(c.bytes), strlen(c.bytes)), c.single)
        << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
