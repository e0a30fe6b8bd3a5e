// Display rows in both modes, the soft-wrap table and the document view's size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/wrap_table.h"
#include "display_fixture.h"

namespace {

class DisplayRows : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void TearDown() override { showDocument(""); }
};

std::vector<uint64_t> wrapEntries() {
  std::vector<uint64_t> starts;
  for (uint64_t row = 0; row < editor.wrap.count; ++row) starts.push_back(wrapEntry(row));
  return starts;
}

bool isCharacterStart(uint64_t offset) {
  return offset >= textLength() || !isContinuationByte(byteAt(offset));
}

// Every row of the table covers its line's bytes in order, and rows never cross a newline.
void expectRowsTileTheText() {
  uint64_t covered = 0;
  for (uint64_t r = 0; r < rowCount(); ++r) {
    uint64_t s = rowStart(r);
    EXPECT_TRUE(isCharacterStart(s)) << "row " << r << " starts inside a character at " << s;
    if (s != covered) {
      ASSERT_EQ(s, covered + 1) << "gap before row " << r;
      EXPECT_EQ(byteAt(covered), 0x0A) << "a row ends before the line does at " << covered;
    }
    covered = s + rowLength(r);
    for (uint64_t i = s; i < covered; ++i) ASSERT_NE(byteAt(i), 0x0A) << "row " << r << " holds a newline";
  }
  EXPECT_EQ(covered, textLength());
}

TEST_F(DisplayRows, EmptyDocumentHasOneRowInBothModes) {
  showDocument("");
  EXPECT_EQ(rowCount(), 1u);
  EXPECT_EQ(rowStart(0), 0u);
  EXPECT_EQ(rowLength(0), 0u);
  wrapAtClipWidth();
  EXPECT_EQ(rowCount(), 1u);
  EXPECT_EQ(wrapEntries(), std::vector<uint64_t>{0});
  EXPECT_EQ(rowLength(0), 0u);
  EXPECT_EQ(rowOfOffset(0), 0u);
}

TEST_F(DisplayRows, EmptyLinesGetOneEmptyRowEach) {
  showDocument("ab\n\ncd\n");
  wrapAtClipWidth();
  EXPECT_EQ(wrapEntries(), (std::vector<uint64_t>{0, 3, 4, 7}));
  EXPECT_EQ(rowLength(0), 2u);
  EXPECT_EQ(rowLength(1), 0u);
  EXPECT_EQ(rowLength(2), 2u);
  EXPECT_EQ(rowLength(3), 0u);
  expectRowsTileTheText();
}

TEST_F(DisplayRows, WithWrapOffRowsAreLines) {
  showDocument("first\nsecond line\n\nlast");
  EXPECT_EQ(rowCount(), 4u);
  EXPECT_EQ(editor.wrap.entries, nullptr);
  const uint64_t starts[] = {0, 6, 18, 19};
  const uint64_t lengths[] = {5, 11, 0, 4};
  for (uint64_t r = 0; r < 4; ++r) {
    EXPECT_EQ(rowStart(r), starts[r]);
    EXPECT_EQ(rowLength(r), lengths[r]);
  }
  EXPECT_EQ(rowOfOffset(5), 0u);  // end of the first line, before its newline
  EXPECT_EQ(rowOfOffset(6), 1u);
  EXPECT_EQ(rowOfOffset(23), 3u);
}

TEST_F(DisplayRows, LongLinesBreakWithinTheWidthBetweenWords) {
  std::string words = repeated("lorem ipsum dolor ", 40);
  showDocument(words + "\nshort\n" + words);
  wrapAtClipWidth();
  double width = editor.wrapWidth - 8;
  ASSERT_GT(rowCount(), 6u);
  expectRowsTileTheText();
  for (uint64_t r = 0; r < rowCount(); ++r) {
    uint64_t s = rowStart(r);
    uint64_t n = rowLength(r);
    // Trailing spaces may hang past the width; the rest of the row fits.
    uint64_t visible = n;
    while (visible > 0 && byteAt(s + visible - 1) == ' ') --visible;
    EXPECT_LE(prefixWidth(s, visible), width + 0.01) << "row " << r;
    // A row ends at a word's end: the next row (on the same line) starts a word.
    if (r + 1 < rowCount() && rowStart(r + 1) == s + n) {
      EXPECT_EQ(byteAt(s + n - 1), ' ');
    }
  }
  // The short line is one row.
  uint64_t shortRow = rowOfOffset(words.size() + 1);
  EXPECT_EQ(rowStart(shortRow), words.size() + 1);
  EXPECT_EQ(rowLength(shortRow), 5u);
}

// With the clip view 8 points wide or narrower the effective width is 1 point:
// every character, however wide, gets a row of its own, and breaks fall only
// between characters, also for characters of two, three and four bytes.
TEST_F(DisplayRows, NarrowWidthGivesEachCharacterItsOwnRow) {
  showDocument(
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      "b\nxy");
  editor.wordWrap = true;
  const double widths[] = {8, 4, 0, -20};
  for (double w : widths) {
    rewrap(w);
    EXPECT_EQ(wrapEntries(), (std::vector<uint64_t>{0, 1, 3, 6, 10, 12, 13})) << "width " << w;
    expectRowsTileTheText();
  }
  EXPECT_EQ(rowLength(3), 4u);  // the four-byte character alone
  EXPECT_EQ(rowLength(4), 1u);  // "b", its newline not counted
}

