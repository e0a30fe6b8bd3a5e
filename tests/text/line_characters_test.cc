// The kept character count of one line: it follows every edit, so that it
// always equals a fresh count of the line it names, and keying into a long
// line moves it by the characters typed without counting the line again.
#include "text/line_characters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "shell/title_status.h"
#include "text/selection.h"
#include "text_fixture.h"

namespace {

class LineCharactersTest : public TextTest {
 protected:
  void TearDown() override {
    releaseLineCache();
    TextTest::TearDown();
  }
};

// The kept count, when known, is that of a whole line of the text now.
void expectKeptCountTrue() {
  const LineChars& kept = editor.lineChars;
  if (!kept.known) return;
  uint64_t line = lineOfOffset(kept.start);
  ASSERT_EQ(lineStart(line), kept.start);
  ASSERT_EQ(lineLength(line), kept.bytes);
  ASSERT_EQ(countCharacters(kept.start, kept.bytes), kept.chars);
}

TEST_F(LineCharactersTest, RandomEditsKeepTheCountOfTheLineItNames) {
  const char* pieces[] = {"a", "ğ", "€", "😀", "\n", "ab\ncd", " ", "şç", "x\n"};
  std::mt19937_64 random(7);
  for (int round = 0; round < 20; ++round) {
    setText("first line\nsecond ğüş line\n\nlast 😀 line");
    for (int step = 0; step < 400; ++step) {
      uint64_t length = textLength();
      if (random() % 3 == 0 && length > 0) {
        // Remove whole characters only, as every caller does.
        uint64_t from = random() % length;
        while (from > 0 && isContinuationByte(byteAt(from))) --from;
        uint64_t to = from + 1 + random() % 6;
        if (to > length) to = length;
        while (to < length && isContinuationByte(byteAt(to))) ++to;
        removeBytes(from, to - from);
      } else {
        uint64_t at = length ? random() % (length + 1) : 0;
        while (at < length && isContinuationByte(byteAt(at))) ++at;
        std::string piece = pieces[random() % 9];
        insertString(at, piece);
      }
      ASSERT_NO_FATAL_FAILURE(expectKeptCountTrue()) << "round " << round << " step " << step;
      uint64_t line = random() % editor.lineCount;
      if (random() % 4 == 0) {
        ASSERT_EQ(lineCharacters(line), countCharacters(lineStart(line), lineLength(line)));
      }
    }
  }
}

TEST_F(LineCharactersTest, ReplacingTheTextForgetsTheCount) {
  setText("ğğğğ");
  EXPECT_EQ(lineCharacters(0), 4u);
  setText("abcdefgh");  // same length in bytes, twice the characters
  EXPECT_FALSE(editor.lineChars.known);
  EXPECT_EQ(lineCharacters(0), 8u);
}

TEST_F(LineCharactersTest, TypingIntoALongLineMovesTheCountWithoutRecounting) {
  std::string line(100000, 'a');
  setText(line + "\nshort");
  recomputeLongestLine();
  ASSERT_EQ(editor.longestLine, 100000u);
  editor.caret = editor.anchor = 50000;
  insertAtCaret(reinterpret_cast<const uint8_t*>("ğ"), 2);
  EXPECT_EQ(editor.longestLine, 100001u);
  // Make the kept count wrong on purpose: a key that trusts it shows that it
  // was not counted again.
  ASSERT_TRUE(editor.lineChars.known);
  editor.lineChars.chars += 10;
  insertAtCaret(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_EQ(editor.longestLine, 100012u);
}

TEST_F(LineCharactersTest, ALineNoLongerInBytesThanTheLongestIsNotCounted) {
  setText("abcdef\nxy");
  recomputeLongestLine();
  editor.caret = editor.anchor = textLength();
  insertAtCaret(reinterpret_cast<const uint8_t*>("z"), 1);
  EXPECT_EQ(editor.longestLine, 6u);
  EXPECT_FALSE(editor.lineChars.known);  // three bytes cannot hold seven characters
}

}  // namespace

// The status bar's column counts from the nearer end of the caret's line when
// the line's count is kept; every place gives the column a count from the
// line's start gives, kept or not, on a line ending in CRLF too.
TEST_F(LineCharactersTest, StatusColumnAgreesWithACountFromTheLineStartAtEveryPlace) {
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"ascii", std::string(3000, 'a')},
      {"turkish",
       [] {
         std::string s;
         for (int i = 0; i < 600; ++i) s += "ğüşıöç ";
         return s;
       }()},
      {"crlf", std::string(1000, 'x') + "ş\r"},
  };
  for (const Case& c : cases) {
    for (bool kept : {false, true}) {
      setText("first\n" + c.line + "\nlast ğ");
      if (kept) lineCharacters(1);
      ASSERT_EQ(editor.lineChars.known, kept) << c.name;
      uint64_t start = lineStart(1);
      uint64_t end = start + c.line.size();
      for (uint64_t at = start; at <= end; ++at) {
        if (isContinuationByte(byteAt(at))) continue;
        editor.caret = editor.anchor = at;
        char got[kStatusCapacity];
        formatStatus(got, sizeof got);
        std::string want =
            "Line 2, Col " + std::to_string(1 + countCharacters(start, at - start)) + " · UTF-8 · LF";
        ASSERT_EQ(std::string(got), want) << c.name << (kept ? " kept" : " counted") << " at " << at - start;
      }
    }
  }
}

// The kept count belongs to one line: another line of the same byte length
// but other characters (Turkish letters of two bytes against ASCII) counts
// its own, at every place and from either end.
TEST_F(LineCharactersTest, StatusColumnOfALineOfTheKeptLinesByteLengthCountsItsOwnCharacters) {
  const std::string ascii = "abcdefghijklmnopqrstuvwx";  // 24 bytes, 24 characters
  const std::string turkish = "çğışöüçğışöü";            // 24 bytes, 12 characters
  ASSERT_EQ(ascii.size(), turkish.size());
  for (bool keptFirst : {true, false}) {
    setText(ascii + "\n" + turkish + "\n" + ascii);
    lineCharacters(keptFirst ? 0 : 2);
    ASSERT_TRUE(editor.lineChars.known);
    uint64_t start = lineStart(1);
    for (uint64_t at = start; at <= start + turkish.size(); ++at) {
      if (isContinuationByte(byteAt(at))) continue;
      editor.caret = editor.anchor = at;
      char got[kStatusCapacity];
      formatStatus(got, sizeof got);
      EXPECT_EQ(std::string(got),
                "Line 2, Col " + std::to_string(1 + countCharacters(start, at - start)) + " · UTF-8 · LF")
          << at - start;
    }
  }
}

// At the end of a line of megabytes the column comes from the kept count: a
// count spoiled on purpose shows up in the column, so no byte of the line
// before the caret was read.
TEST_F(LineCharactersTest, StatusColumnAtTheEndOfAKeptLongLineReadsNoByteBeforeTheCaret) {
  setText(std::string(4 << 20, 'a') + "\nshort");
  ASSERT_EQ(lineCharacters(0), uint64_t{4} << 20);
  editor.lineChars.chars += 7;  // spoiled
  editor.caret = editor.anchor = (4 << 20) - 2;
  char got[kStatusCapacity];
  formatStatus(got, sizeof got);
  EXPECT_EQ(std::string(got), "Line 1, Col " + std::to_string((4 << 20) - 2 + 1 + 7) + " · UTF-8 · LF");
}
