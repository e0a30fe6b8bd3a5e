// Laying out and measuring rows through the text layer, and drawing one frame
// of 60 rows into a 1600 x 1200 bitmap as the renderer does. Needs
// an X display for GNUstep's fonts: DISPLAY, or a private Xvfb started here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"
#include "platform/platform_setup.h"
#include "support/private_display.h"

namespace {

// Both globals are set in main before the first benchmark runs and released after the last one.
// layOut needs the attributes and drawFrame takes its row height from the font, so neither can be
// called earlier.
CTFontRef font;
CFDictionaryRef attributes;

// A string as the program makes one from a row's UTF-8 bytes (autoreleased).
CFStringRef stringFromBytes(const std::string& bytes) {
  // The class and selectors are looked up on the first call only, so the timed loops pay for
  // making the string and not for the lookups.
  static id stringClass = cls("NSString");
  static SEL alloc = sel("alloc");
  static SEL init = sel("initWithBytes:length:encoding:");
  static SEL autorelease = sel("autorelease");
  // Bytes that are not valid UTF-8 give nil here, so a row must not be cut inside a character.
  id string = msg<id>(msg<id>(stringClass, alloc), init, bytes.data(), static_cast<NSUInteger>(bytes.size()),
                      NSUTF8StringEncoding);
  return reinterpret_cast<CFStringRef>(msg<id>(string, autorelease));
}

// The caller owns the returned line and must CFRelease it. The string behind it is autoreleased,
// so it stays until the innermost pool of the caller is drained.
CTLineRef layOut(const std::string& bytes) {
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(kCFAllocatorDefault, stringFromBytes(bytes), attributes);
  CTLineRef line = CTLineCreateWithAttributedString(attributed);
  CFRelease(attributed);
  return line;
}

// The UTF-16 length of UTF-8 `bytes`, counted as the program counts it.
CFIndex unitsOf(const std::string& bytes) {
  CFIndex units = 0;
  // Continuation bytes (10xxxxxx) add nothing, lead bytes from 0xF0 add 2 for a surrogate pair,
  // and the rest add 1. "ş" (C5 9F) gives 1 + 0 = 1; a four-byte character gives 2 + 0 + 0 + 0 =
  // 2.
  for (unsigned char c : bytes) units += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 2 : 1;
  return units;
}

std::string row80() {
  return "    for (size_t i = 0; i < count; ++i) total += values[i] * weight; // toplam";  // 80 bytes
}

// 512 bytes of text with Turkish letters.
std::string row512() {
  std::string row;
  const char* words[] = {"ağaç ", "göz ", "şehir ", "ılık ", "çiçek ", "kitap ", "masa ", "üzüm "};
  // The index runs 3, 2, 1, 0, 7, 6, 5, 4 and repeats, so all eight words come up in turn. The
  // last word may pass 512 bytes; the cut below also drops a lead byte left without its second
  // byte, and spaces fill the gap.
  for (unsigned i = 0; row.size() < 512; ++i) row += words[(i * 7 + 3) % 8];
  while (row.size() > 512 || (static_cast<unsigned char>(row[row.size() - 1]) & 0xC0) == 0xC0) row.pop_back();
  while (row.size() < 512) row += ' ';
  return row;
}

std::string row10MB() {
  std::string unit = row80() + " ";
  std::string row;
  row.reserve(10u << 20);
  while (row.size() + unit.size() <= (10u << 20)) row += unit;
  // Only whole units fit above; the filler brings the row to exactly 10485760 bytes. All of it is
  // ASCII, so it has as many UTF-16 units as bytes.
  row.append((10u << 20) - row.size(), 'x');
  return row;
}

// Lay out a row and measure it the ways the program does: the caret's prefix
// width, a click's hit test and the typographic width.
void measureRow(benchmark::State& state, const std::string& row) {
  // The pool is drained after the loop, so the strings of all iterations pile up until then. For
  // the 10 MB row the fixed count of three iterations bounds this.
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  // Core Text indexes a line in UTF-16 units, not bytes. The count is made before the loop so that
  // it is not timed.
  CFIndex units = unitsOf(row);
  for (auto _ : state) {
    CTLineRef line = layOut(row);
    double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
    double caret = CTLineGetOffsetForStringIndex(line, units / 2, nullptr);
    CFIndex hit = CTLineGetStringIndexForPosition(line, CGPoint{width * 0.75, 0});
    benchmark::DoNotOptimize(caret);
    benchmark::DoNotOptimize(hit);
    CFRelease(line);
  }
  msgs<void>(pool, "drain");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.size()));
}

