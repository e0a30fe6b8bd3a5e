// Frames: what is drawn where, the kept frame bitmap, the content layer,
// the trimming of the line cache, and the --bench exit.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "shell/bridging.h"

namespace {

class DisplayRender : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override {
    showDocument("");
    background = systemRgb("textBackgroundColor", 0xFFFFFF);
    selection = systemRgb("selectedTextBackgroundColor", 0xB3D6FF);
  }
  void TearDown() override { showDocument(""); }
  uint32_t background = 0;
  uint32_t selection = 0;
};

CGRect contentFrame() { return msgs<CGRect>(editor.contentLayer, "frame"); }

TEST_F(DisplayRender, EachRowsTextIsDrawnInItsBand) {
  showDocument("MMMM\n\nMMMM");
  drawFrame();
  double lh = editor.lineHeight;
  double w = prefixWidth(0, 4);
  EXPECT_GT(countOtherPixels(4, rowTop(0), w, lh, background), 10);
  EXPECT_EQ(countOtherPixels(4, rowTop(1), w, lh, background), 0);  // the empty line
  EXPECT_GT(countOtherPixels(4, rowTop(2), w, lh, background), 10);
  EXPECT_EQ(countOtherPixels(0, rowTop(0), 3.5, lh * 3, background), 0);  // the left inset
  EXPECT_EQ(countOtherPixels(4 + w + 2, rowTop(0), 40, lh * 3, background), 0);
}

TEST_F(DisplayRender, EmptyDocumentDrawsOneRowHigh) {
  showDocument("");
  drawFrame();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  CGRect frame = contentFrame();
  EXPECT_DOUBLE_EQ(frame.origin.y, visible.origin.y);
  EXPECT_DOUBLE_EQ(frame.size.width, visible.size.width);
  EXPECT_DOUBLE_EQ(frame.size.height, 4 + editor.lineHeight);
  EXPECT_EQ(lastFrame().pixelHeight, static_cast<uint64_t>(std::lround(4 + editor.lineHeight)));
  EXPECT_EQ(lastFrame().pixelWidth, static_cast<uint64_t>(std::lround(visible.size.width)));
  EXPECT_DOUBLE_EQ(msgs<double>(editor.contentLayer, "contentsScale"), 1.0);
  EXPECT_NE(msgs(editor.contentLayer, "contents"), nullptr);
}

double backingScaleTwo(id, SEL) { return 2.0; }

// On a screen with a backing scale of 2 the bitmap has two pixels per point in
// each direction and the content layer says so; its frame stays in points.
TEST_F(DisplayRender, ABackingScaleOfTwoDoublesThePixels) {
  showDocument("MMMM\nMMMM");
  Method method = class_getInstanceMethod(objc_getClass("NSWindow"), sel("backingScaleFactor"));
  ASSERT_NE(method, nullptr);
  IMP platform = method_setImplementation(method, toImp(backingScaleTwo));
  drawFrame();
  method_setImplementation(method, platform);
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  double h = 4 + 2 * editor.lineHeight;
  EXPECT_EQ(lastFrame().pixelWidth, static_cast<uint64_t>(std::lround(visible.size.width * 2)));
  EXPECT_EQ(lastFrame().pixelHeight, static_cast<uint64_t>(std::lround(h * 2)));
  EXPECT_DOUBLE_EQ(msgs<double>(editor.contentLayer, "contentsScale"), 2.0);
  EXPECT_DOUBLE_EQ(contentFrame().size.width, visible.size.width);
  EXPECT_DOUBLE_EQ(contentFrame().size.height, h);
  // The text of row 1 lies in its band of pixels: y from 2 * (4 + lineHeight) on.
  auto inked = [&](size_t y0, size_t y1) {
    int n = 0;
    for (size_t y = y0; y < y1; ++y)
      for (size_t x = 8; x < 8 + static_cast<size_t>(2 * prefixWidth(0, 4)); ++x)
        n += rawPixel(x, y) != background;
    return n;
  };
  auto band = static_cast<size_t>(2 * editor.lineHeight);
  EXPECT_GT(inked(8, 8 + band), 40);
  EXPECT_GT(inked(8 + band, 8 + 2 * band), 40);
  EXPECT_EQ(inked(0, 8), 0);  // the top inset, 4 points = 8 pixels
  drawFrame();
  EXPECT_DOUBLE_EQ(msgs<double>(editor.contentLayer, "contentsScale"), 1.0);
}

