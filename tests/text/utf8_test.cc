// The UTF-8 module: a table of byte strings with what each function must say
// of them, and the vectorised validation against the plain decodeUtf8Char
// walk on random texts and with a fault planted at every position of a block.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Decodes the whole string character by character; false at the first invalid one.
bool walkDecode(const std::string& s, std::vector<uint32_t>* codePoints) {
  uint64_t offset = 0;
  while (offset < s.size()) {
    uint32_t cp = 0;
    uint32_t n = decodeUtf8Char(bytesOf(s), s.size(), offset, &cp);
    if (n == 0) return false;
    if (codePoints) codePoints->push_back(cp);
    offset += n;
  }
  return true;
}

struct Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::vector<uint32_t> codePoints;  // when valid
  uint64_t utf16;                    // when valid
};

const Case kCases[] = {
    {"empty", "", true, {}, 0},
    {"ascii", "a\n\r\t~", true, {'a', '\n', '\r', '\t', '~'}, 5},
    {"two bytes", "\xC3\xA7", true, {0xE7}, 1},
    {"smallest two", "\xC2\x80", true, {0x80}, 1},
    {"largest two", "\xDF\xBF", true, {0x7FF}, 1},
    {"three bytes", "\xE2\x82\xAC", true, {0x20AC}, 1},
    {"smallest three", "\xE0\xA0\x80", true, {0x800}, 1},
    {"before surrogates", "\xED\x9F\xBF", true, {0xD7FF}, 1},
    {"after surrogates", "\xEE\x80\x80", true, {0xE000}, 1},
    {"byte-order mark", "\xEF\xBB\xBF", true, {0xFEFF}, 1},
    {"four bytes", "\xF0\x9F\x98\x80", true, {0x1F600}, 2},
    {"smallest four", "\xF0\x90\x80\x80", true, {0x10000}, 2},
    {"largest", "\xF4\x8F\xBF\xBF", true, {0x10FFFF}, 2},
    {"mixed", "a\xC4\xB1\xF0\x9F\x98\x80z", true, {'a', 0x131, 0x1F600, 'z'}, 5},
    {"overlong two C0", "\xC0\x80", false, {}, 0},
    {"overlong two C1", "\xC1\xBF", false, {}, 0},
    {"overlong three", "\xE0\x80\x80", false, {}, 0},
    {"overlong three high", "\xE0\x9F\xBF", false, {}, 0},
    {"overlong four", "\xF0\x80\x80\x80", false, {}, 0},
    {"overlong four high", "\xF0\x8F\xBF\xBF", false, {}, 0},
    {"surrogate low end", "\xED\xA0\x80", false, {}, 0},
    {"surrogate high end", "\xED\xBF\xBF", false, {}, 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, {}, 0},
    {"lead F5", "\xF5\x80\x80\x80", false, {}, 0},
    {"lead F7", "\xF7\xBF\xBF\xBF", false, {}, 0},
    {"lead F8", "\xF8\x88\x80\x80\x80", false, {}, 0},
    {"lead FF", "\xFF", false, {}, 0},
    {"lone continuation", "\x80", false, {}, 0},
    {"continuation after ascii", "a\xBF", false, {}, 0},
    {"truncated two at end", "abc\xC3", false, {}, 0},
    {"truncated three at end", "\xE2\x82", false, {}, 0},
    {"truncated four at end", "\xF0\x9F\x98", false, {}, 0},
    {"lead then ascii",
     "\xC3"
     "a",
     false,
     {},
     0},
    {"three cut by ascii",
     "\xE2\x82"
     "a",
     false,
     {},
     0},
    {"four cut by lead", "\xF0\x9F\xC3\xA7", false, {}, 0},
    {"extra continuation", "\xC3\xA7\x80", false, {}, 0},
    {"five continuations", "\xF0\x9F\x98\x80\x80", false, {}, 0},
};

}  // namespace

