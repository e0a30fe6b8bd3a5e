// The text store and its line index: growth, line bookkeeping, character
// stepping, copies across the gap, and the fatal paths.
#include "text/gap_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text_fixture.h"

// Let the allocation wrappers see a failed malloc under AddressSanitizer too.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using GapBufferTest = TextTest;
using GapBufferDeathTest = TextTest;

// No edit comes first, so these are the values the fixture hands to a test before it acts. An
// empty text still has one line, starting at 0 with length 0, which is why line queries need no
// special case for it.
TEST_F(GapBufferTest, EmptyStateIsOneEmptyLineInA64ByteGap) {
  EXPECT_EQ(editor.capacity, 64u);
  EXPECT_EQ(editor.gapStart, 0u);
  EXPECT_EQ(editor.gapLength, 64u);
  EXPECT_EQ(editor.lineCount, 1u);
  EXPECT_EQ(editor.lineCapacity, 8u);
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(lineStart(0), 0u);
  EXPECT_EQ(lineLength(0), 0u);
  EXPECT_EQ(lineOfOffset(0), 0u);
  EXPECT_NE(editor.storage, nullptr);
  checkTextInvariants();
}

// Start-up builds the empty text with replaceAllText(nullptr, 0); copying from
// the null pointer, even zero bytes, is undefined (the sanitizer build traps it).
TEST_F(GapBufferTest, ReplaceAllTextWithNullAndNoBytesCopiesNothing) {
  // Loading some text first means the null replacement has something to discard. From an already
  // empty store the checks below would pass even if the call did nothing.
  setText("old text");
  replaceAllText(nullptr, 0);
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(editor.capacity, 64u);
  EXPECT_EQ(editor.gapLength, 64u);
  EXPECT_EQ(editor.lineCount, 1u);
  EXPECT_EQ(editor.lineCapacity, 8u);
  // A full release followed by initialisation must give the same empty text again, and must also
  // set goalX to -1 rather than 0, since 0 is a possible x position.
  releaseEditorState();
  initEditorState();
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(editor.goalX, -1);
}

TEST_F(GapBufferTest, ReplaceAllTextLeavesA64ByteGapAfterTheText) {
  setText("hello\nworld");
  // A load allocates the text plus 64 bytes and does not round up: 11 bytes of text give a block
  // of 75.
  EXPECT_EQ(editor.capacity, 11u + 64u);
  EXPECT_EQ(editor.gapStart, 11u);
  EXPECT_EQ(editor.gapLength, 64u);
  EXPECT_EQ(textString(), "hello\nworld");
  EXPECT_EQ(actualLineStarts(), (std::vector<uint64_t>{0, 6}));
}

// After a release the line count is 0, a state distinct from an empty text, whose count is 1. Line
// queries have no line to answer from until new text is set.
TEST_F(GapBufferTest, ReleaseTextZeroesTheSevenFields) {
  setText("a\nb");
  releaseText();
  EXPECT_EQ(editor.storage, nullptr);
  EXPECT_EQ(editor.capacity, 0u);
  EXPECT_EQ(editor.gapStart, 0u);
  EXPECT_EQ(editor.gapLength, 0u);
  EXPECT_EQ(editor.lineStarts, nullptr);
  EXPECT_EQ(editor.lineCount, 0u);
  EXPECT_EQ(editor.lineCapacity, 0u);
  // Builds an empty one-line store again, so that the test does not end with null storage and a
  // null line table.
  replaceAllText(nullptr, 0);
}

// A line's length leaves out its '\n' but counts a '\r' before it, so "a\r\nb" has lengths 2 and
// 1. The offset of a '\n' belongs to the line it ends, and the offset just after it to the next
// line.
struct LineCase {
  const char* text;
  std::vector<uint64_t> starts;
  std::vector<uint64_t> lengths;
  std::vector<uint64_t> lineOfEachOffset;  // for offsets 0 .. textLength
};

class LineIndexTest : public TextTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LineIndexTest, StartsLengthsAndLinesOfOffsets) {
  const LineCase& c = GetParam();
  setText(c.text);
  EXPECT_EQ(actualLineStarts(), c.starts);
  std::vector<uint64_t> lengths;
  for (uint64_t line = 0; line < editor.lineCount; ++line) lengths.push_back(lineLength(line));
  EXPECT_EQ(lengths, c.lengths);
  std::vector<uint64_t> lines;
  // The bound is inclusive because the end of the text is a valid caret offset. It gives one entry
  // more than there are bytes, so even the empty text has one.
  for (uint64_t p = 0; p <= textLength(); ++p) lines.push_back(lineOfOffset(p));
  EXPECT_EQ(lines, c.lineOfEachOffset);
  // Past the end still lands on the last line.
  EXPECT_EQ(lineOfOffset(textLength() + 100), editor.lineCount - 1);
  // firstLineAfter counts the lines that start at or before the offset. Past the end that is all
  // of them, so the result equals lineCount and is not a valid line index.
  EXPECT_EQ(firstLineAfter(textLength() + 100), editor.lineCount);
}

INSTANTIATE_TEST_SUITE_P(Texts, LineIndexTest,
                         testing::Values(LineCase{"", {0}, {0}, {0}},
                                         LineCase{"a\n", {0, 2}, {1, 0}, {0, 0, 1}},
                                         LineCase{"\n", {0, 1}, {0, 0}, {0, 1}},
                                         LineCase{"ab\ncd", {0, 3}, {2, 2}, {0, 0, 0, 1, 1, 1}},
                                         LineCase{"\n\n", {0, 1, 2}, {0, 0, 0}, {0, 1, 2}},
                                         LineCase{"a\r\nb", {0, 3}, {2, 1}, {0, 0, 0, 1, 1}}));

