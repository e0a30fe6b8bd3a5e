// Bitmap contexts: the 0x2006 pixel layout, transforms and fills, text drawn
// where the row bands say, and images that keep their pixels.
#include <cairo.h>

#include <cmath>

#include "graphics_test_support.h"

namespace {

// The bounding box of pixels that differ from `background` (empty: right < left).
struct Box {
  long left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < left; }
};

Box inkBox(CGContextRef context, uint32_t background) {
  Box box;
  size_t width = CGBitmapContextGetWidth(context), height = CGBitmapContextGetHeight(context);
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x)
      if (contextPixel(context, x, y) != background) {
        box.left = std::min(box.left, static_cast<long>(x));
        box.right = std::max(box.right, static_cast<long>(x));
        box.top = std::min(box.top, static_cast<long>(y));
        box.bottom = std::max(box.bottom, static_cast<long>(y));
      }
  return box;
}

TEST(GraphicsBitmap, PixelsAreLittleEndianWordsWithTheTopByteUnused) {
  CGContextRef context = testContext(8, 4);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(CGBitmapContextGetWidth(context), 8u);
  EXPECT_EQ(CGBitmapContextGetHeight(context), 4u);
  EXPECT_GE(CGBitmapContextGetBytesPerRow(context), 32u);
  EXPECT_EQ(contextPixel(context, 3, 3), 0u);  // new memory is black
  fillContext(context, 1, 0.5, 0);
  auto* bytes = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
  EXPECT_EQ(bytes[0], 0x00);  // blue
  EXPECT_EQ(bytes[1], 0x80);  // green
  EXPECT_EQ(bytes[2], 0xFF);  // red
  EXPECT_EQ(contextPixel(context, 7, 3), 0xFF8000u);
  CGContextRelease(context);
}

TEST(GraphicsBitmap, OnlyTheSupportedLayoutsAreMade) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 10, 10, 8, 0, space, 1), nullptr);        // alpha last
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 10, 10, 16, 0, space, 0x2006), nullptr);  // 16 bits
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 10, 10, 8, 12, space, 0x2006), nullptr);  // row too short
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 0, 10, 8, 0, space, 0x2006), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 10, 10, 8, 0, nullptr, 0x2006), nullptr);
  CGContextRef premultiplied = CGBitmapContextCreate(nullptr, 10, 10, 8, 0, space, 0x2002);
  EXPECT_NE(premultiplied, nullptr);
  CGContextRelease(premultiplied);
  CGColorSpaceRelease(space);
}

TEST(GraphicsBitmap, DrawsIntoTheCallersMemoryWithItsRowSize) {
  std::vector<uint32_t> pixels(16 * 5, 0x12345678u);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(pixels.data(), 10, 5, 8, 64, space, 0x2006);
  CGColorSpaceRelease(space);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(CGBitmapContextGetData(context), pixels.data());
  EXPECT_EQ(CGBitmapContextGetBytesPerRow(context), 64u);
  fillContext(context, 0, 0, 1);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixels[4 * 16 + 9] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixels[4 * 16 + 10], 0x12345678u);  // beyond the width: untouched
  CGContextRelease(context);
}

TEST(GraphicsBitmap, UserSpaceStartsAtTheBottomLeftAndFollowsTheTransforms) {
  CGContextRef context = testContext(40, 30);
  fillContext(context, 1, 1, 1);
  CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
  CGContextSetFillColorWithColor(context, red);
  CGContextFillRect(context, CGRect{{0, 0}, {10, 5}});  // bottom-left corner
  EXPECT_EQ(contextPixel(context, 0, 29), 0xFF0000u);
  EXPECT_EQ(contextPixel(context, 9, 25), 0xFF0000u);
  EXPECT_EQ(contextPixel(context, 10, 25), 0xFFFFFFu);
  EXPECT_EQ(contextPixel(context, 0, 24), 0xFFFFFFu);
  // The program's flipped view space at scale 2: translate (0, H), scale (2, -2), translate (-vx, -vy).
  CGContextSaveGState(context);
  CGContextTranslateCTM(context, 0, 30);
  CGContextScaleCTM(context, 2, -2);
  CGContextTranslateCTM(context, -100, -50);
  CGColorRef blue = CGColorCreateGenericRGB(0, 0, 1, 1);
  CGContextSetFillColorWithColor(context, blue);
  CGContextFillRect(context, CGRect{{102, 51}, {3, 2}});  // pixels x 4..9, y 2..5 from the top
  CGContextRestoreGState(context);
  EXPECT_EQ(contextPixel(context, 4, 2), 0x0000FFu);
  EXPECT_EQ(contextPixel(context, 9, 5), 0x0000FFu);
  EXPECT_EQ(contextPixel(context, 10, 5), 0xFFFFFFu);
  EXPECT_EQ(contextPixel(context, 4, 6), 0xFFFFFFu);
  // Restoring brought back both the transform and the red fill colour.
  CGContextFillRect(context, CGRect{{30, 0}, {2, 2}});
  EXPECT_EQ(contextPixel(context, 30, 29), 0xFF0000u);
  CGColorRelease(red);
  CGColorRelease(blue);
  CGContextRelease(context);
}

