#include "display/render.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/gutter.h"
#include "display/line_layout.h"
#include "platform/frameworks/core_animation.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

constexpr uint32_t kFrameBitmapInfo = 0x2006;  // first (alpha) byte skipped, 32-bit little-endian
constexpr uint64_t kCacheMargin = 256;         // rows kept laid out above and below the visible ones
// Each row is drawn into a bitmap of its own band and copied from there: its
// glyphs' ink beyond the band is cut off, so a pixel depends only on the row
// that owns it and painting a band again gives exactly the pixels of a whole
// frame. (Cairo drops a clip that holds a glyph run's estimated extents, and
// glyphs reaching past their font's ascent then draw outside it.)
void lookUpFrameSelectors() {
  if (editor.selVisibleRect) return;
  editor.selVisibleRect = sel("visibleRect");
  editor.selBackingScaleFactor = sel("backingScaleFactor");
  editor.selSetContentsScale = sel("setContentsScale:");
  editor.selSetFrame = sel("setFrame:");
  editor.selSetContents = sel("setContents:");
}

CGRect visibleRect() {
  lookUpFrameSelectors();
  return msg<CGRect>(editor.documentView, editor.selVisibleRect);
}

void markWholeView() {
  if (editor.documentView) msg<void>(editor.documentView, sel("setNeedsDisplay:"), static_cast<BOOL>(YES));
  refreshGutter(true);
}

// Top of row `row`'s band, view points (rows counted as doubles: no overflow).
double bandTop(double row) { return 4 + row * editor.lineHeight; }

// Marks the visible part of the bands of rows [first, end) (end UINT64_MAX: to
// the bottom) as needing display.
void markRows(uint64_t first, uint64_t end) {
  if (!editor.documentView || first >= end) return;
  CGRect v = visibleRect();
  double top = bandTop(static_cast<double>(first));
  double bottom = v.origin.y + v.size.height;
  if (end != UINT64_MAX) bottom = std::min(bottom, bandTop(static_cast<double>(end)));
  top = std::max(top, v.origin.y);
  if (!(bottom > top) || !(v.size.width > 0)) return;
  msg<void>(editor.documentView, sel("setNeedsDisplayInRect:"),
            makeRect(v.origin.x, top, v.size.width, bottom - top));
  refreshGutter(false);
}

void addDamage(uint64_t first, uint64_t end) {
  FrameBuffer& f = editor.frame;
  if (first >= end) return;
  if (f.damageFirst >= f.damageEnd) {
    f.damageFirst = first;
    f.damageEnd = end;
    return;
  }
  f.damageFirst = std::min(f.damageFirst, first);
  f.damageEnd = std::max(f.damageEnd, end);
}

// Calls `use`(first, end) for the rows whose drawing of the byte range [a0, a1)
// differs from that of [b0, b1) (a selection or a marked range); at most twice.
template <typename Use>
void forChangedRows(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, Use use) {
  auto span = [&](uint64_t x, uint64_t y) {  // the rows of offsets x..y
    if (x > y) std::swap(x, y);
    use(rowOfOffset(x), rowOfOffset(y) + 1);
  };
  bool a = a0 < a1, b = b0 < b1;
  if (!a && !b) return;
  if (!a || !b || a1 < b0 || b1 < a0) {
    if (a) span(a0, a1);
    if (b) span(b0, b1);
    return;
  }
  if (a0 != b0) span(a0, b0);
  if (a1 != b1) span(a1, b1);
}

uint64_t selectionStart() { return editor.caret < editor.anchor ? editor.caret : editor.anchor; }
uint64_t selectionEnd() { return editor.caret < editor.anchor ? editor.anchor : editor.caret; }

// The named system colour as a Core Graphics colour, or null; not owned.
CGColorRef systemColor(const char* name) {
  id color = msgs(cls("NSColor"), name);
  return color ? msgs<CGColorRef>(color, "CGColor") : nullptr;
}

id makeContentLayer() {
  id layer = msgs(msgs(cls("CALayer"), "alloc"), "init");
  id null = msgs(cls("NSNull"), "null");
  const char* keys[] = {"contents", "position", "bounds", "hidden", "onOrderIn", "onOrderOut", "sublayers"};
  id actions = msgs(cls("NSMutableDictionary"), "dictionary");
  for (const char* key : keys) msgs<void>(actions, "setObject:forKey:", null, makeString(key));
  msgs<void>(layer, "setActions:", actions);
  return layer;
}

