// A window at GNUstep's scale factor 2: twice the pixels for the same
// points, the text drawn at full resolution, the menu bar inside the window.
#include <gtest/gtest.h>

#include "platform/frameworks/core_graphics.h"
#include "shell_harness.h"

namespace {

id defaults() { return msg<id>(cls("NSUserDefaults"), sel("standardUserDefaults")); }

class ShellScaleFactor : public testing::Test {
 protected:
  void SetUp() override {
    msg<void>(defaults(), sel("setObject:forKey:"), makeString("2"), makeString("GSScaleFactor"));
    startEditor();
    msg<void>(editor.window, sel("display"));
    pumpEvents(0.3);
  }
  void TearDown() override {
    msg<void>(defaults(), sel("removeObjectForKey:"), makeString("GSScaleFactor"));
    startEditor();  // later tests get a window at scale 1
  }
};

}  // namespace

TEST_F(ShellScaleFactor, TwiceThePixelsForTheSamePoints) {
  EXPECT_DOUBLE_EQ(msg<double>(editor.window, sel("backingScaleFactor")), 2);
  EXPECT_DOUBLE_EQ(msg<double>(msg<id>(editor.window, sel("screen")), sel("backingScaleFactor")), 2);
  // Each point of the content is two of the screen's pixels (GNUstep's own
  // window border, drawn here as no window manager runs, adds a pixel or two).
  CGSize content = msg<CGRect>(msg<id>(editor.window, sel("contentView")), sel("bounds")).size;
  CGRect frame = msg<CGRect>(editor.window, sel("frame"));  // in the screen's pixels
  EXPECT_NEAR(frame.size.width, 2 * content.width, 4);
  CGRect scroll = msg<CGRect>(editor.scrollView, sel("frame"));
  EXPECT_DOUBLE_EQ(scroll.size.width, content.width);
}

// Regression: the backing scale was always 1, so the text was drawn at half
// the resolution and blown up: blurred.
TEST_F(ShellScaleFactor, RegressionTextWasDrawnAtHalfResolution) {
  setDocument("Merhaba dünya\nikinci satır\n");
  msg<void>(editor.window, sel("display"));
  pumpEvents(0.3);
  id contents = msg<id>(editor.contentLayer, sel("contents"));
  ASSERT_NE(contents, nullptr) << "no frame was drawn";
  CGImageRef image = reinterpret_cast<CGImageRef>(contents);
  CGRect layer = msg<CGRect>(editor.contentLayer, sel("frame"));
  ASSERT_GT(layer.size.width, 0);
  EXPECT_EQ(CGImageGetWidth(image), static_cast<size_t>(layer.size.width * 2));
  EXPECT_EQ(CGImageGetHeight(image), static_cast<size_t>(layer.size.height * 2));
  EXPECT_DOUBLE_EQ(msg<double>(editor.contentLayer, sel("contentsScale")), 2);
}

// At scale 2 the window (1600 x 1200 pixels and more) is larger than this
// 1600 x 1200 screen: it is made to fit, with the menu bar inside it and the
// empty document needing no scrollers in the smaller window. (With a window
// manager the menu bar of such a window was empty: the end-to-end test of
// the scale factor pins that.)
TEST_F(ShellScaleFactor, AWindowLargerThanTheScreenIsMadeToFit) {
  CGRect visible = msg<CGRect>(msg<id>(editor.window, sel("screen")), sel("visibleFrame"));
  CGRect frame = msg<CGRect>(editor.window, sel("frame"));
  EXPECT_LE(frame.size.width, visible.size.width);
  EXPECT_LE(frame.size.height, visible.size.height);
  id decoration = msg<id>(msg<id>(editor.window, sel("contentView")), sel("superview"));
  CGRect bounds = msg<CGRect>(decoration, sel("bounds"));
  id subviews = msg<id>(decoration, sel("subviews"));
  id menuBar = nullptr;
  for (NSUInteger i = 0; i < msg<NSUInteger>(subviews, sel("count")); ++i) {
    id view = msg<id>(subviews, sel("objectAtIndex:"), i);
    if (msg<BOOL>(view, sel("isKindOfClass:"), cls("NSMenuView"))) menuBar = view;
  }
  ASSERT_NE(menuBar, nullptr);
  CGRect bar = msg<CGRect>(menuBar, sel("frame"));
  EXPECT_GT(bar.size.height, 0);
  EXPECT_LE(bar.origin.y + bar.size.height, bounds.size.height) << "the menu bar lies above the window";
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasVerticalScroller")));
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasHorizontalScroller")));
}