// The expected capacity and gap are those after the last insertion. The order of the insertions
// matters because each growth starts from the capacity the previous one left.
struct GrowthCase {
  const char* name;
  uint64_t initialLength;         // text made with replaceAllText
  std::vector<uint64_t> inserts;  // lengths inserted one after the other at the end
  uint64_t capacity;
  uint64_t gapLength;
};

class GrowthTest : public TextTest, public testing::WithParamInterface<GrowthCase> {};

TEST_P(GrowthTest, CapacityAndGapAfterInserts) {
  const GrowthCase& c = GetParam();
  std::string model(c.initialLength, 'i');
  setText(model);
  for (uint64_t n : c.inserts) {
    // The fill letter depends on the length so far, so neighbouring pieces differ and a misplaced
    // copy shows. With pieces of 30 bytes the first is 'a' and the second, at length 30, is 'e'.
    std::string piece(n, static_cast<char>('a' + model.size() % 26));
    insertString(textLength(), piece);
    model += piece;
  }
  EXPECT_EQ(editor.capacity, c.capacity);
  EXPECT_EQ(editor.gapLength, c.gapLength);
  EXPECT_EQ(editor.gapStart, model.size());
  EXPECT_EQ(textString(), model);
}

// Growth happens when the insertion exceeds the gap, by doubling until the text fits. Ten loaded
// bytes have a block of 74; inserting 65 needs 75, so it becomes 148 with a gap of 148 - 75 = 73.
// For 300 bytes the steps are 64, 128, 256, 512, leaving 212.
INSTANTIATE_TEST_SUITE_P(Sizes, GrowthTest,
                         testing::Values(GrowthCase{"ExactlyTheGapDoesNotGrow", 0, {64}, 64, 0},
                                         GrowthCase{"OneMoreByteThenDoubles", 0, {64, 1}, 128, 63},
                                         GrowthCase{"SixtyFiveIntoEmpty", 0, {65}, 128, 63},
                                         GrowthCase{"LoadedTextFillsItsGap", 10, {64}, 74, 0},
                                         GrowthCase{"LoadedTextThenDoubles", 10, {65}, 148, 73},
                                         GrowthCase{"DoublesUntilItFits", 0, {300}, 512, 212},
                                         GrowthCase{"ManySmallInserts", 0, {30, 30, 30, 30, 30}, 256, 106}),
                         [](const testing::TestParamInfo<GrowthCase>& info) {
                           // The case name becomes the suffix of the test's name, so it must be
                           // unique within the suite and made of letters, digits or underscores,
                           // as GoogleTest requires.
                           return std::string(info.param.name);
                         });

// The policy is tested as plain arithmetic, with nothing allocated, so sizes of many gigabytes
// cost nothing. used is the text already in the block and length the bytes to add; the result must
// hold their sum.
struct CapacityCase {
  const char* name;
  uint64_t capacity, used, length;
  uint64_t grown;
};

class TextGrowthPolicyTest : public testing::TestWithParam<CapacityCase> {};

TEST_P(TextGrowthPolicyTest, GrownCapacity) {
  const CapacityCase& c = GetParam();
  EXPECT_EQ(grownTextCapacity(c.capacity, c.used, c.length), c.grown);
}

// The constants are 64 bits wide, so products such as 10 * kGB are computed without wrapping at 32
// bits.
constexpr uint64_t kMB = 1u << 20, kGB = 1u << 30;

// Below the bound the capacity doubles; from it on, growth is a sixteenth, so 64 MB becomes 68 MB,
// up to the limit kMaxTextGrowth. If the step is too small the result is exactly what is needed:
// 10 GB plus an insertion of 1 GB gives 11 GB. In the last case 10 + UINT64_MAX would wrap to 9
// and seem to fit in 64 bytes, so the policy answers UINT64_MAX instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextGrowthPolicyTest,
    testing::Values(CapacityCase{"EmptyBlockStartsAt64", 0, 0, 1, 64},
                    CapacityCase{"SmallDoubles", 64, 64, 1, 128},
                    CapacityCase{"SmallDoublesUntilItFits", 64, 0, 300, 512},
                    CapacityCase{"JustBelowTheBoundStillDoubles", 48 * kMB, 48 * kMB, 1, 96 * kMB},
                    CapacityCase{"AtTheBoundASixteenth", 64 * kMB, 64 * kMB, 1, 68 * kMB},
                    CapacityCase{"OneGigabyteASixteenth", kGB, kGB - 10, 11, kGB + 64 * kMB},
                    CapacityCase{"TenGigabytesCapped", 10 * kGB, 10 * kGB, 1, 10 * kGB + kMaxTextGrowth},
                    CapacityCase{"AnInsertionLargerThanTheStep", 10 * kGB, 10 * kGB, kGB, 11 * kGB},
                    CapacityCase{"RoomAlreadyThere", kGB, kGB / 2, 10, kGB},
                    CapacityCase{"NoCapacityHoldsIt", 64, 10, UINT64_MAX, UINT64_MAX}),
    [](const testing::TestParamInfo<CapacityCase>& info) { return std::string(info.param.name); });

// needed is the total number of slots the table must hold, not the number being added, unlike
// length in CapacityCase.
struct SlotsCase {
  const char* name;
  uint64_t capacity, needed;
  uint64_t grown;
};

class LineGrowthPolicyTest : public testing::TestWithParam<SlotsCase> {};

TEST_P(LineGrowthPolicyTest, GrownSlots) {
  const SlotsCase& c = GetParam();
  EXPECT_EQ(line_index::grownSlots(c.capacity, c.needed), c.grown);
}

constexpr uint64_t kLarge = line_index::kLargeTableSlots;

