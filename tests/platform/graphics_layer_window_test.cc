// Layer-backed views in a real window under the private X server: the layer
// tree is composited where its frames say, in z order, hidden layers left
// out, images upright; changes reach the screen; other views are untouched.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "graphics_test_support.h"
#include "support/private_display.h"

namespace {

int updateLayerCalls = 0;

BOOL answerYes(id, SEL) { return YES; }
void countUpdateLayer(id, SEL) { ++updateLayerCalls; }

// A view class that is flipped or not and asks for updateLayer.
id makeViewClass(const char* name, bool flipped) {
  id existing = cls(name);
  if (existing) return existing;
  Class klass = objc_allocateClassPair(objc_getClass("NSView"), name, 0);
  if (flipped) class_addMethod(klass, sel("isFlipped"), toImp(answerYes), "C@:");
  class_addMethod(klass, sel("wantsUpdateLayer"), toImp(answerYes), "C@:");
  class_addMethod(klass, sel("updateLayer"), toImp(countUpdateLayer), "v@:");
  objc_registerClassPair(klass);
  return reinterpret_cast<id>(klass);
}

void runLoopFor(double seconds) {
  id date = msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds);
  msgs<void>(msgs(cls("NSRunLoop"), "currentRunLoop"), "runUntilDate:", date);
}

// The screen as RGB bytes, read back from the X server.
struct Screen {
  int width = 0, height = 0;
  std::string rgb;
  uint32_t at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    return (static_cast<uint8_t>(rgb[i]) << 16) | (static_cast<uint8_t>(rgb[i + 1]) << 8) |
           static_cast<uint8_t>(rgb[i + 2]);
  }
};

Screen screenshot() {
  Screen screen;
  std::string path = privateHome() + "/screen.rgb";
  std::string command = "import -window root -depth 8 rgb:" + path + " 2>/dev/null";
  if (system(command.c_str()) != 0) return screen;
  std::ifstream in(path, std::ios::binary);
  screen.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  screen.width = 1600;
  screen.height = 1200;
  if (screen.rgb.size() != 1600u * 1200u * 3u) screen.width = screen.height = 0;
  return screen;
}

struct Window;
uint32_t pixelAt(const Screen& screen, const Window& w, bool flipped, double x, double y);

// Screenshots, with the run loop turning in between, until the pixel under
// view point (x, y) has colour `rgb` or a few seconds have passed.
Screen screenshotShowing(const Window& w, bool flipped, double x, double y, uint32_t rgb) {
  Screen screen;
  for (int i = 0; i < 30; ++i) {
    runLoopFor(0.1);
    screen = screenshot();
    if (screen.width > 0 && pixelAt(screen, w, flipped, x, y) == rgb) break;
  }
  return screen;
}

id makeLayer(CGRect frame, CGFloat r, CGFloat g, CGFloat b) {
  id layer = msgs(cls("CALayer"), "layer");
  CGColorRef color = CGColorCreateGenericRGB(r, g, b, 1);
  msgs<void>(layer, "setBackgroundColor:", color);
  CGColorRelease(color);
  msgs<void>(layer, "setFrame:", frame);
  return layer;
}

// An image of 2 x (w, h) pixels: its upper half magenta, its lower half cyan.
CGImageRef twoToneImage(size_t width, size_t height) {
  CGContextRef context = testContext(width, height);
  CGColorRef magenta = CGColorCreateGenericRGB(1, 0, 1, 1);
  CGColorRef cyan = CGColorCreateGenericRGB(0, 1, 1, 1);
  CGFloat w = static_cast<CGFloat>(width), h = static_cast<CGFloat>(height);
  CGContextSetFillColorWithColor(context, cyan);
  CGContextFillRect(context, CGRect{{0, 0}, {w, h / 2}});  // user space starts at the bottom
  CGContextSetFillColorWithColor(context, magenta);
  CGContextFillRect(context, CGRect{{0, h / 2}, {w, h / 2}});
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  CGColorRelease(magenta);
  CGColorRelease(cyan);
  return image;
}

struct Window {
  id window = nil;
  id view = nil;
  CGRect frame{};  // of the window, in screen coordinates (origin bottom left)
};

