// Helpers for the display tests: the real editor window (built by the
// start-up sequence) with a given document, frames drawn on request, and the
// pixels of the last frame read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/font.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"
#include "shell_harness.h"
#include "text/gap_buffer.h"

// Removes the saved font so start-up falls back to the default one.
inline void forgetSavedFont() {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  msgs<void>(defaults, "removeObjectForKey:", makeString("BrimletFontName"));
  msgs<void>(defaults, "removeObjectForKey:", makeString("BrimletFontSize"));
}

// A fresh editor: the blink timer of an earlier one is stopped first, so it
// cannot tick into this one's state.
inline void startDisplayEditor() {
  if (editor.blinkTimer) {
    msgs<void>(editor.blinkTimer, "invalidate");
    editor.blinkTimer = nullptr;
  }
  forgetSavedFont();
  startEditor();
}

// Replaces the document, turns word wrap off, empties the layout cache and
// sizes the view; the view is scrolled to its top-left corner.
inline void showDocument(const std::string& text) {
  if (editor.wordWrap) {
    editor.wordWrap = false;
    rewrap(0);
  }
  setDocument(text);
  recomputeLongestLine();
  editor.markedStart = editor.markedLength = 0;
  dropCachedRowsFrom(0);
  updateDocumentSize();
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 0});
  updateCaret();
}

// Turns word wrap on at the clip view's width, as the Word Wrap command does.
inline void wrapAtClipWidth() {
  editor.wordWrap = true;
  rewrapToClipWidth();
}

// Draws one frame now.
inline void drawFrame() { msgs<void>(editor.documentView, "updateLayer"); }

// The frame bitmap the last frame drew into.
inline const FrameBuffer& lastFrame() { return editor.frame; }

// The 0xRRGGBB pixel of the last frame under view point (x, y) (window scale 1).
inline uint32_t framePixel(double x, double y) {
  const FrameBuffer& frame = lastFrame();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  auto px = static_cast<size_t>(x - visible.origin.x);
  auto py = static_cast<size_t>(y - visible.origin.y);
  if (!frame.context || px >= frame.pixelWidth || py >= frame.pixelHeight) return 0xFFFFFFFFu;
  auto* base = static_cast<const uint8_t*>(CGBitmapContextGetData(frame.context));
  size_t stride = CGBitmapContextGetBytesPerRow(frame.context);
  uint32_t word = *reinterpret_cast<const uint32_t*>(base + py * stride + px * 4);
  return word & 0xFFFFFFu;
}

// The 0xRRGGBB pixel at bitmap pixel (px, py) of the last frame; all ones outside it.
inline uint32_t rawPixel(size_t px, size_t py) {
  const FrameBuffer& frame = lastFrame();
  if (!frame.context || px >= frame.pixelWidth || py >= frame.pixelHeight) return 0xFFFFFFFFu;
  auto* base = static_cast<const uint8_t*>(CGBitmapContextGetData(frame.context));
  size_t stride = CGBitmapContextGetBytesPerRow(frame.context);
  return *reinterpret_cast<const uint32_t*>(base + py * stride + px * 4) & 0xFFFFFFu;
}

// The 0xRRGGBB form of a colour.
inline uint32_t rgbOf(CGColorRef color) {
  CGFloat c[4];
  brimletColorComponents(color, c);
  auto channel = [](CGFloat v) { return static_cast<uint32_t>(v * 255 + 0.5) & 0xFF; };
  return channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

// The platform's named colour as 0xRRGGBB, or `fallback` when it has none.
inline uint32_t systemRgb(const char* name, uint32_t fallback) {
  id color = msgs(cls("NSColor"), name);
  CGColorRef cg = color ? msgs<CGColorRef>(color, "CGColor") : nullptr;
  return cg ? rgbOf(cg) : fallback;
}

// Number of pixels in the view rectangle (x, y, w, h) of the last frame equal to `rgb`.
inline int countPixels(double x, double y, double w, double h, uint32_t rgb) {
  int count = 0;
  for (double py = y; py < y + h; py += 1)
    for (double px = x; px < x + w; px += 1) count += framePixel(px, py) == rgb;
  return count;
}

// Number of pixels in the rectangle different from `rgb`.
inline int countOtherPixels(double x, double y, double w, double h, uint32_t rgb) {
  int count = 0;
  for (double py = y; py < y + h; py += 1)
    for (double px = x; px < x + w; px += 1) {
      uint32_t p = framePixel(px, py);
      count += p != rgb && p != 0xFFFFFFFFu;
    }
  return count;
}

// A UTF-8 string of `n` copies of `c`.
inline std::string repeated(const std::string& c, size_t n) {
  std::string s;
  s.reserve(c.size() * n);
  for (size_t i = 0; i < n; ++i) s += c;
  return s;
}

// Top of display row `row` in view coordinates.
inline double rowTop(uint64_t row) { return 4 + static_cast<double>(row) * editor.lineHeight; }

// The clip view's width.
inline double clipWidth() {
  return msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").size.width;
}

// Makes the clip view `width` points wide by resizing the window's content.
inline void setClipWidth(double width) {
  CGRect content = msgs<CGRect>(msgs(editor.window, "contentView"), "frame");
  double extra = content.size.width - clipWidth();
  msgs<void>(editor.window, "setContentSize:", CGSize{width + extra, content.size.height});
}

// The document view's frame size.
inline CGSize documentSize() { return msgs<CGRect>(editor.documentView, "frame").size; }