// The colours of one frame: the platform's, or the fallbacks this frame made (and releases).
struct FrameColors {
  CGColorRef background;
  CGColorRef text;
  CGColorRef selection;
  CGColorRef underline;
  CGColorRef made[4];
  int madeCount;

  CGColorRef fallback(double r, double g, double b) {
    CGColorRef color = CGColorCreateGenericRGB(r, g, b, 1.0);
    if (color) made[madeCount++] = color;
    return color;
  }
  void release() {
    for (int i = 0; i < madeCount; ++i) CGColorRelease(made[i]);
    madeCount = 0;
  }
};

bool sameColor(CGColorRef kept, CGColorRef now) { return kept && now && CGColorEqualToColor(kept, now); }

void keepColor(CGColorRef* slot, CGColorRef color) {
  if (color) CFRetain(color);
  if (*slot) CFRelease(*slot);
  *slot = color;
}

// The selection's part of row `row` (bytes [rs, re)): the x ranges its
// characters are drawn at (several in text of both directions), and half a
// character box after the row's end when the selection runs on over its newline.
void drawSelection(CGContextRef context, uint64_t row, uint64_t rs, uint64_t re, double top, double left,
                   double right, CGColorRef color) {
  uint64_t selStart = selectionStart();
  uint64_t selEnd = selectionEnd();
  if (!(selEnd > rs && selStart <= re)) return;
  uint64_t a = selStart > rs ? selStart : rs;
  uint64_t b = selEnd < re ? selEnd : re;
  constexpr uint64_t kRanges = 64;
  double ranges[2 * kRanges];
  uint64_t n = rowXRanges(row, a - rs, b - rs, left - 4, right - 4, ranges, kRanges);
  CGContextSetFillColorWithColor(context, color);
  for (uint64_t i = 0; i < n; ++i)
    if (ranges[2 * i + 1] > ranges[2 * i])
      CGContextFillRect(
          context, makeRect(ranges[2 * i] + 4, top, ranges[2 * i + 1] - ranges[2 * i], editor.lineHeight));
  bool runsOn = selEnd > re && re < textLength() && byteAt(re) == 0x0A;
  if (runsOn) {
    double end = prefixWidth(rs, re - rs);
    CGContextFillRect(context, makeRect(end + 4, top, editor.advanceWidth * 0.5, editor.lineHeight));
  }
}

void drawMarkedUnderline(CGContextRef context, uint64_t rs, uint64_t re, double top, CGColorRef color) {
  uint64_t ms = editor.markedStart;
  uint64_t me = ms + editor.markedLength;
  if (!(me > rs && ms < re)) return;
  double u1 = prefixWidth(rs, ms < rs ? 0 : ms - rs) + 4;
  double u2 = prefixWidth(rs, (me < re ? me : re) - rs) + 4;
  if (u2 - u1 < 1) u2 = u1 + 1;
  CGContextSetFillColorWithColor(context, color);
  CGContextFillRect(context, makeRect(u1, top + editor.baselineOffset + 1, u2 - u1, 1));
}

void evictFarRows(uint64_t first, uint64_t last) {
  uint64_t keepFrom = first < kCacheMargin ? 0 : first - kCacheMargin;
  uint64_t keepTo = last + kCacheMargin;
  dropCachedRowsBelow(keepFrom);
  if (keepTo < editor.lineCache.count) dropCachedRowsFrom(keepTo + 1);
}

// Where the frame being drawn lies: the visible part with text, in view
// points, and the bitmap's pixels.
struct FrameGeometry {
  double vx, vy, vw, h, s;
  uint64_t W, H;
};

// The bitmap pixel row whose centre lies at or below view y: rows [owner(top),
// owner(bottom)) belong to the band from top to bottom.
long pixelOwner(const FrameGeometry& g, double y) {
  return static_cast<long>(std::ceil((y - g.vy) * g.s - 0.5));
}

// The context one row is drawn in: the frame's width, tall enough for a band.
CGContextRef rowContext(const FrameGeometry& g) {
  FrameBuffer& f = editor.frame;
  double band = std::ceil(editor.lineHeight * g.s) + 1;
  uint64_t height = band >= 1 ? static_cast<uint64_t>(band) : 1;
  if (f.rowContext && CGBitmapContextGetWidth(f.rowContext) == g.W && f.rowPixelHeight >= height)
    return f.rowContext;
  if (f.rowContext) CGContextRelease(f.rowContext);
  f.rowContext = CGBitmapContextCreate(nullptr, g.W, height, 8, 0, editor.colorSpace, kFrameBitmapInfo);
  f.rowPixelHeight = f.rowContext ? height : 0;
  return f.rowContext;
}