TEST_F(DisplayRows, ACharacterWiderThanTheWidthStillGetsARow) {
  showDocument("MMMM");
  editor.wordWrap = true;
  rewrap(8 + editor.advanceWidth * 0.5);  // half a character of room
  EXPECT_EQ(wrapEntries(), (std::vector<uint64_t>{0, 1, 2, 3}));
  rewrap(8 + editor.advanceWidth * 2.5);
  EXPECT_EQ(wrapEntries(), (std::vector<uint64_t>{0, 2}));
}

// Widths of whole characters: a word that exactly fills the row stays on it
// (with the space after it hanging past the edge), and the same word in a row
// 1/1024 point narrower breaks before its last character.
TEST_F(DisplayRows, AWordThatExactlyFillsTheWidthStaysOnItsRow) {
  struct Case {
    std::string text;
    double characters;  // of room, in advance widths
    std::vector<uint64_t> starts;
  };
  const double tiny = 1.0 / 1024;
  const Case cases[] = {
      {"MMMM MMMM", 4, {0, 5}},  {"MMMM MMMM", 4 - tiny, {0, 3, 5, 8}},
      {"MMMMMMMM", 4, {0, 4}},   {"MMMMMMMM", 4 - tiny, {0, 3, 6}},
      {"MM MM MM", 5, {0, 6}},   {"MM MM MM", 5 - tiny, {0, 3, 6}},
      {"MMMM\nMMMM", 4, {0, 5}}, {"\xC4\x9F\xC4\x9F\xC4\x9F \xC4\x9F", 3, {0, 7}},
  };
  showDocument("MMMM \xC4\x9F\xC4\x9F");
  ASSERT_DOUBLE_EQ(prefixWidth(0, 9), 7 * editor.advanceWidth) << "the font is not monospaced";
  for (const Case& c : cases) {
    showDocument(c.text);
    editor.wordWrap = true;
    rewrap(8 + c.characters * editor.advanceWidth);
    EXPECT_EQ(wrapEntries(), c.starts) << c.text << " in " << c.characters << " characters";
    expectRowsTileTheText();
    editor.wordWrap = false;
    rewrap(0);
  }
}

TEST_F(DisplayRows, RowStartPastTheTableIsTheTextLength) {
  showDocument("hello\nworld");
  wrapAtClipWidth();
  ASSERT_EQ(rowCount(), 2u);
  EXPECT_EQ(rowStart(2), textLength());
  EXPECT_EQ(rowStart(1000), textLength());
  EXPECT_EQ(rowLength(1), 5u);
}

TEST_F(DisplayRows, AnOffsetWhereAWrappedRowStartsBelongsToThatRow) {
  showDocument(repeated("word ", 60));
  wrapAtClipWidth();
  ASSERT_GE(rowCount(), 2u);
  uint64_t second = rowStart(1);
  EXPECT_EQ(rowOfOffset(second), 1u);
  EXPECT_EQ(rowOfOffset(second - 1), 0u);
  EXPECT_EQ(rowOfOffset(textLength()), rowCount() - 1);
  for (uint64_t r = 0; r < rowCount(); ++r) EXPECT_EQ(rowOfOffset(rowStart(r)), r);
}

TEST_F(DisplayRows, WordWrapCommandTogglesTableScrollerAndCheckMark) {
  showDocument(repeated("word ", 400) + "\nend");
  id item =
      msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", makeString("Word Wrap"),
           sel("wordWrapAction:"), makeString(""));
  uint64_t unwrappedRows = rowCount();
  delegateWordWrap(nullptr, sel("wordWrapAction:"), item);
  EXPECT_TRUE(editor.wordWrap);
  EXPECT_EQ(msgs<NSInteger>(item, "state"), 1);
  EXPECT_FALSE(msgs<BOOL>(editor.scrollView, "hasHorizontalScroller"));
  EXPECT_GT(rowCount(), unwrappedRows);
  EXPECT_EQ(editor.wrapWidth, clipWidth());
  EXPECT_EQ(documentSize().width, clipWidth());

  delegateWordWrap(nullptr, sel("wordWrapAction:"), item);
  EXPECT_FALSE(editor.wordWrap);
  EXPECT_EQ(msgs<NSInteger>(item, "state"), 0);
  EXPECT_TRUE(msgs<BOOL>(editor.scrollView, "hasHorizontalScroller"));
  EXPECT_EQ(rowCount(), unwrappedRows);
  EXPECT_EQ(editor.wrap.entries, nullptr);
  EXPECT_EQ(editor.wrap.count, 0u);
  EXPECT_EQ(editor.wrap.capacity, 0u);
  msgs<void>(item, "release");
}

