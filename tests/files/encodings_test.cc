// The encodings against an independent oracle (glibc's iconv) and the
// detection and decoding rules, case by case.
#include "files/encodings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The bytes for which the tests accept that iconv and the editor differ. For any other byte a
// difference is a failure.
const uint8_t kUnassigned1254[] = {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E};

// Takes an unsigned so that loop counters and whole code points can be passed; a value above 0xFF
// matches nothing.
bool isUnassigned1254(unsigned byte) {
  for (uint8_t b : kUnassigned1254)
    if (b == byte) return true;
  return false;
}

// Converts `input` with `cd`; false when iconv refuses it.
bool convert(iconv_t cd, const std::string& input, std::string* output) {
  // Puts the descriptor back into its initial state, because one descriptor serves a whole loop
  // and an earlier input may have been refused halfway.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Inputs must fit in 16 bytes. The callers pass one byte or one character of at most four bytes.
  char in[16], out[16];
  memcpy(in, input.data(), input.size());
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = input.size(), outLeft = sizeof out;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  // A call without input flushes whatever the converter still holds, so the output is complete
  // before its length is taken.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  output->assign(out, static_cast<size_t>(outPtr - out));
  return inLeft == 0;
}

// Four bytes hold the longest UTF-8 form; encodeUtf8 returns how many it used, for example 3 for
// U+20AC.
std::string utf8Of(uint32_t codePoint) {
  uint8_t buffer[4];
  uint32_t n = encodeUtf8(codePoint, buffer);
  return std::string(reinterpret_cast<char*>(buffer), n);
}

// The pointer is borrowed: it is good as long as the string lives and is not changed.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The plain walk that defines UTF-8 validity, without the fast path.
bool walkIsUtf8(const std::string& s) {
  // A length of 0 means an invalid or cut-off character and ends the walk. For C3 A7 FF the offset
  // goes from 0 to 2, then FF is refused. Empty input never enters the loop and counts as valid.
  uint64_t offset = 0;
  while (offset < s.size()) {
    uint32_t cp;
    uint32_t n = decodeUtf8Char(bytesOf(s), s.size(), offset, &cp);
    if (n == 0) return false;
    offset += n;
  }
  return true;
}

}  // namespace

TEST(Windows1254, EveryByteDecodesAsIconvDoes) {
  iconv_t cd = iconv_open("UTF-8", "CP1254");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "glibc has no CP1254 converter";
  for (unsigned byte = 0; byte < 256; byte++) {
    std::string out;
    uint32_t ours = windows1254ToCodePoint(static_cast<uint8_t>(byte));
    // Staying within 16 bits means at most three UTF-8 bytes for each input byte, which is what
    // the buffers of three times the input size in the round-trip tests rely on.
    EXPECT_LE(ours, 0xFFFFu);
    if (!convert(cd, std::string(1, static_cast<char>(byte)), &out)) {
      // iconv refuses the code page's unassigned bytes; we map them to the C1 control of the same value.
      EXPECT_TRUE(isUnassigned1254(byte)) << "iconv refused byte " << byte;
      EXPECT_EQ(ours, byte);
      continue;
    }
    // iconv answers in UTF-8, so its output is decoded to a code point before the comparison. This
    // leans on decodeUtf8Char, which has tests of its own below.
    uint32_t oracle = 0;
    ASSERT_GT(decodeUtf8Char(bytesOf(out), out.size(), 0, &oracle), 0u);
    if (isUnassigned1254(byte)) {
      EXPECT_EQ(ours, byte);  // whatever iconv chose, ours is the C1 control
    } else {
      EXPECT_EQ(ours, oracle) << "byte 0x" << std::hex << byte;
    }
  }
  iconv_close(cd);
}

TEST(Windows1254, EveryByteEncodesBackAsIconvDoes) {
  iconv_t cd = iconv_open("CP1254", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (unsigned byte = 0; byte < 256; byte++) {
    uint32_t codePoint = windows1254ToCodePoint(static_cast<uint8_t>(byte));
    uint8_t ours = 0;
    // The encoder must accept whatever the decoder produced, for all 256 values including the
    // unassigned ones, so that the two are exact inverses.
    ASSERT_TRUE(codePointToWindows1254(codePoint, &ours));
    EXPECT_EQ(ours, byte);
    std::string out;
    // iconv may refuse an unassigned byte's control character; for the rest it must give back the
    // same single byte.
    if (convert(cd, utf8Of(codePoint), &out)) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(static_cast<uint8_t>(out[0]), byte);
    } else {
      EXPECT_TRUE(isUnassigned1254(byte)) << "iconv refused U+" << std::hex << codePoint;
    }
  }
  iconv_close(cd);
}

