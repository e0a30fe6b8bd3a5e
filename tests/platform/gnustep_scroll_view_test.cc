// Scrollers that hide themselves are decided together: a document that fits
// only without scrollers gets none, one that needs a scroller in one direction
// gets the other too only when that scroller's room is then missing. (The
// recursion this replaces is pinned by the word-wrap menu test of the shell.)
#include <gtest/gtest.h>

#include "gnustep_test_helpers.h"

namespace {

struct ScrollerCase {
  const char* name;
  double width, height;  // document size; the scroll view is 400 x 300
  bool startWithScrollers;
  bool vertical, horizontal;
};

class GnustepScrollView : public testing::TestWithParam<ScrollerCase> {};

TEST_P(GnustepScrollView, ScrollersFollowTheDocument) {
  const ScrollerCase& c = GetParam();
  id scrollView = msgs(msgs(cls("NSScrollView"), "alloc"), "initWithFrame:", makeRect(0, 0, 400, 300));
  double w = msgs<double>(cls("NSScroller"), "scrollerWidth");
  NSSize bare = msgs<NSSize>(cls("NSScrollView"),
                             "contentSizeForFrameSize:hasHorizontalScroller:hasVerticalScroller:borderType:",
                             NSSize{400, 300}, static_cast<BOOL>(NO), static_cast<BOOL>(NO), NSUInteger{0});
  msgs<void>(scrollView, "setHasVerticalScroller:", static_cast<BOOL>(c.startWithScrollers));
  msgs<void>(scrollView, "setHasHorizontalScroller:", static_cast<BOOL>(c.startWithScrollers));
  msgs<void>(scrollView, "setAutohidesScrollers:", static_cast<BOOL>(YES));
  id document = msgs(msgs(cls("NSView"), "alloc"), "initWithFrame:", makeRect(0, 0, 10, 10));
  msgs<void>(scrollView, "setDocumentView:", document);
  // Sizes relative to the room without scrollers; w is one scroller's width.
  msgs<void>(document, "setFrameSize:", NSSize{bare.width + c.width * w, bare.height + c.height * w});
  msgs<void>(scrollView, "reflectScrolledClipView:", msgs(scrollView, "contentView"));
  EXPECT_EQ(static_cast<bool>(msgs<BOOL>(scrollView, "hasVerticalScroller")), c.vertical);
  EXPECT_EQ(static_cast<bool>(msgs<BOOL>(scrollView, "hasHorizontalScroller")), c.horizontal);
  msgs<void>(document, "release");
  msgs<void>(scrollView, "release");
}

// Width and height are given as offsets from the bare room, in scroller widths.
INSTANTIATE_TEST_SUITE_P(
    Sizes, GnustepScrollView,
    testing::Values(ScrollerCase{"FitsExactlyWithoutScrollers", 0, 0, true, false, false},
                    ScrollerCase{"FitsJustWithoutScrollers", -0.5, -0.5, true, false, false},
                    ScrollerCase{"SmallDocumentHasNone", -5, -5, false, false, false},
                    ScrollerCase{"TallerNeedsVerticalOnly", -5, 3, false, true, false},
                    ScrollerCase{"WiderNeedsHorizontalOnly", 3, -5, false, false, true},
                    ScrollerCase{"TallerAndNearlyFullWidthNeedsBoth", -0.5, 3, false, true, true},
                    ScrollerCase{"WiderAndNearlyFullHeightNeedsBoth", 3, -0.5, true, true, true},
                    ScrollerCase{"LargerNeedsBoth", 3, 3, false, true, true}),
    [](const testing::TestParamInfo<ScrollerCase>& info) { return std::string(info.param.name); });

}  // namespace
