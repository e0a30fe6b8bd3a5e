// The scan of a stretch of a text block and the text store built from scans:
// taken over whole, or stretch after stretch as a load reads them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/piece_threads.h"
#include "text/line_characters.h"
#include "text/text_change.h"
#include "text_fixture.h"

namespace {

using LineScanTest = TextTest;

// Characters of the longest line of `text`, counted the plain way.
uint64_t longestOf(const std::string& text) {
  uint64_t longest = 0, chars = 0;
  for (unsigned char c : text) {
    if (c == '\n') {
      longest = std::max(longest, chars);
      chars = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++chars;
    }
  }
  return std::max(longest, chars);
}

const uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The starts a scan holds, slots 1 .. count.
std::vector<uint64_t> scanStarts(const LineScan& scan) {
  return std::vector<uint64_t>(scan.starts + 1, scan.starts + 1 + scan.count);
}

struct ScanCase {
  const char* name;
  std::string text;
  uint64_t begin, end;
  std::vector<uint64_t> starts;  // absolute
  uint64_t headChars, longestChars, tailChars;
};

class ScanTableTest : public TextTest, public testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTableTest, StartsAndCharacterCounts) {
  const ScanCase& c = GetParam();
  LineScan scan = {};
  ASSERT_TRUE(scanLines(bytesOf(c.text), c.begin, c.end, &scan));
  EXPECT_EQ(scan.begin, c.begin);
  EXPECT_EQ(scan.end, c.end);
  EXPECT_EQ(scan.count, c.starts.size());
  EXPECT_EQ(scanStarts(scan), c.starts);
  EXPECT_GE(scan.slots, scan.count + 1);
  EXPECT_EQ(scan.hasNewline, !c.starts.empty());
  EXPECT_EQ(scan.headChars, c.headChars);
  EXPECT_EQ(scan.longestChars, c.longestChars);
  EXPECT_EQ(scan.tailChars, c.tailChars);
  releaseLineScan(&scan);
  EXPECT_EQ(scan.starts, nullptr);
  EXPECT_EQ(scan.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, ScanTableTest,
    testing::Values(ScanCase{"Empty", "", 0, 0, {}, 0, 0, 0}, ScanCase{"NoNewline", "abc", 0, 3, {}, 3, 0, 3},
                    ScanCase{"NewlineFirst", "\nabc", 0, 4, {1}, 0, 0, 3},
                    ScanCase{"NewlineLast", "abc\n", 0, 4, {4}, 3, 0, 0},
                    ScanCase{"OnlyNewlines", "\n\n\n", 0, 3, {1, 2, 3}, 0, 0, 0},
                    // a carriage return is an ordinary character of its line
                    ScanCase{"Crlf", "a\r\nbb\r\n", 0, 7, {3, 7}, 2, 3, 0},
                    ScanCase{"Multibyte",
                             "\xC3\xA7\n\xF0\x9D\x84\x9E\xF0\x9D\x84\x9Ex\n\xC3\xA7\xC3\xB6",
                             0,
                             17,
                             {3, 13},
                             1,
                             3,
                             2},
                    ScanCase{"LongestInTheMiddle", "ab\nabcdef\nabcd\nxyz", 0, 18, {3, 10, 15}, 2, 6, 3},
                    // absolute starts of a stretch inside the block
                    ScanCase{"StretchInside", "ab\ncdef\ngh", 4, 9, {8}, 3, 0, 1},
                    // a cut after a character's first byte: its continuation counts nothing
                    ScanCase{"CutInsideACharacter", "x\xC3\xA7\nyz", 2, 6, {4}, 0, 0, 2},
                    ScanCase{"NotUtf8", "\xFF\xFE\n\x80", 0, 4, {3}, 2, 0, 0}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// The whole state the text store is in, as compared between two ways of building it.
struct StoreState {
  std::string text;
  std::vector<uint64_t> starts;
  uint64_t lineCount, lineCapacity, longestLine, capacity, gapStart, gapLength;
  bool operator==(const StoreState&) const = default;
};

StoreState storeState() {
  return {textString(),       actualLineStarts(), editor.lineCount, editor.lineCapacity,
          editor.longestLine, editor.capacity,    editor.gapStart,  editor.gapLength};
}

std::string describe(const StoreState& s) {
  std::string out = "lines " + std::to_string(s.lineCount) + "/" + std::to_string(s.lineCapacity) +
                    " longest " + std::to_string(s.longestLine) + " gap " + std::to_string(s.gapStart) + "+" +
                    std::to_string(s.gapLength) + " starts";
  for (uint64_t start : s.starts) out += " " + std::to_string(start);
  return out;
}

// Builds the store from `text` in the stretches cut at `cuts` (increasing, inside
// the text): the first taken over with adoptScannedTextBlock in a block with room
// for all of it and 64 bytes more, each later one written into the gap, scanned
// there and appended. After each step the store holds exactly the text so far.
void buildInStretches(const std::string& text, const std::vector<uint64_t>& cuts) {
  std::vector<uint64_t> bounds{0};
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(text.size());
  uint64_t capacity = text.size() + 64;
  uint8_t* block = static_cast<uint8_t*>(malloc(capacity));
  memcpy(block, text.data(), bounds[1]);
  LineScan scan = {};
  ASSERT_TRUE(scanLines(block, 0, bounds[1], &scan));
  adoptScannedTextBlock(block, bounds[1], capacity, &scan);
  EXPECT_EQ(scan.starts, nullptr);  // taken over
  for (size_t k = 1;; ++k) {
    std::string sofar = text.substr(0, bounds[k]);
    ASSERT_EQ(textString(), sofar);
    ASSERT_EQ(actualLineStarts(), expectedLineStarts(sofar)) << bounds[k];
    ASSERT_EQ(editor.longestLine, longestOf(sofar)) << bounds[k];
    checkTextInvariants();
    if (k + 1 == bounds.size()) break;
    uint64_t begin = bounds[k], end = bounds[k + 1];
    memcpy(editor.storage + textLength(), text.data() + begin, end - begin);
    ASSERT_TRUE(scanLines(editor.storage, begin, end, &scan));
    appendScannedText(&scan);
    EXPECT_EQ(scan.starts, nullptr);
  }
}

const std::string kStretchTexts[] = {
    "",
    "abc",
    "\n",
    "\nabc",
    "abc\n",
    "\n\n\n",
    "a\r\nb\r\n\r\n",
    "\xC3\xA7\n\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E\nx",
    // the longest line is made of several stretches, its characters cut apart
    "ab\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\nxyz",
    "1\n2\n3\n4\n5\n6\n7\n8\n9\n",  // the table grows while stretches come
    "short\n" + std::string(40, 'w') + "\n" + std::string(30, 'v'),
    std::string(20, 'q') + "\xE2\x82\xAC\xE2\x82\xAC",
};

// Stretches appended one by one give exactly the state one adoptTextBlock of the
// whole text gives (every start, the table's slots, longestLine, the gap), for
// every cut into two stretches, for stretches of one byte each, and for random cuts.
TEST_F(LineScanTest, StretchesAppendedOneByOneEqualOneAdoptOfTheWhole) {
  std::mt19937 random(23);
  for (const std::string& text : kStretchTexts) {
    uint8_t* whole = static_cast<uint8_t*>(malloc(text.size() + 64));
    memcpy(whole, text.data(), text.size());
    adoptTextBlock(whole, text.size(), text.size() + 64);
    StoreState reference = storeState();
    ASSERT_EQ(reference.starts, expectedLineStarts(text));
    ASSERT_EQ(reference.longestLine, longestOf(text));
    std::vector<std::vector<uint64_t>> cutSets;
    for (uint64_t cut = 0; cut <= text.size(); ++cut) cutSets.push_back({cut});
    std::vector<uint64_t> every;
    for (uint64_t cut = 1; cut < text.size(); ++cut) every.push_back(cut);
    cutSets.push_back(every);
    for (int round = 0; round < 10 && !text.empty(); ++round) {
      std::vector<uint64_t> cuts;
      for (int i = 0; i < 3; ++i) cuts.push_back(random() % (text.size() + 1));
      std::sort(cuts.begin(), cuts.end());
      cutSets.push_back(cuts);
    }
    for (const std::vector<uint64_t>& cuts : cutSets) {
      buildInStretches(text, cuts);
      StoreState built = storeState();
      ASSERT_EQ(built, reference) << "text \"" << text << "\" in " << cuts.size() + 1
                                  << " stretches, first cut " << (cuts.empty() ? 0 : cuts[0])
                                  << "\n  built     " << describe(built) << "\n  reference "
                                  << describe(reference);
      // The kept count of every line agrees with a fresh count.
      for (uint64_t line = 0; line < editor.lineCount; ++line)
        ASSERT_EQ(lineCharacters(line), countCharacters(lineStart(line), lineLength(line)));
    }
  }
}

// An appended stretch is noted as an insertion of its bytes at the end: the
// same span for the display rows and for the journal, the same line count kept.
TEST_F(LineScanTest, AppendNotifiesAsAnInsertionAtTheEnd) {
  const std::string first = "one\ntwo\xC3\xA7";
  const std::string stretches[] = {"\xC3\xA7more", "x\ny\nzz", ""};
  for (const std::string& more : stretches) {
    TextChange changes[2];
    ChangedSpans spans[2];
    LineChars kept[2];
    for (int way = 0; way < 2; ++way) {
      uint8_t* block = static_cast<uint8_t*>(malloc(first.size() + 64));
      memcpy(block, first.data(), first.size());
      adoptTextBlock(block, first.size(), first.size() + 64);
      editor.modified = true;  // as an edited document: the journal's spans add up
      takeTextChange();
      lineCharacters(0);
      ChangedSpans before{};
      before.count = 1;
      before.from[0] = 0;
      before.to[0] = 1;
      editor.unjournaled = before;
      if (way == 0) {
        insertString(textLength(), more);
      } else {
        memcpy(editor.storage + textLength(), more.data(), more.size());
        LineScan scan = {};
        ASSERT_TRUE(scanLines(editor.storage, first.size(), first.size() + more.size(), &scan));
        appendScannedText(&scan);
      }
      ASSERT_EQ(textString(), first + more);
      changes[way] = takeTextChange();
      spans[way] = editor.unjournaled;
      kept[way] = editor.lineChars;
      checkTextInvariants();
    }
    EXPECT_EQ(changes[1].any, changes[0].any) << more;
    EXPECT_EQ(changes[1].whole, changes[0].whole);
    EXPECT_EQ(changes[1].from, changes[0].from);
    EXPECT_EQ(changes[1].to, changes[0].to);
    EXPECT_EQ(changes[1].oldLength, changes[0].oldLength);
    if (!more.empty()) {
      EXPECT_TRUE(changes[1].any);
      EXPECT_EQ(changes[1].from, first.size());
      EXPECT_EQ(changes[1].to, first.size() + more.size());
    }
    ASSERT_EQ(spans[1].count, spans[0].count);
    for (uint32_t i = 0; i < spans[0].count; ++i) {
      EXPECT_EQ(spans[1].from[i], spans[0].from[i]);
      EXPECT_EQ(spans[1].to[i], spans[0].to[i]);
      EXPECT_EQ(spans[1].delta[i], spans[0].delta[i]);
    }
    // The kept count is true wherever it is kept.
    for (const LineChars& k : kept) {
      if (k.known) {
        EXPECT_EQ(k.chars, countCharacters(k.start, k.bytes));
      }
    }
  }
}

// A text large enough to be scanned on the piece threads: lines of every length
// around the pieces' boundaries, a newline on either side of one, and the longest
// line (two-byte characters) across another, give the index one scan gives.
TEST_F(LineScanTest, LargeTextScannedInPiecesEqualsOneScan) {
  const uint64_t length = kMinPiecedLength + (8u << 20);
  unsigned pieces = pieceCountFor(length);
  std::string text;
  text.reserve(length);
  for (uint64_t line = 0; text.size() < length; ++line) {
    text.append(line % 97, static_cast<char>('a' + line % 26));
    text += '\n';
  }
  text.resize(length);
  // Boundaries of the pieces: one with a newline just before, one with it at its first byte.
  uint64_t b1 = pieceStart(length, std::max(pieces, 2u), 1);
  text[b1 - 1] = '\n';
  uint64_t b2 = pieceStart(length, std::max(pieces, 2u), std::max(pieces, 2u) - 1);
  text[b2] = '\n';
  // The longest line: 3,000 two-byte characters around a third boundary (or the same one).
  uint64_t b3 = pieceStart(length, std::max(pieces, 3u), std::max(pieces, 3u) > 2 ? 2 : 1);
  uint64_t from = b3 - 2001;
  text[from - 1] = '\n';
  for (uint64_t i = 0; i < 3000; ++i) {
    text[from + 2 * i] = '\xC3';
    text[from + 2 * i + 1] = '\xA9';
  }
  text[from + 6000] = '\n';

  LineScan one = {};
  ASSERT_TRUE(scanLines(bytesOf(text), 0, length, &one));
  std::vector<uint64_t> expected = expectedLineStarts(text);
  ASSERT_EQ(one.count + 1, expected.size());
  EXPECT_TRUE(std::equal(expected.begin() + 1, expected.end(), one.starts + 1));
  uint64_t longest = longestOf(text);
  EXPECT_EQ(longest, 3000u);

  uint8_t* block = static_cast<uint8_t*>(malloc(length + 64));
  memcpy(block, text.data(), length);
  adoptTextBlock(block, length, length + 64);
  EXPECT_EQ(editor.lineCount, expected.size());
  // A large table keeps a bounded spare, not the power of two its scan grew to.
  EXPECT_GE(editor.lineCapacity, editor.lineCount);
  EXPECT_LE(editor.lineCapacity, std::min(one.slots, editor.lineCount + line_index::kLargeTableSpare));
  EXPECT_EQ(editor.longestLine, longest);
  for (uint64_t line = 0; line < editor.lineCount; ++line) ASSERT_EQ(lineStart(line), expected[line]) << line;
  checkTextInvariants();
  releaseLineScan(&one);
}

#if !defined(__SANITIZE_ADDRESS__)
// A scan whose table cannot grow says so and owns nothing: scanned in a child
// process whose address space ends a little above what it already uses.
TEST_F(LineScanTest, ScanThatCannotAllocateItsTableFailsWithEnomem) {
  EXPECT_EXIT(
      {
        const uint64_t length = 64u << 20;  // as many newlines: 512 MB of starts
        uint8_t* block = static_cast<uint8_t*>(malloc(length));
        memset(block, '\n', length);
        long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (!statm || fscanf(statm, "%ld", &pages) != 1) _exit(3);
        fclose(statm);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
        LineScan scan = {};
        errno = 0;
        bool scanned = scanLines(block, 0, length, &scan);
        bool empty = scan.starts == nullptr && scan.count == 0 && scan.slots == 0;
        _exit(!scanned && errno == ENOMEM && empty ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
