// Observing and posting distributed notifications in a session where no
// notification server (gdnc) runs yet: neither call waits for the server
// (the center is not even connected when they return), and once the server
// started for them answers, the observation is in place and the post made
// before it arrives, in order with one made after. A server that goes away
// while the program runs takes nothing with it: the next calls neither raise
// nor wait, a new server is started, and the observations made with the old
// one hear the posts again. The children run in temporary directories of
// their own, where no server runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

// Values of the pings each observer heard, as "first:VALUE" and "second:VALUE".
std::vector<std::string>& heard() {
  static std::vector<std::string> values;
  return values;
}

void hear(const char* who, id notification) {
  id info = msgs(notification, "userInfo");
  id value = info ? msgs(info, "objectForKey:", str("n")) : nil;
  heard().push_back(std::string(who) + ":" + (value ? utf8(value) : "(none)"));
}

id makeTwoWayObserver() {
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestTwoWayObserver", 0);
  class_addMethod(klass, sel("first:"), toImp(+[](id, SEL, id n) { hear("first", n); }), "v@:@");
  class_addMethod(klass, sel("second:"), toImp(+[](id, SEL, id n) { hear("second", n); }), "v@:@");
  objc_registerClassPair(klass);
  return msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
}

void observe(id center, id observer, const char* selector) {
  msgs<void>(center, "addObserver:selector:name:object:suspensionBehavior:", observer, sel(selector),
             str("BrimletTestPing"), static_cast<id>(nullptr), static_cast<NSUInteger>(4));
}

}  // namespace

// The server is ended twice: once while the program does not look (the
// center has not read the closed connection when the next call comes: GNUstep
// raised NSPortTimeoutException out of it), once with events handled in
// between (GNUstep dropped the connection, and the observations with it).
TEST(GnustepNotificationServerChild, ObservationsOutliveTheServer) {
  if (!isChild("server-gone")) GTEST_SKIP() << "runs as a child of GnustepNotificationServer tests";
  id center = msgs(cls("NSDistributedNotificationCenter"), "defaultCenter");
  id observer = makeTwoWayObserver();
  observe(center, observer, "first:");
  ASSERT_TRUE(pumpUntil([&] { return connected(center); }, 15));
  // The folder GNUstep names its servers in (and the server was given), from
  // the environment GNUstep read.
  id environment = msgs(msgs(cls("NSProcessInfo"), "processInfo"), "environment");
  std::string temp = utf8(msgs(environment, "objectForKey:", str("TEMP")));
  for (bool lookedAt : {false, true}) {
    SCOPED_TRACE(lookedAt ? "events handled after the server ended"
                          : "no event handled after the server ended");
    heard().clear();
    endGnustepHelpersOf(temp);
    if (lookedAt) pumpEvents(0.5);
    auto start = std::chrono::steady_clock::now();
    // Neither call raises, nor waits for a new server.
    if (!lookedAt) observe(center, observer, "second:");
    post(center, "while-gone");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_TRUE(pumpUntil([&] { return connected(center); }, 5)) << "no new server within 5 s";
    post(center, "after");
    ASSERT_TRUE(pumpUntil([] { return heard().size() >= 4; }, 10))
        << "heard " << heard().size() << " of 4 pings";
    pumpEvents(0.2);
    // Each observer hears both, in order (the server picks the order between observers).
    for (const char* who : {"first:", "second:"}) {
      std::vector<std::string> own;
      for (const std::string& h : heard())
        if (h.starts_with(who)) own.push_back(h.substr(strlen(who)));
      EXPECT_EQ(own, (std::vector<std::string>{"while-gone", "after"})) << who;
    }
  }
}

TEST(GnustepNotificationServer, RegressionACallAfterTheServerWentAwayRaised) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  int status =
      runChild("GnustepNotificationServerChild.ObservationsOutliveTheServer", {},
               {std::string(kChildVariable) + "=server-gone", "TEMP=" + dir.path, "TMP=" + dir.path}, 60);
  EXPECT_EQ(status, 0) << "the child failed, hung or crashed";
  endGnustepHelpersOf(dir.path);
}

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