TEST_F(DisplayRender, NothingIsRenderedWhenTheVisibleRectLiesBelowTheText) {
  showDocument("a\nb");
  drawFrame();
  ASSERT_NE(msgs(editor.contentLayer, "contents"), nullptr);
  // A view taller than its text, scrolled below it.
  msgs<void>(editor.documentView, "setFrameSize:", CGSize{800, 5000});
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 2000});
  drawFrame();
  EXPECT_EQ(msgs(editor.contentLayer, "contents"), nullptr);
}

TEST_F(DisplayRender, TheFrameBitmapIsReusedUntilTheSizeChanges) {
  showDocument(repeated("line of text\n", 200));
  drawFrame();
  CGContextRef a = editor.frame.context;
  const uint8_t* memory = editor.frame.pixels;
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 4; ++i) drawFrame();
  EXPECT_EQ(editor.frame.context, a);
  // Scrolling keeps the pixel size.
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 300});
  drawFrame();
  EXPECT_EQ(editor.frame.context, a);
  EXPECT_EQ(editor.frame.pixels, memory);

  // A resize: the next frame makes one new bitmap of the new size; later
  // frames of that size make none.
  uint64_t oldWidth = editor.frame.pixelWidth;
  double width = clipWidth();
  setClipWidth(width - 100);
  drawFrame();
  uint64_t newWidth = static_cast<uint64_t>(std::lround(clipWidth()));
  ASSERT_NE(newWidth, oldWidth);
  EXPECT_EQ(editor.frame.pixelWidth, newWidth);
  CGContextRef c = editor.frame.context;
  memory = editor.frame.pixels;
  for (int i = 0; i < 3; ++i) drawFrame();
  EXPECT_EQ(editor.frame.context, c);
  EXPECT_EQ(editor.frame.pixels, memory);
  setClipWidth(width);
}

// The pixels stay with the bitmap from frame to frame, but an image one frame
// handed out never changes when a later frame draws.
TEST_F(DisplayRender, AnImageOfAnEarlierFrameNeverChanges) {
  showDocument("MMMM\nMMMM");
  drawFrame();
  id image = msgs(msgs(editor.contentLayer, "contents"), "retain");
  ASSERT_NE(image, nullptr);
  cairo_surface_t* surface = brimletImageSurface(image);
  ASSERT_NE(surface, nullptr);
  auto copyOf = [](cairo_surface_t* s) {
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<size_t>(cairo_image_surface_get_stride(s)) *
                           static_cast<size_t>(cairo_image_surface_get_height(s)));
  };
  std::string before = copyOf(surface);
  editor.anchor = 0;
  editor.caret = 9;  // a selection over both rows
  drawFrame();
  EXPECT_GT(countPixels(4, rowTop(0), 20, editor.lineHeight, selection), 10);
  EXPECT_EQ(copyOf(brimletImageSurface(image)), before);
  msgs<void>(image, "release");
}

TEST_F(DisplayRender, FarRowsLoseTheirLinesAfterAFrame) {
  showDocument(repeated("row\n", 3000));
  for (uint64_t r = 0; r < 3000; ++r) layoutRow(r);
  double lh = editor.lineHeight;
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 4 + 1000 * lh});
  drawFrame();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  auto first = static_cast<uint64_t>((visible.origin.y - 4) / lh);
  auto last = static_cast<uint64_t>((visible.origin.y + visible.size.height - 4) / lh);
  ASSERT_EQ(first, 1000u);
  for (uint64_t r = 0; r < editor.lineCache.count; ++r) {
    bool kept = r + 256 >= first && r <= last + 256 && r < 3001;
    EXPECT_EQ(editor.lineCache.entries[r] != nullptr, kept) << "row " << r;
  }
}

TEST_F(DisplayRender, RowsNearTheTopKeepTheirLines) {
  showDocument(repeated("row\n", 600));
  for (uint64_t r = 0; r < 600; ++r) layoutRow(r);
  drawFrame();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  auto last = static_cast<uint64_t>((visible.origin.y + visible.size.height - 4) / editor.lineHeight);
  for (uint64_t r = 0; r < 600; ++r) EXPECT_EQ(editor.lineCache.entries[r] != nullptr, r <= last + 256) << r;
}

