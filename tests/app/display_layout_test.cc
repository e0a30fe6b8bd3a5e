// Laid-out lines, the line cache, widths of row prefixes and hit-testing.
#include <gtest/gtest.h>

#include <string>

#include "display_fixture.h"

namespace {

class DisplayLayout : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override {
    showDocument("");
    // The cache is never freed as a whole; start each test from no slots.
    free(editor.lineCache.entries);
    editor.lineCache.entries = nullptr;
    editor.lineCache.count = 0;
  }
  void TearDown() override { showDocument(""); }
};

uint64_t filledSlots() {
  uint64_t n = 0;
  for (uint64_t i = 0; i < editor.lineCache.count; ++i) n += editor.lineCache.entries[i] != nullptr;
  return n;
}

double lineWidth(CTLineRef line) { return CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr); }

TEST_F(DisplayLayout, CacheGrowsTo256ThenDoubles) {
  showDocument(repeated("row\n", 1100));
  layoutRow(0);
  EXPECT_EQ(editor.lineCache.count, 256u);
  layoutRow(255);
  EXPECT_EQ(editor.lineCache.count, 256u);
  layoutRow(300);
  EXPECT_EQ(editor.lineCache.count, 512u);
  EXPECT_EQ(filledSlots(), 3u);
  for (uint64_t i = 0; i < 512; ++i)
    if (i != 0 && i != 255 && i != 300) {
      ASSERT_EQ(editor.lineCache.entries[i], nullptr) << i;
    }
}

TEST_F(DisplayLayout, FirstLayoutFarDownMakes1024SlotsAtOnce) {
  showDocument(repeated("row\n", 1100));
  layoutRow(1000);
  EXPECT_EQ(editor.lineCache.count, 1024u);
  EXPECT_EQ(filledSlots(), 1u);
}

TEST_F(DisplayLayout, ARowIsLaidOutOnceAndServedFromTheCache) {
  showDocument("cached\nrow");
  CTLineRef first = layoutRow(1);
  EXPECT_EQ(layoutRow(1), first);
  dropCachedRow(1);
  EXPECT_EQ(editor.lineCache.entries[1], nullptr);
  EXPECT_NE(layoutRow(1), nullptr);
  dropCachedRowsFrom(0);
  EXPECT_EQ(filledSlots(), 0u);
  dropCachedRow(5000);  // past the slots: nothing
  EXPECT_EQ(editor.lineCache.count, 256u);
}

TEST_F(DisplayLayout, RowsOf512And513BytesLayOutAlike) {
  showDocument(repeated("a", 512) + "\n" + repeated("a", 513));
  double w512 = lineWidth(layoutRow(0));
  double w513 = lineWidth(layoutRow(1));
  double one = prefixWidth(0, 1);
  EXPECT_GT(one, 0);
  EXPECT_NEAR(w512, 512 * one, 0.01);
  EXPECT_NEAR(w513, 513 * one, 0.01);
  EXPECT_NEAR(prefixWidth(513, 513), w513, 0.01);
}

TEST_F(DisplayLayout, LayoutRowIfValidNeedsAnExistingRow) {
  showDocument("one\ntwo");
  EXPECT_NE(layoutRowIfValid(1), nullptr);
  EXPECT_EQ(layoutRowIfValid(2), nullptr);
  id view = editor.documentView;
  editor.documentView = nullptr;
  EXPECT_EQ(layoutRowIfValid(0), nullptr);
  editor.documentView = view;
}

TEST_F(DisplayLayout, PrefixWidthOfNoBytesIsZeroAndLaysNothingOut) {
  showDocument("text");
  EXPECT_EQ(prefixWidth(0, 0), 0.0);
  EXPECT_EQ(prefixWidth(2, 0), 0.0);
  EXPECT_EQ(editor.lineCache.count, 0u);
}