// Draws `text` as the program draws a row: flipped view space, text matrix
// flipped back, baseline at top + ascent, in the context's fill colour.
void drawRow(CGContextRef context, CTFontRef font, const std::string& text, double top, double scale,
             double baseline) {
  CGContextSaveGState(context);
  CGContextTranslateCTM(context, 0, static_cast<CGFloat>(CGBitmapContextGetHeight(context)));
  CGContextScaleCTM(context, scale, -scale);
  CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, -1));
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGContextSetFillColorWithColor(context, black);
  CTLineRef line = testLine(font, text);
  CGContextSetTextPosition(context, 4, top + baseline);
  CTLineDraw(line, context);
  CFRelease(line);
  CGColorRelease(black);
  CGContextRestoreGState(context);
}

TEST(GraphicsBitmap, GlyphsLandInsideTheirRowBand) {
  CTFontRef font = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr);
  double ascent = CTFontGetAscent(font), descent = CTFontGetDescent(font), leading = CTFontGetLeading(font);
  double lineHeight = std::ceil(ascent + descent + leading), baseline = std::ceil(ascent);
  struct Case {
    const char* name;
    std::string text;
    double scale;
  };
  const Case cases[] = {
      {"latin with descenders", "Mgjpqy|", 1},
      {"turkish capitals with dots", "\xC4\xB0\xC4\x9E\xC3\x87\xC5\x9E", 1},
      {"cjk from a fallback font", "\xE6\xBC\xA2\xE5\xAD\x97", 1},
      {"latin at scale two", "Mgjpqy|", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGContextRef context = testContext(static_cast<size_t>(200 * c.scale), static_cast<size_t>(80 * c.scale));
    fillContext(context, 1, 1, 1);
    double top = 4 + 2 * lineHeight;  // the third row
    drawRow(context, font, c.text, top, c.scale, baseline);
    Box box = inkBox(context, 0xFFFFFF);
    ASSERT_FALSE(box.empty());
    // The ink lies within the font's ascent above and descent below the
    // baseline, which is ceil(ascent) below the row's top: inside the row band
    // but for descenders' antialiased tips in the last fraction of the descent.
    double base = top + baseline;
    EXPECT_GE(box.top, std::floor(top * c.scale));
    EXPECT_GE(box.top, std::floor((base - ascent) * c.scale));
    EXPECT_LE(box.bottom, std::ceil((base + descent) * c.scale));
    EXPECT_LT(box.top, std::ceil((top + lineHeight) * c.scale));
    EXPECT_GE(box.left, std::floor(4 * c.scale) - 1);
    CTLineRef line = testLine(font, c.text);
    double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
    CFRelease(line);
    EXPECT_LE(box.right, std::ceil((4 + width) * c.scale) + 1);
    // Upright: the capital M reaches higher above the baseline than it goes below.
    if (c.text[0] == 'M') {
      EXPECT_LT(box.top, (top + baseline - ascent * 0.5) * c.scale);
      // The descenders reach below the baseline.
      EXPECT_GT(box.bottom, (top + baseline + 1) * c.scale);
    }
    CGContextRelease(context);
  }
  CFRelease(font);
}

TEST(GraphicsBitmap, TextTakesTheContextsFillColour) {
  CTFontRef font = CTFontCreateWithName(testString("DejaVuSansMono"), 24, nullptr);
  CGContextRef context = testContext(120, 40);
  fillContext(context, 1, 1, 1);
  CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, 1));  // unflipped context, upright glyphs
  CGColorRef green = CGColorCreateGenericRGB(0, 1, 0, 1);
  CGContextSetFillColorWithColor(context, green);
  CTLineRef line = testLine(font, "\xE2\x96\x88\xE2\x96\x88");  // two full blocks
  CGContextSetTextPosition(context, 10, 10);
  CTLineDraw(line, context);
  CFRelease(line);
  // Inside the first block, above the baseline (10 up from the bottom row).
  EXPECT_EQ(contextPixel(context, 16, 40 - 10 - 6), 0x00FF00u);
  CGColorRelease(green);
  CGContextRelease(context);
  CFRelease(font);
}

TEST(GraphicsBitmap, ImageKeepsItsPixelsWhenTheContextDrawsAgain) {
  CGContextRef context = testContext(16, 8);
  fillContext(context, 1, 0, 0);
  CGImageRef first = CGBitmapContextCreateImage(context);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CGImageGetWidth(first), 16u);
  EXPECT_EQ(CGImageGetHeight(first), 8u);
  fillContext(context, 0, 0, 1);
  CGImageRef second = CGBitmapContextCreateImage(context);
  cairo_surface_t* a = brimletImageSurface(first);
  cairo_surface_t* b = brimletImageSurface(second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto pixel = [](cairo_surface_t* surface) {
    return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)) & 0xFFFFFF;
  };
  EXPECT_EQ(pixel(a), 0xFF0000u);
  EXPECT_EQ(pixel(b), 0x0000FFu);
  // The image outlives its context (taking its own copy of the pixels).
  CGContextRelease(context);
  EXPECT_EQ(pixel(brimletImageSurface(second)), 0x0000FFu);
  CGImageRelease(first);
  CGImageRelease(second);
}