// Draws row `r` (selection, text, marked underline) over the background into
// the row context, its pixel row 0 being the frame bitmap's row `p0`.
void drawRowInto(CGContextRef row, const FrameGeometry& g, uint64_t r, long p0, long rows,
                 const FrameColors& colors) {
  uint64_t H = editor.frame.rowPixelHeight;
  double top = bandTop(static_cast<double>(r));
  double y = g.vy + static_cast<double>(p0) / g.s;
  uint64_t rs = rowStart(r);
  uint64_t re = rs + rowLength(r);
  CGContextSaveGState(row);
  CGContextTranslateCTM(row, 0, static_cast<double>(H));
  CGContextScaleCTM(row, g.s, -g.s);
  CGContextTranslateCTM(row, -g.vx, -y);
  CGContextSetTextMatrix(row, CGAffineTransformMakeScale(1, -1));
  CGContextSetFillColorWithColor(row, colors.background);
  CGContextFillRect(row, makeRect(g.vx, y, g.vw, static_cast<double>(rows) / g.s));
  if (editor.caret != editor.anchor) drawSelection(row, r, rs, re, top, g.vx, g.vx + g.vw, colors.selection);
  CGContextSetFillColorWithColor(row, colors.text);
  drawRowText(row, r, top + editor.baselineOffset, g.vx, g.vx + g.vw);
  if (editor.markedLength > 0) drawMarkedUnderline(row, rs, re, top, colors.underline);
  CGContextRestoreGState(row);
}

// Paints the bitmap's pixel rows [y0, y1) afresh: the background where no row
// is, and each row's own pixels drawn in the row context. False when the row
// context cannot be had.
bool paintPixelRows(CGContextRef context, const FrameGeometry& g, long y0, long y1,
                    const FrameColors& colors) {
  CGContextRef row = rowContext(g);
  if (!row) return false;
  double top = g.vy + static_cast<double>(y0) / g.s;
  double bottom = g.vy + static_cast<double>(y1) / g.s;
  CGContextSetFillColorWithColor(context, colors.background);
  CGContextFillRect(context, makeRect(g.vx, top, g.vw, bottom - top));

  auto* frame = static_cast<uint8_t*>(CGBitmapContextGetData(context));
  size_t stride = CGBitmapContextGetBytesPerRow(context);
  uint64_t rows = rowCount();
  uint64_t first = rowAtY(top);
  if (first > 0) --first;  // at a fractional scale the row above may own the first pixel
  uint64_t last = rowAtY(bottom);
  if (last >= rows) last = rows - 1;
  for (uint64_t r = first; r <= last; ++r) {
    double rowTop = bandTop(static_cast<double>(r));
    long p0 = pixelOwner(g, rowTop), p1 = pixelOwner(g, rowTop + editor.lineHeight);
    long c0 = std::max(p0, y0), c1 = std::min(p1, y1);
    if (c1 <= c0) continue;
    drawRowInto(row, g, r, p0, p1 - p0, colors);
    const auto* source = static_cast<const uint8_t*>(CGBitmapContextGetData(row));
    size_t rowStride = CGBitmapContextGetBytesPerRow(row);
    for (long y = c0; y < c1; ++y)
      memcpy(frame + static_cast<size_t>(y) * stride, source + static_cast<size_t>(y - p0) * rowStride,
             static_cast<size_t>(g.W) * 4);
  }
  return true;
}

// Pixel row ranges to paint, merged when they touch.
struct PaintList {
  long from[4], to[4];
  int count;
  void add(long y0, long y1, uint64_t H) {
    y0 = std::max(y0, 0L);
    y1 = std::min(y1, static_cast<long>(H));
    if (y1 <= y0) return;
    for (int i = 0; i < count; ++i) {
      if (y0 <= to[i] && y1 >= from[i]) {
        from[i] = std::min(from[i], y0);
        to[i] = std::max(to[i], y1);
        return;
      }
    }
    if (count == 4) {  // cannot happen with the callers below; merge into the last
      from[3] = std::min(from[3], y0);
      to[3] = std::max(to[3], y1);
      return;
    }
    from[count] = y0;
    to[count] = y1;
    ++count;
  }
};