TEST(Windows1254, EncoderAgreesWithIconvOnTheBasicPlane) {
  iconv_t cd = iconv_open("CP1254", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (uint32_t cp = 0; cp < 0x10000; cp++) {
    // Surrogates are not characters and have no valid UTF-8 form, so iconv could not be asked
    // about them.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string out;
    bool oracle = convert(cd, utf8Of(cp), &out) && out.size() == 1;
    uint8_t ours = 0;
    bool mapped = codePointToWindows1254(cp, &ours);
    // The one difference allowed: we map a C1 control to its unassigned byte and iconv does not,
    // as may happen for U+0081. The assertion after this block catches the opposite case, a
    // character iconv can encode and we refuse.
    if (mapped && !oracle) {
      EXPECT_TRUE(cp >= 0x80 && cp <= 0x9F && isUnassigned1254(cp)) << "U+" << std::hex << cp;
      continue;
    }
    ASSERT_EQ(mapped, oracle) << "U+" << std::hex << cp;
    if (mapped) {
      EXPECT_EQ(ours, static_cast<uint8_t>(out[0])) << "U+" << std::hex << cp;
    }
  }
  iconv_close(cd);
}

TEST(Windows1254, EncoderGivesTheFirstMatchOfAnAscendingSearch) {
  // Checks each code point below 0x30000, then samples in steps of 0x101 (0x30000, 0x30101,
  // 0x30202), which also varies the low byte. A lookup that dropped the high bits would thus be
  // found without trying over a million values.
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x30000 ? 1 : 0x101)) {
    bool found = false;
    uint8_t expected = 0;
    if (cp < 0x80) {
      found = true, expected = static_cast<uint8_t>(cp);
    } else {
      // The search stops at its first hit, so if two bytes decoded to the same code point, the
      // lower one would be expected. Values below 0x80 are their own bytes and skip it.
      for (unsigned b = 0x80; b <= 0xFF && !found; b++)
        if (windows1254ToCodePoint(static_cast<uint8_t>(b)) == cp)
          found = true, expected = static_cast<uint8_t>(b);
    }
    uint8_t ours = 0;
    ASSERT_EQ(codePointToWindows1254(cp, &ours), found) << "U+" << std::hex << cp;
    if (found) {
      ASSERT_EQ(ours, expected);
    }
  }
}

TEST(Latin1, EveryByteRoundTrips) {
  std::string all;
  // Starts at 1: a zero byte is left out, as detectTextEncoding does not accept one in a text.
  for (int b = 1; b < 256; b++) all.push_back(static_cast<char>(b));
  // Three bytes for each input byte is more than Latin-1 needs: 127 ASCII bytes and 128 high ones
  // of two bytes each make 383, against 765 reserved.
  std::vector<uint8_t> utf8(all.size() * 3);
  uint64_t n = singleByteToUtf8(bytesOf(all), all.size(), Latin1, utf8.data());
  iconv_t cd = iconv_open("UTF-8", "ISO-8859-1");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Confirms with the oracle that a Latin-1 byte's value is also its code point.
  for (int b = 1; b < 256; b++) {
    std::string out;
    ASSERT_TRUE(convert(cd, std::string(1, static_cast<char>(b)), &out));
    EXPECT_EQ(out, utf8Of(static_cast<uint32_t>(b)));
  }
  iconv_close(cd);
  // UTF-8 is never shorter than its single-byte form, so n bytes are enough for the way back.
  std::vector<uint8_t> back(n);
  uint64_t backLength = 0;
  ASSERT_TRUE(utf8ToSingleByte(utf8.data(), n, Latin1, back.data(), &backLength));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), backLength), all);
}

TEST(Windows1254, WholeCodePageRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; b++) all.push_back(static_cast<char>(b));
  // Here the factor of three is really reached: byte 0x80 is U+20AC, which takes E2 82 AC.
  std::vector<uint8_t> utf8(all.size() * 3);
  uint64_t n = singleByteToUtf8(bytesOf(all), all.size(), Windows1254, utf8.data());
  std::vector<uint8_t> back(n);
  uint64_t backLength = 0;
  ASSERT_TRUE(utf8ToSingleByte(utf8.data(), n, Windows1254, back.data(), &backLength));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), backLength), all);
}

