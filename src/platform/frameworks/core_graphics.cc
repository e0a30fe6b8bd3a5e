/*
 * Provides colours, bitmap contexts and images as runtime objects on top of cairo image surfaces.
 * An image taken from a context shares the context's pixels at first, and the two records point at
 * each other. Before the context is drawn on, its pixels are handed out or it is destroyed,
 * detachSnapshot() gives the image a copy of its own. New code that writes pixels therefore has to
 * go through brimletContextBeginDrawing() or CGBitmapContextGetData(). installCoreGraphics() must
 * run first, since making objects and checking their type both use the holder classes it builds.
 */
#include "platform/frameworks/core_graphics.h"

#if !defined(__APPLE__)

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/frameworks/runtime_holder.h"

namespace {

struct ColorSpace {
  int components;  // 3: RGB
};

// Red, green, blue and alpha in this order, the colour not multiplied by the alpha.
struct Color {
  CGFloat rgba[4];
};

struct Context;

// Has two states. While sharing, `sharedWith` is set, `pixels` is null and `surface` reads the
// context's memory; once detached, `sharedWith` is null and `surface` reads `pixels`.
struct Image {
  cairo_surface_t* surface;
  size_t width, height;
  Context* sharedWith;    // the context whose pixels this image still shares, or null
  unsigned char* pixels;  // own copy once detached (malloc'd), or null
};

// The fill colour is kept here and not in cairo, which gets it only at the moment of filling, so
// it needs saving of its own.
struct GState {
  CGFloat fill[4];
};

// `saved` grows and shrinks together with cairo's own stack of states. `snapshot` and the
// `sharedWith` of that image are always set and cleared as a pair. The text matrix is not part of
// the saved state.
struct Context {
  cairo_surface_t* surface;
  cairo_t* cr;
  unsigned char* data;
  bool ownsData;
  size_t width, height, stride;
  cairo_format_t format;
  id snapshot;  // the image sharing our pixels (not retained), or nil
  GState state;
  std::vector<GState> saved;
  CGAffineTransform textMatrix;
};

HolderClass spaceClass, colorClass, contextClass, imageClass;

void destroySpace(void* record) { delete static_cast<ColorSpace*>(record); }
void destroyColor(void* record) { delete static_cast<Color*>(record); }

void destroyImage(void* record) {
  Image* image = static_cast<Image*>(record);
  // The context may live on and would otherwise hand out the dead image again.
  if (image->sharedWith) image->sharedWith->snapshot = nil;
  // The surface goes before the memory it reads. While the pixels are shared `pixels` is null, so
  // the context's memory is not freed here.
  if (image->surface) cairo_surface_destroy(image->surface);
  free(image->pixels);
  delete image;
}

// Gives the image sharing the context's pixels a copy of its own, so the
// context may draw again without changing it.
void detachSnapshot(Context* context) {
  if (!context->snapshot) return;
  Image* image = static_cast<Image*>(holderRecord(imageClass, context->snapshot));
  // Both ends of the link are cut, so neither record reaches for the other later on.
  context->snapshot = nil;
  image->sharedWith = nullptr;
  size_t bytes = context->stride * context->height;
  // malloc(0) may return null, which would look like a lack of memory.
  unsigned char* copy = static_cast<unsigned char*>(malloc(bytes ? bytes : 1));
  cairo_surface_t* surface = nullptr;
  if (copy) {
    memcpy(copy, context->data, bytes);
    surface = cairo_image_surface_create_for_data(copy, context->format, static_cast<int>(context->width),
                                                  static_cast<int>(context->height),
                                                  static_cast<int>(context->stride));
  }
  // Only the view onto the context's memory goes away; the memory itself stays with the context.
  cairo_surface_destroy(image->surface);
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Out of memory: the image becomes empty rather than changing under its holder.
    if (surface) cairo_surface_destroy(surface);
    free(copy);
    copy = nullptr;
    surface = cairo_image_surface_create(context->format, 0, 0);
  }
  image->surface = surface;
  image->pixels = copy;
}

