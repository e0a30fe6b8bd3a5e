// Helpers for the graphics and text layout tests: attributed strings made the
// way the program makes them, and pixel access to bitmap contexts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/frameworks/core_animation.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"

// An autoreleased NSString from UTF-8.
inline CFStringRef testString(const std::string& text) {
  id string = msgs(msgs(cls("NSString"), "alloc"), "initWithBytes:length:encoding:", text.data(),
                   static_cast<NSUInteger>(text.size()), NSUTF8StringEncoding);
  return reinterpret_cast<CFStringRef>(msgs(string, "autorelease"));
}

// The attributes the program lays every line out with: the font, and the
// colour taken from the context.
inline CFDictionaryRef testAttributes(CTFontRef font) {
  const void* keys[] = {kCTFontAttributeName, kCTForegroundColorFromContextAttributeName};
  const void* values[] = {font, kCFBooleanTrue};
  return CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// A laid-out line of `text` in `font` (+1).
inline CTLineRef testLine(CTFontRef font, const std::string& text) {
  CFDictionaryRef attributes = testAttributes(font);
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(kCFAllocatorDefault, testString(text), attributes);
  CTLineRef line = CTLineCreateWithAttributedString(attributed);
  CFRelease(attributed);
  CFRelease(attributes);
  return line;
}

// A typesetter over `text` in `font` (+1).
inline CTTypesetterRef testTypesetter(CTFontRef font, const std::string& text) {
  CFDictionaryRef attributes = testAttributes(font);
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(kCFAllocatorDefault, testString(text), attributes);
  CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(attributed);
  CFRelease(attributed);
  CFRelease(attributes);
  return typesetter;
}

// The UTF-16 units of `text`.
inline std::u16string utf16Of(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    uint32_t c;
    size_t n;
    if (lead < 0x80) {
      c = lead;
      n = 1;
    } else if (lead < 0xE0) {
      c = lead & 0x1F;
      n = 2;
    } else if (lead < 0xF0) {
      c = lead & 0x0F;
      n = 3;
    } else {
      c = lead & 0x07;
      n = 4;
    }
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += n;
  }
  return out;
}

// True when UTF-16 index `i` of `units` falls between the halves of a surrogate pair.
inline bool insidePair(const std::u16string& units, size_t i) {
  return i > 0 && i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF && units[i - 1] >= 0xD800 &&
         units[i - 1] <= 0xDBFF;
}

// The 0xRRGGBB pixel at column x, row y (row 0 at the top) of a 0x2006 context.
inline uint32_t contextPixel(CGContextRef context, size_t x, size_t y) {
  auto* base = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
  size_t stride = CGBitmapContextGetBytesPerRow(context);
  return *reinterpret_cast<const uint32_t*>(base + y * stride + x * 4) & 0xFFFFFFu;
}

// A 0x2006 context of width x height pixels in the device RGB space (+1).
inline CGContextRef testContext(size_t width, size_t height) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space,
                                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  return context;
}

// Fills the whole context with one colour.
inline void fillContext(CGContextRef context, CGFloat r, CGFloat g, CGFloat b) {
  CGColorRef color = CGColorCreateGenericRGB(r, g, b, 1);
  CGContextSetFillColorWithColor(context, color);
  CGColorRelease(color);
  CGContextFillRect(context, CGRect{{0, 0},
                                    {static_cast<CGFloat>(CGBitmapContextGetWidth(context)),
                                     static_cast<CGFloat>(CGBitmapContextGetHeight(context))}});
}

// The retain count of a runtime object.
inline NSUInteger retainCountOf(const void* object) {
  return msgs<NSUInteger>(reinterpret_cast<id>(const_cast<void*>(object)), "retainCount");
}