struct DetectCase {
  const char* name;
  std::string bytes;
  TextEncoding expected;
};

// The cases follow one rule. Valid UTF-8, including empty and pure ASCII, is Utf8. Otherwise any
// of the bytes 81, 8D, 8E, 8F, 90 or 9D makes it Latin1, and without them it is Windows1254. F4 90
// 80 80 lies above U+10FFFF, so it is invalid, and its 90 gives Latin1; F5 80 80 80 has no such
// byte and gives Windows1254. 9E is not one of the six.
TEST(DetectEncoding, DecidesAsDefined) {
  const DetectCase cases[] = {
      {"empty", "", Utf8},
      {"ascii", "plain text\r\n", Utf8},
      {"c-cedilla", "\xC3\xA7", Utf8},
      {"bom", "\xEF\xBB\xBFx", Utf8},
      {"four-byte", "\xF0\x9F\x98\x80", Utf8},
      {"overlong nul", "\xC0\x80", Windows1254},
      {"surrogate", "\xED\xA0\x80", Windows1254},
      {"above max (its 90 is of the Latin-1 set)", "\xF4\x90\x80\x80", Latin1},
      {"above max via F5", "\xF5\x80\x80\x80", Windows1254},
      {"lone lead at end", "abc\xC3", Windows1254},
      {"dotless i", "a\xFD", Windows1254},
      {"dotless i and 81", "a\xFD\x81", Latin1},
      {"euro", "\x80", Windows1254},
      {"only 9E", "x\x9E", Windows1254},
      {"8D", "\x8D", Latin1},
      {"8E", "\x8E", Latin1},
      {"8F", "\x8F", Latin1},
      {"90", "\x90", Latin1},
      {"9D", "\x9D", Latin1},
      {"one bad sequence among valid ones", "\xC3\xA7\xC3\xA7\xFF", Windows1254},
      {"long ascii then bad", std::string(100, 'a') + "\xE9" + std::string(40, 'b'), Windows1254},
  };
  for (const DetectCase& c : cases)
    EXPECT_EQ(detectEncoding(bytesOf(c.bytes), c.bytes.size()), c.expected) << c.name;
}

struct DecodeCase {
  const char* name;
  // A std::string with its own size can hold a zero byte, which the first case needs; a plain
  // literal would end before it.
  std::string bytes;
  uint32_t length;     // 0: invalid
  uint32_t codePoint;  // when valid
};