// The pattern is that of the text block, counted in slots and starting at 8. A need of 25 takes 8
// through 16 to 32. A table just under the bound may double onto it, and one at the bound gains a
// sixteenth. When four times as many lines arrive at once, the table gets exactly that many slots.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineGrowthPolicyTest,
    testing::Values(SlotsCase{"NoTableStartsAt8", 0, 1, 8}, SlotsCase{"SmallDoubles", 8, 9, 16},
                    SlotsCase{"SmallDoublesUntilItFits", 8, 25, 32},
                    SlotsCase{"RoomAlreadyThere", 16, 10, 16},
                    SlotsCase{"JustBelowTheBoundStillDoubles", kLarge / 2, kLarge / 2 + 1, kLarge},
                    SlotsCase{"AtTheBoundASixteenth", kLarge, kLarge + 1, kLarge + kLarge / 16},
                    SlotsCase{"HugeTableCapped", 256 * kLarge, 256 * kLarge + 1,
                              256 * kLarge + line_index::kMaxTableGrowth},
                    SlotsCase{"MoreLinesThanTheStep", kLarge, 4 * kLarge, 4 * kLarge}),
    [](const testing::TestParamInfo<SlotsCase>& info) { return std::string(info.param.name); });

// A built table keeps all its slots while small, a bounded spare when large.
TEST(LineTableBuiltSlots, SmallKeepsItsPowerOfTwoLargeABoundedSpare) {
  // The first argument is the number of lines and the second the slots the build reserved. Here
  // the 28 unused slots are kept.
  EXPECT_EQ(line_index::builtSlots(100, 128), 128u);
  EXPECT_EQ(line_index::builtSlots(kLarge / 2 + 1, kLarge / 2 + 8), kLarge / 2 + 8);
  EXPECT_EQ(line_index::builtSlots(kLarge - 7, kLarge), kLarge);
  // 1u << 25 is 33554432 slots, so keeping them all would leave 15952107 unused. The result is the
  // line count plus the fixed spare.
  EXPECT_EQ(line_index::builtSlots(17602325, 1u << 25), 17602325 + line_index::kLargeTableSpare);
}

// A text past the bound grows by a sixteenth, the gap in the middle: the block
// is not doubled and the bytes after the gap still run to its end.
TEST_F(GapBufferTest, LargeTextGrowsByASixteenthNotDoubling) {
  // The text alone already has the size of the bound. A newline in every hundredth byte gives the
  // line table starts on both sides of the edit, which must shift correctly.
  std::string text(kLargeTextBlock, 'a');
  for (uint64_t i = 99; i < text.size(); i += 100) text[i] = '\n';
  setText(text);
  uint64_t capacity = editor.capacity;
  ASSERT_EQ(capacity, kLargeTextBlock + 64);
  // 65 bytes are one more than the gap holds, which forces a growth. Offset 1000 puts the gap near
  // the front, so nearly the whole text has to end up after it in the larger block.
  insertString(1000, std::string(65, 'z'));
  EXPECT_EQ(editor.capacity, capacity + capacity / 16);
  EXPECT_EQ(editor.gapStart, 1065u);
  EXPECT_EQ(editor.gapLength, capacity + capacity / 16 - text.size() - 65);
  text.insert(1000, std::string(65, 'z'));
  EXPECT_EQ(textString(), text);
  EXPECT_EQ(actualLineStarts(), expectedLineStarts(text));
}

// A table past the bound grows by a sixteenth of its slots, its gap at the edit.
TEST_F(GapBufferTest, LargeLineTableGrowsByASixteenthNotDoubling) {
  // kLarge - 8 newlines make kLarge - 7 lines, which fill a table of kLarge slots but for 7. The
  // 20 newlines inserted below bring it to kLarge + 13 lines and so past its capacity.
  std::string text(kLarge - 8, '\n');
  setText(text);
  ASSERT_EQ(editor.lineCapacity, kLarge);
  insertString(100, std::string(20, '\n'));
  EXPECT_EQ(editor.lineCapacity, kLarge + kLarge / 16);
  EXPECT_EQ(editor.lineGapStart, 121u);
  text.insert(100, std::string(20, '\n'));
  EXPECT_EQ(editor.lineCount, text.size() + 1);
  // In a text made of newlines alone, line n starts at byte n, so no expected table is needed.
  // ASSERT stops at the first wrong line, where EXPECT could print a failure for each of a very
  // large number of lines.
  for (uint64_t line = 0; line < editor.lineCount; ++line) ASSERT_EQ(lineStart(line), line);
  checkTextInvariants();
}

TEST_F(GapBufferTest, GrowthWithTheGapInTheMiddleKeepsTheTailAtTheEnd) {
  setText("abcdef");
  // An empty insertion returns before it moves the gap, which stays at the end of the text, at 6,
  // rather than going to 3.
  insertString(3, "");  // nothing happens
  EXPECT_EQ(editor.gapStart, 6u);
  std::string big(100, 'x');
  insertString(3, big);
  EXPECT_EQ(editor.capacity, 140u);  // 70 doubled once
  EXPECT_EQ(editor.gapStart, 103u);
  // The block holds 6 old and 100 new bytes, so the gap is 140 - 106 = 34 and lies between the
  // inserted bytes and "def".
  EXPECT_EQ(editor.gapLength, 140u - 106u);
  EXPECT_EQ(textString(), "abc" + big + "def");
  // The tail runs to the end of the block.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(editor.storage) + editor.capacity - 3, 3), "def");
}

TEST_F(GapBufferTest, InsertAtLineStartKeepsTheStartAndBeforeNewlineMovesIt) {
  setText("ab\ncd");
  insertString(3, "X");
  EXPECT_EQ(textString(), "ab\nXcd");
  EXPECT_EQ(actualLineStarts(), (std::vector<uint64_t>{0, 3}));
  setText("ab\ncd");
  insertString(2, "X");
  EXPECT_EQ(textString(), "abX\ncd");
  EXPECT_EQ(actualLineStarts(), (std::vector<uint64_t>{0, 4}));
}

