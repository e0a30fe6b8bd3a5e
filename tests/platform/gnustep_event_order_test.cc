// The events of a quick click reach the application press first, also for
// the first click of a process: GNUstep's X back end reads the mouse
// settings and subscribes to their changes at the notification server on a
// process's first press, and events read while it waited for that reply came
// before the press (the release first: a text field clicked into then kept
// the keys typed after it until the next click). The child, a fresh process
// with the notification server answering, is clicked once by another X
// client (press and release back to back, both sent before the child reads
// either) and records the order of the mouse events it is handed, then the
// same for a second click.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"
#include "support/private_display.h"

using namespace gnustep_test;

namespace {

constexpr NSUInteger kLeftMouseDown = 1, kLeftMouseUp = 2;

id currentServer() {
  auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}

bool connected(id center) {
  Ivar remote = class_getInstanceVariable(object_getClass(center), "_remote");
  return remote && object_getIvar(center, remote) != nil;
}

// Handles events for `seconds`, noting the left-button events among them ("down", "up").
void pumpNotingClicks(double seconds, std::vector<std::string>* clicks) {
  id until = msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds);
  for (;;) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    id event = msgs(app(), "nextEventMatchingMask:untilDate:inMode:dequeue:", ~0UL, until,
                    str("NSDefaultRunLoopMode"), static_cast<BOOL>(YES));
    if (event) {
      NSUInteger type = msgs<NSUInteger>(event, "type");
      if (type == kLeftMouseDown) clicks->push_back("down");
      if (type == kLeftMouseUp) clicks->push_back("up");
      msgs<void>(app(), "sendEvent:", event);
    }
    msgs<void>(pool, "drain");
    if (!event) break;
  }
}

// Runs xdotool to its end without handling events, so that everything it
// sends waits unread in the connection; true when it succeeded.
bool xdotoolUnread(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = spawnProgram(all);
  if (!pid) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(GnustepEventOrderChild, QuickClicksComePressFirst) {
  if (!isChild("event-order")) GTEST_SKIP() << "runs as a child of GnustepEventOrder tests";
  // The center reaches the server before the first press, as in a program
  // that observes distributed notifications from its start.
  id center = msgs(cls("NSDistributedNotificationCenter"), "defaultCenter");
  id observer = msgs(cls("NSObject"), "new");
  msgs<void>(center, "addObserver:selector:name:object:suspensionBehavior:", observer, sel("self"),
             str("BrimletTestEventOrder"), static_cast<id>(nullptr), static_cast<NSUInteger>(4));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!connected(center) && std::chrono::steady_clock::now() < end) pumpEvents(0.05);
  ASSERT_TRUE(connected(center)) << "the notification server never answered";

  id window = makeRecorderWindow(nullptr);
  int number = static_cast<int>(msgs<NSInteger>(window, "windowNumber"));
  auto xWindow = reinterpret_cast<uintptr_t>(msgs<void*>(currentServer(), "windowDevice:", number));
  ASSERT_NE(xWindow, 0u);
  std::string target = std::to_string(xWindow);
  for (const char* which : {"the first click", "a second click"}) {
    ASSERT_TRUE(xdotoolUnread({"mousemove", "--window", target, "60", "40", "click", "1"}));
    std::vector<std::string> clicks;
    pumpNotingClicks(0.5, &clicks);
    EXPECT_EQ(clicks, (std::vector<std::string>{"down", "up"})) << which;
  }
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
  msgs<void>(center, "removeObserver:", observer);
  msgs<void>(observer, "release");
}

TEST(GnustepEventOrder, RegressionFirstClickCameReleaseFirst) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  int status =
      runChild("GnustepEventOrderChild.QuickClicksComePressFirst", {},
               {std::string(kChildVariable) + "=event-order", "TEMP=" + dir.path, "TMP=" + dir.path}, 60);
  EXPECT_EQ(status, 0) << "the event order child failed, hung or crashed";
  // The server started for the child runs detached, with the child's folder.
  endGnustepHelpersOf(dir.path);
}
