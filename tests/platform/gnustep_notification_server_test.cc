// Observing and posting distributed notifications in a session where no
// notification server (gdnc) runs yet: neither call waits for the server
// (the center is not even connected when they return), and once the server
// started for them answers, the observation is in place and the post made
// before it arrives, in order with one made after. The child runs in a
// temporary directory of its own, where no server runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"
#include "support/private_display.h"

using namespace gnustep_test;

namespace {

std::vector<std::string>& received() {
  static std::vector<std::string> values;
  return values;
}

id makeObserver() {
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestPingObserver", 0);
  class_addMethod(klass, sel("ping:"), toImp(+[](id, SEL, id notification) {
                    id info = msgs(notification, "userInfo");
                    id value = info ? msgs(info, "objectForKey:", str("n")) : nil;
                    received().push_back(value ? utf8(value) : "(none)");
                  }),
                  "v@:@");
  objc_registerClassPair(klass);
  return msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
}

bool connected(id center) {
  Ivar remote = class_getInstanceVariable(object_getClass(center), "_remote");
  return remote && object_getIvar(center, remote) != nil;
}

void post(id center, const char* value) {
  id info = msgs(cls("NSDictionary"), "dictionaryWithObject:forKey:", str(value), str("n"));
  msgs<void>(center, "postNotificationName:object:userInfo:deliverImmediately:", str("BrimletTestPing"),
             static_cast<id>(nullptr), info, static_cast<BOOL>(YES));
}

// Handles events until `done` says so or `seconds` have passed; whether it did.
template <typename Done>
bool pumpUntil(Done done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pumpEvents(0.05);
  }
  return true;
}

}  // namespace

TEST(GnustepNotificationServerChild, ObservesAndPostsWithoutWaitingForTheServer) {
  if (!isChild("notification-server")) GTEST_SKIP() << "runs as a child of GnustepNotificationServer tests";
  id center = msgs(cls("NSDistributedNotificationCenter"), "defaultCenter");
  ASSERT_FALSE(connected(center)) << "a notification server already ran for this temporary directory";
  id observer = makeObserver();

  msgs<void>(center, "addObserver:selector:name:object:suspensionBehavior:", observer, sel("ping:"),
             str("BrimletTestPing"), static_cast<id>(nullptr), static_cast<NSUInteger>(4));
  EXPECT_FALSE(connected(center)) << "the observation waited for the server";
  post(center, "before");
  EXPECT_FALSE(connected(center)) << "the post waited for the server";

  ASSERT_TRUE(pumpUntil([&] { return connected(center); }, 15)) << "the kept calls never reached the server";
  post(center, "after");
  ASSERT_TRUE(pumpUntil([] { return received().size() >= 2; }, 10));
  pumpEvents(0.2);
  EXPECT_EQ(received(), (std::vector<std::string>{"before", "after"}));
}

TEST(GnustepNotificationServer, ObservingAndPostingNeverWaitForTheServer) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  int status = runChild(
      "GnustepNotificationServerChild.ObservesAndPostsWithoutWaitingForTheServer", {},
      {std::string(kChildVariable) + "=notification-server", "TEMP=" + dir.path, "TMP=" + dir.path}, 60);
  EXPECT_EQ(status, 0) << "the notification child failed, hung or crashed";
  // The server started for the child runs detached, with the child's folder.
  endGnustepHelpersOf(dir.path);
}