// Laying out only, as a frame does for a row it draws.
void BM_LayOutRow80(benchmark::State& state) {
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  std::string row = row80();
  for (auto _ : state) {
    CTLineRef line = layOut(row);
    // One width query is timed along with the layout; the caret and hit test queries are left to
    // measureRow.
    benchmark::DoNotOptimize(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr));
    CFRelease(line);
  }
  msgs<void>(pool, "drain");
}

void BM_LayOutAndMeasureRow80(benchmark::State& state) { measureRow(state, row80()); }
void BM_LayOutAndMeasureRow512(benchmark::State& state) { measureRow(state, row512()); }
void BM_LayOutAndMeasureRow10MB(benchmark::State& state) {
  // Static, because the library may call a benchmark function several times while it settles on an
  // iteration count; the row is then built once.
  static std::string row = row10MB();
  measureRow(state, row);
}

// Measuring an already laid-out 10 MB row: caret positions and clicks.
void BM_MeasureLaidOutRow10MB(benchmark::State& state) {
  static std::string row = row10MB();
  // There is no pool in this function, so the row's string goes to the one main holds and lives
  // until that is drained.
  CTLineRef line = layOut(row);
  CFIndex units = unitsOf(row);
  double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
  // The first measurement builds the line's per-character geometry (timed in the benchmark above).
  benchmark::DoNotOptimize(CTLineGetStringIndexForPosition(line, CGPoint{width / 2, 0}));
  CFIndex k = 0;
  for (auto _ : state) {
    // The step is 8021947, which shares no factor with the row's 10485760 units, so every index
    // comes up before one repeats: 8021947, 5558134, 3094321 and so on. Neighbouring calls thus
    // land far apart in the row.
    k = (k + 7919 * 1013) % units;
    double caret = CTLineGetOffsetForStringIndex(line, k, nullptr);
    // The point is made from the caret's result, which keeps that call from being dropped, and
    // lies between a quarter and three quarters of the width.
    CFIndex hit = CTLineGetStringIndexForPosition(line, CGPoint{caret * 0.5 + width * 0.25, 0});
    benchmark::DoNotOptimize(hit);
  }
  CFRelease(line);
}

// Wrapping the 10 MB row at 800 points, as a re-wrap of that line does.
void BM_WrapRow10MB(benchmark::State& state) {
  static std::string row = row10MB();
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  // Made once outside the loop; what is timed is the typesetter and its line breaks.
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(kCFAllocatorDefault, stringFromBytes(row), attributes);
  CFIndex units = unitsOf(row);
  size_t rows = 0;
  for (auto _ : state) {
    CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(attributed);
    // Reset on each pass, so the counter reports the rows of one wrap and not a sum over the
    // iterations.
    rows = 0;
    // The suggestion is a count of units from k. Taking at least 1 keeps the loop moving if
    // nothing fits, where a 0 would repeat forever.
    for (CFIndex k = 0; k < units; ++rows)
      k += std::max<CFIndex>(1, CTTypesetterSuggestLineBreak(typesetter, k, 792));
    CFRelease(typesetter);
  }
  state.counters["rows"] = static_cast<double>(rows);
  CFRelease(attributed);
  msgs<void>(pool, "drain");
}

