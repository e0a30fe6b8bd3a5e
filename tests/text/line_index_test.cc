// The compact line index's own form with low words of 8 bits, so that texts of
// a few kilobytes cross the low words' bound (256 here, 4 GB in the editor)
// many times: the side table of high parts through edits, gap moves, growth,
// appended scans and joined scans, against a plain list of starts.
#include "text/line_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace line_index;

// A line table of the editor's shape with 8-bit low words.
struct SmallTable {
  uint8_t* lineStarts;
  uint64_t lineCount;
  uint64_t lineCapacity;
  uint64_t lineGapStart;
  uint64_t lineGapDelta;
  LineHighs lineHighs;
};

using SmallScan = LineScanOf<uint8_t>;

const uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

std::vector<uint64_t> startsOf(const std::string& text) {
  std::vector<uint64_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

uint64_t newlinesOf(const std::string& text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

class SmallIndexTest : public testing::Test {
 protected:
  SmallTable t = {};
  std::string model;

  void TearDown() override {
    free(t.lineStarts);
    free(t.lineHighs.entries);
  }

  void build(const std::string& text) {
    model = text;
    SmallScan scan = {};
    ASSERT_TRUE(scanLinesOf(bytesOf(model), 0, model.size(), &scan));
    adoptScanOf(t, &scan);
    EXPECT_EQ(scan.starts, nullptr);
  }

  // Every start, the first line after a spread of offsets, the table's form, and
  // the side table's size: at most two entries per 256 bytes of text and two more.
  void expectMatches(const std::string& where) {
    const char* fault = lineTableFault(t);
    ASSERT_EQ(fault, nullptr) << fault << " " << where;
    std::vector<uint64_t> starts = startsOf(model);
    ASSERT_EQ(t.lineCount, starts.size()) << where;
    for (uint64_t line = 0; line < starts.size(); ++line)
      ASSERT_EQ(lineStartOf(t, line), starts[line]) << "line " << line << " " << where;
    for (uint64_t p = 0; p <= model.size() + 300; p += 1 + p % 7) {
      uint64_t after =
          static_cast<uint64_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin());
      ASSERT_EQ(firstLineAfterOf(t, p), after) << "offset " << p << " " << where;
    }
    if (t.lineHighs.wide) {
      ASSERT_LE(t.lineHighs.count, 2 * (model.size() >> 8) + 2) << where;
    } else {
      ASSERT_LT(model.size() > 0 ? starts.back() : 0, 256u) << where;
    }
  }

  void insert(uint64_t at, const std::string& piece) {
    insertStartsOf(t, at, bytesOf(piece), piece.size(), newlinesOf(piece));
    model.insert(at, piece);
  }

  void remove(uint64_t at, uint64_t n) {
    removeStartsOf(t, at, n);
    model.erase(at, n);
  }

  void append(const std::string& piece) {
    uint64_t begin = model.size();
    model += piece;
    SmallScan scan = {};
    ASSERT_TRUE(scanLinesOf(bytesOf(model), begin, model.size(), &scan));
    appendScanOf(t, scan);
    releaseScanOf(&scan);
  }
};

// A piece of text: mostly short lines, now and then a line longer than the bound
// (256) or than twice it, so that a high part also jumps by more than one.
std::string randomPiece(std::mt19937& random) {
  static const char kBytes[] = "ab\n\ncd\nxyz\n";
  uint64_t kind = random() % 20;
  uint64_t n = kind == 0 ? 300 + random() % 600 : kind < 4 ? random() % 80 : random() % 6;
  std::string piece;
  for (uint64_t i = 0; i < n; ++i)
    piece += kind == 0 ? static_cast<char>('A' + i % 26) : kBytes[random() % (sizeof kBytes - 1)];
  return piece;
}

// Random insertions, removals, gap moves and appends, from an empty text past
// several kilobytes: the table turns wide when a start could pass 255 and then
// answers every query as a plain list does.
TEST_F(SmallIndexTest, RandomEditsAcrossTheBoundMatchAPlainList) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    build("");
    EXPECT_FALSE(t.lineHighs.wide);
    bool wasWide = false;
    for (int step = 0; step < 1500; ++step) {
      uint64_t op = random() % 10;
      uint64_t size = model.size();
      std::string what;
      if (op < 5 || size < 200) {
        uint64_t at = random() % (size + 1);
        std::string piece = randomPiece(random);
        insert(at, piece);
        what = "insert " + std::to_string(piece.size()) + " at " + std::to_string(at);
      } else if (op < 8) {
        uint64_t at = random() % (size + 1);
        uint64_t n = random() % 4 == 0 ? random() % (size - at + 1) % 700 : random() % 5;
        n = std::min<uint64_t>(n, size - at);
        remove(at, n);
        what = "remove " + std::to_string(n) + " at " + std::to_string(at);
      } else if (op < 9) {
        uint64_t line = 1 + random() % t.lineCount;
        moveLineGapOf(t, line);
        what = "gap to line " + std::to_string(line);
      } else {
        std::string piece = randomPiece(random);
        append(piece);
        what = "append " + std::to_string(piece.size());
      }
      ASSERT_NO_FATAL_FAILURE(expectMatches("seed " + std::to_string(seed) + " step " + std::to_string(step) +
                                            " " + what + ", " + std::to_string(model.size()) + " bytes"));
      wasWide = wasWide || t.lineHighs.wide;
      if (model.size() > 6000) remove(0, model.size() - 3000);
    }
    EXPECT_TRUE(wasWide) << seed;
    free(t.lineStarts);
    free(t.lineHighs.entries);
    t = {};
  }
}

