// Fonts and laid-out lines: font resolution, metrics, fixed-width measuring,
// offset/index round trips and monotonic widths over many scripts.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

#include "graphics_test_support.h"

namespace {

std::string postScriptName(CTFontRef font) {
  CFStringRef name = CTFontCopyPostScriptName(font);
  std::string out = msgs<const char*>(reinterpret_cast<id>(const_cast<__CFString*>(name)), "UTF8String");
  CFRelease(name);
  return out;
}

// The PostScript name fontconfig gives for a family name.
std::string fontconfigMatch(const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* name = nullptr;
  std::string out;
  if (match && FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &name) == FcResultMatch)
    out = reinterpret_cast<const char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return out;
}

double advanceOf(CTFontRef font, UniChar c) {
  CGGlyph glyph = 0;
  EXPECT_TRUE(CTFontGetGlyphsForCharacters(font, &c, &glyph, 1));
  return CTFontGetAdvancesForGlyphs(font, kCTFontOrientationHorizontal, &glyph, nullptr, 1);
}

class TextLayoutGeometry : public testing::Test {
 protected:
  void SetUp() override { mono = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr); }
  void TearDown() override { CFRelease(mono); }
  CTFontRef mono = nullptr;
};

TEST_F(TextLayoutGeometry, MenloResolvesToTheSystemMonospaceFont) {
  CTFontRef font = CTFontCreateWithName(testString("Menlo"), 12, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(postScriptName(font), fontconfigMatch("monospace"));
  EXPECT_DOUBLE_EQ(CTFontGetSize(font), 12);
  EXPECT_DOUBLE_EQ(advanceOf(font, 'i'), advanceOf(font, 'M'));
  CFRelease(font);
}

TEST_F(TextLayoutGeometry, UnknownNameGivesTheClosestFontAndZeroSizeTwelve) {
  CTFontRef font = CTFontCreateWithName(testString("NoSuchFontAnywhere"), 0, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(postScriptName(font).empty());
  EXPECT_DOUBLE_EQ(CTFontGetSize(font), 12);
  EXPECT_GT(CTFontGetAscent(font), 0);
  CFRelease(font);
}

TEST_F(TextLayoutGeometry, FontIsAnNSFontTheFontManagerConverts) {
  id font = reinterpret_cast<id>(const_cast<__CTFont*>(mono));
  EXPECT_TRUE(msgs<BOOL>(font, "isKindOfClass:", cls("NSFont")));
  EXPECT_EQ(postScriptName(mono), "DejaVuSansMono");
  id manager = msgs(cls("NSFontManager"), "sharedFontManager");
  // GNUstep declares the size of convertFont:toSize: as a float.
  id bigger = msgs(manager, "convertFont:toSize:", font, 20.0f);
  ASSERT_NE(bigger, nil);
  EXPECT_DOUBLE_EQ(CTFontGetSize(reinterpret_cast<CTFontRef>(bigger)), 20);
  // The converted font measures at its own size.
  EXPECT_NEAR(CTFontGetAscent(reinterpret_cast<CTFontRef>(bigger)) / CTFontGetAscent(mono), 20.0 / 12.0,
              1e-9);
}

TEST_F(TextLayoutGeometry, MetricsArePositiveAndScaleWithSize) {
  double ascent = CTFontGetAscent(mono), descent = CTFontGetDescent(mono), leading = CTFontGetLeading(mono);
  EXPECT_GT(ascent, 6);
  EXPECT_GT(descent, 1);
  EXPECT_GE(leading, 0);
  EXPECT_LT(ascent + descent + leading, 24);
  CTFontRef big = CTFontCreateWithName(testString("DejaVuSansMono"), 24, nullptr);
  EXPECT_NEAR(CTFontGetAscent(big), 2 * ascent, 1e-9);
  EXPECT_NEAR(advanceOf(big, 'M'), 2 * advanceOf(mono, 'M'), 1e-9);
  CFRelease(big);
}

TEST_F(TextLayoutGeometry, FixedWidthFontMeasuresCountTimesAdvance) {
  double advance = advanceOf(mono, 'M');
  EXPECT_GT(advance, 5);
  const std::string texts[] = {"M", "MMMMMMMMMM", "Hello, world! 0123456789 {}[]", std::string(200, 'x')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    CTLineRef line = testLine(mono, text);
    double n = static_cast<double>(text.size());
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), n * advance, 1e-6 * n);
    for (CFIndex i = 0; i <= static_cast<CFIndex>(text.size()); ++i)
      EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, i, nullptr), static_cast<double>(i) * advance,
                  1e-6 * n);
    CFRelease(line);
  }
}

