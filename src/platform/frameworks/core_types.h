// src/platform/frameworks: the macOS frameworks the program draws and lays out
// text with (Core Foundation, Core Graphics, Core Text, Core Animation), which
// GNUstep lacks, written here over GLib, cairo, Pango and fontconfig. On macOS
// the system's own frameworks serve and nothing here is built.
//
// Reference types of the text, graphics and animation services.
//
// On macOS they come from the system frameworks. Elsewhere they are the
// platform layer's own: every reference is a pointer to a runtime object, so
// CFRetain/CFRelease (and retain/release messages) work on all of them, and a
// CFString is an NSString, a CFDictionary an NSDictionary, a CTFont an NSFont.
#pragma once

#include "platform/objc_msg.h"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreText/CoreText.h>
#else
typedef const void* CFTypeRef;
typedef long CFIndex;
typedef unsigned char Boolean;
typedef uint32_t UInt32;
typedef uint8_t UInt8;
typedef UInt32 CFStringEncoding;
typedef unsigned short UniChar;
typedef uint16_t CGGlyph;
struct CFRange {
  CFIndex location, length;
};
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFAttributedString* CFAttributedStringRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CTFont* CTFontRef;
typedef const struct __CTLine* CTLineRef;
typedef const struct __CTTypesetter* CTTypesetterRef;
typedef struct CGContext* CGContextRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGColor* CGColorRef;
typedef struct CGImage* CGImageRef;
struct CGAffineTransform {
  CGFloat a, b, c, d, tx, ty;
};
typedef uint32_t CGBitmapInfo;
typedef uint16_t CTFontOrientation;

// Pixel layouts a bitmap context accepts: 32-bit little-endian words, either
// with the top byte unused (0x2006, opaque) or premultiplied alpha (0x2002).
inline constexpr CGBitmapInfo kCGImageAlphaPremultipliedFirst = 2;
inline constexpr CGBitmapInfo kCGImageAlphaNoneSkipFirst = 6;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr CTFontOrientation kCTFontOrientationDefault = 0;
inline constexpr CTFontOrientation kCTFontOrientationHorizontal = 1;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }
#endif
