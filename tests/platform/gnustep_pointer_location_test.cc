// The pointer's position that GNUstep's windows ask for on every scroll
// (-[XGServer mouseLocationOnScreen:window:], behind
// mouseLocationOutsideOfEventStream) comes from the events the back end has
// read while the pointer is over its windows, and from the server otherwise.
// Another X client moves the pointer over a real window and off it: over the
// window the answer follows each move once its event is read and costs no
// round trip (a move not yet read is not seen); off the window every answer
// is the server's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

// Xlib last: its macros (None, Bool, Status) would break GoogleTest's headers.
#include <X11/Xlib.h>

using namespace gnustep_test;

namespace {

id currentServer() {
  auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}

Display* backEndDisplay() { return static_cast<Display*>(msgs<void*>(currentServer(), "serverDevice")); }

// What the back end answers, in GNUstep's screen coordinates (y up).
NSPoint backEndPointer() {
  return msgs<NSPoint>(currentServer(), "mouseLocationOnScreen:window:", 0, static_cast<int*>(nullptr));
}

// Reads what the server has sent the back end's connection, as its event loop does.
void readBackEndEvents() {
  XSync(backEndDisplay(), False);
  pumpEvents(0.05);
}

// Moves the pointer to (x, y) of the root window through the other client,
// and waits until the server has done it.
void warpTo(Display* other, int x, int y) {
  XWarpPointer(other, 0, DefaultRootWindow(other), 0, 0, 0, 0, x, y);
  XSync(other, False);
}

}  // namespace

TEST(GnustepPointerLocation, OverOurWindowsTheEventsTellOffThemTheServer) {
  id window = makeRecorderWindow(nullptr);
  int number = static_cast<int>(msgs<NSInteger>(window, "windowNumber"));
  auto xWindow = reinterpret_cast<Window>(msgs<void*>(currentServer(), "windowDevice:", number));
  ASSERT_NE(xWindow, 0u);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  int left = 0, top = 0;
  Window child;
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(other, xWindow, &attributes));
  XTranslateCoordinates(other, xWindow, DefaultRootWindow(other), 0, 0, &left, &top, &child);
  ASSERT_GT(attributes.width, 40);
  ASSERT_GT(attributes.height, 40);
  double height = DisplayHeight(other, DefaultScreen(other));
  auto expectAt = [&](int x, int y, const char* where) {
    NSPoint p = backEndPointer();
    EXPECT_EQ(p.x, x) << where;
    EXPECT_EQ(p.y, height - y) << where;
  };

  // The first question goes to the server; after that the events tell.
  warpTo(other, left + 10, top + 10);
  readBackEndEvents();
  expectAt(left + 10, top + 10, "over the window, first question");
  const int moves[][2] = {{20, 15}, {attributes.width - 5, 7}, {3, attributes.height - 4}, {30, 30}};
  for (const auto& move : moves) {
    warpTo(other, left + move[0], top + move[1]);
    readBackEndEvents();
    expectAt(left + move[0], top + move[1], "over the window");
  }
  // Moved on the server but not yet read: the last event's place, which shows
  // that asking went nowhere near the server.
  warpTo(other, left + 25, top + 12);
  expectAt(left + 30, top + 30, "a move not read yet");
  readBackEndEvents();
  expectAt(left + 25, top + 12, "the move read");

  // The window's own question, in its base coordinates, follows too.
  NSPoint inWindow = msg<NSPoint>(window, sel("mouseLocationOutsideOfEventStream"));
  NSPoint expected =
      msg<NSPoint>(window, sel("convertScreenToBase:"), NSPoint{left + 25.0, height - (top + 12)});
  EXPECT_EQ(inWindow.x, expected.x);
  EXPECT_EQ(inWindow.y, expected.y);

  // Off the window no event follows the pointer: every answer is the server's,
  // even for moves the back end has not read.
  int outsideX = left + attributes.width + 40, outsideY = top + attributes.height + 40;
  ASSERT_LT(outsideX, DisplayWidth(other, DefaultScreen(other)));
  ASSERT_LT(outsideY, height);
  warpTo(other, outsideX, outsideY);
  readBackEndEvents();
  expectAt(outsideX, outsideY, "off the window");
  warpTo(other, outsideX + 5, outsideY + 3);
  expectAt(outsideX + 5, outsideY + 3, "off the window, a move not read yet");

  // Back over the window, its events tell again.
  warpTo(other, left + 15, top + 20);
  readBackEndEvents();
  warpTo(other, left + 16, top + 21);
  expectAt(left + 15, top + 20, "back over the window, a move not read yet");
  readBackEndEvents();
  expectAt(left + 16, top + 21, "back over the window");

  XCloseDisplay(other);
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}
