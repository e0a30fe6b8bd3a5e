#include "shell/window.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/display_rows.h"
#include "display/gutter.h"
#include "search/find_bar.h"
#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/editor_state.h"
#include "shell/view_class.h"

namespace {

constexpr NSUInteger kWindowStyle = 15;     // titled, closable, miniaturizable, resizable
constexpr NSUInteger kBackingBuffered = 2;  // NSBackingStoreBuffered
constexpr NSUInteger kWidthSizable = 2;     // NSViewWidthSizable
constexpr NSUInteger kHeightSizable = 16;   // NSViewHeightSizable
constexpr NSUInteger kMaxYMargin = 32;      // NSViewMaxYMargin
constexpr double kRoomForBars = 100;        // screen units kept for a title bar and menu bar

id contentView() { return msg<id>(editor.window, sel("contentView")); }

}  // namespace

void createWindowAndScrollView() {
  id window = msg<id>(cls("NSWindow"), sel("alloc"));
  window = msg<id>(window, sel("initWithContentRect:styleMask:backing:defer:"), makeRect(0, 0, 800, 600),
                   kWindowStyle, kBackingBuffered, static_cast<BOOL>(NO));
  editor.window = window;
  msg<void>(window, sel("setRestorable:"), static_cast<BOOL>(NO));
  // Narrow enough for a half screen, wide enough for every control of the find bar.
  msg<void>(window, sel("setContentMinSize:"), CGSize{kFindBarMinimumWidth, 240});
  msg<void>(window, sel("center"));

  CGRect bounds = msg<CGRect>(contentView(), sel("bounds"));
  CGRect frame = makeRect(0, kStatusStripHeight, bounds.size.width, bounds.size.height - kStatusStripHeight);
  id scrollView = msg<id>(msg<id>(cls("NSScrollView"), sel("alloc")), sel("initWithFrame:"), frame);
  msg<void>(scrollView, sel("setHasVerticalScroller:"), static_cast<BOOL>(YES));
  msg<void>(scrollView, sel("setHasHorizontalScroller:"), static_cast<BOOL>(YES));
  msg<void>(scrollView, sel("setAutohidesScrollers:"), static_cast<BOOL>(YES));
  msg<void>(scrollView, sel("setAutoresizingMask:"), kWidthSizable | kHeightSizable);
  editor.scrollView = scrollView;
}

namespace {

// The line numbers' ruler, not in the window until it is shown.
void makeGutterView() {
  Class gutterClass = buildGutterViewClass();
  if (!gutterClass || editor.gutter.view) return;
  constexpr NSUInteger kVerticalRuler = 1;  // NSVerticalRuler
  id ruler = msg<id>(reinterpret_cast<id>(gutterClass), sel("alloc"));
  ruler = msg<id>(ruler, sel("initWithScrollView:orientation:"), editor.scrollView, kVerticalRuler);
  if (!ruler) return;
  msg<void>(ruler, sel("setReservedThicknessForMarkers:"), 0.0);
  msg<void>(ruler, sel("setReservedThicknessForAccessoryView:"), 0.0);
  msg<void>(ruler, sel("setClientView:"), editor.documentView);
  msg<void>(ruler, sel("setWantsLayer:"), static_cast<BOOL>(YES));
  editor.gutter.view = ruler;
}

}  // namespace

void buildDocumentView() {
  Class viewClass = buildViewClass();
  CGRect bounds = msg<CGRect>(contentView(), sel("bounds"));
  id view = msg<id>(msg<id>(reinterpret_cast<id>(viewClass), sel("alloc")), sel("initWithFrame:"), bounds);
  editor.documentView = view;
  msg<void>(editor.scrollView, sel("setDocumentView:"), view);
  msg<void>(contentView(), sel("addSubview:"), editor.scrollView);
  msg<void>(view, sel("setWantsLayer:"), static_cast<BOOL>(YES));

  id clipView = msg<id>(editor.scrollView, sel("contentView"));
  msg<void>(clipView, sel("setPostsBoundsChangedNotifications:"), static_cast<BOOL>(YES));
  id center = msg<id>(cls("NSNotificationCenter"), sel("defaultCenter"));
  msg<void>(center, sel("addObserver:selector:name:object:"), view, sel("boundsDidChange:"),
            makeString("NSViewBoundsDidChangeNotification"), clipView);
  // The view was made as large as the whole content area, which needs both
  // scrollers; sized for the (empty) document it needs none.
  updateDocumentSize();
  makeGutterView();
  loadSavedLineNumbers();
}

