// Suggested line breaks: word boundaries first, whole clusters when a word
// does not fit, never inside a character, at least one cluster per row.
#include "graphics_test_support.h"

namespace {

// Checks CTTypesetterSuggestLineBreak by walking whole strings row by row. The fixture measures
// one glyph of a monospaced font, so tests can state widths in columns, and rows() feeds each
// suggested length back in as the next start until the text is used up. Everything it returns
// counts UTF-16 units, which piece() turns back into text for comparison. The later tests check
// rules that hold for mixed text, then compare the breaks of very long strings with those of short
// substrings laid out on their own.
class TextLayoutWrap : public testing::Test {
 protected:
  void SetUp() override {
    mono = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr);
    UniChar m = 'M';
    CGGlyph glyph = 0;
    CTFontGetGlyphsForCharacters(mono, &m, &glyph, 1);
    // With a null advances array the call still returns the sum, which for one glyph is its own
    // advance. The font is monospaced, so that is the width of one column.
    advance = CTFontGetAdvancesForGlyphs(mono, kCTFontOrientationHorizontal, &glyph, nullptr, 1);
  }
  void TearDown() override { CFRelease(mono); }

  // The rows of `text` at `width`, as UTF-16 (start, length) pairs.
  std::vector<std::pair<CFIndex, CFIndex>> rows(const std::string& text, double width) {
    CTTypesetterRef typesetter = testTypesetter(mono, text);
    // Core Text indexes strings in UTF-16 units, so the UTF-8 byte count would overshoot for
    // non-ASCII text.
    CFIndex total = static_cast<CFIndex>(utf16Of(text).size());
    std::vector<std::pair<CFIndex, CFIndex>> out;
    for (CFIndex k = 0; k < total;) {
      CFIndex n = CTTypesetterSuggestLineBreak(typesetter, k, width);
      EXPECT_GE(n, 1) << "at " << k;
      // EXPECT_GE does not stop the test, so a zero length would leave k in place and loop
      // forever; stepping by one keeps the walk finite.
      if (n < 1) n = 1;
      out.emplace_back(k, n);
      k += n;
    }
    EXPECT_EQ(CTTypesetterSuggestLineBreak(typesetter, total, width), 0);
    CFRelease(typesetter);
    return out;
  }

  std::u16string piece(const std::string& text, std::pair<CFIndex, CFIndex> row) {
    return utf16Of(text).substr(static_cast<size_t>(row.first), static_cast<size_t>(row.second));
  }

  CTFontRef mono = nullptr;
  double advance = 0;
};

TEST_F(TextLayoutWrap, BreaksAfterWordsThatFit) {
  std::string text = "the quick brown fox jumps over the lazy dog";
  // The extra half column keeps rounding from deciding a break. "jumps over " is eleven characters
  // but still one row, because only its ten visible ones count against the width.
  auto result = rows(text, 10.5 * advance);  // ten characters fit
  std::vector<std::u16string> expected = {u"the quick ", u"brown fox ", u"jumps over ", u"the lazy ", u"dog"};
  ASSERT_EQ(result.size(), expected.size());
  for (size_t i = 0; i < result.size(); ++i) EXPECT_EQ(piece(text, result[i]), expected[i]) << i;
}

TEST_F(TextLayoutWrap, TrailingSpacesHangPastTheWidth) {
  std::string text = "abcd      efgh";
  auto result = rows(text, 4.5 * advance);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(piece(text, result[0]), u"abcd      ");
  EXPECT_EQ(piece(text, result[1]), u"efgh");
}

TEST_F(TextLayoutWrap, LongWordBreaksBetweenCharacters) {
  std::string text(23, 'w');
  // Five of the 23 letters fit in 5.5 columns, giving four rows of 5 and a last row of 3.
  auto result = rows(text, 5.5 * advance);
  ASSERT_EQ(result.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(result[i].second, 5);
  EXPECT_EQ(result[4].second, 3);
}

TEST_F(TextLayoutWrap, WholeTextFitsInOneRow) {
  std::string text = "short line";
  auto result = rows(text, 1000);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].second, 10);
}