// The text ends in a newline, so eight of them make nine lines, one more than the first table of 8
// slots can hold. The last start, 16, equals the length of the text.
TEST_F(GapBufferTest, EightNumberedLinesGrowTheLineTableTo16) {
  insertString(0, "1\n2\n3\n4\n5\n6\n7\n8\n");
  EXPECT_EQ(editor.lineCount, 9u);
  EXPECT_EQ(editor.lineCapacity, 16u);
  EXPECT_EQ(actualLineStarts(), (std::vector<uint64_t>{0, 2, 4, 6, 8, 10, 12, 14, 16}));
}

// Seven newlines make exactly as many lines as there are slots, and that must not grow the table
// yet. Growing early would show as 16 in the first capacity check.
TEST_F(GapBufferTest, LineTableDoublesOnlyWhenFull) {
  insertString(0, "1\n2\n3\n4\n5\n6\n7\n");  // 8 lines fill 8 slots
  EXPECT_EQ(editor.lineCapacity, 8u);
  insertString(4, std::string(17, '\n'));  // 25 lines: 8 -> 16 -> 32
  EXPECT_EQ(editor.lineCount, 25u);
  EXPECT_EQ(editor.lineCapacity, 32u);
  EXPECT_EQ(actualLineStarts(), expectedLineStarts(textString()));
}

// result is the whole remaining text. The expected line starts are computed from it, so a case
// does not have to list them.
struct RemoveCase {
  const char* text;
  uint64_t offset;
  uint64_t length;
  const char* result;
};

class RemoveTest : public TextTest, public testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveTest, TextAndLinesAfterRemoval) {
  const RemoveCase& c = GetParam();
  setText(c.text);
  uint64_t capacity = editor.capacity;
  removeBytes(c.offset, c.length);
  EXPECT_EQ(textString(), c.result);
  // Starts inside the removed range must vanish and later ones move down by the removed length. In
  // "a\nb\nc\nd", removing 2 bytes at 2 drops one line and turns the starts 0, 2, 4, 6 into 0, 2,
  // 4.
  EXPECT_EQ(actualLineStarts(), expectedLineStarts(c.result));
  EXPECT_EQ(editor.capacity, capacity);  // the block never shrinks
  // A removal moves the gap to its offset; removing nothing moves nothing.
  EXPECT_EQ(editor.gapStart, c.length ? c.offset : strlen(c.text));
}

// The cases cover a removed newline that joins two lines, several newlines at once, a final
// newline whose empty last line goes with it, and the whole text, after which one line remains.
// The case of length 0 must leave both text and gap alone.
INSTANTIATE_TEST_SUITE_P(Ranges, RemoveTest,
                         testing::Values(RemoveCase{"ab\ncd", 2, 1, "abcd"}, RemoveCase{"ab\ncd", 0, 3, "cd"},
                                         RemoveCase{"ab\ncd", 1, 0, "ab\ncd"},
                                         RemoveCase{"a\n\n\nb", 1, 3, "ab"},
                                         RemoveCase{"a\nb\nc\nd", 2, 2, "a\nc\nd"},
                                         RemoveCase{"a\nb\n", 3, 1, "a\nb"},
                                         RemoveCase{"x\ny\nz", 0, 5, ""}));

TEST_F(GapBufferTest, RemoveAcrossTheGap) {
  setText("0123\n5678\n");
  // The gap at 5 splits the range from 3 to 7 into two bytes before it and two after it, so the
  // removal has to widen the gap on both sides.
  moveGap(5);
  removeBytes(3, 4);  // "3\n56" spans the gap position
  EXPECT_EQ(textString(), "01278\n");
  EXPECT_EQ(actualLineStarts(), (std::vector<uint64_t>{0, 6}));
}

// A build gives the smallest power of two that holds the lines, and at least 8. There is one line
// more than there are newlines, so 7 newlines fit in 8 slots, while 8 newlines make 9 lines and
// need 16.
TEST_F(GapBufferTest, BuildLineIndexSlotCounts) {
  struct {
    uint64_t newlines;
    uint64_t slots;
  } cases[] = {{0, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 32}, {100, 128}};
  for (auto c : cases) {
    std::string text(c.newlines, '\n');
    text += "tail";
    // This indexes a separate buffer and leaves the stored text as it was. Until the setText at
    // the end, the line table and the text disagree, so no edit or invariant check may run inside
    // this loop.
    buildLineIndex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(editor.lineCapacity, c.slots) << c.newlines << " newlines";
    EXPECT_EQ(editor.lineCount, c.newlines + 1);
    EXPECT_EQ(actualLineStarts(), expectedLineStarts(text));
  }
  setText("");  // back to a consistent store
}

TEST_F(GapBufferTest, MoveGapToEveryOffsetKeepsTheText) {
  const std::string text =
      "line one\nzwei\n\xC3\xA7"
      "three";
  setText(text);
  // The offsets go forward and back, over short and long distances, and to both ends, because
  // moving the gap left copies bytes to its far side and moving it right copies them to its near
  // side.
  for (uint64_t p : {0ul, 3ul, 9ul, 1ul, text.size(), 10ul, 0ul}) {
    moveGap(p);
    EXPECT_EQ(editor.gapStart, p);
    EXPECT_EQ(editor.gapLength, 64u);
    EXPECT_EQ(textString(), text);
    for (uint64_t i = 0; i < text.size(); ++i) ASSERT_EQ(byteAt(i), static_cast<uint8_t>(text[i]));
  }
}

