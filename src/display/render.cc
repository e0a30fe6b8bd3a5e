#include "display/render.h"

#include <cmath>
#include <cstdlib>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/line_layout.h"
#include "platform/core_animation.h"
#include "platform/core_foundation.h"
#include "platform/core_graphics.h"
#include "platform/core_text.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

constexpr uint32_t kFrameBitmapInfo = 0x2006;  // first (alpha) byte skipped, 32-bit little-endian
constexpr uint64_t kCacheMargin = 256;         // rows kept laid out above and below the visible ones

void markNeedsDisplay() {
  if (editor.documentView) msg<void>(editor.documentView, sel("setNeedsDisplay:"), static_cast<BOOL>(YES));
}

void lookUpFrameSelectors() {
  if (editor.selVisibleRect) return;
  editor.selVisibleRect = sel("visibleRect");
  editor.selBackingScaleFactor = sel("backingScaleFactor");
  editor.selSetContentsScale = sel("setContentsScale:");
  editor.selSetFrame = sel("setFrame:");
  editor.selSetContents = sel("setContents:");
}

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

void drawSelection(CGContextRef context, uint64_t rs, uint64_t re, double top, CGColorRef color) {
  uint64_t selStart = editor.caret < editor.anchor ? editor.caret : editor.anchor;
  uint64_t selEnd = editor.caret < editor.anchor ? editor.anchor : editor.caret;
  if (!(selEnd > rs && selStart <= re)) return;
  uint64_t a = selStart > rs ? selStart : rs;
  uint64_t b = selEnd < re ? selEnd : re;
  bool runsOn = selEnd > re && re < textLength() && byteAt(re) == 0x0A;
  double x1 = prefixWidth(rs, a - rs);
  double x2 = prefixWidth(rs, b - rs);
  if (runsOn) x2 += editor.advanceWidth * 0.5;
  if (!(x2 > x1)) return;
  CGContextSetFillColorWithColor(context, color);
  CGContextFillRect(context, makeRect(x1 + 4, top, x2 - x1, editor.lineHeight));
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
  markNeedsDisplay();
}

void invalidateAll() {
  dropCachedRowsFrom(0);
  markNeedsDisplay();
}

void invalidateFromRow(uint64_t row) {
  if (editor.wordWrap) {
    invalidateAll();
    return;
  }
  dropCachedRowsFrom(row);
  markNeedsDisplay();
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
  double vx = visible.origin.x, vy = visible.origin.y;
  double vw = visible.size.width, vh = visible.size.height;
  double textBottom = 4 + static_cast<double>(rowCount()) * editor.lineHeight;
  double h = (textBottom < vy + vh ? textBottom : vy + vh) - vy;

  do {
    if (!(h > 0)) {
      msg<void>(editor.contentLayer, editor.selSetContents, static_cast<id>(nullptr));
      break;
    }
    id window = msgs(self, "window");
    double s = window ? msg<double>(window, editor.selBackingScaleFactor) : 1.0;
    if (!(s > 0)) s = 1.0;
    double wPixels = std::round(vw * s), hPixels = std::round(h * s);
    if (!(wPixels >= 1) || !(hPixels >= 1)) break;
    uint64_t W = static_cast<uint64_t>(wPixels), H = static_cast<uint64_t>(hPixels);

    if (!editor.colorSpace) editor.colorSpace = CGColorSpaceCreateDeviceRGB();

    FrameBuffer& slot = editor.frameBuffers[editor.frameToggle];
    editor.frameToggle ^= 1;
    if (!slot.context || slot.pixelWidth != W || slot.pixelHeight != H) {
      if (slot.context) CGContextRelease(slot.context);
      slot.context = CGBitmapContextCreate(nullptr, W, H, 8, 0, editor.colorSpace, kFrameBitmapInfo);
      slot.pixelWidth = slot.context ? W : 0;
      slot.pixelHeight = slot.context ? H : 0;
      if (!slot.context) break;
    }
    CGContextRef context = slot.context;

    if (!colors.background) colors.background = colors.fallback(1, 1, 1);
    if (!colors.selection) colors.selection = colors.fallback(0.7, 0.84, 1.0);
    if (!colors.text) colors.text = colors.fallback(0, 0, 0);
    colors.underline = colors.text ? colors.text : colors.fallback(0.15, 0.15, 0.15);

    CGContextSaveGState(context);
    CGContextTranslateCTM(context, 0, static_cast<double>(H));
    CGContextScaleCTM(context, s, -s);
    CGContextTranslateCTM(context, -vx, -vy);
    CGContextSetFillColorWithColor(context, colors.background);
    CGContextFillRect(context, makeRect(vx, vy, vw, h));
    CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, -1));

    uint64_t rows = rowCount();
    uint64_t first = rowAtY(vy);
    uint64_t last = rowAtY(vy + h);
    if (last >= rows) last = rows - 1;
    bool selection = editor.caret != editor.anchor;
    for (uint64_t r = first; r <= last; ++r) {
      double top = 4 + static_cast<double>(r) * editor.lineHeight;
      uint64_t rs = rowStart(r);
      uint64_t re = rs + rowLength(r);
      if (selection) drawSelection(context, rs, re, top, colors.selection);
      CGContextSetFillColorWithColor(context, colors.text);
      drawRowText(context, r, top + editor.baselineOffset, vx, vx + vw);
      if (editor.markedLength > 0) drawMarkedUnderline(context, rs, re, top, colors.underline);
    }
    evictFarRows(first, last);

    CGContextRestoreGState(context);
    CGImageRef image = CGBitmapContextCreateImage(context);
    msg<void>(editor.contentLayer, editor.selSetContentsScale, s);
    msg<void>(editor.contentLayer, editor.selSetFrame, makeRect(vx, vy, vw, h));
    msg<void>(editor.contentLayer, editor.selSetContents, reinterpret_cast<id>(image));
    if (image) CGImageRelease(image);
  } while (false);

  colors.release();
  msgs<void>(pool, "drain");
  if (editor.bench) endBenchAfterFrame(self);
}

void viewBoundsDidChange(id self, SEL /*cmd*/, id /*notification*/) {
  msgs<void>(self, "setNeedsDisplay:", static_cast<BOOL>(YES));
  updateCaret();
}

void viewDidChangeEffectiveAppearanceImpl(id /*self*/, SEL /*cmd*/) {
  invalidateAll();
  updateCaret();
}