Window openWindow(id viewClass, CGRect frame) {
  Window w;
  w.frame = frame;
  w.window = msgs(msgs(cls("NSWindow"), "alloc"), "initWithContentRect:styleMask:backing:defer:", frame,
                  static_cast<NSUInteger>(0), static_cast<NSUInteger>(2), static_cast<BOOL>(NO));
  w.view =
      msgs(msgs(viewClass, "alloc"), "initWithFrame:", makeRect(0, 0, frame.size.width, frame.size.height));
  msgs<void>(w.window, "setContentView:", w.view);
  msgs<void>(w.view, "release");
  msgs<void>(w.window, "orderFront:", nil);
  return w;
}

// The screen pixel under view point (x, y): y from the top in a flipped view,
// from the bottom otherwise.
uint32_t pixelAt(const Screen& screen, const Window& w, bool flipped, double x, double y) {
  double top = screen.height - (w.frame.origin.y + w.frame.size.height);
  double sy = flipped ? top + y : top + w.frame.size.height - y;
  return screen.at(static_cast<int>(w.frame.origin.x + x), static_cast<int>(sy));
}

class GraphicsLayerWindow : public testing::TestWithParam<bool> {};

TEST_P(GraphicsLayerWindow, TreeIsCompositedWhereItsFramesSay) {
  bool flipped = GetParam();
  id viewClass = makeViewClass(flipped ? "GraphicsTestFlippedLayerView" : "GraphicsTestLayerView", flipped);
  Window w = openWindow(viewClass, makeRect(flipped ? 100 : 700, 100, 400, 300));
  msgs<void>(w.view, "setWantsLayer:", static_cast<BOOL>(YES));
  id root = msgs(w.view, "layer");
  ASSERT_NE(root, nil);
  EXPECT_EQ(msgs(w.view, "layer"), root);
  CGColorRef blue = CGColorCreateGenericRGB(0, 0, 1, 1);
  msgs<void>(root, "setBackgroundColor:", blue);
  CGColorRelease(blue);
  id green = makeLayer(makeRect(60, 50, 100, 60), 0, 1, 0);
  msgs<void>(green, "setZPosition:", static_cast<CGFloat>(1));
  id red = makeLayer(makeRect(20, 30, 100, 60), 1, 0, 0);
  id hidden = makeLayer(makeRect(250, 200, 50, 50), 1, 1, 0);
  msgs<void>(hidden, "setHidden:", static_cast<BOOL>(YES));
  id picture = msgs(cls("CALayer"), "layer");
  CGImageRef image = twoToneImage(200, 160);
  msgs<void>(picture, "setContents:", reinterpret_cast<id>(image));
  CGImageRelease(image);
  msgs<void>(picture, "setContentsScale:", static_cast<CGFloat>(2));
  msgs<void>(picture, "setFrame:", makeRect(250, 40, 100, 80));
  // A child of the picture layer sits in the picture's coordinates.
  id inner = makeLayer(makeRect(10, 10, 10, 10), 0, 0, 0);
  msgs<void>(picture, "addSublayer:", inner);
  msgs<void>(root, "addSublayer:", green);  // added first, drawn above thanks to its z position
  msgs<void>(root, "addSublayer:", red);
  msgs<void>(root, "addSublayer:", hidden);
  msgs<void>(root, "addSublayer:", picture);
  EXPECT_EQ(msgs(red, "superlayer"), root);
  EXPECT_EQ(msgs<NSUInteger>(msgs(root, "sublayers"), "count"), 4u);

  updateLayerCalls = 0;
  msgs<void>(w.window, "display");
  Screen screen = screenshotShowing(w, flipped, 30, 40, 0xFF0000u);
  EXPECT_GT(updateLayerCalls, 0);
  ASSERT_GT(screen.width, 0) << "no screenshot";
  EXPECT_EQ(pixelAt(screen, w, flipped, 30, 40), 0xFF0000u);   // red alone
  EXPECT_EQ(pixelAt(screen, w, flipped, 100, 80), 0x00FF00u);  // green over red
  EXPECT_EQ(pixelAt(screen, w, flipped, 140, 100), 0x00FF00u);
  EXPECT_EQ(pixelAt(screen, w, flipped, 10, 10), 0x0000FFu);    // background
  EXPECT_EQ(pixelAt(screen, w, flipped, 270, 220), 0x0000FFu);  // the hidden layer is not drawn
  EXPECT_EQ(pixelAt(screen, w, flipped, 265, 55), 0x000000u);   // the inner layer
  // The image fills its frame upright: magenta on top, cyan below, whichever way y runs.
  double upper = flipped ? 45 : 115, lower = flipped ? 115 : 45;
  EXPECT_EQ(pixelAt(screen, w, flipped, 340, upper), 0xFF00FFu);
  EXPECT_EQ(pixelAt(screen, w, flipped, 340, lower), 0x00FFFFu);
  EXPECT_EQ(pixelAt(screen, w, flipped, 360, 80), 0x0000FFu);  // right of the picture

  // Changes mark the view and reach the screen on the next display pass.
  msgs<void>(w.view, "setNeedsDisplay:", static_cast<BOOL>(NO));
  msgs<void>(green, "setHidden:", static_cast<BOOL>(YES));
  EXPECT_TRUE(msgs<BOOL>(w.view, "needsDisplay"));
  CGColorRef yellow = CGColorCreateGenericRGB(1, 1, 0, 1);
  msgs<void>(red, "setBackgroundColor:", yellow);
  CGColorRelease(yellow);
  msgs<void>(picture, "setFrame:", makeRect(250, 140, 100, 80));
  screen = screenshotShowing(w, flipped, 340, 80, 0x0000FFu);
  EXPECT_EQ(pixelAt(screen, w, flipped, 30, 40), 0xFFFF00u);
  EXPECT_EQ(pixelAt(screen, w, flipped, 100, 80), 0xFFFF00u);  // green hidden now
  EXPECT_EQ(pixelAt(screen, w, flipped, 140, 100), 0x0000FFu);
  EXPECT_EQ(pixelAt(screen, w, flipped, 340, 80), 0x0000FFu);  // the picture moved away
  EXPECT_EQ(pixelAt(screen, w, flipped, 340, flipped ? 145 : 215), 0xFF00FFu);
  msgs<void>(w.window, "close");
}