// The ranges lie before the gap, after it or across it, and some are empty. The two-byte letter at
// offsets 7 and 8 is also cut by some ranges and by the gap at 8, so copying and counting must
// work on single bytes rather than on whole characters.
TEST_F(GapBufferTest, CopyOutOfEveryRangeAtEveryGapPosition) {
  const std::string text = "hello\nw\xC3\xB6rld";
  setText(text);
  for (uint64_t gap = 0; gap <= text.size(); ++gap) {
    moveGap(gap);
    for (uint64_t from = 0; from <= text.size(); ++from) {
      for (uint64_t n = 0; from + n <= text.size(); ++n) {
        std::string out(n, '?');
        copyOut(from, n, reinterpret_cast<uint8_t*>(out.data()));
        ASSERT_EQ(out, text.substr(from, n)) << "gap " << gap << " from " << from;
        ASSERT_EQ(countCharacters(from, n), charCount(text.substr(from, n)));
      }
    }
  }
  // With the gap at 4, the range from 2 to 8 takes two bytes before it and four after it, so the
  // new buffer must be filled from two pieces.
  moveGap(4);
  uint8_t* copy = copyRangeToNewBuffer(2, 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 6), text.substr(2, 6));
  free(copy);
  // A range of no bytes still gives a block that is not null. The caller can thus treat null as
  // impossible and frees the result in either case.
  uint8_t* empty = copyRangeToNewBuffer(3, 0);
  EXPECT_NE(empty, nullptr);
  free(empty);
}