TEST_F(TextLayoutGeometry, GlyphsForCharactersReportsWhatTheFontLacks) {
  UniChar chars[] = {'A', 0xD83D, 0xDE00, 0x6F22};  // A, U+1F600, a CJK ideograph
  CGGlyph glyphs[4] = {1, 1, 1, 1};
  EXPECT_FALSE(CTFontGetGlyphsForCharacters(mono, chars, glyphs, 4));
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[2], 0);  // second half of the pair
  EXPECT_EQ(glyphs[3], 0);  // DejaVu Sans Mono has no CJK
  EXPECT_TRUE(CTFontGetGlyphsForCharacters(mono, chars, glyphs, 1));
}

struct Script {
  const char* name;
  std::string text;
  bool leftToRight;
};

std::vector<Script> scripts() {
  return {
      {"ascii", "The quick brown fox, 42 jumps!", true},
      {"turkish",
       "\xC4\xB0stanbul'da \xC4\xB1\xC4\x9F\xC4\xB1r \xC5\x9F\xC3\xA7\xC3\xB6\xC3\xBC \xC4\x9E\xC3\x9C",
       true},
      {"combining marks", "e\xCC\x81 a\xCC\x88o\xCC\xA3\xCC\x82 n\xCC\x83", true},
      {"emoji outside the BMP", "a\xF0\x9F\x98\x80 b\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD c\xF0\x9F\x8C\x8D",
       true},
      {"cjk from a fallback font",
       "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA \xED\x95\x9C\xEA\xB5\xAD", true},
      {"mixed direction", "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D def", false},
  };
}

TEST_F(TextLayoutGeometry, PrefixWidthsGrowAndPositionsRoundTrip) {
  for (const Script& script : scripts()) {
    SCOPED_TRACE(script.name);
    std::u16string units = utf16Of(script.text);
    CTLineRef line = testLine(mono, script.text);
    double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
    EXPECT_GT(width, 0);
    // Every unit is measured, in the font or a fallback font: nothing is zero width overall.
    EXPECT_GT(width, static_cast<double>(units.size()) * 0.5);
    double previous = -1;
    std::vector<CFIndex> stops;  // indexes the hit test can give back
    for (CFIndex i = 0; i <= static_cast<CFIndex>(units.size()); ++i) {
      double x = CTLineGetOffsetForStringIndex(line, i, nullptr);
      EXPECT_GE(x, -1e-9);
      EXPECT_LE(x, width + 1e-9);
      if (script.leftToRight && !insidePair(units, static_cast<size_t>(i))) {
        EXPECT_GE(x, previous) << "index " << i;
        previous = x;
      }
    }
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, 0, nullptr), 0, 1e-9);
    if (script.leftToRight) {
      EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, static_cast<CFIndex>(units.size()), nullptr), width,
                  1e-6);
    }
    // Sweep the line: every index found is a caret position, never inside a pair.
    CFIndex last = 0;
    for (double x = -5; x <= width + 5; x += 0.25) {
      CFIndex index = CTLineGetStringIndexForPosition(line, CGPoint{x, 0});
      ASSERT_GE(index, 0);
      ASSERT_LE(index, static_cast<CFIndex>(units.size()));
      EXPECT_FALSE(insidePair(units, static_cast<size_t>(index))) << "x " << x;
      if (script.leftToRight) {
        EXPECT_GE(index, last) << "x " << x;
        last = index;
      }
      if (std::find(stops.begin(), stops.end(), index) == stops.end()) stops.push_back(index);
    }
    EXPECT_EQ(CTLineGetStringIndexForPosition(line, CGPoint{-5, 0}), 0);
    if (script.leftToRight) {
      EXPECT_EQ(CTLineGetStringIndexForPosition(line, CGPoint{width + 5, 0}),
                static_cast<CFIndex>(units.size()));
    }
    // Round trip: the offset of each such index hits that index again (with
    // mixed directions, one of the indexes sharing that caret position).
    for (CFIndex index : stops) {
      double x = CTLineGetOffsetForStringIndex(line, index, nullptr);
      CFIndex hit = CTLineGetStringIndexForPosition(line, CGPoint{x, 0});
      if (script.leftToRight) {
        EXPECT_EQ(hit, index) << "index " << index;
      } else {
        CGFloat secondary = 0;
        CGFloat primary = CTLineGetOffsetForStringIndex(line, hit, &secondary);
        EXPECT_NEAR(std::min(std::fabs(primary - x), std::fabs(secondary - x)), 0, 1e-6) << "index " << index;
      }
    }
    EXPECT_GT(stops.size(), 3u);
    CFRelease(line);
  }
}

TEST_F(TextLayoutGeometry, CombiningMarkStaysWithItsBase) {
  // "e" + U+0301: one cluster of two units; the hit test never lands between them.
  CTLineRef line = testLine(mono, "xe\xCC\x81y");
  double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
  for (double x = 0; x <= width; x += 0.1) EXPECT_NE(CTLineGetStringIndexForPosition(line, CGPoint{x, 0}), 2);
  CFRelease(line);
}

