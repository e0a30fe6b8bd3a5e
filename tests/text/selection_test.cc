// Caret, selection and the edit operations: clamping, extension, repaint of
// touched lines, the longest-line count and the modified flag.
#include "text/selection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "display/wrap_table.h"
#include "text/undo.h"
#include "text_fixture.h"

namespace {

// The line cache is released ahead of the base teardown, so rows filled by one test do not reach
// the next.
class SelectionTest : public TextTest {
 protected:
  void TearDown() override {
    releaseLineCache();
    TextTest::TearDown();
  }
  // The length passed is in bytes, so a two-byte character moves the caret by two. The text goes
  // in at the caret and replaces a selection, without passing through setCaret.
  void type(const std::string& s) { insertAtCaret(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
};

// Text of `lines` lines "L0".."Ln-1" separated by newlines.
std::string numberedLines(uint64_t lines) {
  // No newline follows the last line, so the text has exactly `lines` lines: 400 gives "L0" to
  // "L399" with no empty line after them.
  std::string text;
  for (uint64_t i = 0; i < lines; ++i) {
    if (i) text += "\n";
    text += 'L';
    text += std::to_string(i);
  }
  return text;
}

TEST_F(SelectionTest, SetCaretPastTheEndClampsCaretAndAnchor) {
  setText("hello");
  setCaret(UINT64_MAX, false);
  EXPECT_EQ(editor.caret, 5u);
  EXPECT_EQ(editor.anchor, 5u);
  setCaret(2, false);
  setCaret(9999, true);
  EXPECT_EQ(editor.caret, 5u);
  EXPECT_EQ(editor.anchor, 2u);
}

TEST_F(SelectionTest, ExtendingKeepsTheAnchorAndBackOntoItEmptiesTheSelection) {
  setText("abcdefgh");
  setCaret(2, false);
  setCaret(6, true);
  EXPECT_EQ(editor.anchor, 2u);
  EXPECT_EQ(editor.caret, 6u);
  setCaret(1, true);  // the caret may cross to the other side
  EXPECT_EQ(editor.anchor, 2u);
  EXPECT_EQ(editor.caret, 1u);
  setCaret(2, true);
  EXPECT_EQ(editor.caret, editor.anchor);
}

TEST_F(SelectionTest, SetCaretResetsGoalXShowsTheCaretAndEndsTheTypingRun) {
  setText("abc");
  // Each field starts away from its expected value, so the reset shows even though the caret is
  // set to the place it already has.
  editor.goalX = 37.5;
  editor.blinkPhase = 0;
  editor.undoCoalescing = true;
  setCaret(editor.caret, false);
  EXPECT_EQ(editor.goalX, -1);
  EXPECT_EQ(editor.blinkPhase, 1);
  EXPECT_FALSE(editor.undoCoalescing);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(textString(), "abc");
}

// `dropped` is the inclusive range of cache rows expected to go, written "first-last".
struct RepaintCase {
  const char* name;
  uint64_t anchorLine;
  uint64_t fromLine;  // caret before
  uint64_t toLine;    // caret after
  bool extend;
  bool wordWrap;
  const char* dropped;
};

class SelectionRepaintTest : public SelectionTest, public testing::WithParamInterface<RepaintCase> {};

TEST_P(SelectionRepaintTest, DropsTouchedRowsOrTheWholeCache) {
  const RepaintCase& c = GetParam();
  setText(numberedLines(400));
  // Anchor and caret are written straight into the editor, and the cache is filled after all the
  // setup, so the rows counted as dropped are those of the one setCaret call below.
  editor.anchor = lineStart(c.anchorLine);
  editor.caret = lineStart(c.fromLine);
  editor.wordWrap = c.wordWrap;
  // Twenty slots more than there are lines: dropping the whole cache then reads "0-419", which
  // differs from dropping the rows of all 400 lines.
  uint64_t slots = 420;
  if (c.wordWrap) {
    // Every line wrapped into two rows ("L" and its number): line i is rows 2i and 2i + 1.
    for (uint64_t line = 0; line < editor.lineCount; ++line) {
      // A row is given by the offset where it starts, so the second begins one byte on, after the
      // "L".
      wrapAppend(lineStart(line));
      wrapAppend(lineStart(line) + 1);
    }
    slots = 820;
  }
  fillLineCache(slots);
  setCaret(lineStart(c.toLine), c.extend);
  EXPECT_EQ(droppedRows(), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SelectionRepaintTest,
    testing::Values(RepaintCase{"ExtendTo256LineByLine", 0, 0, 256, true, false, "0-256"},
                    RepaintCase{"ExtendTo257DropsAll", 0, 0, 257, true, false, "0-419"},
                    RepaintCase{"PlainMoveRepaintsBothEnds", 10, 10, 12, false, false, "10-12"},
                    RepaintCase{"OldSelectionIsRepaintedToo", 3, 9, 5, false, false, "3-9"},
                    RepaintCase{"SamePlaceStillRepaintsTheLine", 7, 7, 7, false, false, "7-7"},
                    RepaintCase{"ShrinkingSelection", 100, 300, 200, true, false, "100-300"},
                    RepaintCase{"FarJumpDropsAll", 5, 5, 390, false, false, "0-419"},
                    RepaintCase{"WordWrapDropsTouchedLinesRows", 4, 4, 5, false, true, "8-11"},
                    RepaintCase{"WordWrapSelectionToTheLastLine", 398, 398, 399, true, true, "796-799"},
                    RepaintCase{"WordWrapExtendTo256RowByRow", 0, 0, 256, true, true, "0-513"},
                    RepaintCase{"WordWrapExtendTo257DropsAll", 0, 0, 257, true, true, "0-819"}),
    [](const testing::TestParamInfo<RepaintCase>& info) { return std::string(info.param.name); });

TEST_F(SelectionTest, DeleteSelectionRemovesTheRangeEitherWayRound) {
  for (bool caretFirst : {false, true}) {
    setText("one two three");
    editor.modified = false;
    // Offsets 4 to 8 cover "two ", and the caret must end at 4 whichever end it started from.
    editor.caret = caretFirst ? 4 : 8;
    editor.anchor = caretFirst ? 8 : 4;
    deleteSelection();
    EXPECT_EQ(textString(), "one three");
    EXPECT_EQ(editor.caret, 4u);
    EXPECT_EQ(editor.anchor, 4u);
    EXPECT_TRUE(editor.modified);
    EXPECT_EQ(editor.blinkPhase, 1);
    // The second round starts without the first round's undo group.
    clearUndoHistory();
  }
}

TEST_F(SelectionTest, DeleteWithEmptySelectionChangesNothing) {
  setText("abc\ndef");
  fillLineCache(4);
  editor.caret = editor.anchor = 2;
  deleteSelection();
  EXPECT_EQ(textString(), "abc\ndef");
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(droppedRows(), "");
  EXPECT_EQ(editor.undoStack.count, 0u);
}

TEST_F(SelectionTest, DeleteSelectionDropsRowsFromItsFirstLine) {
  setText("a\nb\nc\nd\ne");
  fillLineCache(8);
  editor.anchor = lineStart(2);
  editor.caret = lineStart(3) + 1;
  deleteSelection();
  EXPECT_EQ(textString(), "a\nb\n\ne");
  EXPECT_EQ(droppedRows(), "2-7");
}

TEST_F(SelectionTest, InsertAtCaretPutsTheCaretAfterTheBytes) {
  setText("ac");
  editor.caret = editor.anchor = 1;
  editor.goalX = 12;
  type("b\xC3\xA9");
  // The literal is split because "c" is a hex digit and would otherwise be read as part of the
  // \xA9 escape.
  EXPECT_EQ(textString(),
            "ab\xC3\xA9"
            "c");
  EXPECT_EQ(editor.caret, 4u);
  EXPECT_EQ(editor.anchor, 4u);
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(editor.goalX, 12);  // only setCaret forgets the remembered position
}

TEST_F(SelectionTest, InsertOverASelectionReplacesIt) {
  setText("hello world");
  editor.anchor = 6;
  editor.caret = 11;
  type("there");
  EXPECT_EQ(textString(), "hello there");
  EXPECT_EQ(editor.caret, 11u);
  // Removing the selection and inserting the text are separate undo groups, so reversing a
  // replacement takes two undos.
  EXPECT_EQ(editor.undoStack.count, 2u);
}

TEST_F(SelectionTest, InsertOfNothingKeepsTheSelection) {
  setText("hello");
  editor.anchor = 1;
  editor.caret = 4;
  // An empty insert must return before the selection is deleted, or "ell" would be lost.
  insertAtCaret(reinterpret_cast<const uint8_t*>(""), 0);
  EXPECT_EQ(textString(), "hello");
  EXPECT_EQ(editor.anchor, 1u);
  EXPECT_EQ(editor.caret, 4u);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(editor.undoStack.count, 0u);
}

TEST_F(SelectionTest, InsertDropsRowsFromTheCaretLine) {
  setText("a\nb\nc\nd");
  fillLineCache(6);
  editor.caret = editor.anchor = lineStart(2);
  type("x");
  EXPECT_EQ(droppedRows(), "2-5");
}

TEST_F(SelectionTest, TypingIntoALongerLineRaisesLongestLineAtOnce) {
  setText("abcdef\nxy");
  editor.longestLine = 2;  // lower than the truth, as after a deletion it can only be higher
  editor.caret = editor.anchor = 9;
  type("z");
  EXPECT_EQ(editor.longestLine, 3u);  // only the edited line was counted
  // Two bytes but one character: the first line goes from 6 to 7, where a byte count would give 8.
  editor.caret = editor.anchor = 1;
  type("\xC3\xA7");
  EXPECT_EQ(editor.longestLine, 7u);
}

TEST_F(SelectionTest, LongestLineCountsEveryLineOfAMultiLineInsert) {
  setText("ab");
  editor.caret = editor.anchor = 1;
  // The lines become 5, 2, 9 and 2 characters long. The longest is neither the first nor the last
  // one touched, so counting just the ends of the insertion would miss it.
  type("1234\n\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n123456789\nq");
  EXPECT_EQ(textString(), "a1234\n\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n123456789\nqb");
  EXPECT_EQ(editor.longestLine, 9u);
}

TEST_F(SelectionTest, DeletingTheLongestLineLeavesLongestLineAlone) {
  setText("short\nthe longest line\nmid");
  recomputeLongestLine();
  EXPECT_EQ(editor.longestLine, 16u);
  // The range takes in the line's newline, so the whole 16-character line goes. The kept value is
  // an upper bound that deletion, undo and redo do not lower; recomputeLongestLine gives the exact
  // one.
  editor.anchor = lineStart(1);
  editor.caret = lineStart(2);
  deleteSelection();
  EXPECT_EQ(textString(), "short\nmid");
  EXPECT_EQ(editor.longestLine, 16u);
  performUndo();
  performRedo();
  EXPECT_EQ(editor.longestLine, 16u);
}

TEST_F(SelectionTest, SelectAll) {
  setText("two\nlines");
  editor.caret = editor.anchor = 2;
  selectAllText();
  EXPECT_EQ(editor.anchor, 0u);
  EXPECT_EQ(editor.caret, 9u);
  setText("");
  // Set by hand, as the earlier caret at 9 would lie past the end of the empty text.
  editor.caret = editor.anchor = 0;
  selectAllText();
  EXPECT_EQ(editor.anchor, 0u);
  EXPECT_EQ(editor.caret, 0u);
}

}  // namespace