void destroyContext(void* record) {
  Context* context = static_cast<Context*>(record);
  // Has to come first, while the pixels still exist: an image may outlive its context.
  detachSnapshot(context);
  cairo_destroy(context->cr);
  cairo_surface_destroy(context->surface);
  // Memory the caller passed in remains the caller's.
  if (context->ownsData) free(context->data);
  delete context;
}

// Null for anything that is not a context; the public functions then do nothing or return an empty
// value.
Context* contextOf(CGContextRef context) {
  return isHolder(contextClass, context) ? static_cast<Context*>(holderRecord(contextClass, context))
                                         : nullptr;
}

id asId(const void* object) { return reinterpret_cast<id>(const_cast<void*>(object)); }

void releaseObject(const void* object) {
  static SEL release = sel("release");
  if (object) msg<void>(asId(object), release);
}

// The result carries a reference that the caller has to give up, as colorCGColor() does through
// autorelease.
CGColorRef newColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
  Color* color = new Color{{r, g, b, a}};
  return reinterpret_cast<CGColorRef>(newHolder(colorClass, color));
}

// -[NSColor CGColor]: the colour in RGB as an autoreleased CGColorRef.
CGColorRef colorCGColor(id self, SEL) {
  // The calibrated space is tried first, the device space second; a colour that converts to
  // neither gives null.
  id rgb = msgs(self, "colorUsingColorSpaceName:",
                msgs(cls("NSString"), "stringWithUTF8String:", "NSCalibratedRGBColorSpace"));
  if (!rgb)
    rgb = msgs(self, "colorUsingColorSpaceName:",
               msgs(cls("NSString"), "stringWithUTF8String:", "NSDeviceRGBColorSpace"));
  if (!rgb) return nullptr;
  CGFloat r = 0, g = 0, b = 0, a = 1;
  msgs<void>(rgb, "getRed:green:blue:alpha:", &r, &g, &b, &a);
  CGColorRef color = newColor(r, g, b, a);
  msgs(asId(color), "autorelease");
  return color;
}

}  // namespace

void installCoreGraphics() {
  if (colorClass.klass) return;
  spaceClass = makeHolderClass("BrimletColorSpace", destroySpace);
  colorClass = makeHolderClass("BrimletColor", destroyColor);
  contextClass = makeHolderClass("BrimletBitmapContext", destroyContext);
  imageClass = makeHolderClass("BrimletImage", destroyImage);
  Class nsColor = objc_getClass("NSColor");
  // An NSColor that already has this method keeps its own.
  if (nsColor && !class_getInstanceMethod(nsColor, sel("CGColor")))
    class_addMethod(nsColor, sel("CGColor"), toImp(colorCGColor), "^v@:");
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
  return reinterpret_cast<CGColorSpaceRef>(newHolder(spaceClass, new ColorSpace{3}));
}

void CGColorSpaceRelease(CGColorSpaceRef space) { releaseObject(space); }

// Reads exactly four numbers, the alpha last.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components) {
  if (!isHolder(spaceClass, space) || !components) return nullptr;
  return newColor(components[0], components[1], components[2], components[3]);
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return newColor(red, green, blue, alpha);
}

void CGColorRelease(CGColorRef color) { releaseObject(color); }

