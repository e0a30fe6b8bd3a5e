// Colours, colour spaces, bitmap contexts and images, built on cairo.
//
// Every reference is a runtime object of this layer (CFRetain/CFRelease work
// on it). A bitmap context draws into a cairo image surface; its user space
// starts as the usual one of a bitmap context, origin at the bottom-left
// pixel corner and y growing upwards, one unit per pixel. The pixel layouts
// are 32-bit little-endian words: 0x2006 (kCGImageAlphaNoneSkipFirst |
// kCGBitmapByteOrder32Little) is cairo's RGB24, the top byte unused, and 0x2002
// (premultiplied alpha first) is cairo's ARGB32. An image made from a context
// shares its pixels until the context next draws, when the image takes its own
// copy, so an image never changes after it was made.
#pragma once

#include "platform/frameworks/core_types.h"

#if !defined(__APPLE__)
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// Builds the graphics classes and adds -[NSColor CGColor] (an autoreleased
// CGColorRef of the colour in RGB, nil when it has no RGB form); called once by
// installPlatformLayer().
void installCoreGraphics();

// The device RGB colour space (+1).
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
// Drops a reference; null does nothing.
void CGColorSpaceRelease(CGColorSpaceRef space);

// New colour (+1) from red, green, blue, alpha components (0..1) in `space`,
// which must be an RGB space; null otherwise.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components);
// New colour (+1) from the four components.
CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
// Drops a reference; null does nothing.
void CGColorRelease(CGColorRef color);
// True when both are null or have the same components.
bool CGColorEqualToColor(CGColorRef a, CGColorRef b);
// The four components of `color` into rgba[0..3]; false (black, opaque) for null.
bool brimletColorComponents(CGColorRef color, CGFloat rgba[4]);

// New bitmap context (+1) of width x height pixels over `data` (the caller's
// memory, which must outlive the context) or over memory of its own when `data`
// is null. bitsPerComponent must be 8, `space` RGB, `bitmapInfo` 0x2006 or
// 0x2002; bytesPerRow 0 picks the row size, any other must hold a row and be a
// multiple of 4. New memory starts black (0x2006) or transparent (0x2002). Null
// when any of this fails or memory runs out.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
// The context's pixels (first row at the top); null for null.
void* CGBitmapContextGetData(CGContextRef context);
// Bytes per row; 0 for null.
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
// Width in pixels; 0 for null.
size_t CGBitmapContextGetWidth(CGContextRef context);
// Height in pixels; 0 for null.
size_t CGBitmapContextGetHeight(CGContextRef context);
// New image (+1) of the context's current pixels; null for null.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);
// Drops a reference; null does nothing.
void CGContextRelease(CGContextRef context);

// Pushes the graphics state (transform, fill colour, clip).
void CGContextSaveGState(CGContextRef context);
// Pops the graphics state pushed last; nothing when none is pushed.
void CGContextRestoreGState(CGContextRef context);
// Moves user space by (tx, ty) of its own units.
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
// Scales user space by (sx, sy).
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
// Makes `color` the fill colour (null: opaque black).
void CGContextSetFillColorWithColor(CGContextRef context, CGColorRef color);
// Fills `rect` (user space) with the fill colour.
void CGContextFillRect(CGContextRef context, CGRect rect);
// Sets the text matrix, which maps glyph space (y up) into user space at the
// text position; not part of the graphics state. Its translation is the text position.
void CGContextSetTextMatrix(CGContextRef context, CGAffineTransform matrix);
// Sets the text position (user space): where the next line's baseline origin goes.
void CGContextSetTextPosition(CGContextRef context, CGFloat x, CGFloat y);
// The transform that scales by (sx, sy).
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);

// Width of `image` in pixels; 0 for null.
size_t CGImageGetWidth(CGImageRef image);
// Height of `image` in pixels; 0 for null.
size_t CGImageGetHeight(CGImageRef image);
// Drops a reference; null does nothing.
void CGImageRelease(CGImageRef image);

// For the layer compositor and line drawing inside this layer: the image's
// cairo surface (owned by the image; valid until the image is released or the
// context it came from draws again or is released: ask again each time), or
// null when `object` is not an image of this layer.
cairo_surface_t* brimletImageSurface(const void* object);
// The context's cairo_t with the current user-space transform, after the
// context has detached any image that shares its pixels; null for null.
cairo_t* brimletContextBeginDrawing(CGContextRef context);
// The text matrix and text position of `context`.
CGAffineTransform brimletContextTextMatrix(CGContextRef context);
void brimletContextSetTextPosition(CGContextRef context, CGFloat x, CGFloat y);
// The fill colour of `context` as rgba[0..3].
void brimletContextFillColor(CGContextRef context, CGFloat rgba[4]);
#else
inline void installCoreGraphics() {}
#endif