// Drawing the laid-out 10 MB row in a 1600-pixel-wide bitmap, scrolled to its middle.
void BM_DrawLaidOutRow10MB(benchmark::State& state) {
  static std::string row = row10MB();
  CTLineRef line = layOut(row);
  double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // With null data and 0 bytes per row, Core Graphics allocates the pixels and picks the row
  // stride itself.
  CGContextRef context = CGBitmapContextCreate(nullptr, 1600, 40, 8, 0, space,
                                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
  CGColorRef text = CGColorCreateGenericRGB(0, 0, 0, 1);
  CGContextSetFillColorWithColor(context, text);
  CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, 1));
  for (auto _ : state) {
    // Starting the row at -width / 2 puts its middle at x = 0, so only a small slice of it falls
    // inside the bitmap.
    CGContextSetTextPosition(context, -width / 2, 10);
    CTLineDraw(line, context);
  }
  CGColorRelease(text);
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  CFRelease(line);
}

// GNUstep displaying a 1600 x 1200 layer-backed view whose content layer
// holds a frame image: the layer tree composited into the window and flushed.
void BM_CompositeFrameIntoWindow(benchmark::State& state) {
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  CGRect frame = makeRect(0, 0, 1600, 1200);
  id window = msgs(msgs(cls("NSWindow"), "alloc"), "initWithContentRect:styleMask:backing:defer:", frame,
                   static_cast<NSUInteger>(0), static_cast<NSUInteger>(2), static_cast<BOOL>(NO));
  id view = msgs(msgs(cls("NSView"), "alloc"), "initWithFrame:", frame);
  msgs<void>(window, "setContentView:", view);
  // This must come before the view is asked for its layer below; until then it has none to take
  // the sublayer.
  msgs<void>(view, "setWantsLayer:", static_cast<BOOL>(YES));
  id content = msgs(cls("CALayer"), "layer");
  msgs<void>(msgs(view, "layer"), "addSublayer:", content);
  msgs<void>(content, "setFrame:", frame);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, 1600, 1200, 8, 0, space,
                                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
  CGColorRef white = CGColorCreateGenericRGB(1, 1, 1, 1);
  CGContextSetFillColorWithColor(context, white);
  CGContextFillRect(context, frame);
  CGImageRef image = CGBitmapContextCreateImage(context);
  msgs<void>(content, "setContents:", reinterpret_cast<id>(image));
  msgs<void>(window, "orderFront:", nil);
  for (auto _ : state) {
    // display redraws even when nothing is marked as changed, so each pass composites the whole
    // frame again.
    msgs<void>(view, "display");
    msgs<void>(window, "flushWindow");
  }
  msgs<void>(window, "close");
  CGImageRelease(image);
  CGColorRelease(white);
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  msgs<void>(pool, "drain");
}

// One frame as the renderer draws it: fill, 60 rows of text, an image.
void drawFrame(CGContextRef context, std::vector<CTLineRef>& lines, const std::vector<std::string>& rows,
               bool layOutRows, CGColorRef background, CGColorRef text) {
  double ascent = CTFontGetAscent(font), descent = CTFontGetDescent(font), leading = CTFontGetLeading(font);
  // Rounding up keeps rows on whole pixels: an ascent of 11.1, descent of 2.8 and no leading give
  // a line height of 14 and a baseline of 12.
  double lineHeight = std::ceil(ascent + descent + leading), baseline = std::ceil(ascent);
  // The context is reused for every frame; without the save and restore the flip below would add
  // up from one frame to the next.
  CGContextSaveGState(context);
  // Moves the origin to the top left with y growing downward, so row 0 is at the top. The text
  // matrix flips y once more, or the glyphs would be upside down.
  CGContextTranslateCTM(context, 0, 1200);
  CGContextScaleCTM(context, 1, -1);
  CGContextSetFillColorWithColor(context, background);
  CGContextFillRect(context, CGRect{{0, 0}, {1600, 1200}});
  CGContextSetTextMatrix(context, CGAffineTransformMakeScale(1, -1));
  for (size_t r = 0; r < rows.size(); ++r) {
    // The slots start null, so the first frame lays out every row in either mode; later frames do
    // so only with layOutRows, releasing the old line first.
    if (layOutRows || !lines[r]) {
      if (lines[r]) CFRelease(lines[r]);
      lines[r] = layOut(rows[r]);
    }
    // With a line height of 14 and a baseline of 12, row 2 is drawn at 4 + 28 + 12 = 44 below the
    // top.
    CGContextSetTextPosition(context, 4, 4 + static_cast<double>(r) * lineHeight + baseline);
    // The lines carry no colour of their own and take the context's fill colour, which is still
    // the background's before the first row.
    CGContextSetFillColorWithColor(context, text);
    CTLineDraw(lines[r], context);
  }
  CGContextRestoreGState(context);
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGImageRelease(image);
}