// The components are compared exactly, without a tolerance. A reference that is not a colour
// equals only itself.
bool CGColorEqualToColor(CGColorRef a, CGColorRef b) {
  if (a == b) return true;
  CGFloat x[4], y[4];
  if (!brimletColorComponents(a, x) || !brimletColorComponents(b, y)) return false;
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

// `rgba` is filled even on failure, with opaque black, so setting a fill colour from something
// that is not a colour gives black.
bool brimletColorComponents(CGColorRef color, CGFloat rgba[4]) {
  if (!isHolder(colorClass, color)) {
    rgba[0] = rgba[1] = rgba[2] = 0;
    rgba[3] = 1;
    return false;
  }
  const Color* c = static_cast<const Color*>(holderRecord(colorClass, color));
  for (int i = 0; i < 4; ++i) rgba[i] = c->rgba[i];
  return true;
}

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo) {
  if (bitsPerComponent != 8 || !isHolder(spaceClass, space)) return nullptr;
  cairo_format_t format;
  // On a little-endian machine these two layouts are cairo's own, without and with alpha; every
  // other one is refused, as nothing here converts pixels.
  if (bitmapInfo == (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little))
    format = CAIRO_FORMAT_RGB24;
  else if (bitmapInfo == (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little))
    format = CAIRO_FORMAT_ARGB32;
  else
    return nullptr;
  // cairo's image surfaces go up to 32767 pixels a side, and the casts to int below rely on this
  // limit too.
  if (width == 0 || height == 0 || width > 32767 || height > 32767) return nullptr;
  int minimum = cairo_format_stride_for_width(format, static_cast<int>(width));
  if (minimum < 0) return nullptr;
  // A width of 100 needs 400 bytes a row: bytesPerRow 0 gives 400, 512 is kept, and 300 is
  // refused.
  size_t stride = bytesPerRow ? bytesPerRow : static_cast<size_t>(minimum);
  if (stride < static_cast<size_t>(minimum) || stride % 4 != 0 || stride > 0x7FFFFFFF) return nullptr;
  bool owns = false;
  unsigned char* pixels = static_cast<unsigned char*>(data);
  if (!pixels) {
    // Zeroed memory starts the context out transparent, or black in the format without alpha.
    pixels = static_cast<unsigned char*>(calloc(height, stride));
    if (!pixels) return nullptr;
    owns = true;
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      pixels, format, static_cast<int>(width), static_cast<int>(height), static_cast<int>(stride));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    if (owns) free(pixels);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  // User space of a bitmap context: origin at the bottom left, y up.
  cairo_matrix_t flip;
  // Maps y to height - y: in a context 100 high, y = 0 is the lower edge of the last row and y =
  // 100 the upper edge of the first.
  cairo_matrix_init(&flip, 1, 0, 0, -1, 0, static_cast<double>(height));
  cairo_set_matrix(cr, &flip);
  Context* context = new Context{};
  context->surface = surface;
  context->cr = cr;
  context->data = pixels;
  context->ownsData = owns;
  context->width = width;
  context->height = height;
  context->stride = stride;
  context->format = format;
  // Opaque black until a fill colour is set.
  context->state = GState{{0, 0, 0, 1}};
  context->textMatrix = CGAffineTransform{1, 0, 0, 1, 0, 0};
  return reinterpret_cast<CGContextRef>(newHolder(contextClass, context));
}

void* CGBitmapContextGetData(CGContextRef context) {
  Context* c = contextOf(context);
  if (!c) return nullptr;
  // The caller may write the pixels directly: an image must not see that.
  detachSnapshot(c);
  // Flushing brings cairo's pending drawing into memory for the caller to read; the dirty mark
  // makes cairo drop what it may have cached of the old pixels.
  cairo_surface_flush(c->surface);
  cairo_surface_mark_dirty(c->surface);
  return c->data;
}

size_t CGBitmapContextGetBytesPerRow(CGContextRef context) {
  Context* c = contextOf(context);
  return c ? c->stride : 0;
}

size_t CGBitmapContextGetWidth(CGContextRef context) {
  Context* c = contextOf(context);
  return c ? c->width : 0;
}

size_t CGBitmapContextGetHeight(CGContextRef context) {
  Context* c = contextOf(context);
  return c ? c->height : 0;
}

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  static SEL retain = sel("retain");
  Context* c = contextOf(context);
  if (!c) return nullptr;
  // Nothing drawn since the last image: the same pixels, the same image.
  if (c->snapshot) return reinterpret_cast<CGImageRef>(msg<id>(c->snapshot, retain));
  // The image's surface reads the memory directly, so everything drawn has to be there already.
  cairo_surface_flush(c->surface);
  Image* image = new Image{};
  image->surface =
      cairo_image_surface_create_for_data(c->data, c->format, static_cast<int>(c->width),
                                          static_cast<int>(c->height), static_cast<int>(c->stride));
  image->width = c->width;
  image->height = c->height;
  image->sharedWith = c;
  id object = newHolder(imageClass, image);
  // Not retained: the image lives as long as its holders want, and destroyImage() clears this
  // pointer.
  c->snapshot = object;
  return reinterpret_cast<CGImageRef>(object);
}

void CGContextRelease(CGContextRef context) { releaseObject(context); }

