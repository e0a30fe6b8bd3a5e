// Core Foundation calls: string lengths and UTF-8 counting in UTF-16 units,
// dictionaries, attributed strings, reference counting.
#include "graphics_test_support.h"

namespace {

// Checks CFStringGetBytes against a table, a buffer that is too small and a separate walk over the
// UTF-8 text, each time comparing both results: the units converted, which it returns, and the
// bytes used, which it passes back through a pointer. The object tests read retain counts around
// create, retain and release calls to show who holds a reference. Strings from testString are
// autoreleased, so no test releases them; what a Create call or the other helpers return must be
// released by the test. The tests share no state and can run in any order.
struct CountCase {
  const char* name;
  std::string text;
  // Both are in UTF-16 units, and the range may run past the end of the text.
  CFIndex location, length;
  CFIndex converted;  // UTF-16 units converted
  CFIndex bytes;      // UTF-8 bytes they take
};

TEST(GraphicsFoundation, GetBytesCountsUtf8BytesOfUtf16Ranges) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two units, four bytes
  // The pair takes units 1023 and 1024, so it straddles a boundary after 1024 units. In all there
  // are 1023 + 2 + 1 = 1026 units and 1023 + 4 + 1 = 1028 bytes.
  const std::string chunkEdge = std::string(1023, 'a') + emoji + "b";
  const CountCase cases[] = {
      {"ascii", "abc", 0, 3, 3, 3},
      {"ascii middle", "abcdef", 2, 3, 3, 3},
      {"turkish", "\xC3\xA7\xC4\x9F\xC4\xB1", 0, 3, 3, 6},
      {"turkish prefix", "\xC4\xB0stanbul", 0, 2, 2, 3},
      {"cjk", "\xE6\xBC\xA2\xE5\xAD\x97", 0, 2, 2, 6},
      {"emoji whole", "a" + emoji + "b", 0, 4, 4, 6},
      {"emoji before", "a" + emoji + "b", 0, 1, 1, 1},
      {"emoji split stops before the lone half", "a" + emoji + "b", 0, 2, 1, 1},
      {"combining", "e\xCC\x81", 0, 2, 2, 3},
      {"pair across the read chunk", chunkEdge, 0, 1026, 1026, 1028},
      {"past the end is cut", "abc", 1, 10, 2, 2},
      {"empty range", "abc", 1, 0, 0, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at -1 makes a call that never writes the count fail, even for the empty range,
    // where 0 is expected.
    CFIndex used = -1;
    // A null buffer asks only for the counts. With loss byte 0 nothing is substituted, so
    // conversion stops at the first unit it cannot encode, such as half a pair.
    CFIndex converted = CFStringGetBytes(testString(c.text), CFRangeMake(c.location, c.length),
                                         kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
    EXPECT_EQ(converted, c.converted);
    EXPECT_EQ(used, c.bytes);
  }
}

TEST(GraphicsFoundation, GetBytesWritesWholeCharactersIntoTheBuffer) {
  CFStringRef string = testString("a\xC3\xA7\xE6\xBC\xA2");  // 1 + 2 + 3 bytes
  UInt8 buffer[8] = {0};
  CFIndex used = 0;
  CFIndex converted =
      CFStringGetBytes(string, CFRangeMake(0, 3), kCFStringEncodingUTF8, 0, false, buffer, 4, &used);
  EXPECT_EQ(converted, 2);  // the three-byte character does not fit in 4 bytes
  EXPECT_EQ(used, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "a\xC3\xA7");
  // This call starts again from unit 0 and overwrites the buffer; all 6 bytes now fit.
  converted = CFStringGetBytes(string, CFRangeMake(0, 3), kCFStringEncodingUTF8, 0, false, buffer, 8, &used);
  EXPECT_EQ(converted, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(used)), "a\xC3\xA7\xE6\xBC\xA2");
}

TEST(GraphicsFoundation, LengthCountsUtf16Units) {
  EXPECT_EQ(CFStringGetLength(testString("")), 0);
  EXPECT_EQ(CFStringGetLength(testString("abc")), 3);
  // One unit for the two-byte letter plus two for the emoji.
  EXPECT_EQ(CFStringGetLength(testString("\xC3\xA7\xF0\x9F\x98\x80")), 3);
}

TEST(GraphicsFoundation, DictionaryHoldsItsOwnReferences) {
  CTFontRef font = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr);
  ASSERT_NE(font, nullptr);
  // Later counts are compared with this one, so the test does not depend on how many references a
  // new font starts with.
  NSUInteger before = retainCountOf(font);
  CFDictionaryRef attributes = testAttributes(font);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(retainCountOf(font), before + 1);
  id stored = msgs(reinterpret_cast<id>(const_cast<__CFDictionary*>(attributes)),
                   "objectForKey:", reinterpret_cast<id>(const_cast<__CFString*>(kCTFontAttributeName)));
  EXPECT_EQ(stored, reinterpret_cast<id>(const_cast<__CTFont*>(font)));
  id flag = msgs(reinterpret_cast<id>(const_cast<__CFDictionary*>(attributes)), "objectForKey:",
                 reinterpret_cast<id>(const_cast<__CFString*>(kCTForegroundColorFromContextAttributeName)));
  EXPECT_TRUE(msgs<BOOL>(flag, "boolValue"));
  // The looked-up objects are borrowed from the dictionary, so it goes only after the last use of
  // them. The font can still be asked for its count because the test holds its own reference.
  CFRelease(attributes);
  EXPECT_EQ(retainCountOf(font), before);
  CFRelease(font);
}