INSTANTIATE_TEST_SUITE_P(FlippedAndNot, GraphicsLayerWindow, testing::Values(true, false));

TEST(GraphicsLayerViews, ViewsWithoutALayerDrawAsBefore) {
  id viewClass = makeViewClass("GraphicsTestFlippedLayerView", true);
  Window w = openWindow(viewClass, makeRect(100, 600, 200, 100));
  EXPECT_EQ(msgs(w.view, "layer"), nil);
  EXPECT_FALSE(msgs<BOOL>(w.view, "wantsLayer"));
  updateLayerCalls = 0;
  msgs<void>(w.window, "display");
  runLoopFor(0.1);
  EXPECT_EQ(updateLayerCalls, 0);
  // A plain view answers the defaults.
  id plain = msgs(msgs(cls("NSView"), "alloc"), "initWithFrame:", makeRect(0, 0, 10, 10));
  EXPECT_FALSE(msgs<BOOL>(plain, "wantsUpdateLayer"));
  msgs<void>(plain, "setWantsLayer:", static_cast<BOOL>(YES));
  EXPECT_TRUE(msgs<BOOL>(plain, "wantsLayer"));
  id layer = msgs(plain, "layer");
  ASSERT_NE(layer, nil);
  // The view holds its layer until it goes away.
  msgs(layer, "retain");
  NSUInteger held = msgs<NSUInteger>(layer, "retainCount");
  msgs<void>(plain, "release");
  EXPECT_EQ(msgs<NSUInteger>(layer, "retainCount"), held - 1);
  msgs<void>(layer, "release");
  msgs<void>(w.window, "close");
}

TEST(GraphicsLayerViews, TransactionsKeepTheirBookkeeping) {
  id transaction = cls("CATransaction");
  ASSERT_NE(transaction, nil);
  msgs<void>(transaction, "begin");
  msgs<void>(transaction, "setDisableActions:", static_cast<BOOL>(YES));
  EXPECT_TRUE(msgs<BOOL>(transaction, "disableActions"));
  id layer = msgs(cls("CALayer"), "layer");
  msgs<void>(layer, "setFrame:", makeRect(1, 2, 3, 4));
  CGRect frame = msgs<CGRect>(layer, "frame");
  EXPECT_EQ(frame.origin.x, 1);
  EXPECT_EQ(frame.size.height, 4);
  msgs<void>(transaction, "commit");
  EXPECT_FALSE(msgs<BOOL>(transaction, "disableActions"));
  // The actions dictionary is kept as given.
  id actions = msgs(cls("NSDictionary"), "dictionaryWithObject:forKey:", msgs(cls("NSNull"), "null"),
                    msgs(cls("NSString"), "stringWithUTF8String:", "contents"));
  msgs<void>(layer, "setActions:", actions);
  EXPECT_EQ(msgs(layer, "actions"), actions);
  EXPECT_DOUBLE_EQ(msgs<CGFloat>(layer, "contentsScale"), 1);
}

}  // namespace