// Makes the frame bitmap W x H pixels, keeping its pixels when the width and
// the memory allow. The content layer lets go of the last image before the
// old context goes or is drawn into, so no image still shares the pixels
// (which would make the context copy them all). False, with everything as it
// was, when memory or the context cannot be had. *kept says whether the old
// pixels are still there.
bool prepareBitmap(const FrameGeometry& g, uint64_t capacityRows, bool* kept) {
  FrameBuffer& f = editor.frame;
  bool newMemory = !f.pixels || f.pixelWidth != g.W || f.capacityRows < g.H;
  uint8_t* pixels = f.pixels;
  uint64_t capacity = f.capacityRows;
  if (newMemory) {
    capacity = std::max(capacityRows, g.H);
    pixels = static_cast<uint8_t*>(calloc(capacity, g.W * 4));
    if (!pixels) return false;
  }
  CGContextRef context = f.context;
  if (newMemory || !f.context || f.pixelHeight != g.H) {
    context = CGBitmapContextCreate(pixels, g.W, g.H, 8, g.W * 4, editor.colorSpace, kFrameBitmapInfo);
    if (!context) {
      if (newMemory) free(pixels);
      return false;
    }
  }
  msg<void>(editor.contentLayer, editor.selSetContents, static_cast<id>(nullptr));
  if (context != f.context && f.context) CGContextRelease(f.context);
  if (newMemory) free(f.pixels);
  *kept = !newMemory && f.valid;
  f.context = context;
  f.pixels = pixels;
  f.capacityRows = capacity;
  f.pixelWidth = g.W;
  f.pixelHeight = g.H;
  return true;
}

// Moves the kept pixels by the scroll since the last frame; the rows that
// came into view are added to `paint`. False when nothing can be kept.
bool shiftKeptPixels(const FrameGeometry& g, uint64_t oldHeight, PaintList* paint) {
  FrameBuffer& f = editor.frame;
  double d = (g.vy - f.y) * g.s;
  double n = std::nearbyint(d);
  if (std::fabs(d - n) > 1e-6 || std::fabs(n) >= static_cast<double>(std::min(oldHeight, g.H))) return false;
  long shift = static_cast<long>(n);  // new row i shows old row i + shift
  long H = static_cast<long>(g.H), H0 = static_cast<long>(oldHeight);
  long begin = std::max(0L, -shift), end = std::min(H, H0 - shift);
  if (end <= begin) return false;
  if (shift != 0) {
    auto* base = static_cast<uint8_t*>(CGBitmapContextGetData(f.context));
    size_t stride = CGBitmapContextGetBytesPerRow(f.context);
    memmove(base + static_cast<size_t>(begin) * stride, base + static_cast<size_t>(begin + shift) * stride,
            static_cast<size_t>(end - begin) * stride);
  }
  paint->add(0, begin, g.H);
  paint->add(end, H, g.H);
  return true;
}

}  // namespace

uint64_t rowAtY(double y) {
  double top = y - 4;
  if (!(top > 0) || !(editor.lineHeight > 0)) return 0;
  double band = top / editor.lineHeight;
  return band < 1.8e19 ? static_cast<uint64_t>(band) : UINT64_MAX;
}

void invalidateRows(uint64_t first, uint64_t end) {
  if (end == UINT64_MAX || end - first > kCacheMargin * 4) {
    dropCachedRowsFrom(first);
  } else {
    for (uint64_t row = first; row < end; ++row) dropCachedRow(row);
  }
  addDamage(first, end);
  markRows(first, end);
}

void invalidateAll() {
  dropCachedRowsFrom(0);
  addDamage(0, UINT64_MAX);
  markWholeView();
}

void invalidateFromRow(uint64_t row) {
  // An edit the rows have not caught up with yet: updateDocumentSize, which
  // follows every edit, repaints exactly the rows it changed or moved.
  if (editor.textChange.any) {
    if (!editor.wordWrap) dropCachedRowsFrom(row);
    return;
  }
  if (editor.wordWrap) {
    invalidateAll();
    return;
  }
  dropCachedRowsFrom(row);
  addDamage(row, UINT64_MAX);
  markRows(row, UINT64_MAX);
}

void invalidateSelection() {
  FrameBuffer& f = editor.frame;
  uint64_t s0 = selectionStart(), s1 = selectionEnd();
  if (s0 == f.announcedSelStart && s1 == f.announcedSelEnd) return;
  if (editor.documentView)
    forChangedRows(f.announcedSelStart, f.announcedSelEnd, s0, s1,
                   [](uint64_t a, uint64_t b) { markRows(a, b); });
  f.announcedSelStart = s0;
  f.announcedSelEnd = s1;
}