TEST_F(DisplayRows, WrapTableCapacityStartsAt256AndDoubles) {
  showDocument(repeated("x\n", 300));
  wrapAtClipWidth();
  EXPECT_EQ(editor.wrap.count, 301u);
  EXPECT_EQ(editor.wrap.capacity, 512u);
  setDocument("one");
  recomputeLongestLine();
  updateDocumentSize();
  EXPECT_EQ(editor.wrap.capacity, 512u);  // never shrinks while wrap stays on
  EXPECT_EQ(editor.wrap.count, 1u);
}

TEST_F(DisplayRows, DocumentSizeWithWrapOffFollowsTheLongestLine) {
  struct Case {
    std::string text;
    uint64_t longest;
  };
  const Case cases[] = {
      {"", 0},
      {"short\nlines", 5},
      {repeated("\xC4\x9F", 300), 300},  // characters, not bytes
      {repeated("M", 500) + "\n" + repeated("y\n", 200), 500},
  };
  for (const Case& c : cases) {
    // Twice: the first size can bring or take away a scroller, which changes the clip view.
    showDocument(c.text);
    showDocument(c.text);
    ASSERT_EQ(editor.longestLine, c.longest);
    CGRect clip = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds");
    CGSize size = documentSize();
    double wanted = static_cast<double>(c.longest) * editor.advanceWidth + 8;
    double tall = static_cast<double>(editor.lineCount) * editor.lineHeight + 8;
    EXPECT_DOUBLE_EQ(size.width, std::max(wanted, clip.size.width)) << c.longest;
    EXPECT_DOUBLE_EQ(size.height, std::max(tall, clip.size.height)) << c.longest;
  }
}

// A new window's document view has the frame it was made with (800 x 600),
// a little larger than the clip view, so both scrollers show. Sizing it for a
// short document read the clip view with the scrollers still there; they then
// went away and left strips of the clip view uncovered at the right and bottom.
TEST_F(DisplayRows, RegressionViewLeftStripsOfTheClipViewUncoveredWhenScrollersWentAway) {
  showDocument("short");
  msgs<void>(editor.documentView, "setFrameSize:", CGSize{800, 600});
  ASSERT_LT(clipWidth(), msgs<CGRect>(editor.scrollView, "frame").size.width);  // the scrollers show
  updateDocumentSize();
  CGRect clip = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds");
  EXPECT_EQ(clip.size.width, msgs<CGRect>(editor.scrollView, "frame").size.width);  // and are gone
  EXPECT_GE(documentSize().width, clip.size.width);
  EXPECT_GE(documentSize().height, clip.size.height);
}

TEST_F(DisplayRows, DocumentSizeWithWrapOnIsTheClipWidthAndRowsHigh) {
  showDocument(repeated(repeated("wrap me ", 100) + "\n", 30));
  wrapAtClipWidth();
  CGSize size = documentSize();
  EXPECT_DOUBLE_EQ(size.width, clipWidth());
  EXPECT_DOUBLE_EQ(size.height, static_cast<double>(rowCount()) * editor.lineHeight + 8);
}

// Wrapping a document taller than the window brings the vertical scroller,
// which narrows the clip view: the text was wrapped for a width it no longer
// had, and the ends of its rows lay under the scroller.
TEST_F(DisplayRows, RegressionWrappedRowsRanUnderAScrollerThatAppeared) {
  showDocument("");
  ASSERT_EQ(clipWidth(), msgs<CGRect>(editor.scrollView, "frame").size.width);  // no vertical scroller yet
  showDocument(repeated(repeated("tall ", 300) + "\n", 12));
  // Undo what the unwrapped size did to the scrollers, as a fresh window has none.
  msgs<void>(editor.documentView, "setFrameSize:", CGSize{10, 10});
  ASSERT_EQ(clipWidth(), msgs<CGRect>(editor.scrollView, "frame").size.width);
  delegateWordWrap(nullptr, sel("wordWrapAction:"), nullptr);
  ASSERT_GT(documentSize().height,
            msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").size.height);
  EXPECT_EQ(editor.wrapWidth, clipWidth());
  for (uint64_t r = 0; r < rowCount(); ++r) {
    uint64_t s = rowStart(r), n = rowLength(r);
    while (n > 0 && byteAt(s + n - 1) == ' ') --n;
    ASSERT_LE(4 + prefixWidth(s, n), clipWidth() - 4 + 0.01) << "row " << r;
  }
  delegateWordWrap(nullptr, sel("wordWrapAction:"), nullptr);
}

TEST_F(DisplayRows, ResizingTheWindowRewrapsAtTheNewWidth) {
  showDocument(repeated("resize ", 200));
  wrapAtClipWidth();
  double before = editor.wrapWidth;
  uint64_t rowsBefore = rowCount();
  setClipWidth(before / 2);
  delegateWindowDidResize(nullptr, sel("windowDidResize:"), nullptr);
  EXPECT_LT(editor.wrapWidth, before);
  EXPECT_EQ(editor.wrapWidth, clipWidth());
  EXPECT_GT(rowCount(), rowsBefore);
  expectRowsTileTheText();
  setClipWidth(before);
  delegateWindowDidResize(nullptr, sel("windowDidResize:"), nullptr);
  EXPECT_EQ(rowCount(), rowsBefore);
}

}  // namespace