TEST(GraphicsBitmap, ColourFromNSColorIsItsRgbComponents) {
  id nsColor = msgs(cls("NSColor"), "colorWithCalibratedRed:green:blue:alpha:", static_cast<CGFloat>(0.25),
                    static_cast<CGFloat>(0.5), static_cast<CGFloat>(0.75), static_cast<CGFloat>(1));
  CGColorRef color = msgs<CGColorRef>(nsColor, "CGColor");
  CGFloat rgba[4];
  ASSERT_TRUE(brimletColorComponents(color, rgba));
  EXPECT_NEAR(rgba[0], 0.25, 1e-6);
  EXPECT_NEAR(rgba[1], 0.5, 1e-6);
  EXPECT_NEAR(rgba[2], 0.75, 1e-6);
  EXPECT_NEAR(rgba[3], 1, 1e-6);
  // Named system colours convert too.
  CGColorRef text = msgs<CGColorRef>(msgs(cls("NSColor"), "textColor"), "CGColor");
  EXPECT_TRUE(brimletColorComponents(text, rgba));
  CGColorRef background = msgs<CGColorRef>(msgs(cls("NSColor"), "textBackgroundColor"), "CGColor");
  EXPECT_TRUE(brimletColorComponents(background, rgba));
}

// Regression: a row far longer than the bitmap is drawn only where the
// bitmap shows it, and shows its glyphs there.
TEST(GraphicsBitmap, LongRowDrawsTheGlyphsUnderTheVisiblePart) {
  CTFontRef font = CTFontCreateWithName(testString("DejaVuSansMono"), 12, nullptr);
  UniChar m = 'M';
  CGGlyph glyph = 0;
  CTFontGetGlyphsForCharacters(font, &m, &glyph, 1);
  double advance = CTFontGetAdvancesForGlyphs(font, kCTFontOrientationHorizontal, &glyph, nullptr, 1);
  CGContextRef context = testContext(200, 30);
  fillContext(context, 1, 1, 1);
  CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, 1));
  CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGContextSetFillColorWithColor(context, black);
  CTLineRef line = testLine(font, std::string(20000, 'M'));
  // Characters from about 10000 on fall into the bitmap.
  CGContextSetTextPosition(context, -10000 * advance, 10);
  CTLineDraw(line, context);
  CFRelease(line);
  Box box = inkBox(context, 0xFFFFFF);
  ASSERT_FALSE(box.empty());
  EXPECT_LE(box.left, 2);
  EXPECT_GE(box.right, 197);
  // Every character cell along the bitmap has ink.
  for (int cell = 0; cell + 1 < static_cast<int>(200 / advance); ++cell) {
    bool ink = false;
    for (size_t x = static_cast<size_t>(cell * advance); x < static_cast<size_t>((cell + 1) * advance); ++x)
      for (size_t y = 0; y < 30; ++y) ink = ink || contextPixel(context, x, y) != 0xFFFFFF;
    EXPECT_TRUE(ink) << "cell " << cell;
  }
  CGColorRelease(black);
  CGContextRelease(context);
  CFRelease(font);
}

TEST(GraphicsBitmap, FillsOfPartPixelsAndTranslucentColoursBlend) {
  struct Case {
    const char* name;
    CGRect rect;
    CGFloat alpha;
    size_t x, y;        // a pixel to look at (row 0 at the top of a 10 x 10 bitmap)
    uint32_t expected;  // exact, or 0xFFFFFFFF for "blended: neither white nor black"
  };
  const Case cases[] = {
      {"whole pixels, opaque", {{2, 2}, {3, 3}}, 1, 3, 6, 0x000000u},
      {"outside the rectangle", {{2, 2}, {3, 3}}, 1, 6, 6, 0xFFFFFFu},
      {"half pixel edge", {{2.5, 2}, {3, 3}}, 1, 2, 6, 0xFFFFFFFFu},
      {"translucent", {{0, 0}, {10, 10}}, 0.5, 5, 5, 0xFFFFFFFFu},
      {"beyond the bitmap is cut", {{-5, -5}, {100, 100}}, 1, 9, 9, 0x000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGContextRef context = testContext(10, 10);
    fillContext(context, 1, 1, 1);
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, c.alpha);
    CGContextSetFillColorWithColor(context, black);
    CGContextFillRect(context, c.rect);
    uint32_t pixel = contextPixel(context, c.x, c.y);
    if (c.expected == 0xFFFFFFFFu) {
      EXPECT_NE(pixel, 0xFFFFFFu);
      EXPECT_NE(pixel, 0x000000u);
      EXPECT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);  // grey
    } else {
      EXPECT_EQ(pixel, c.expected);
    }
    CGColorRelease(black);
    CGContextRelease(context);
  }
}

}  // namespace