TEST_F(DisplayRender, SelectionOverANewlineShowsHalfACharacterBox) {
  showDocument("MMMM\n\nMMMM\nMM");
  editor.anchor = 2;
  editor.caret = 11;  // from inside row 0 to the start of row 3
  drawFrame();
  double lh = editor.lineHeight;
  double half = editor.advanceWidth * 0.5;
  double endOfRow0 = 4 + prefixWidth(0, 4);
  double y = rowTop(0) + lh / 2;
  EXPECT_EQ(countPixels(4, rowTop(0), prefixWidth(0, 2) - 1, lh, selection), 0);  // before the selection
  EXPECT_GT(countPixels(4 + prefixWidth(0, 2), rowTop(0), prefixWidth(2, 2), lh, selection), 10);
  EXPECT_EQ(framePixel(endOfRow0 + half * 0.5, y), selection);           // the newline's box
  EXPECT_EQ(framePixel(endOfRow0 + half + 1.5, y), background);          // and no further
  EXPECT_EQ(framePixel(4 + half * 0.5, rowTop(1) + lh / 2), selection);  // the empty line: only the box
  EXPECT_EQ(framePixel(4 + half + 1.5, rowTop(1) + lh / 2), background);
  EXPECT_GT(countPixels(4, rowTop(2), prefixWidth(6, 4), lh, selection), 20);
  EXPECT_EQ(countPixels(0, rowTop(3), 200, lh, selection), 0);  // ends exactly at row 3's start
}

// A CR draws nothing and takes no room, alone or before an LF: the row's
// pixels are those of the row without it, in Latin and in Turkish text.
TEST_F(DisplayRender, ACarriageReturnIsDrawnAsNothing) {
  struct Case {
    const char* with;
    const char* without;
  } cases[] = {
      {"ab\rcd", "abcd"},
      {"abc\r\nnext", "abc\nnext"},
      {"\xc3\xa7"
       "a\r\xc4\x9f",
       "\xc3\xa7"
       "a\xc4\x9f"},
      {"\r\r\rx", "x"},
  };
  for (const Case& c : cases) {
    showDocument(c.without);
    drawFrame();
    std::vector<uint32_t> want;
    for (double y = rowTop(0); y < rowTop(1); y += 1)
      for (double x = 0; x < 200; x += 1) want.push_back(framePixel(x, y));
    showDocument(c.with);
    drawFrame();
    std::vector<uint32_t> got;
    for (double y = rowTop(0); y < rowTop(1); y += 1)
      for (double x = 0; x < 200; x += 1) got.push_back(framePixel(x, y));
    EXPECT_EQ(got, want) << c.without;
    EXPECT_GT(countOtherPixels(4, rowTop(0), 60, editor.lineHeight, background), 0) << c.without;
  }
}

TEST_F(DisplayRender, RowEndingAtAWrapBreakGetsNoNewlineBox) {
  showDocument(repeated("M", 300));
  wrapAtClipWidth();
  ASSERT_GE(rowCount(), 2u);
  editor.anchor = 0;
  editor.caret = textLength();
  drawFrame();
  double end = 4 + prefixWidth(0, rowLength(0));
  double lh = editor.lineHeight;
  if (end + 2 < clipWidth()) {
    EXPECT_EQ(countPixels(end + 1, rowTop(0), clipWidth() - end - 1, lh, selection), 0);
  }
  EXPECT_GT(countPixels(4, rowTop(0), end - 4, lh, selection), 20);
}

TEST_F(DisplayRender, MarkedTextIsUnderlinedAtLeastOnePointWide) {
  showDocument("abc def");
  double lh = editor.lineHeight;
  editor.markedStart = 4;
  editor.markedLength = 3;
  drawFrame();
  double y = rowTop(0) + editor.baselineOffset + 1.5;
  uint32_t underline = framePixel(4 + prefixWidth(0, 5), y);
  EXPECT_NE(underline, background);
  EXPECT_EQ(framePixel(4 + prefixWidth(0, 2), y), background);  // "abc" has no underline
  (void)lh;
  // Marked text of no visible width: a combining mark alone is still underlined.
  showDocument("ab\xCC\x81 cd");
  editor.markedStart = 2;
  editor.markedLength = 2;
  drawFrame();
  double u1 = prefixWidth(0, 2) + 4;
  EXPECT_NE(framePixel(u1 + 0.5, rowTop(0) + editor.baselineOffset + 1.5), background);
}