// Cuts a shared image loose, then lends out the cairo context, which stays the context's own. Call
// it anew for each round of drawing, because an image taken in between shares the pixels again.
cairo_t* brimletContextBeginDrawing(CGContextRef context) {
  Context* c = contextOf(context);
  if (!c) return nullptr;
  detachSnapshot(c);
  return c->cr;
}

void CGContextSaveGState(CGContextRef context) {
  Context* c = contextOf(context);
  if (!c) return;
  cairo_save(c->cr);
  c->saved.push_back(c->state);
}

void CGContextRestoreGState(CGContextRef context) {
  Context* c = contextOf(context);
  // A restore without a save is ignored; cairo would go into an error state and stop drawing.
  if (!c || c->saved.empty()) return;
  cairo_restore(c->cr);
  c->state = c->saved.back();
  c->saved.pop_back();
}

// Moves later drawing only and touches no pixel, so a shared image may stay shared.
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
  Context* c = contextOf(context);
  if (c) cairo_translate(c->cr, tx, ty);
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
  Context* c = contextOf(context);
  // A zero scale would make cairo's matrix singular and the context unusable.
  if (c && sx != 0 && sy != 0) cairo_scale(c->cr, sx, sy);
}

void CGContextSetFillColorWithColor(CGContextRef context, CGColorRef color) {
  Context* c = contextOf(context);
  if (c) brimletColorComponents(color, c->state.fill);
}

namespace {

// Fills whole device pixels [x0, x1) x [y0, y1) with `pixel`. Large blocks
// (a whole frame is bigger than the caches) are written with streaming
// stores, which do not first read every line into the cache.
void fillPixels(Context* c, long x0, long y0, long x1, long y1, uint32_t pixel) {
  // The pixels are written behind cairo's back, so its own pending drawing has to land first.
  cairo_surface_flush(c->surface);
  size_t width = static_cast<size_t>(x1 - x0);
  // Rows without a gap between them form one run: 100 pixels across at 400 bytes a row, 50 rows
  // high, are filled as 5000 pixels in one go.
  bool contiguous = x0 == 0 && width * 4 == c->stride;
  size_t rows = contiguous ? 1 : static_cast<size_t>(y1 - y0);
  size_t span = contiguous ? width * static_cast<size_t>(y1 - y0) : width;
  for (size_t r = 0; r < rows; ++r) {
    uint32_t* out = reinterpret_cast<uint32_t*>(c->data + (static_cast<size_t>(y0) + r) * c->stride) + x0;
    size_t n = span;
#if defined(__SSE2__)
    // Streaming starts at 1 MiB, or 262144 pixels, in a single run; shorter runs take the plain
    // fill below.
    if (n * 4 >= (1u << 20)) {
      // The streaming store needs an address divisible by 16; from one divisible by 4, at most
      // three single pixels lead there.
      while (n && (reinterpret_cast<uintptr_t>(out) & 15)) {
        *out++ = pixel;
        --n;
      }
      __m128i v = _mm_set1_epi32(static_cast<int>(pixel));
      for (; n >= 4; n -= 4, out += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(out), v);
      // Streaming stores are weakly ordered; the fence completes them before any later store.
      _mm_sfence();
    }
#endif
    // Writes the up to three pixels left over after streaming, or the whole run if there was none.
    std::fill_n(out, n, pixel);
  }
  cairo_surface_mark_dirty_rectangle(c->surface, static_cast<int>(x0), static_cast<int>(y0),
                                     static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
}

// The device pixel rectangle of `rect` when the transform only scales and
// moves and the rectangle's edges fall on pixel boundaries; false otherwise.
bool pixelRect(cairo_t* cr, const Context* c, CGRect rect, long* box) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Rotated or slanted, the rectangle would no longer have upright edges.
  if (m.xy != 0 || m.yx != 0) return false;
  double xs[2] = {m.xx * rect.origin.x + m.x0, m.xx * (rect.origin.x + rect.size.width) + m.x0};
  double ys[2] = {m.yy * rect.origin.y + m.y0, m.yy * (rect.origin.y + rect.size.height) + m.y0};
  // The usual flip of y swaps the edges: in a context 100 high, y = 10 with height 20 gives 90 and
  // 70, so the box runs from 70 to 90.
  double v[4] = {std::min(xs[0], xs[1]), std::min(ys[0], ys[1]), std::max(xs[0], xs[1]),
                 std::max(ys[0], ys[1])};
  for (int i = 0; i < 4; ++i) {
    double r = std::nearbyint(v[i]);
    // The tolerance takes up rounding in the transform: 20.0000001 counts as 20, while 20.5 sends
    // the fill to cairo.
    if (std::fabs(v[i] - r) > 1e-6) return false;
    box[i] = static_cast<long>(r);
  }
  // Cut to the surface because fillPixels() checks no bounds. A rectangle wholly outside leaves an
  // end that is not past its start, which the caller has to test.
  box[0] = std::max(box[0], 0L);
  box[1] = std::max(box[1], 0L);
  box[2] = std::min(box[2], static_cast<long>(c->width));
  box[3] = std::min(box[3], static_cast<long>(c->height));
  return true;
}

}  // namespace