void scrollCaretVisible() {
  if (!editor.documentView) return;
  uint64_t row = rowOfOffset(editor.caret);
  uint64_t start = rowStart(row);
  double x = prefixWidth(start, editor.caret - start);
  CGRect rect = makeRect(x + 2, 4 + static_cast<double>(row) * editor.lineHeight, 4, editor.lineHeight);
  msgs<BOOL>(editor.documentView, "scrollRectToVisible:", rect);
}

// With --bench the process ends right after the first frame the event loop
// draws. A platform may also draw while the window is ordered front during
// start-up, before the document is loaded; that frame shows nothing the user
// asked for, so it does not end the process: the loop is asked for a frame of
// its own, which comes after start-up (and the load) has finished.
static void endBenchAfterFrame(id view) {
  if (msgs<BOOL>(msgs(cls("NSApplication"), "sharedApplication"), "isRunning")) exit(0);
  msgs<void>(view, "performSelector:withObject:afterDelay:", sel("display"), static_cast<id>(nullptr), 0.0);
}

void viewUpdateLayer(id self, SEL /*cmd*/) {
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  lookUpFrameSelectors();
  id viewLayer = msgs(self, "layer");
  FrameBuffer& f = editor.frame;

  FrameColors colors = {};
  colors.background = systemColor("textBackgroundColor");
  colors.text = systemColor("textColor");
  colors.selection = systemColor("selectedTextBackgroundColor");
  if (colors.background) msgs<void>(viewLayer, "setBackgroundColor:", colors.background);
  if (editor.caretLayer && colors.text) msgs<void>(editor.caretLayer, "setBackgroundColor:", colors.text);

  if (!editor.contentLayer) {
    editor.contentLayer = makeContentLayer();
    msgs<void>(viewLayer, "addSublayer:", editor.contentLayer);
    msgs<void>(viewLayer, "setOpaque:", static_cast<BOOL>(YES));
    msgs<void>(editor.contentLayer, "setOpaque:", static_cast<BOOL>(YES));
  }

  CGRect visible = msg<CGRect>(self, editor.selVisibleRect);
  FrameGeometry g = {};
  g.vx = visible.origin.x;
  g.vy = visible.origin.y;
  g.vw = visible.size.width;
  double vh = visible.size.height;
  double textBottom = 4 + static_cast<double>(rowCount()) * editor.lineHeight;
  g.h = (textBottom < g.vy + vh ? textBottom : g.vy + vh) - g.vy;

  do {
    if (!(g.h > 0)) {
      msg<void>(editor.contentLayer, editor.selSetContents, static_cast<id>(nullptr));
      f.valid = false;
      break;
    }
    id window = msgs(self, "window");
    g.s = window ? msg<double>(window, editor.selBackingScaleFactor) : 1.0;
    if (!(g.s > 0)) g.s = 1.0;
    double wPixels = std::round(g.vw * g.s), hPixels = std::round(g.h * g.s);
    if (!(wPixels >= 1) || !(hPixels >= 1)) break;
    g.W = static_cast<uint64_t>(wPixels);
    g.H = static_cast<uint64_t>(hPixels);

    if (!editor.colorSpace) editor.colorSpace = CGColorSpaceCreateDeviceRGB();
    if (!colors.background) colors.background = colors.fallback(1, 1, 1);
    if (!colors.selection) colors.selection = colors.fallback(0.7, 0.84, 1.0);
    if (!colors.text) colors.text = colors.fallback(0, 0, 0);
    colors.underline = colors.text ? colors.text : colors.fallback(0.15, 0.15, 0.15);

    // What the kept pixels can be used for. A change nobody marked the view
    // for (colours, scale, an edit the rows have not caught up with) repaints
    // and marks everything.
    uint64_t oldHeight = f.pixelHeight;
    bool unmarked = f.valid && (f.scale != g.s || !sameColor(editor.backgroundColor, colors.background) ||
                                !sameColor(editor.textColor, colors.text) ||
                                !sameColor(editor.selectionColor, colors.selection) || editor.textChange.any);
    bool kept = false;
    double memoryRows = std::round(vh * g.s);
    if (!prepareBitmap(g, memoryRows >= 1 ? static_cast<uint64_t>(memoryRows) : g.H, &kept)) {
      f.valid = false;
      break;
    }
    CGContextRef context = f.context;
    PaintList paint = {};
    bool whole = !kept || unmarked || f.x != g.vx || f.width != g.vw ||
                 (f.damageFirst == 0 && f.damageEnd == UINT64_MAX);
    if (!whole && f.y != g.vy) whole = !shiftKeptPixels(g, oldHeight, &paint);
    if (!whole && f.y == g.vy && g.H > oldHeight)
      paint.add(static_cast<long>(oldHeight), static_cast<long>(g.H), g.H);

    uint64_t s0 = selectionStart(), s1 = selectionEnd();
    uint64_t m0 = editor.markedStart, m1 = editor.markedStart + editor.markedLength;
    if (!whole) {
      // Rows whose selection or marked part changed; marked for display here
      // when whoever changed the selection did not say so.
      bool announced = s0 == f.announcedSelStart && s1 == f.announcedSelEnd;
      forChangedRows(f.selStart, f.selEnd, s0, s1, [&](uint64_t a, uint64_t b) {
        addDamage(a, b);
        if (!announced) markRows(a, b);
      });
      forChangedRows(f.markedStart, f.markedEnd, m0, m1, [](uint64_t a, uint64_t b) { addDamage(a, b); });
      if (f.damageFirst < f.damageEnd) {
        long y0 = pixelOwner(g, bandTop(static_cast<double>(f.damageFirst)));
        long y1 = f.damageEnd == UINT64_MAX ? static_cast<long>(g.H)
                                            : pixelOwner(g, bandTop(static_cast<double>(f.damageEnd)));
        paint.add(y0, y1, g.H);
      }
    } else {
      paint.count = 0;
      paint.add(0, static_cast<long>(g.H), g.H);
      if (unmarked) markWholeView();
    }

    CGContextSaveGState(context);
    CGContextTranslateCTM(context, 0, static_cast<double>(g.H));
    CGContextScaleCTM(context, g.s, -g.s);
    CGContextTranslateCTM(context, -g.vx, -g.vy);
    bool painted = true;
    for (int i = 0; i < paint.count && painted; ++i)
      painted = paintPixelRows(context, g, paint.from[i], paint.to[i], colors);
    CGContextRestoreGState(context);
    if (!painted) {
      // Out of memory for the row bitmap: the kept pixels are no longer what they say.
      f.valid = false;
      msg<void>(editor.contentLayer, editor.selSetContents, static_cast<id>(nullptr));
      break;
    }

    uint64_t last = rowAtY(g.vy + g.h);
    if (last >= rowCount()) last = rowCount() - 1;
    evictFarRows(rowAtY(g.vy), last);

    f.valid = true;
    f.x = g.vx;
    f.y = g.vy;
    f.width = g.vw;
    f.height = g.h;
    f.visibleHeight = vh;
    f.scale = g.s;
    f.selStart = f.announcedSelStart = s0;
    f.selEnd = f.announcedSelEnd = s1;
    f.markedStart = m0;
    f.markedEnd = m1;
    f.damageFirst = f.damageEnd = 0;
    keepColor(&editor.backgroundColor, colors.background);
    keepColor(&editor.textColor, colors.text);
    keepColor(&editor.selectionColor, colors.selection);

    CGImageRef image = CGBitmapContextCreateImage(context);
    msg<void>(editor.contentLayer, editor.selSetContentsScale, g.s);
    msg<void>(editor.contentLayer, editor.selSetFrame, makeRect(g.vx, g.vy, g.vw, g.h));
    msg<void>(editor.contentLayer, editor.selSetContents, reinterpret_cast<id>(image));
    if (image) CGImageRelease(image);
  } while (false);

  colors.release();
  msgs<void>(pool, "drain");
  if (editor.bench) endBenchAfterFrame(self);
}

void viewBoundsDidChange(id self, SEL /*cmd*/, id /*notification*/) {
  // A scroll: the clip view has copied the window's pixels that stay and
  // marked what came into view, and the next frame moves the kept bitmap the
  // same way. A change of the visible size repaints everything.
  CGRect v = visibleRect();
  const FrameBuffer& f = editor.frame;
  if (!f.valid || v.size.width != f.width || v.size.height != f.visibleHeight)
    msgs<void>(self, "setNeedsDisplay:", static_cast<BOOL>(YES));
  refreshGutter(false);
  updateCaret();
}

void viewDidChangeEffectiveAppearanceImpl(id /*self*/, SEL /*cmd*/) {
  invalidateAll();
  updateCaret();
}