TEST_F(TextLayoutGeometry, MissingCharactersComeFromAFallbackFont) {
  // DejaVu Sans Mono has no ideographs: they still get real advances, wider than a Latin letter.
  CTLineRef line = testLine(mono, "\xE6\xBC\xA2\xE5\xAD\x97");
  double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
  EXPECT_GT(width, 1.5 * advanceOf(mono, 'M'));
  EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, 1, nullptr), width / 2, width * 0.1);
  CFRelease(line);
}

TEST_F(TextLayoutGeometry, EmptyLineHasNoWidth) {
  CTLineRef line = testLine(mono, "");
  ASSERT_NE(line, nullptr);
  CGFloat ascent = 0, descent = 0, leading = -1;
  EXPECT_EQ(CTLineGetTypographicBounds(line, &ascent, &descent, &leading), 0);
  EXPECT_GT(ascent, 0);
  EXPECT_GT(descent, 0);
  EXPECT_GE(leading, 0);
  EXPECT_EQ(CTLineGetOffsetForStringIndex(line, 5, nullptr), 0);
  EXPECT_EQ(CTLineGetStringIndexForPosition(line, CGPoint{10, 0}), 0);
  CFRelease(line);
}

TEST_F(TextLayoutGeometry, TrailingSpacesCountInTheWidth) {
  CTLineRef a = testLine(mono, "ab");
  CTLineRef b = testLine(mono, "ab   ");
  EXPECT_NEAR(CTLineGetTypographicBounds(b, nullptr, nullptr, nullptr) -
                  CTLineGetTypographicBounds(a, nullptr, nullptr, nullptr),
              3 * advanceOf(mono, ' '), 1e-6);
  CFRelease(a);
  CFRelease(b);
}

TEST_F(TextLayoutGeometry, TabsAdvanceToTheNext28PointStop) {
  double advance = advanceOf(mono, 'M');
  struct Case {
    std::string text;
    CFIndex index;  // of the character after the tab
    double x;
  };
  const Case cases[] = {
      {"\tx", 1, 28},
      {"ab\tc", 3, 28},
      {"MMMM\tc", 5, 56},  // four letters already pass the first stop
      {"\t\tx", 2, 56},
  };
  ASSERT_GT(4 * advance, 28);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTLineRef line = testLine(mono, c.text);
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, c.index, nullptr), c.x, 1e-3);
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), c.x + advance, 1e-3);
    CFRelease(line);
  }
}

TEST_F(TextLayoutGeometry, KerningAppliesInsideWordsWhereverTheyStand) {
  CTFontRef sans = CTFontCreateWithName(testString("DejaVuSans"), 24, nullptr);
  UniChar chars[] = {'A', 'V'};
  CGGlyph glyphs[2];
  ASSERT_TRUE(CTFontGetGlyphsForCharacters(sans, chars, glyphs, 2));
  double nominal = CTFontGetAdvancesForGlyphs(sans, kCTFontOrientationHorizontal, glyphs, nullptr, 2);
  CTLineRef alone = testLine(sans, "AV");
  double kerned = CTLineGetTypographicBounds(alone, nullptr, nullptr, nullptr);
  EXPECT_LT(kerned, nominal - 0.5);
  // The same word later in a row shapes the same.
  CTLineRef row = testLine(sans, "xx AV");
  EXPECT_NEAR(CTLineGetTypographicBounds(row, nullptr, nullptr, nullptr) -
                  CTLineGetOffsetForStringIndex(row, 3, nullptr),
              kerned, 1e-6);
  CFRelease(row);
  CFRelease(alone);
  CFRelease(sans);
}

TEST_F(TextLayoutGeometry, RightToLeftParagraphRunsFromTheRight) {
  // Hebrew first: the paragraph runs right to left.
  CTLineRef line = testLine(mono, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
  double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
  ASSERT_GT(width, 0);
  EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, 0, nullptr), width, 1e-6);
  EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, 4, nullptr), 0, 1e-6);
  double previous = width + 1;
  for (CFIndex i = 0; i <= 4; ++i) {
    double x = CTLineGetOffsetForStringIndex(line, i, nullptr);
    EXPECT_LT(x, previous);
    previous = x;
  }
  EXPECT_EQ(CTLineGetStringIndexForPosition(line, CGPoint{width - 0.5, 0}), 0);
  EXPECT_EQ(CTLineGetStringIndexForPosition(line, CGPoint{0.5, 0}), 4);
  CFRelease(line);
}