TEST(Utf8, EachCaseAsTheTableSays) {
  for (const Case& c : kCases) {
    // The same bytes alone, after a long ASCII run (so that the vector path sees
    // them inside a block and across block boundaries) and before one.
    for (size_t pad : {0u, 31u, 62u, 63u, 64u, 100u}) {
      std::string s = std::string(pad, 'p') + c.bytes;
      EXPECT_EQ(isValidUtf8(bytesOf(s), s.size()), c.valid) << c.name << " after " << pad;
      std::string t = std::string(pad, '\xC3') + c.bytes;  // a run of broken leads never helps
      if (pad) {
        EXPECT_FALSE(isValidUtf8(bytesOf(t), t.size())) << c.name;
      }
    }
    std::vector<uint32_t> codePoints;
    EXPECT_EQ(walkDecode(c.bytes, &codePoints), c.valid) << c.name;
    if (!c.valid) continue;
    EXPECT_EQ(codePoints, c.codePoints) << c.name;
    EXPECT_EQ(utf16Length(bytesOf(c.bytes), c.bytes.size()), c.utf16) << c.name;
    EXPECT_EQ(countUtf8Characters(bytesOf(c.bytes), c.bytes.size()), c.codePoints.size()) << c.name;
    std::string encoded;
    for (uint32_t cp : c.codePoints) {
      uint8_t out[4];
      uint32_t n = encodeUtf8(cp, out);
      EXPECT_EQ(n, utf8EncodedLength(cp)) << c.name;
      encoded.append(reinterpret_cast<char*>(out), n);
    }
    EXPECT_EQ(encoded, c.bytes) << c.name;
  }
}

TEST(Utf8, EncodingEveryCodePointDecodesBack) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x11000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    uint8_t out[4];
    uint32_t n = encodeUtf8(cp, out);
    uint32_t back = 0;
    ASSERT_EQ(decodeUtf8Char(out, n, 0, &back), n) << cp;
    ASSERT_EQ(back, cp);
    ASSERT_TRUE(isValidUtf8(out, n)) << cp;
  }
}

TEST(Utf8, BytesOfUtf16UnitsStepsWholeCharacters) {
  // a (1 unit), ç (1), 😀 (2), € (1), z (1)
  const std::string s =
      "a\xC3\xA7\xF0\x9F\x98\x80\xE2\x82\xAC"
      "z";
  struct {
    uint64_t units, bytes;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 7}, {4, 7}, {5, 10}, {6, 11}, {7, 11}, {100, 11}};
  for (auto c : cases)
    EXPECT_EQ(utf8BytesOfUtf16Units(bytesOf(s), s.size(), c.units), c.bytes) << c.units << " units";
  EXPECT_EQ(utf8BytesOfUtf16Units(bytesOf(s), 3, 100), 3u);
  EXPECT_EQ(utf16Length(bytesOf(s), s.size()), 6u);
}

TEST(Utf8, BytesOfWholeUtf16UnitsLeavesOutAPairCutInTwo) {
  // a (1 unit), ç (1), 😀 (2), € (1), z (1)
  const std::string s =
      "a\xC3\xA7\xF0\x9F\x98\x80\xE2\x82\xAC"
      "z";
  struct {
    uint64_t units, bytes;
  } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 7}, {5, 10}, {6, 11}, {100, 11}};
  for (auto c : cases)
    EXPECT_EQ(utf8BytesOfWholeUtf16Units(bytesOf(s), s.size(), c.units), c.bytes) << c.units << " units";
  const std::string pair = "\xF0\x9F\x98\x80";
  EXPECT_EQ(utf8BytesOfWholeUtf16Units(bytesOf(pair), 4, 1), 0u);
  EXPECT_EQ(utf8BytesOfWholeUtf16Units(bytesOf(pair), 4, 2), 4u);
  EXPECT_EQ(utf8BytesOfWholeUtf16Units(bytesOf(s), 3, 100), 3u);
}