TEST(DecodeUtf8Char, EdgeCases) {
  const DecodeCase cases[] = {
      {"nul", std::string(1, '\0'), 1, 0},
      {"ascii max", "\x7F", 1, 0x7F},
      {"two-byte min", "\xC2\x80", 2, 0x80},
      {"two-byte max", "\xDF\xBF", 2, 0x7FF},
      {"overlong two", "\xC1\xBF", 0, 0},
      {"overlong C0 80", "\xC0\x80", 0, 0},
      {"three-byte min", "\xE0\xA0\x80", 3, 0x800},
      {"overlong three", "\xE0\x80\x80", 0, 0},
      {"overlong three high", "\xE0\x9F\xBF", 0, 0},
      {"before surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"first surrogate", "\xED\xA0\x80", 0, 0},
      {"last surrogate", "\xED\xBF\xBF", 0, 0},
      {"after surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"bmp max", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"four-byte min", "\xF0\x90\x80\x80", 4, 0x10000},
      {"overlong four", "\xF0\x8F\xBF\xBF", 0, 0},
      {"max", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"above max", "\xF4\x90\x80\x80", 0, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0},
      {"lead F7", "\xF7\xBF\xBF\xBF", 0, 0},
      {"lead F8", "\xF8\x88\x80\x80\x80", 0, 0},
      {"lead FF", "\xFF", 0, 0},
      {"continuation as lead", "\x80", 0, 0},
      {"truncated two", "\xC3", 0, 0},
      {"truncated three", "\xE2\x82", 0, 0},
      {"truncated four", "\xF0\x9F\x98", 0, 0},
      {"bad continuation", "\xC3\x28", 0, 0},
      {"bad third", "\xE2\x82\x28", 0, 0},
  };
  for (const DecodeCase& c : cases) {
    // Starts as a value no character has, so a decoder that reports a length without storing the
    // code point fails. For invalid input only the length of 0 is checked.
    uint32_t cp = 0xFFFFFFFF;
    uint32_t n = decodeUtf8Char(bytesOf(c.bytes), c.bytes.size(), 0, &cp);
    EXPECT_EQ(n, c.length) << c.name;
    if (c.length) {
      EXPECT_EQ(cp, c.codePoint) << c.name;
    }
  }
}

TEST(DecodeUtf8Char, DecodesEveryEncodedScalarValue) {
  // Goes through all 1,112,064 scalar values, that is 0x110000 less the 0x800 surrogates. The
  // decoder is given exactly the n bytes written, so it must neither need nor count a byte beyond
  // them.
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    uint8_t buffer[4];
    uint32_t n = encodeUtf8(cp, buffer);
    uint32_t back = 0;
    ASSERT_EQ(decodeUtf8Char(buffer, n, 0, &back), n) << cp;
    ASSERT_EQ(back, cp);
  }
}

TEST(DecodeUtf8Char, OffsetNearTheEndCountsOnlyTheBytesLeft) {
  std::string s = "ab\xE2\x82\xAC";
  uint32_t cp = 0;
  EXPECT_EQ(decodeUtf8Char(bytesOf(s), s.size(), 2, &cp), 3u);
  EXPECT_EQ(cp, 0x20ACu);
  // With the size cut from 5 to 4, two bytes remain at offset 2 while the lead E2 asks for three.
  // A check against the whole size instead of the rest would accept it.
  EXPECT_EQ(decodeUtf8Char(bytesOf(s), s.size() - 1, 2, &cp), 0u);
}

// The validation's 16-byte ASCII fast path must agree with the plain walk everywhere,
// including bad bytes at every position relative to a 16-byte block.
TEST(IsValidUtf8, FastPathAgreesWithThePlainWalk) {
  // A fixed seed gives the same texts on every run, so the round number printed on failure is
  // enough to find the text again.
  std::mt19937 random(1254);
  const std::string pieces[] = {"a",    "bcdefgh", "\xC3\xA7",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80",  "\n",
                                "\xC3", "\x80",    "\xED\xA0\x80", "\xFF",         std::string(17, 'x')};
  for (int round = 0; round < 20000; round++) {
    std::string s;
    int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; i++) {
      // Mostly valid pieces, so that both outcomes occur often.
      size_t pick = random() % 100 < 85 ? random() % 6 : random() % (sizeof pieces / sizeof pieces[0]);
      s += pieces[pick];
    }
    ASSERT_EQ(isValidUtf8(bytesOf(s), s.size()), walkIsUtf8(s)) << round;
  }
  // Forty bytes make two full 16-byte blocks and a tail of 8, so the bad byte visits each place in
  // both. E9 asks for continuation bytes and finds a 'q', or at position 39 the end of the text.
  for (size_t position = 0; position < 40; position++) {
    std::string s(40, 'q');
    s[position] = '\xE9';
    EXPECT_FALSE(isValidUtf8(bytesOf(s), s.size())) << position;
  }
}

// A character can be refused although its value fits in a byte: in Windows-1254 the byte F0 is
// U+011F, so U+00F0 has no place there. Invalid UTF-8 is refused as well, whatever the target.
TEST(Utf8ToSingleByte, RefusesWhatTheEncodingCannotHold) {
  struct Case {
    std::string text;
    TextEncoding encoding;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"\xC4\xB1\xE2\x82\xAC", Windows1254, true, "\xFD\x80"},  // U+0131 U+20AC
      {"\xC3\xB0", Windows1254, false, ""},                     // U+00F0
      {"\xCE\xA9", Windows1254, false, ""},                     // U+03A9
      {"\xC2\x81", Windows1254, true, "\x81"},                  // C1 control back to its byte
      {"\xC3\xA9", Latin1, true, "\xE9"},
      {"\xE2\x82\xAC", Latin1, false, ""},
      {"abc\xC3", Latin1, false, ""},  // not valid UTF-8
      {"", Windows1254, true, ""},
  };
  for (const Case& c : cases) {
    // The spare byte gives the empty text a real buffer too.
    std::vector<uint8_t> out(c.text.size() + 1);
    // The odd start value shows whether a success sets the length: for the empty text it must come
    // down to 0. After a refusal neither the length nor the buffer is looked at.
    uint64_t n = 99;
    ASSERT_EQ(utf8ToSingleByte(bytesOf(c.text), c.text.size(), c.encoding, out.data(), &n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), n), c.bytes);
    }
  }
}