TEST_F(TextLayoutGeometry, ControlCharactersTakeNoWidth) {
  // A carriage return (the end of each row of a CR LF file) and other control
  // characters neither show nor move the text after them.
  double advance = advanceOf(mono, 'M');
  const std::string texts[] = {"ab\r",
                               "a\x01"
                               "b",
                               "\x7F"
                               "ab",
                               "a\x1B\r"
                               "b"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    CTLineRef line = testLine(mono, text);
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), 2 * advance, 1e-6);
    CFRelease(line);
  }
}

}  // namespace

// Pango measures in 32-bit units of 1/1024 point, so a sum of advances past
// 2,097,152 points wraps around; 300,000 characters of 12-point text pass it.
TEST_F(TextLayoutGeometry, WidthPastTwoMillionPointsDoesNotWrapAround) {
  const int n = 300000;
  double advance = advanceOf(mono, 'a');
  ASSERT_GT(n * advance, 2097152.0);
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // four letters, right to left
  CTLineRef alone = testLine(mono, hebrew);
  double hebrewWidth = CTLineGetTypographicBounds(alone, nullptr, nullptr, nullptr);
  CFRelease(alone);
  ASSERT_GT(hebrewWidth, 0);
  double afterTab = (std::floor(n * advance / 28) + 1) * 28;
  struct Case {
    const char* name;
    std::string tail;  // after n letters a
    double width;
    CFIndex index;  // a string index in the tail
    double indexX;  // its caret offset
    double hitX;    // a position whose nearest caret index is hitIndex
    CFIndex hitIndex;
  };
  const Case cases[] = {
      {"latin", "", n * advance, n - 1, (n - 1) * advance, (n - 0.4) * advance, n},
      {"tab", "\tb", afterTab + advance, n + 1, afterTab, afterTab + 0.3 * advance, n + 1},
      // Left-to-right paragraph ending in a right-to-left run: the run's first
      // letter has its caret at the run's right end, the end of the text at its left.
      {"mixed", hebrew, n * advance + hebrewWidth, n + 4, n * advance, n * advance + hebrewWidth - 0.1, n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTLineRef line = testLine(mono, std::string(n, 'a') + c.tail);
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), c.width, 1e-3);
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, c.index, nullptr), c.indexX, 1e-3);
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, n / 2, nullptr), n / 2 * advance, 1e-3);
    EXPECT_EQ(CTLineGetStringIndexForPosition(line, CGPoint{c.hitX, 0}), c.hitIndex);
    CFRelease(line);
  }
}

TEST_F(TextLayoutGeometry, LineWithOffsetPutsTabsAtTheRowsStops) {
  double advance = advanceOf(mono, 'M');
  CTTypesetterRef typesetter = testTypesetter(mono, "ab\tc\td");
  struct Case {
    CFRange range;
    double offset;
    CFIndex index;  // in the line
    double x;       // its caret offset in the line
    double width;
  };
  const double afterAb = 2 * advance;
  const Case cases[] = {
      {{0, 0}, 0, 3, 28, 56 + advance},
      {{0, 6}, 10, 3, 18, 46 + advance},
      {{0, 0}, 27, 3, 56 - 27, 84 + advance - 27},                      // "ab" passes the stop at 28
      {{2, 0}, 28 + afterAb, 1, 28 - afterAb, 56 - afterAb + advance},  // from the first tab on
      {{3, 1}, 5, 1, advance, advance},                                 // no tab: the offset changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    CTLineRef line = CTTypesetterCreateLineWithOffset(typesetter, c.range, c.offset);
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, c.index, nullptr), c.x, 1e-3);
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), c.width, 1e-3);
    CFRelease(line);
  }
  EXPECT_EQ(CTTypesetterCreateLineWithOffset(typesetter, CFRange{7, 0}, 0), nullptr);
  EXPECT_EQ(CTTypesetterCreateLineWithOffset(typesetter, CFRange{2, 5}, 0), nullptr);
  CFRelease(typesetter);
}

// Shaped words are cached up to a limit; the cache used to be emptied while a
// row was still taking glyphs from it, and a row with more distinct words
// than the limit read freed memory.
TEST_F(TextLayoutGeometry, RowWithMoreDistinctWordsThanTheCacheHoldsKeepsItsGlyphs) {
  std::string text;
  for (int i = 0; i < 70000; ++i) {
    text += 'w';  // appended piece by piece: GCC 12 warns (-Wrestrict) about "w" + to_string() at -O3
    text += std::to_string(i);
    text += ' ';
  }
  CTLineRef line = testLine(mono, text);
  ASSERT_NE(line, nullptr);
  double advance = advanceOf(mono, 'w');
  EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), text.size() * advance, 1e-3);
  EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, 400000, nullptr), 400000 * advance, 1e-3);
  CFRelease(line);
}