// Random texts of mostly valid pieces with some broken ones, of every length
// around the vector blocks: the vectorised answer is always the walk's.
TEST(Utf8, ValidationAgreesWithTheWalkOnRandomTexts) {
  std::mt19937 random(2026);
  const std::string pieces[] = {"a",
                                "bcdefghijklmnop",
                                "\xC3\xA7",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xD0\xB6",
                                "\xED\x9F\xBF",
                                "\xF4\x8F\xBF\xBF",
                                "\xC3",
                                "\x80",
                                "\xED\xA0\x80",
                                "\xFF",
                                "\xE0\x9F\xBF",
                                "\xF4\x90\x80\x80",
                                "\xC1\x81"};
  int valid = 0;
  for (int round = 0; round < 30000; round++) {
    std::string s;
    int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; i++) {
      size_t pick = random() % 1000 < 985 ? random() % 8 : random() % (sizeof pieces / sizeof pieces[0]);
      s += pieces[pick];
    }
    bool expected = walkDecode(s, nullptr);
    valid += expected;
    ASSERT_EQ(isValidUtf8(bytesOf(s), s.size()), expected) << round;
  }
  // Both outcomes occur often enough to mean something.
  EXPECT_GT(valid, 5000);
  EXPECT_LT(valid, 25000);
}

// One broken byte planted at every position of a long valid text of two- and
// three-byte letters is found wherever it lands in a block.
TEST(Utf8, AFaultAtAnyPositionIsFound) {
  std::string text;
  while (text.size() < 300)
    text +=
        "\xC5\x9F\xE2\x82\xAC"
        "ab\xC4\xB1";
  ASSERT_TRUE(isValidUtf8(bytesOf(text), text.size()));
  for (const char* fault : {"\xFF", "\x80", "\xC3", "\xE0"}) {
    for (size_t position = 0; position < text.size(); position++) {
      std::string s = text;
      s[position] = fault[0];
      ASSERT_EQ(isValidUtf8(bytesOf(s), s.size()), walkDecode(s, nullptr)) << position;
    }
  }
  for (size_t cut = 0; cut <= text.size(); cut++) {
    std::string s = text.substr(0, cut);
    ASSERT_EQ(isValidUtf8(bytesOf(s), s.size()), walkDecode(s, nullptr)) << "cut at " << cut;
  }
}

// Regression: an empty text given as a null pointer (as the encoder's round
// trip gives it) reached memcpy with that null pointer, which UBSan reports.
TEST(Utf8, RegressionEmptyTextAsANullPointerReachedMemcpy) { EXPECT_TRUE(isValidUtf8(nullptr, 0)); }

// Character and UTF-16 counts over texts long enough for the 32-byte steps and
// the 255-step sums (every byte value at every position of a run, and long
// random texts), against a count byte by byte.
TEST(Utf8, CountsAgreeWithAByteByByteCount) {
  auto check = [](const std::string& s, size_t at) {
    uint64_t characters = 0, units = 0;
    for (unsigned char b : s) {
      characters += (b & 0xC0) != 0x80;
      units += ((b & 0xC0) != 0x80) + ((b & 0xF8) == 0xF0);
    }
    ASSERT_EQ(countUtf8Characters(bytesOf(s), s.size()), characters) << at;
    ASSERT_EQ(utf16Length(bytesOf(s), s.size()), units) << at;
  };
  for (unsigned value = 0; value < 256; value++) {
    for (size_t at = 0; at < 100; at++) {
      std::string s(100, 'a');
      s[at] = static_cast<char>(value);
      check(s, value * 1000 + at);
    }
  }
  std::mt19937 random(16);
  for (int round = 0; round < 200; round++) {
    std::string s;
    size_t n = random() % (round < 20 ? 40000 : 2000);  // some past 255 steps of 32 bytes
    for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>(random() % 2 ? random() % 256 : 'x'));
    check(s, static_cast<size_t>(round));
  }
}