TEST_F(DisplayRender, ContentLayerLiesOverTheVisibleTextAndIsOpaque) {
  showDocument(repeated("scrolled\n", 500));
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 1234});
  drawFrame();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  CGRect frame = contentFrame();
  EXPECT_DOUBLE_EQ(frame.origin.x, visible.origin.x);
  EXPECT_DOUBLE_EQ(frame.origin.y, visible.origin.y);
  EXPECT_DOUBLE_EQ(frame.size.width, visible.size.width);
  EXPECT_DOUBLE_EQ(frame.size.height, visible.size.height);
  EXPECT_TRUE(msgs<BOOL>(editor.contentLayer, "isOpaque"));
  id viewLayer = msgs(editor.documentView, "layer");
  EXPECT_TRUE(msgs<BOOL>(viewLayer, "isOpaque"));
  EXPECT_EQ(msgs(editor.contentLayer, "superlayer"), viewLayer);
  id actions = msgs(editor.contentLayer, "actions");
  for (const char* key : {"contents", "position", "bounds", "hidden", "onOrderIn", "onOrderOut", "sublayers"})
    EXPECT_EQ(msgs(actions, "objectForKey:", makeString(key)), msgs(cls("NSNull"), "null")) << key;
}

TEST_F(DisplayRender, ScrollCaretVisibleBringsTheCaretIntoView) {
  showDocument(repeated("line\n", 400));
  editor.caret = editor.anchor = lineStart(350) + 2;
  scrollCaretVisible();
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  double top = rowTop(350);
  EXPECT_LE(visible.origin.y, top);
  EXPECT_GE(visible.origin.y + visible.size.height, top + editor.lineHeight);
}

TEST_F(DisplayRender, InvalidateFromRowDropsOnlyFromThatRowWithWrapOff) {
  showDocument(repeated("row\n", 50));
  for (uint64_t r = 0; r < 50; ++r) layoutRow(r);
  invalidateFromRow(20);
  for (uint64_t r = 0; r < 50; ++r) EXPECT_EQ(editor.lineCache.entries[r] != nullptr, r < 20) << r;
  EXPECT_TRUE(msgs<BOOL>(editor.documentView, "needsDisplay"));
  wrapAtClipWidth();
  for (uint64_t r = 0; r < 10; ++r) layoutRow(r);
  invalidateFromRow(40);
  for (uint64_t r = 0; r < 50; ++r) EXPECT_EQ(editor.lineCache.entries[r], nullptr) << r;
}

// --bench tests run in forked children, which share the parent's X
// connection: a child must not talk to the X server, so none of them lets the
// platform display anything. Whether the event loop runs is answered by a
// replaced -[NSApplication isRunning] in the child.
BOOL applicationIsRunning(id, SEL) { return YES; }

void pretendTheEventLoopRuns() {
  Class app = objc_getClass("NSApplication");
  class_replaceMethod(app, sel("isRunning"), toImp(applicationIsRunning), "c@:");
}

// Runs `body` in a child with --bench set; returns its exit status, or -1
// when it ended by a signal.
template <typename Body>
int benchChildStatus(Body body) {
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    alarm(20);
    editor.bench = true;
    body();
    _exit(3);  // reached only when nothing ended the process
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Started with --bench, the first frame of the event loop is the process's last act.
TEST_F(DisplayRender, BenchEndsTheProcessAfterTheEventLoopsFirstFrame) {
  showDocument("bench");
  EXPECT_EQ(benchChildStatus([] {
              pretendTheEventLoopRuns();
              drawFrame();
            }),
            0);
}

TEST_F(DisplayRender, BenchExitsEvenWhenTheFrameDrawsNothing) {
  showDocument("a");
  msgs<void>(editor.documentView, "setFrameSize:", CGSize{800, 5000});
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 3000});
  EXPECT_EQ(benchChildStatus([] {
              pretendTheEventLoopRuns();
              drawFrame();
            }),
            0);
}

// The platform here draws once while the window is ordered front during
// start-up, before the document is loaded; --bench used to end the process on
// that frame, so the figure never included the load. Such a frame leaves the
// process running and asks the event loop to display the view again.
// Records the display requests the frame leaves for the event loop (the
// run loop itself is not run: it would talk to the X server).
int displayRequests = 0;
void recordDelayedPerform(id, SEL, SEL selector, id, double delay) {
  if (selector == sel("display") && delay >= 0) ++displayRequests;
}

TEST_F(DisplayRender, RegressionBenchIgnoresAFrameDrawnBeforeTheEventLoop) {
  showDocument("bench");
  EXPECT_EQ(benchChildStatus([] {
              Class view = object_getClass(editor.documentView);
              class_replaceMethod(view, sel("performSelector:withObject:afterDelay:"),
                                  toImp(recordDelayedPerform), "v@::@d");
              drawFrame();
              _exit(displayRequests == 1 ? 4 : 6);
            }),
            4);
}

}  // namespace