// U+1F600 takes four UTF-8 bytes and two UTF-16 units: the widths before and
// after it are exact, and no hit lands inside it.
TEST_F(DisplayLayout, FourByteCharacterCountsAsTwoUnits) {
  const std::string face = "\xF0\x9F\x98\x80";
  showDocument("a" + face + "b" + face + face + "c");
  double a = prefixWidth(0, 1);
  double afterFace = prefixWidth(0, 5);
  double afterB = prefixWidth(0, 6);
  double whole = prefixWidth(0, 15);
  EXPECT_GT(afterFace, a);
  EXPECT_NEAR(afterB - afterFace, a, 0.01);  // "b" is as wide as "a" in a monospace font
  // The fast way (on the cached line) agrees with the slow way on a temporary line.
  EXPECT_NEAR(afterFace, prefixWidth(1, 4) + a, 0.01);
  EXPECT_NEAR(whole, lineWidth(layoutRow(0)), 0.01);
  for (double x = -2; x < whole + 10; x += 0.5) {
    uint64_t offset = offsetForX(0, x);
    EXPECT_TRUE(offset == 0 || offset == 1 || offset == 5 || offset == 6 || offset == 10 || offset == 14 ||
                offset == 15)
        << "x " << x << " gave " << offset;
  }
  EXPECT_EQ(offsetForX(0, afterFace + 0.1), 5u);
  EXPECT_EQ(offsetForX(0, (a + afterFace) / 2 + 0.5), 5u);
  EXPECT_EQ(offsetForX(0, (a + afterFace) / 2 - 0.5), 1u);
}

TEST_F(DisplayLayout, OffsetForXAtTheEdges) {
  showDocument("hello\n\nworld");
  double end = prefixWidth(0, 5);
  EXPECT_EQ(offsetForX(0, 0), 0u);
  EXPECT_EQ(offsetForX(0, -5), 0u);
  EXPECT_EQ(offsetForX(0, end + 50), 5u);
  EXPECT_EQ(offsetForX(0, 1e9), 5u);
  EXPECT_EQ(offsetForX(1, 30), 0u);  // an empty row
  double one = prefixWidth(0, 1);
  EXPECT_EQ(offsetForX(0, one * 2.4), 2u);
  EXPECT_EQ(offsetForX(0, one * 2.6), 3u);
}

TEST_F(DisplayLayout, OffsetForXWithoutAViewUsesATemporaryLine) {
  const std::string face = "\xF0\x9F\x98\x80";
  showDocument("x\xC3\xA7" + face + "yz");
  std::vector<uint64_t> withView;
  double whole = prefixWidth(0, 9);
  for (double x = 0; x < whole + 5; x += 0.75) withView.push_back(offsetForX(0, x));
  id view = editor.documentView;
  editor.documentView = nullptr;
  std::vector<uint64_t> without;
  for (double x = 0; x < whole + 5; x += 0.75) without.push_back(offsetForX(0, x));
  editor.documentView = view;
  EXPECT_EQ(without, withView);
  EXPECT_EQ(without.back(), 9u);
}

TEST_F(DisplayLayout, OffsetForPointClampsToRowsAndTheTextStart) {
  showDocument("first\nsecond\nthird");
  double lh = editor.lineHeight;
  double one = prefixWidth(0, 1);
  EXPECT_EQ(offsetForPoint(4 + one * 3.1, 0), 3u);  // above the first row: row 0
  EXPECT_EQ(offsetForPoint(4 + one * 3.1, -100), 3u);
  EXPECT_EQ(offsetForPoint(4 + one * 2.1, 4 + lh * 1.5), 8u);
  EXPECT_EQ(offsetForPoint(4 + one * 1.1, 4 + lh * 50), 14u);  // below the last row: the last row
  EXPECT_EQ(offsetForPoint(1, 4 + lh * 1.5), 6u);              // left of the text: the row's start
  EXPECT_EQ(offsetForPoint(-40, 4 + lh * 2.5), 13u);
  EXPECT_EQ(offsetForPoint(5000, 4 + lh * 0.5), 5u);
}

// With word wrap on, a click right of a row that ends at a wrap break gives
// the next row's start, which belongs to the next row.
TEST_F(DisplayLayout, ClickRightOfAWrappedRowGivesTheNextRowStart) {
  showDocument(repeated("wrapping words ", 80));
  wrapAtClipWidth();
  ASSERT_GE(rowCount(), 2u);
  uint64_t next = rowStart(1);
  uint64_t hit = offsetForPoint(clipWidth() - 2, 4 + editor.lineHeight * 0.5);
  EXPECT_EQ(hit, next);
  EXPECT_EQ(rowOfOffset(hit), 1u);
}

}  // namespace