void frameBench(benchmark::State& state, bool layOutRows) {
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  std::vector<std::string> rows;
  for (int r = 0; r < 60; ++r) {
    // Cutting by bytes is fine here because row80 is plain ASCII. The empty string for every third
    // row is replaced just below.
    std::string row = r % 3 == 0   ? row80()
                      : r % 3 == 1 ? row80().substr(0, 40) + " // şöyle böyle çalışır"
                                   : "";
    if (r % 3 == 2) row = "  return ğüşiöç(" + std::to_string(r) + ") + " + row80().substr(10, 50);
    rows.push_back(row);
  }
  std::vector<CTLineRef> lines(rows.size(), nullptr);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, 1600, 1200, 8, 0, space,
                                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
  CGColorRef background = CGColorCreateGenericRGB(1, 1, 1, 1);
  CGColorRef text = CGColorCreateGenericRGB(0, 0, 0, 1);
  for (auto _ : state) {
    // A pool for each frame frees that frame's strings inside the loop, so memory does not grow
    // with the iterations and the freeing is timed too.
    id framePool = msgs(cls("NSAutoreleasePool"), "new");
    drawFrame(context, lines, rows, layOutRows, background, text);
    msgs<void>(framePool, "drain");
  }
  // At least one frame has filled every slot by now; CFRelease must not be given null.
  for (CTLineRef line : lines) CFRelease(line);
  CGColorRelease(background);
  CGColorRelease(text);
  CGContextRelease(context);
  CGColorSpaceRelease(space);
  msgs<void>(pool, "drain");
}

void BM_DrawFrame60RowsLayoutIncluded(benchmark::State& state) { frameBench(state, true); }
void BM_DrawFrame60RowsCachedLines(benchmark::State& state) { frameBench(state, false); }

BENCHMARK(BM_LayOutRow80);
BENCHMARK(BM_LayOutAndMeasureRow80);
BENCHMARK(BM_LayOutAndMeasureRow512);
BENCHMARK(BM_LayOutAndMeasureRow10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MeasureLaidOutRow10MB);
BENCHMARK(BM_WrapRow10MB)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DrawLaidOutRow10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrame60RowsLayoutIncluded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrame60RowsCachedLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeFrameIntoWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // GNUstep's fonts come from its display back end: a private X server and GNUstep home.
  if (!startPrivateDisplay()) return 1;
  // Catches what is autoreleased outside a benchmark's own pool, so it has to exist before the
  // first object is made and outlast the runs.
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  installPlatformLayer();
  msgs(cls("NSApplication"), "sharedApplication");
  font = CTFontCreateWithName(
      reinterpret_cast<CFStringRef>(msgs(cls("NSString"), "stringWithUTF8String:", "Menlo")), 12, nullptr);
  const void* keys[] = {kCTFontAttributeName, kCTForegroundColorFromContextAttributeName};
  // The true value pairs with the second key and makes text take the context's fill colour, so one
  // laid-out line can be drawn in any colour.
  const void* values[] = {font, kCFBooleanTrue};
  attributes = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CFRelease(attributes);
  CFRelease(font);
  // Drained while the display is still up, since the objects it frees may belong to GNUstep's back
  // end.
  msgs<void>(pool, "drain");
  stopPrivateDisplay();
  return 0;
}
