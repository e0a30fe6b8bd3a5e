// Scrollers that hide themselves. GNUstep's -[NSScrollView
// reflectScrolledClipView:] decides each scroller on its own against the clip
// view of the moment: showing one scroller narrows the clip view, which can
// hide the other, which widens it again... When the document fits only
// without a scroller this recursed until the stack ran out (for example when
// word wrap was turned off right after the status bar was hidden). Here both
// scrollers are decided together, from the room there is without any scroller,
// and GNUstep's own code then only updates the knobs.
//
// The vertical scroller stands on the right, as on every Linux desktop:
// GNUstep puts it on the left unless the NSScrollViewInterfaceStyle default
// names a style with right-hand scrollers. That default is registered here
// (the user's own setting still wins); it moves only the scroller inside the
// scroll view, whose frame and clip view keep their sizes.
//
// A scroll redraws the visible part of the clip view instead of copying the
// window's pixels that stay (GNUstep's copiesOnScroll). The copy is done on
// the X server for every scroll event, twice over the whole area (in the
// window's back buffer, then to the window), where the redraws of a burst of
// wheel events are joined into one display pass; and where another view lies
// over the clip view (the find bar) the copy would move that view's pixels
// too. A scroller under such a view is not opaque: GNUstep redraws an opaque
// view on its own, over whatever lies on it.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include "platform/gnustep/layer_views.h"

namespace {

IMP oldReflect;
IMP oldSetBoundsOrigin;
IMP oldScrollerIsOpaque;

BOOL scrollerIsOpaque(id self, SEL op) {
  return castFunction<BOOL (*)(id, SEL)>(oldScrollerIsOpaque)(self, op) && !viewIsOverlapped(self) ? YES : NO;
}

void clipSetBoundsOrigin(id self, SEL op, NSPoint origin) {
  static SEL copies = sel("copiesOnScroll"), setCopies = sel("setCopiesOnScroll:");
  bool copying = msg<BOOL>(self, copies);
  if (copying) msg<void>(self, setCopies, static_cast<BOOL>(NO));
  castFunction<void (*)(id, SEL, NSPoint)>(oldSetBoundsOrigin)(self, op, origin);
  if (copying) msg<void>(self, setCopies, static_cast<BOOL>(YES));
}

int deciding = 0;  // > 0 while this code changes the scrollers

struct AutohideOff {
  BOOL* flag;
  BOOL saved;
  explicit AutohideOff(id scrollView)
      : flag(static_cast<BOOL*>(instanceVariableAddress(scrollView, "_autohidesScrollers"))),
        saved(flag ? *flag : NO) {
    if (flag) *flag = NO;
  }
  ~AutohideOff() {
    if (flag) *flag = saved;
  }
};

void reflectWithoutAutohiding(id self, SEL op, id clipView) {
  AutohideOff off(self);
  castFunction<void (*)(id, SEL, id)>(oldReflect)(self, op, clipView);
}

void scrollViewReflect(id self, SEL op, id clipView) {
  id contentView = msgs(self, "contentView");
  if (deciding > 0 || clipView != contentView || !msgs<BOOL>(self, "autohidesScrollers")) {
    if (deciding > 0)
      reflectWithoutAutohiding(self, op, clipView);
    else
      castFunction<void (*)(id, SEL, id)>(oldReflect)(self, op, clipView);
    return;
  }
  id documentView = msgs(contentView, "documentView");
  NSSize document = documentView ? msgs<NSRect>(documentView, "frame").size : NSSize{0, 0};
  NSSize frame = msgs<NSRect>(self, "frame").size;
  NSUInteger border = msgs<NSUInteger>(self, "borderType");
  id scrollViewClass = cls("NSScrollView");
  const char* sizing = "contentSizeForFrameSize:hasHorizontalScroller:hasVerticalScroller:borderType:";
  NSSize bare =
      msgs<NSSize>(scrollViewClass, sizing, frame, static_cast<BOOL>(NO), static_cast<BOOL>(NO), border);
  NSSize both =
      msgs<NSSize>(scrollViewClass, sizing, frame, static_cast<BOOL>(YES), static_cast<BOOL>(YES), border);
  // Shown rulers take their thickness from the clip view too.
  if (msgs<BOOL>(self, "rulersVisible")) {
    id vertical = msgs<BOOL>(self, "hasVerticalRuler") ? msgs(self, "verticalRulerView") : nil;
    id horizontal = msgs<BOOL>(self, "hasHorizontalRuler") ? msgs(self, "horizontalRulerView") : nil;
    CGFloat width = vertical ? msgs<CGFloat>(vertical, "requiredThickness") : 0;
    CGFloat height = horizontal ? msgs<CGFloat>(horizontal, "requiredThickness") : 0;
    bare.width -= width;
    both.width -= width;
    bare.height -= height;
    both.height -= height;
  }

  bool vertical = document.height > bare.height;
  bool horizontal = document.width > bare.width;
  // A scroller on one side takes room from the other direction.
  if (vertical && !horizontal) horizontal = document.width > both.width;
  if (horizontal && !vertical) vertical = document.height > both.height;

  ++deciding;
  if (static_cast<bool>(msgs<BOOL>(self, "hasVerticalScroller")) != vertical)
    msgs<void>(self, "setHasVerticalScroller:", static_cast<BOOL>(vertical));
  if (static_cast<bool>(msgs<BOOL>(self, "hasHorizontalScroller")) != horizontal)
    msgs<void>(self, "setHasHorizontalScroller:", static_cast<BOOL>(horizontal));
  reflectWithoutAutohiding(self, op, clipView);
  --deciding;
}

}  // namespace

void installGnustepScrollViewAdditions() {
  id style = msgs(cls("NSMutableDictionary"), "dictionary");
  msgs<void>(style, "setObject:forKey:", platformString("NSWindows95InterfaceStyle"),
             platformString("NSScrollViewInterfaceStyle"));
  msgs<void>(msgs(cls("NSUserDefaults"), "standardUserDefaults"), "registerDefaults:", style);
  oldReflect =
      replaceInstanceMethod("NSScrollView", "reflectScrolledClipView:", toImp(scrollViewReflect), "v@:@");
  oldSetBoundsOrigin =
      replaceInstanceMethod("NSClipView", "setBoundsOrigin:", toImp(clipSetBoundsOrigin), "v@:{_NSPoint=dd}");
  oldScrollerIsOpaque = replaceInstanceMethod("NSScroller", "isOpaque", toImp(scrollerIsOpaque), "C@:");
}

#endif