namespace {

// A window larger than its screen (a high scale factor on a small screen) is
// cut to the screen, and the menu bar is then laid out for the whole height,
// above the part that shows. Such a window is given a content size that fits,
// with room for the title bar and the menu bar.
void fitWindowOnScreen() {
  id screen = msg<id>(editor.window, sel("screen"));
  if (!screen) screen = msg<id>(cls("NSScreen"), sel("mainScreen"));
  if (!screen) return;
  CGRect visible = msg<CGRect>(screen, sel("visibleFrame"));
  CGRect frame = msg<CGRect>(editor.window, sel("frame"));
  if (!(frame.size.width > 0) || !(frame.size.height > 0)) return;
  double fit = visible.size.width / frame.size.width;
  double fitHeight = visible.size.height / (frame.size.height + kRoomForBars);
  if (fitHeight < fit) fit = fitHeight;
  if (fit >= 1) return;
  CGSize content = msg<CGRect>(contentView(), sel("bounds")).size;
  msg<void>(editor.window, sel("setContentSize:"), CGSize{content.width * fit, content.height * fit});
  msg<void>(editor.window, sel("center"));
  updateDocumentSize();  // for the smaller clip view
}

constexpr double kCascadeStep = 24;

// Where the window of a process started by another one goes: the starter's
// top-left corner moved by one step, kept inside the visible part of the
// screen.
void cascadeFromStarter() {
  const char* from = getenv(kCascadeVariable);
  if (!from) return;
  double x = 0, y = 0;
  bool given = sscanf(from, "%lf %lf", &x, &y) == 2 && std::isfinite(x) && std::isfinite(y);
  unsetenv(kCascadeVariable);
  if (!given) return;
  id screen = msg<id>(editor.window, sel("screen"));
  if (!screen) screen = msg<id>(cls("NSScreen"), sel("mainScreen"));
  CGRect frame = msg<CGRect>(editor.window, sel("frame"));
  CGPoint topLeft{x + kCascadeStep, y - kCascadeStep};
  if (screen) {
    CGRect visible = msg<CGRect>(screen, sel("visibleFrame"));
    if (topLeft.x + frame.size.width > visible.origin.x + visible.size.width || topLeft.x < visible.origin.x)
      topLeft.x = visible.origin.x;
    if (topLeft.y - frame.size.height < visible.origin.y ||
        topLeft.y > visible.origin.y + visible.size.height)
      topLeft.y = visible.origin.y + visible.size.height;
  }
  msg<void>(editor.window, sel("setFrameTopLeftPoint:"), topLeft);
}

}  // namespace

bool offerCascadePoint() {
  if (!editor.window) return false;
  CGRect frame = msg<CGRect>(editor.window, sel("frame"));
  char point[64];
  snprintf(point, sizeof point, "%.17g %.17g", frame.origin.x, frame.origin.y + frame.size.height);
  return setenv(kCascadeVariable, point, 1) == 0;
}

void showWindow() {
  fitWindowOnScreen();
  cascadeFromStarter();
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  msg<void>(app, sel("activateIgnoringOtherApps:"), static_cast<BOOL>(YES));
}

void makeDelegateWindowDelegate() { msg<void>(editor.window, sel("setDelegate:"), brimletDelegate()); }

void addStatusLabel() {
  id label = msg<id>(cls("NSTextField"), sel("labelWithString:"), makeString(""));
  CGRect bounds = msg<CGRect>(contentView(), sel("bounds"));
  msg<void>(label, sel("setFrame:"),
            makeRect(kStatusLabelInset, 0, bounds.size.width - 2 * kStatusLabelInset, kStatusStripHeight));
  msg<void>(label, sel("setAutoresizingMask:"), kWidthSizable | kMaxYMargin);
  msg<void>(contentView(), sel("addSubview:"), label);
  // labelWithString: gives an autoreleased label; the field keeps it alive.
  editor.statusLabel = msg<id>(label, sel("retain"));
}