// A table built by one scan of a text well past the bound, then edited at its
// start (every later stored start takes the delta across the gap), in its middle
// and at its end, and its gap moved back and forth across the whole of it.
TEST_F(SmallIndexTest, TextOfManyBoundsEditedAtEitherEnd) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += std::string(i % 13, 'a' + i % 26) + "\n";
  text += std::string(700, 'L') + "\n" + std::string(10, 'e');  // a line longer than twice the bound
  build(text);
  EXPECT_TRUE(t.lineHighs.wide);
  expectMatches("built");
  insert(0, "x");
  expectMatches("a byte at the start");
  insert(0, std::string(300, '\n'));
  expectMatches("300 lines at the start");
  insert(model.size() / 2, "mid\nmid\n");
  expectMatches("lines in the middle");
  insert(model.size(), "\nend");
  expectMatches("a line at the end");
  for (uint64_t line : {1ul, t.lineCount, 2ul, t.lineCount / 2, t.lineCount}) {
    moveLineGapOf(t, std::min(line, t.lineCount));
    expectMatches("gap moved to " + std::to_string(line));
  }
  remove(1, model.size() - 2);
  expectMatches("all but two bytes removed");
}

// Scans of stretches joined one after the other, and appended one after the
// other, give the table one scan of the whole gives.
TEST_F(SmallIndexTest, JoinedAndAppendedScansEqualOneScan) {
  std::mt19937 random(9);
  std::string text;
  while (text.size() < 3000) text += randomPiece(random);
  std::vector<uint64_t> expected = startsOf(text);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint64_t> bounds{0};
    for (int i = 0; i < 5; ++i) bounds.push_back(random() % (text.size() + 1));
    bounds.push_back(text.size());
    std::sort(bounds.begin(), bounds.end());
    SmallScan joined = {};
    ASSERT_TRUE(scanLinesOf(bytesOf(text), bounds[0], bounds[1], &joined));
    for (size_t k = 1; k + 1 < bounds.size(); ++k) {
      SmallScan next = {};
      ASSERT_TRUE(scanLinesOf(bytesOf(text), bounds[k], bounds[k + 1], &next));
      joinScansOf(&joined, &next);
      EXPECT_EQ(next.starts, nullptr);
    }
    SmallScan one = {};
    ASSERT_TRUE(scanLinesOf(bytesOf(text), 0, text.size(), &one));
    EXPECT_EQ(joined.count, one.count);
    EXPECT_EQ(joined.slots, one.slots);
    ASSERT_EQ(joined.highs.count, one.highs.count) << round;
    for (uint64_t e = 0; e < one.highs.count; ++e) {
      EXPECT_EQ(joined.highs.entries[e].slot, one.highs.entries[e].slot);
      EXPECT_EQ(joined.highs.entries[e].high, one.highs.entries[e].high);
    }
    EXPECT_EQ(joined.headChars, one.headChars);
    EXPECT_EQ(joined.longestChars, one.longestChars);
    EXPECT_EQ(joined.tailChars, one.tailChars);
    releaseScanOf(&one);
    adoptScanOf(t, &joined);
    model = text;
    ASSERT_NO_FATAL_FAILURE(expectMatches("joined, round " + std::to_string(round)));

    model.clear();
    build(text.substr(0, bounds[1]));
    for (size_t k = 1; k + 1 < bounds.size(); ++k) append(text.substr(bounds[k], bounds[k + 1] - bounds[k]));
    ASSERT_NO_FATAL_FAILURE(expectMatches("appended, round " + std::to_string(round)));
  }
}

// The form's check names what is wrong with a damaged side table.
TEST_F(SmallIndexTest, FormCheckFindsDamagedSideEntries) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  build(text);
  ASSERT_TRUE(t.lineHighs.wide);
  ASSERT_GE(t.lineHighs.count, 2u);
  EXPECT_EQ(lineTableFault(t), nullptr);
  LineHigh saved = t.lineHighs.entries[1];
  t.lineHighs.entries[1].high = t.lineHighs.entries[0].high;
  EXPECT_STREQ(lineTableFault(t), "side entry repeats its high part");
  t.lineHighs.entries[1] = saved;
  t.lineHighs.entries[1].slot = t.lineHighs.entries[0].slot;
  EXPECT_STREQ(lineTableFault(t), "side entries out of order");
  t.lineHighs.entries[1] = saved;
  moveLineGapOf(t, 5);
  LineHigh entry = t.lineHighs.entries[0];
  t.lineHighs.entries[0].slot = 6;  // inside the gap
  EXPECT_STREQ(lineTableFault(t), "side entry off the starts");
  t.lineHighs.entries[0] = entry;
  EXPECT_EQ(lineTableFault(t), nullptr);
  t.lineHighs.wide = false;
  EXPECT_STREQ(lineTableFault(t), "side entries of a narrow table");
  t.lineHighs.wide = true;
}

// A large copy from a block about to be freed gives the block's pages back as
// it goes: every byte arrives, whatever the alignment, and the block is then
// freed as any other.
TEST(CopyReleasing, LargeCopyArrivesWholeAndTheSourceStillFrees) {
  const uint64_t bytes = (80u << 20) + 12345;
  for (uint64_t shift : {0u, 4u, 4093u}) {
    uint8_t* from = static_cast<uint8_t*>(malloc(bytes + shift));
    uint8_t* to = static_cast<uint8_t*>(malloc(bytes));
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    for (uint64_t i = 0; i < bytes; ++i) from[shift + i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    copyReleasing(to, from + shift, bytes);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < bytes; ++i) wrong += to[i] != static_cast<uint8_t>(i * 2654435761u >> 13);
    EXPECT_EQ(wrong, 0u) << "shift " << shift;
    free(from);
    free(to);
  }
}

}  // namespace