// The load's single walk must find a zero byte wherever it lies (in a 16-byte block,
// in the tail, after the first invalid byte) and otherwise agree with detectEncoding.
TEST(DetectTextEncoding, FindsEveryNulAndOtherwiseAgreesWithDetectEncoding) {
  // The prefixes bring the walk into different states before the zero byte: nothing read yet, a
  // valid multi-byte character, an invalid byte at once or after some ASCII, and 37 ASCII bytes
  // that end inside the third block.
  for (const std::string& prefix : {std::string(), std::string("\xC3\xA7"), std::string("\xFF"),
                                    std::string(5, 'a') + "\xE9", std::string(37, 'z')}) {
    for (size_t position = 0; position < 48; position++) {
      std::string s = prefix + std::string(48, 'k');
      // With the 37-byte prefix the zero byte moves from offset 37 to 84, through whole blocks and
      // into the tail.
      s[prefix.size() + position] = '\0';
      TextEncoding encoding = Latin1;
      EXPECT_FALSE(detectTextEncoding(bytesOf(s), s.size(), &encoding)) << prefix.size() << "/" << position;
    }
  }
  std::mt19937 random(81);
  const std::string pieces[] = {"a",
                                "bcdefghijklmnopqrstu",
                                "\xC3\xA7",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xFD",
                                "\x81",
                                std::string(1, '\0'),
                                "\xED\xA0\x80",
                                "\n"};
  for (int round = 0; round < 20000; round++) {
    std::string s;
    int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; i++) {
      // Four picks in five come from the first five pieces, which are valid, so texts with and
      // without a zero byte or an invalid byte both occur.
      size_t pick = random() % 100 < 80 ? random() % 5 : random() % (sizeof pieces / sizeof pieces[0]);
      s += pieces[pick];
    }
    TextEncoding encoding = Latin1;
    bool text = detectTextEncoding(bytesOf(s), s.size(), &encoding);
    // A plain search for the zero byte decides what the result must be. The encoding is compared
    // only when the text was accepted.
    ASSERT_EQ(text, s.find('\0') == std::string::npos) << round;
    if (text) {
      ASSERT_EQ(encoding, detectEncoding(bytesOf(s), s.size())) << round;
    }
  }
}

// The conversion as the load makes it: its exact length known first and the
// output written into a block of that length (and in place, over its input),
// against a byte-by-byte reference (windows1254ToCodePoint and encodeUtf8), on
// random texts of every mix of ASCII runs, high bytes and the 0x80-0x9F range,
// and the Latin-1 choice against a plain scan for its six marks.
TEST(SingleByteToUtf8, ExactLengthAndBytesAgreeWithAPlainConversion) {
  std::mt19937 random(1254);
  for (int round = 0; round < 4000; round++) {
    std::string s;
    size_t n = random() % 90;
    int mix = static_cast<int>(random() % 4);
    for (size_t i = 0; i < n; i++) {
      unsigned r = random() % 100;
      // Mix 0 is letters alone, where the output is as long as the input. Mix 1 adds bytes from A0
      // up, mixes 2 and 3 any byte from 80 up; in these about 70 in 100 bytes remain letters,
      // which makes short ASCII runs.
      uint8_t b = mix == 0 || r < 70 ? static_cast<uint8_t>('a' + random() % 26)
                  : mix == 1         ? static_cast<uint8_t>(0xA0 + random() % 0x60)
                                     : static_cast<uint8_t>(0x80 + random() % 0x80);
      s.push_back(static_cast<char>(b));
    }
    bool marked = false;
    for (unsigned char b : s)
      marked |= b == 0x81 || b == 0x8D || b == 0x8E || b == 0x8F || b == 0x90 || b == 0x9D;
    ASSERT_EQ(singleByteEncodingOf(bytesOf(s), s.size()), marked ? Latin1 : Windows1254) << round;
    // Both encodings are tried on each text, whichever one the scan above would choose, so the
    // conversion is tested apart from the choice.
    for (TextEncoding encoding : {Windows1254, Latin1}) {
      std::string expected;
      for (unsigned char b : s) expected += utf8Of(encoding == Windows1254 ? windows1254ToCodePoint(b) : b);
      // The length is wanted before any output exists, since it sizes the block. For "a" followed
      // by FD in Windows-1254 it is 1 + 2 = 3.
      uint64_t length = singleByteUtf8Length(bytesOf(s), s.size(), encoding);
      ASSERT_EQ(length, expected.size()) << round;
      std::vector<uint8_t> out(length + 1, 0xEE);  // one guard byte past the exact length
      ASSERT_EQ(singleByteToUtf8(bytesOf(s), s.size(), encoding, out.data()), length) << round;
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out.data()), length), expected) << round;
      ASSERT_EQ(out[length], 0xEE) << "written past the exact length, round " << round;
      std::vector<uint8_t> block(length + 1, 0xEE);
      // The input sits at the front of a block that already has the final size, so input and
      // output overlap. A conversion that overwrote bytes it had not read yet would give a wrong
      // text here, though the separate buffer above hides that.
      memcpy(block.data(), s.data(), s.size());
      singleByteToUtf8InPlace(block.data(), s.size(), length, encoding);
      ASSERT_EQ(std::string(reinterpret_cast<char*>(block.data()), length), expected) << "in place " << round;
      ASSERT_EQ(block[length], 0xEE) << "in place past the exact length, round " << round;
    }
  }
}