// The UTF-16 counts of a range agree with the same count over a plain copy,
// wherever the gap sits (only ever between characters).
TEST_F(GapBufferTest, Utf16CountsOfEveryRangeAtEveryGapPosition) {
  // The characters take 1, 2, 4, 1, 3, 1 and 4 bytes, 16 in all, but 9 UTF-16 units, since each
  // emoji takes two units and the others one.
  const std::string text =
      "a\xC3\xA7\xF0\x9F\x98\x80\n\xE2\x82\xAC"
      "z\xF0\x9F\x98\x81";
  std::vector<uint64_t> starts;  // character starts, and the end
  for (uint64_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  setText(text);
  const uint8_t* plain = reinterpret_cast<const uint8_t*>(text.data());
  for (uint64_t gap : starts) {
    moveGap(gap);
    for (uint64_t from : starts) {
      for (uint64_t to : starts) {
        if (to < from) continue;
        uint64_t n = to - from;
        ASSERT_EQ(utf16UnitsOfRange(from, n), utf16Length(plain + from, n)) << gap << " " << from << " " << n;
        // A range of n bytes never has more than n UTF-16 units, so going to 2n + 1 also asks for
        // more units than exist. Some counts end inside a surrogate pair: from offset 0, three
        // units take the first two characters and half of the emoji. The function over plain bytes
        // sets the expected answer in both situations.
        for (uint64_t units = 0; units <= n * 2 + 1; ++units)
          ASSERT_EQ(bytesOfUtf16Units(from, n, units), utf8BytesOfUtf16Units(plain + from, n, units))
              << "gap " << gap << " from " << from << " length " << n << " units " << units;
      }
    }
  }
}

struct StepCase {
  const char* text;
  uint64_t offset;
  uint64_t prev;
  uint64_t next;
};

class CharStepTest : public TextTest, public testing::WithParamInterface<StepCase> {};

TEST_P(CharStepTest, PrevAndNextCharStart) {
  const StepCase& c = GetParam();
  setText(c.text);
  // With the gap at 0, at the offset and at the end, the bytes examined lie after it, on both
  // sides of it and before it. A step must skip the gap without reading what is in it.
  for (uint64_t gap : {0ul, c.offset, textLength()}) {
    moveGap(gap);
    EXPECT_EQ(prevCharStart(c.offset), c.prev) << "gap " << gap;
    EXPECT_EQ(nextCharStart(c.offset), c.next) << "gap " << gap;
  }
}

// Steps stop at the ends: the previous start of 0 is 0 and the next start of the end is the end.
// In "x", emoji, "y", offset 5 goes back over four bytes to 1 and forward to 6. In the last case
// the backward search passes continuation bytes until it reaches 0, where it has to stop; its
// literal is split so that 'a' is not read as another hex digit.
INSTANTIATE_TEST_SUITE_P(Characters, CharStepTest,
                         testing::Values(StepCase{"", 0, 0, 0}, StepCase{"ab", 0, 0, 1},
                                         StepCase{"ab", 2, 1, 2}, StepCase{"ab", 1, 0, 2},
                                         StepCase{"\xC3\xA9", 0, 0, 2}, StepCase{"\xC3\xA9", 2, 0, 2},
                                         StepCase{"x\xF0\x9F\x98\x80y", 1, 0, 5},
                                         StepCase{"x\xF0\x9F\x98\x80y", 5, 1, 6},
                                         StepCase{"\xE2\x82\xAC\n", 3, 0, 4},
                                         // a stray continuation byte at offset 0 still starts a character
                                         StepCase{"\x80\x80"
                                                  "a",
                                                  2, 0, 3}));

// longest counts characters, not bytes, and leaves out the '\n'.
struct LongestCase {
  const char* text;
  uint64_t longest;
};

class LongestLineTest : public TextTest, public testing::WithParamInterface<LongestCase> {};

TEST_P(LongestLineTest, RecomputeLongestLine) {
  setText(GetParam().text);
  // No case has the answer 999, so a stale value cannot pass, not even where the right result is
  // 0.
  editor.longestLine = 999;
  // The middle is taken in bytes, so the gap can fall within a line or within a character: the
  // text with two emoji has 12 bytes, and 6 is inside the second one. The count must come out the
  // same.
  moveGap(textLength() / 2);
  recomputeLongestLine();
  EXPECT_EQ(editor.longestLine, GetParam().longest);
}

// Bytes and characters disagree on purpose. The line of two emoji has 8 bytes but 2 characters, so
// "abc" with 3 wins. A '\r' counts as a character, which gives "\t\r\n" a length of 2.
INSTANTIATE_TEST_SUITE_P(Texts, LongestLineTest,
                         testing::Values(LongestCase{"ab\n\xC3\xA7"
                                                     "de",
                                                     3},
                                         LongestCase{"abc\n", 3}, LongestCase{"", 0},
                                         LongestCase{"\t\r\n", 2},
                                         LongestCase{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\nabc", 3},
                                         LongestCase{"\n\n\n", 0}, LongestCase{"abcd\nx\nabcdef", 6}));

// The C library may answer null to a request for zero bytes, which the wrappers could not tell
// from a failure. The pointer is assigned again after each call because realloc may move the
// block.
TEST_F(GapBufferTest, AllocationWrappersNeverReturnNullForZeroBytes) {
  void* a = allocOrDie(0);
  EXPECT_NE(a, nullptr);
  a = reallocOrDie(a, 0);
  EXPECT_NE(a, nullptr);
  a = reallocOrDie(a, 100);
  EXPECT_NE(a, nullptr);
  free(a);
}

TEST_F(GapBufferDeathTest, FailedMallocEndsTheProcessWithItsMessage) {
  // volatile keeps the compiler from knowing the size, so it can neither warn about the impossible
  // request nor drop the allocation.
  volatile size_t huge = SIZE_MAX - 16;
  EXPECT_EXIT(allocOrDie(huge), testing::KilledBySignal(SIGABRT),
              "(^|\n)Brimlet: bellek yetersiz \\(malloc\\)\n");
}

TEST_F(GapBufferDeathTest, FailedReallocEndsTheProcessWithItsMessage) {
  volatile size_t huge = SIZE_MAX - 16;
  // The statement under test runs in a child process. The failed realloc ends the child, while
  // this block stays valid in the parent and is freed there.
  void* block = allocOrDie(8);
  EXPECT_EXIT(reallocOrDie(block, huge), testing::KilledBySignal(SIGABRT),
              "(^|\n)Brimlet: bellek yetersiz \\(realloc\\)\n");
  free(block);
}

// One field at a time is damaged and then restored, so each death is due to that field alone. The
// true starts are 0, 3 and 6; a line count of 2 contradicts the two newlines, and a gap start of
// 100 lies beyond the block of 8 + 64 = 72 bytes.
TEST_F(GapBufferDeathTest, InvariantCheckCatchesAWrongLineStart) {
  setText("ab\ncd\nef");
  editor.lineStarts[1] = 4;
  EXPECT_EXIT(checkTextInvariants(), testing::KilledBySignal(SIGABRT), "Brimlet: metin deposu bozuk");
  editor.lineStarts[1] = 3;
  editor.lineCount = 2;
  EXPECT_DEATH(checkTextInvariants(), "Brimlet: metin deposu bozuk");
  editor.lineCount = 3;
  editor.gapStart = 100;
  EXPECT_DEATH(checkTextInvariants(), "Brimlet: metin deposu bozuk");
  editor.gapStart = 8;
  // With the three fields restored the check must return normally, which also confirms that the
  // damage above was undone in the parent process.
  checkTextInvariants();
}

#if defined(BRIMLET_CHECK_INVARIANTS)
TEST_F(GapBufferDeathTest, DebugBuildsCheckAfterEveryEdit) {
  setText("ab\ncd");
  // The true start is 3. The error outlasts both edits: inserting at 0 turns it into 3 where 4 is
  // right, and removing a byte turns it into 1 where 2 is right, so the check after the edit still
  // finds it.
  editor.lineStarts[1] = 2;  // a line table that no longer matches the text
  EXPECT_DEATH(insertString(0, "x"), "Brimlet: metin deposu bozuk");
  EXPECT_DEATH(removeBytes(0, 1), "Brimlet: metin deposu bozuk");
  // The edits ran in child processes, so the parent still has the damaged table and must repair it
  // before the fixture goes on to use the store.
  editor.lineStarts[1] = 3;
}
#endif

// Random insertions, removals and gap moves against a plain string.
TEST_F(GapBufferTest, RandomEditsMatchAPlainString) {
  // The newline appears twice among the nine characters, so about two in nine inserted bytes start
  // a new line. The index below uses sizeof less one to leave out the terminating zero.
  const char pieces[] = "abc\n\n\rxyz";
  // The seeds are fixed and std::mt19937 gives the same sequence on any platform, so the seed and
  // step in a failure message are enough to reproduce it.
  for (uint32_t seed : {1u, 2u, 3u, 42u}) {
    std::mt19937 rng(seed);
    std::string model;
    setText(model);
    for (int step = 0; step < 3000; ++step) {
      uint64_t size = model.size();
      // Out of ten values five insert, four remove and one just moves the gap, leaving the model
      // as it is.
      int op = static_cast<int>(rng() % 10);
      if (op < 5) {
        uint64_t at = rng() % (size + 1);
        // One insertion in eight may have up to 199 bytes, enough to overflow a 64-byte gap and
        // force growth. The others have 0 to 3, so empty insertions occur as well.
        uint64_t n = rng() % 8 == 0 ? rng() % 200 : rng() % 4;
        std::string piece;
        for (uint64_t i = 0; i < n; ++i) piece += pieces[rng() % (sizeof pieces - 1)];
        insertString(at, piece);
        model.insert(at, piece);
      } else if (op < 9) {
        uint64_t at = rng() % (size + 1);
        uint64_t n = rng() % (size - at + 1);
        // Three removals in four are cut to at most 4 bytes. Without this, long removals would
        // keep emptying the text and it would seldom be large enough to test anything.
        if (rng() % 4) n = n % 5;
        removeBytes(at, n);
        model.erase(at, n);
      } else {
        moveGap(rng() % (size + 1));
      }
      ASSERT_EQ(textLength(), model.size()) << "seed " << seed << " step " << step;
      ASSERT_EQ(textString(), model) << "seed " << seed << " step " << step;
      ASSERT_EQ(actualLineStarts(), expectedLineStarts(model)) << "seed " << seed << " step " << step;
      ASSERT_LE(editor.lineCount, editor.lineCapacity);
      // The part of the block behind the gap must be exactly as long as the text behind it; in
      // other words, the capacity is always text plus gap.
      ASSERT_EQ(editor.capacity - editor.gapStart - editor.gapLength, model.size() - editor.gapStart);
      // An empty model is skipped because the remainder by its size would be a division by zero.
      if (!model.empty()) {
        uint64_t from = rng() % model.size();
        uint64_t n = rng() % (model.size() - from + 1);
        std::string out(n, '?');
        copyOut(from, n, reinterpret_cast<uint8_t*>(out.data()));
        ASSERT_EQ(out, model.substr(from, n));
      }
    }
  }
}

// Edits far apart, each moving the line table's gap across many lines, with
// growth of the table while its gap sits in the middle and removals that take
// lines on both sides of it: every query answers as over a fresh index.
TEST_F(GapBufferTest, LineQueriesAfterEditsThatMoveTheTableGapFarApart) {
  std::string model;
  for (int i = 0; i < 7; ++i) model += "line" + std::to_string(i) + "\n";  // 8 lines in 8 slots
  setText(model);
  ASSERT_EQ(editor.lineCapacity, 8u);
  // An insertion uses text and a removal uses length; the other field is left empty or zero.
  struct Edit {
    bool insert;
    uint64_t at;
    std::string text;  // inserted
    uint64_t length;   // removed
  } edits[] = {
      {true, 12, "\n\n", 0},  // line 2: the full table grows with its gap there
      {true, 0, "x\ny", 0},   // back to line 0
      {true, 40, "z", 0},     // far ahead
      {false, 3, "", 20},     // a removal across several lines
      {true, 5, "\n\n\n\n\n\n\n\n\n", 0},
      {false, 0, "", 6},
      {true, 25, "end\n", 0},
      {false, 10, "", 15},
  };
  for (const Edit& e : edits) {
    // The offset is held within the model, since std::string::insert and erase throw for a
    // position past the end.
    uint64_t at = std::min<uint64_t>(e.at, model.size());
    if (e.insert) {
      insertString(at, e.text);
      model.insert(at, e.text);
    } else {
      uint64_t n = std::min<uint64_t>(e.length, model.size() - at);
      removeBytes(at, n);
      model.erase(at, n);
    }
    std::vector<uint64_t> starts = expectedLineStarts(model);
    ASSERT_EQ(actualLineStarts(), starts) << model;
    ASSERT_LE(editor.lineGapStart, editor.lineCount);
    for (uint64_t p = 0; p <= model.size() + 2; ++p) {
      uint64_t after =
          static_cast<uint64_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin());
      ASSERT_EQ(firstLineAfter(p), after) << p << " in " << model;
      ASSERT_EQ(lineOfOffset(p), after - 1) << p;
    }
    for (uint64_t line = 0; line < starts.size(); ++line) {
      // A line ends at its newline, one byte before the next start; the last line has none and
      // ends with the text.
      uint64_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : model.size();
      ASSERT_EQ(lineLength(line), end - starts[line]) << line;
    }
    checkTextInvariants();
  }
}

// Taking over a loaded block gives the state of replaceAllText followed by
// recomputeLongestLine: the same text, gap, line table (slots included) and
// longest line, for texts around the table's first growth and lines whose
// byte and character lengths differ.
TEST_F(GapBufferTest, AdoptedBlockEqualsAReplacedText) {
  // Seven newlines fill the first 8 slots and eight need the next size. In the fourth text the
  // middle line has 6 bytes but 3 characters, so the longest line is the last, with 4; a count in
  // bytes would give 6.
  const std::string cases[] = {"",
                               "abc",
                               "\n",
                               "ab\n\xC3\xA7\xC3\xA7\xC3\xA7\nxyzw",
                               "1\n2\n3\n4\n5\n6\n7\n",
                               "1\n2\n3\n4\n5\n6\n7\n8\n",
                               "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\nabc\n\n",
                               std::string(1000, 'q') + "\n" + std::string(300, '\n')};
  for (const std::string& text : cases) {
    setText(text);
    recomputeLongestLine();
    // The expected state is recorded before the block is adopted, because adopting replaces all of
    // it.
    std::vector<uint64_t> starts = actualLineStarts();
    uint64_t slots = editor.lineCapacity, longest = editor.longestLine;
    // The block comes from malloc and is not freed here, since the store takes it over and later
    // reallocates or frees it. Its 64 spare bytes become the gap, the same width a replaced text
    // gets.
    uint8_t* block = static_cast<uint8_t*>(malloc(text.size() + 64));
    memcpy(block, text.data(), text.size());
    // A wrong value is planted so that the comparison below fails unless adopting computes the
    // longest line itself.
    editor.longestLine = 12345;
    adoptTextBlock(block, text.size(), text.size() + 64);
    EXPECT_EQ(textString(), text);
    EXPECT_EQ(editor.gapStart, text.size());
    EXPECT_EQ(editor.gapLength, 64u);
    EXPECT_EQ(actualLineStarts(), starts) << text;
    EXPECT_EQ(editor.lineCapacity, slots) << text;
    EXPECT_EQ(editor.longestLine, longest) << text;
    checkTextInvariants();
    insertString(0, "x\n");  // and it edits as any text
    EXPECT_EQ(textString(), "x\n" + text);
  }
}

// Moving the gaps toward an offset in steps, as idle slices do, from gaps
// left by an edit elsewhere: every step keeps the text and every line query,
// each moves at most the allowed bytes and starts, the steps end with both
// gaps where an edit at the offset puts them, so that the edit then moves
// neither, and gapsFarFrom answers from the distances.
TEST_F(GapBufferTest, GapsMovedTowardAnOffsetInStepsKeepTextAndLines) {
  std::mt19937 random(7);
  std::string model;
  for (int i = 0; i < 300; ++i) model += std::string(random() % 9, 'a' + i % 26) + "\n";
  // editAt is where the gaps begin and target where they should go; the two limits bound one step
  // of each gap separately.
  struct Case {
    uint64_t editAt, target, maxBytes, maxLines;
  } cases[] = {
      {model.size(), 0, 97, 5},  // a load's gap at the end, the caret at the start
      {0, model.size(), 64, 3}, {10, 900, 1, 1},
      {700, 699, 1000, 1000},   {model.size() / 2, model.size() / 2, 5, 5},  // already there
  };
  for (const Case& c : cases) {
    setText(model);
    // The byte gap ends up just after the inserted newline, at editAt + 1. In the case of 700 and
    // 699 it therefore starts at 701, two bytes past its target.
    insertString(c.editAt, "\n");  // the gaps go to the edit
    std::string text = model;
    text.insert(c.editAt, "\n");
    uint64_t target = std::min<uint64_t>(c.target, text.size());
    std::vector<uint64_t> starts = expectedLineStarts(text);
    // The line gap belongs after the starts at or before the target, because an insertion there
    // shifts the later ones and leaves these alone.
    uint64_t line =
        static_cast<uint64_t>(std::upper_bound(starts.begin(), starts.end(), target) - starts.begin());
    // The distances are taken as larger minus smaller: the offsets are unsigned and a gap may lie
    // on either side of its target.
    uint64_t bytesAway = std::max(editor.gapStart, target) - std::min(editor.gapStart, target);
    uint64_t linesAway = std::max(editor.lineGapStart, line) - std::min(editor.lineGapStart, line);
    // The limits are inclusive, so a gap exactly at its limit is not far. One less on either
    // distance must give true, which the next two checks test where the distance is above zero and
    // subtracting one does not wrap.
    EXPECT_EQ(gapsFarFrom(target, bytesAway, linesAway), false) << target;
    if (bytesAway > 0) {
      EXPECT_TRUE(gapsFarFrom(target, bytesAway - 1, linesAway));
    }
    if (linesAway > 0) {
      EXPECT_TRUE(gapsFarFrom(target, bytesAway, linesAway - 1));
    }
    int steps = 0;
    // Both gaps have to arrive before the call returns true, though one may get there many steps
    // earlier. With one byte a step, the gap from 11 to 900 needs at least 889 steps; the bound of
    // 10000 turns a gap that stops advancing into a failure instead of an endless loop.
    for (;;) {
      uint64_t gap = editor.gapStart, lineGap = editor.lineGapStart;
      bool there = moveGapsToward(target, c.maxBytes, c.maxLines);
      ++steps;
      EXPECT_LE(std::max(gap, editor.gapStart) - std::min(gap, editor.gapStart), c.maxBytes);
      EXPECT_LE(std::max(lineGap, editor.lineGapStart) - std::min(lineGap, editor.lineGapStart), c.maxLines);
      ASSERT_EQ(textString(), text);
      ASSERT_EQ(actualLineStarts(), starts);
      // Each step would be slow to check at all offsets, so a sample of one in 13 is used; the
      // full text and line table have been compared just above.
      for (uint64_t p = 0; p <= text.size(); p += 13) {
        uint64_t after =
            static_cast<uint64_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin());
        ASSERT_EQ(firstLineAfter(p), after) << p;
      }
      checkTextInvariants();
      if (there) break;
      ASSERT_LT(steps, 10000);
    }
    EXPECT_EQ(editor.gapStart, target);
    EXPECT_EQ(editor.lineGapStart, line);
    EXPECT_FALSE(gapsFarFrom(target, 0, 0));
    // The edit at the offset finds both gaps in place: nothing moves.
    uint64_t gapBefore = editor.gapStart, lineGapBefore = editor.lineGapStart;
    insertString(target, "y");
    // The gap start advances by the one byte that was written into it. The line gap stays because
    // "y" has no newline, and a line starting at the target keeps its start.
    EXPECT_EQ(editor.gapStart, gapBefore + 1);
    EXPECT_EQ(editor.lineGapStart, lineGapBefore);
    text.insert(target, "y");
    EXPECT_EQ(textString(), text);
    EXPECT_EQ(actualLineStarts(), expectedLineStarts(text));
  }
}