TEST(GraphicsFoundation, DictionaryWithANullValueIsRefused) {
  const void* keys[] = {kCTFontAttributeName};
  const void* values[] = {nullptr};
  EXPECT_EQ(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                               &kCFTypeDictionaryValueCallBacks),
            nullptr);
}

TEST(GraphicsFoundation, AttributedStringCarriesTextAndAttributes) {
  CTFontRef font = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr);
  CFDictionaryRef attributes = testAttributes(font);
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(kCFAllocatorDefault, testString("g\xC3\xBCn"), attributes);
  ASSERT_NE(attributed, nullptr);
  id object = reinterpret_cast<id>(const_cast<__CFAttributedString*>(attributed));
  EXPECT_EQ(msgs<NSUInteger>(msgs(object, "string"), "length"), 3u);
  // The range starts empty, so the length of 3 below must come from the call.
  NSRange range{0, 0};
  // Index 2 is the last unit, yet the range must reach back to 0 because one dictionary covers the
  // whole text.
  id at2 = msgs(object, "attributesAtIndex:effectiveRange:", static_cast<NSUInteger>(2), &range);
  EXPECT_EQ(range.location, 0u);
  EXPECT_EQ(range.length, 3u);
  EXPECT_EQ(msgs(at2, "objectForKey:", reinterpret_cast<id>(const_cast<__CFString*>(kCTFontAttributeName))),
            reinterpret_cast<id>(const_cast<__CTFont*>(font)));
  CFRelease(attributed);
  CFRelease(attributes);
  CFRelease(font);
}

TEST(GraphicsFoundation, RetainAndReleaseWorkOnTheLayersOwnObjects) {
  CTFontRef font = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr);
  CTLineRef line = testLine(font, "abc");
  CGColorRef color = CGColorCreateGenericRGB(1, 0, 0, 1);
  CGContextRef context = testContext(4, 4);
  const void* objects[] = {line, color, context};
  for (const void* object : objects) {
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(retainCountOf(object), 1u);
    EXPECT_EQ(CFRetain(object), object);
    EXPECT_EQ(retainCountOf(object), 2u);
    CFRelease(object);
    EXPECT_EQ(retainCountOf(object), 1u);
    // Gives up the reference from creation, so the objects need no release after the loop.
    CFRelease(object);
  }
  CFRelease(font);
}

TEST(GraphicsFoundation, GrowingPrefixCountsOfALongStringMatchFreshCounts) {
  // Re-wrapping counts ever longer prefixes of one long string; each count
  // must equal a count made from scratch on another string with the same text.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 0 ? "\xC3\xA7" : "ab";
  CFStringRef string = testString(text);
  CFIndex total = CFStringGetLength(string);
  // Keeps the fixed prefix 5001 within the string; the pieces add up to 5143 units.
  ASSERT_GT(total, 5000);
  // The order goes up to the full length and then back down, so a count remembered from a longer
  // prefix must not leak into a shorter one.
  const CFIndex prefixes[] = {4000, 4097, 4098, 5001, total, 4500, total - 1, 4096};
  for (CFIndex k : prefixes) {
    SCOPED_TRACE(k);
    CFIndex used = 0, fresh = 0;
    CFIndex converted =
        CFStringGetBytes(string, CFRangeMake(0, k), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
    CFStringRef copy = testString(text);
    CFIndex expected =
        CFStringGetBytes(copy, CFRangeMake(0, k), kCFStringEncodingUTF8, 0, false, nullptr, 0, &fresh);
    EXPECT_EQ(converted, expected);
    EXPECT_EQ(used, fresh);
    // And both agree with the UTF-8 text itself.
    size_t u = 0, b = 0;
    while (b < text.size()) {
      unsigned char lead = static_cast<unsigned char>(text[b]);
      size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      size_t w = n == 4 ? 2 : 1;
      // A pair is counted whole or not at all: with one unit left and w at 2, the walk stops
      // before it.
      if (u + w > static_cast<size_t>(k)) break;
      u += w;
      b += n;
    }
    EXPECT_EQ(used, static_cast<CFIndex>(b));
    EXPECT_EQ(converted, static_cast<CFIndex>(u));
  }
}

}  // namespace
