// The frame extents GNUstep's X back end asks for on every key, pointer
// event and frame (-[XGServer _getExtents:]) are read from the server once
// per window and kept until the window manager changes them: another X
// client sets, changes and deletes _NET_FRAME_EXTENTS on a real window; the
// answer follows each change as soon as the change is read from the
// connection, and while nothing new was read it costs no round trip (the
// value set behind the back end's back without being read yet is not seen).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

// Xlib last: its macros (None, Bool, Status) would break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace gnustep_test;

namespace {

id currentServer() {
  auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}

// What the back end gets for the X window `window`: {} when it has no extents.
std::vector<unsigned long> extentsOf(Window window) {
  auto* values = msgs<unsigned long*>(currentServer(), "_getExtents:", window);
  if (!values) return {};
  std::vector<unsigned long> out(values, values + 4);
  XFree(values);
  return out;
}

// Sets (or with no values deletes) _NET_FRAME_EXTENTS of `window` through the
// other client's connection, and waits until the server has done it.
void setExtents(Display* other, Window window, std::vector<long> values) {
  Atom atom = XInternAtom(other, "_NET_FRAME_EXTENTS", False);
  if (values.empty())
    XDeleteProperty(other, window, atom);
  else
    XChangeProperty(other, window, atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(values.data()), 4);
  XSync(other, False);
}

// Reads what the server has sent the back end's connection, as its event loop does.
void readBackEndEvents() {
  XSync(static_cast<Display*>(msgs<void*>(currentServer(), "serverDevice")), False);
  pumpEvents(0.05);
}

}  // namespace

TEST(GnustepFrameExtents, KeptPerWindowUntilTheWindowManagerChangesThem) {
  id window = makeRecorderWindow(nullptr);
  int number = static_cast<int>(msgs<NSInteger>(window, "windowNumber"));
  auto xWindow = reinterpret_cast<Window>(msgs<void*>(currentServer(), "windowDevice:", number));
  ASSERT_NE(xWindow, 0u);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);

  setExtents(other, xWindow, {1, 2, 3, 4});
  readBackEndEvents();
  EXPECT_EQ(extentsOf(xWindow), (std::vector<unsigned long>{1, 2, 3, 4}));
  EXPECT_EQ(extentsOf(xWindow), (std::vector<unsigned long>{1, 2, 3, 4}));

  // Changed on the server but not yet read by the back end: the kept answer,
  // which shows that asking again went nowhere near the server.
  setExtents(other, xWindow, {5, 6, 7, 8});
  EXPECT_EQ(extentsOf(xWindow), (std::vector<unsigned long>{1, 2, 3, 4}));
  readBackEndEvents();
  EXPECT_EQ(extentsOf(xWindow), (std::vector<unsigned long>{5, 6, 7, 8}));

  setExtents(other, xWindow, {});
  readBackEndEvents();
  EXPECT_EQ(extentsOf(xWindow), std::vector<unsigned long>{});
  setExtents(other, xWindow, {9, 10, 11, 12});
  readBackEndEvents();
  EXPECT_EQ(extentsOf(xWindow), (std::vector<unsigned long>{9, 10, 11, 12}));

  XCloseDisplay(other);
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}