TEST_F(TextLayoutWrap, NarrowWidthGivesOneClusterPerRowNeverSplittingOne) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::u16string> clusters;
  };
  const Case cases[] = {
      {"emoji pairs", "a\xF0\x9F\x98\x80\xF0\x9F\x8C\x8D", {u"a", u"\U0001F600", u"\U0001F30D"}},
      {"combining marks", "e\xCC\x81o\xCC\xA3\xCC\x82x", {u"e\u0301", u"o\u0323\u0302", u"x"}},
      {"cjk", "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B", {u"\u6F22", u"\u5B57", u"\u304B"}},
      {"turkish", "\xC4\xB0\xC4\x9F", {u"\u0130", u"\u011F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One point is narrower than any of these glyphs at size 12, so each row is a forced single
    // cluster, whatever its length: two units for an emoji, three for "o" with two marks.
    auto result = rows(c.text, 1);
    ASSERT_EQ(result.size(), c.clusters.size());
    for (size_t i = 0; i < result.size(); ++i) EXPECT_EQ(piece(c.text, result[i]), c.clusters[i]) << i;
  }
}

TEST_F(TextLayoutWrap, RowsOfMixedTextNeverEndInsideACharacterAndFitTheWidth) {
  std::string text =
      "G\xC3\xBCn ayd\xC4\xB1n \xF0\x9F\x98\x80 d\xC3\xBCnya "
      "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA "
      "e\xCC\x81t\xC3\xA9 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD son";
  std::u16string units = utf16Of(text);
  for (double columns : {3.0, 5.0, 8.0, 13.0}) {
    SCOPED_TRACE(columns);
    double width = columns * advance;
    auto result = rows(text, width);
    CFIndex covered = 0;
    for (auto row : result) {
      EXPECT_EQ(row.first, covered);
      covered += row.second;
      EXPECT_FALSE(insidePair(units, static_cast<size_t>(row.first + row.second)));
      // A row never ends between a base and the mark that follows it.
      size_t end = static_cast<size_t>(row.first + row.second);
      if (end < units.size()) {
        // Precomposed letters such as ü are one unit and cannot be split; this matters for the "e"
        // followed by U+0301.
        EXPECT_FALSE(units[end] >= 0x0300 && units[end] <= 0x036F);
      }
      // Without its trailing spaces, a row of more than one cluster fits the width.
      std::u16string part = units.substr(static_cast<size_t>(row.first), static_cast<size_t>(row.second));
      while (!part.empty() && part.back() == u' ') part.pop_back();
      // One or two units may be a single cluster, such as an emoji pair, which has to be placed
      // even when it is wider than the row.
      if (part.size() > 2) {
        // This string comes autoreleased from a convenience constructor, so it is not released
        // below, unlike the attributes, attributed string and line.
        CFStringRef string = reinterpret_cast<CFStringRef>(msgs(
            cls("NSString"), "stringWithCharacters:length:", reinterpret_cast<const UniChar*>(part.data()),
            static_cast<NSUInteger>(part.size())));
        CFDictionaryRef attributes = testAttributes(mono);
        CFAttributedStringRef attributed = CFAttributedStringCreate(kCFAllocatorDefault, string, attributes);
        CTLineRef line = CTLineCreateWithAttributedString(attributed);
        // The widths here are whole columns, so a full row can equal the width exactly; the
        // tolerance absorbs floating-point error in the sum.
        EXPECT_LE(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), width + 1e-6);
        CFRelease(line);
        CFRelease(attributed);
        CFRelease(attributes);
      }
    }
    // Together with the row.first check, this proves that the rows tile the text with no gap or
    // overlap.
    EXPECT_EQ(covered, static_cast<CFIndex>(units.size()));
  }
}

TEST_F(TextLayoutWrap, StartPastTheEndGivesNothing) {
  CTTypesetterRef typesetter = testTypesetter(mono, "abc");
  EXPECT_EQ(CTTypesetterSuggestLineBreak(typesetter, 3, 100), 0);
  EXPECT_EQ(CTTypesetterSuggestLineBreak(typesetter, 7, 100), 0);
  // The result is a length counted from the start index, not an end position: from 1, "bc"
  // remains, so 2.
  EXPECT_EQ(CTTypesetterSuggestLineBreak(typesetter, 1, 100), 2);
  CFRelease(typesetter);
}

}  // namespace

namespace {

// Byte offset in UTF-8 `text` of UTF-16 index `units`.
size_t byteOfUnit(const std::string& text, CFIndex units) {
  size_t b = 0;
  for (CFIndex u = 0; u < units && b < text.size();) {
    auto lead = static_cast<unsigned char>(text[b]);
    // The lead byte gives the sequence length, and b moves by whole sequences, so it never lands
    // on a continuation byte if the text is valid UTF-8. Only four-byte sequences take two units:
    // for "a" plus an emoji, unit 3 maps to byte 5. An index inside a pair lands after the
    // character, and one past the end gives text.size().
    size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    u += n == 4 ? 2 : 1;
    b += n;
  }
  return b;
}

}  // namespace

// A string too long to lay out whole is broken in windows from each row's
// start; every row is the one that the text from that row's start gives
// when it is laid out whole.
TEST_F(TextLayoutWrap, LongStringBreaksInWindowsAsTheWholeTextWould) {
  std::string words, unbroken;
  const char* vocabulary[] = {
      "ağaç ",       "göz ", "şehir, ", "ılık ", "çiçek ", "e\xCC\x81te\xCC\x81 ", "\xF0\x9F\x98\x80 ",
      "kitap-masa ", "a ",   "üzüm "};
  // Because 7 and 10 share no factor, the index visits all ten entries (3, 0, 7, 4, ...) before
  // repeating.
  for (unsigned i = 0; words.size() < 30000; ++i) words += vocabulary[(i * 7 + 3) % 10];
  while (unbroken.size() < 20000) unbroken += "xe\xCC\x81y\xC3\xA7";
  for (const std::string* text : {&words, &unbroken}) {
    ASSERT_GT(utf16Of(*text).size(), 8192u);
    for (double width : {100.5, 333.3, 20000.5}) {
      SCOPED_TRACE(width);
      auto result = rows(*text, width);
      ASSERT_GT(result.size(), 1u);
      for (const auto& [start, length] : result) {
        size_t from = byteOfUnit(*text, start);
        // The 512 units after the row let the width, rather than the end of the substring, decide
        // the break; near the end of the text byteOfUnit clips them.
        size_t to = byteOfUnit(*text, start + length + 512);
        CTTypesetterRef whole = testTypesetter(mono, text->substr(from, to - from));
        // The substring begins at the row's start, so the break from 0 is directly comparable with
        // the row's length.
        ASSERT_EQ(CTTypesetterSuggestLineBreak(whole, 0, width), length) << "row at " << start;
        CFRelease(whole);
      }
    }
  }
}