// The load's conversion over texts long enough for the 32-byte steps: each of
// the 256 byte values planted at every position of a run of ASCII and of
// Turkish letters (so every alignment within a step and both sides of a step's
// edge), and long random texts of every density of high bytes; the one-pass
// encoding and length and the in-place bytes always equal those of a plain
// byte-by-byte conversion.
TEST(SingleByteToUtf8, VectorStepsAgreeWithAPlainConversionAtEveryAlignment) {
  // An assertion that fails in here leaves the lambda, not the test, so the loops go on and may
  // report more than one case. The `what` and `at` arguments are there to tell those reports
  // apart.
  auto check = [](const std::string& s, const char* what, size_t at) {
    bool marked = false;
    for (unsigned char b : s)
      marked |= b == 0x81 || b == 0x8D || b == 0x8E || b == 0x8F || b == 0x90 || b == 0x9D;
    TextEncoding expectedEncoding = marked ? Latin1 : Windows1254;
    std::string expected;
    for (unsigned char b : s) expected += utf8Of(marked ? b : windows1254ToCodePoint(b));
    uint64_t length = 0;
    // This one call must give the same pair as the two separate functions checked after it. The
    // in-place conversion then relies on both: a wrong length would misplace its end.
    ASSERT_EQ(singleByteEncodingAndLength(bytesOf(s), s.size(), &length), expectedEncoding) << what << at;
    ASSERT_EQ(length, expected.size()) << what << at;
    ASSERT_EQ(singleByteEncodingOf(bytesOf(s), s.size()), expectedEncoding) << what << at;
    ASSERT_EQ(singleByteUtf8Length(bytesOf(s), s.size(), expectedEncoding), expected.size()) << what << at;
    std::vector<uint8_t> block(length + 1, 0xEE);
    memcpy(block.data(), s.data(), s.size());
    singleByteToUtf8InPlace(block.data(), s.size(), length, expectedEncoding);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(block.data()), length), expected) << what << at;
    ASSERT_EQ(block[length], 0xEE) << what << at;
  };
  // 160 bytes are five full 32-byte steps with nothing left over.
  std::string ascii(160, 'a');
  std::string turkish;
  // Adds 7 bytes a round and stops at 161, one more than five full steps, so this text also has a
  // tail. The literal is split because a hex escape takes in following hex digits: "\xFEab" would
  // be read as one escape.
  while (turkish.size() < 160)
    turkish +=
        "\xFD\xFE"
        "ab\xF0\xE7 ";
  for (const std::string* base : {&ascii, &turkish}) {
    for (unsigned value = 1; value < 256; value++) {
      for (size_t at = 0; at < base->size(); at++) {
        std::string s = *base;
        // One planted byte can change the whole result. In the ASCII run 80 gives 159 + 3 = 162
        // bytes, while 81 turns the text into Latin-1 and gives 161. Among the letters, 81 also
        // changes each FD from U+0131 to U+00FD.
        s[at] = static_cast<char>(value);
        check(s, base == &ascii ? "ascii run, byte planted at " : "letters, byte planted at ", at);
      }
    }
  }
  std::mt19937 random(32);
  for (int round = 0; round < 300; round++) {
    // Both ends occur: 0 gives pure ASCII and 100 gives high bytes alone. The length may be 0 as
    // well, which tests empty input.
    unsigned density = random() % 101;  // percent of high bytes
    size_t n = random() % 3000;
    std::string s;
    for (size_t i = 0; i < n; i++)
      s.push_back(static_cast<char>(random() % 100 < density ? 0x80 + random() % 0x80 : 1 + random() % 0x7F));
    check(s, "random text of round ", static_cast<size_t>(round));
  }
}