void CGContextFillRect(CGContextRef context, CGRect rect) {
  cairo_t* cr = brimletContextBeginDrawing(context);
  if (!cr) return;
  Context* c = contextOf(context);
  const CGFloat* f = c->state.fill;
  long box[4];
  // An opaque fill of whole pixels (no clip is ever set on a context) is a plain store.
  if (f[3] >= 1 && pixelRect(cr, c, rect, box)) {
    if (box[2] > box[0] && box[3] > box[1]) {
      auto channel = [](CGFloat v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      };
      // At full alpha the premultiplied colour equals the plain one, so the same word suits both
      // formats: (1, 0.5, 0) gives 0xFFFF8000.
      uint32_t pixel = 0xFF000000u | (channel(f[0]) << 16) | (channel(f[1]) << 8) | channel(f[2]);
      fillPixels(c, box[0], box[1], box[2], box[3], pixel);
    }
    return;
  }
  // Translucent colours and edges inside a pixel need blending, which cairo does.
  cairo_set_source_rgba(cr, f[0], f[1], f[2], f[3]);
  cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_fill(cr);
}

void CGContextSetTextMatrix(CGContextRef context, CGAffineTransform matrix) {
  Context* c = contextOf(context);
  if (c) c->textMatrix = matrix;
}

void CGContextSetTextPosition(CGContextRef context, CGFloat x, CGFloat y) {
  Context* c = contextOf(context);
  if (!c) return;
  // Replaces the offset only; a scale or slant set earlier stays.
  c->textMatrix.tx = x;
  c->textMatrix.ty = y;
}

void brimletContextSetTextPosition(CGContextRef context, CGFloat x, CGFloat y) {
  CGContextSetTextPosition(context, x, y);
}

CGAffineTransform brimletContextTextMatrix(CGContextRef context) {
  Context* c = contextOf(context);
  return c ? c->textMatrix : CGAffineTransform{1, 0, 0, 1, 0, 0};
}

// Something that is not a context gives opaque black, the fill colour a new context starts with.
void brimletContextFillColor(CGContextRef context, CGFloat rgba[4]) {
  Context* c = contextOf(context);
  for (int i = 0; i < 4; ++i) rgba[i] = c ? c->state.fill[i] : (i == 3 ? 1 : 0);
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) {
  return CGAffineTransform{sx, 0, 0, sy, 0, 0};
}

size_t CGImageGetWidth(CGImageRef image) {
  return isHolder(imageClass, image) ? static_cast<Image*>(holderRecord(imageClass, image))->width : 0;
}

size_t CGImageGetHeight(CGImageRef image) {
  return isHolder(imageClass, image) ? static_cast<Image*>(holderRecord(imageClass, image))->height : 0;
}

void CGImageRelease(CGImageRef image) { releaseObject(image); }

// Borrowed from the image. Drawing on the context it shares pixels with replaces the surface, so
// the pointer must not be kept across that.
cairo_surface_t* brimletImageSurface(const void* object) {
  if (!isHolder(imageClass, object)) return nullptr;
  return static_cast<Image*>(holderRecord(imageClass, object))->surface;
}

#endif