// Widening the gap at the end of the text, as the idle slices do before they
// move it: only there (elsewhere it would move the text after the gap), to
// exactly the width asked, with the text and lines as they were; the widened
// gap then takes that many inserted bytes without growing.
TEST_F(GapBufferTest, GapWidenedOnlyAtTheEndOfTheText) {
  const std::string text = "first line\nsecond\n\xC3\xA7\xC3\xA7 third";
  setText(text);
  ASSERT_EQ(editor.gapStart, text.size());
  // A request below the present width succeeds and changes nothing, so the gap is never narrowed
  // to the number asked.
  EXPECT_TRUE(widenGapAtEnd(10));  // the 64 bytes it has are enough
  EXPECT_EQ(editor.gapLength, 64u);
  EXPECT_TRUE(widenGapAtEnd(1000));
  EXPECT_EQ(editor.gapLength, 1000u);
  // The block becomes exactly text plus requested gap, 28 + 1000 bytes, without the doubling an
  // insertion would apply.
  EXPECT_EQ(editor.capacity, text.size() + 1000);
  EXPECT_EQ(textString(), text);
  EXPECT_EQ(actualLineStarts(), expectedLineStarts(text));
  checkTextInvariants();
  // The insertion first carries the wide gap from the end to offset 0 and then fills it to the
  // last byte, so the capacity stays and the gap is 0.
  insertString(0, std::string(1000, 'w'));
  EXPECT_EQ(editor.capacity, text.size() + 1000);
  EXPECT_EQ(editor.gapLength, 0u);
  EXPECT_EQ(textString(), std::string(1000, 'w') + text);
  // The gap now sits after the inserted bytes, not at the end: no widening.
  EXPECT_FALSE(widenGapAtEnd(5000));
  // A refused request must leave the block untouched, so the caller can ignore the false result
  // and continue with the same text.
  EXPECT_EQ(editor.capacity, text.size() + 1000);
  EXPECT_EQ(textString(), std::string(1000, 'w') + text);
}

}  // namespace
