// Observing distributed notifications without waiting for GNUstep's
// notification server. GNUstep's local NSDistributedNotificationCenter
// reaches the other processes through the server gdnc; when none runs for
// this user (the first program of a session, or of a private TEMP), the
// first -addObserver:... or post starts one and sleeps in steps of 50 ms
// until it answers, up to 10 s, before the window's first frame. Here such a
// call is kept while the server starts: the
// server is launched as GNUstep would launch it, the run loop asks every 50 ms
// (in every mode, so that an alert at start-up does not hold it up) whether
// it answers, and when it does the kept calls are handed to the center's own
// methods, which then connect at once. A center already connected, or a
// server already running, takes the call directly.
// Posts made meanwhile (GNUstep's workspace announces the program's launch)
// are kept and sent in order with them.
#include <vector>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

using AddObserver = void (*)(id, SEL, id, SEL, id, id, NSUInteger);
using RemoveObserver = void (*)(id, SEL, id, id, id);
using Post = void (*)(id, SEL, id, id, id, BOOL);
AddObserver originalAddObserver = nullptr;
RemoveObserver originalRemoveObserver = nullptr;
Post originalPost = nullptr;

// An observation or a post kept until the server answers, in the order made.
struct KeptCall {
  bool post;
  id center;
  id observer;  // observations only; the center does not retain its observers
  SEL selector;
  id name;              // retained
  id object;            // retained
  id userInfo;          // posts only, retained
  NSUInteger behavior;  // observations: the suspension behaviour; posts: deliver immediately
};

std::vector<KeptCall>& kept() {
  static std::vector<KeptCall> calls;
  return calls;
}

id retained(id object) { return object ? msgs(object, "retain") : nil; }

void releaseKept(const KeptCall& call) {
  for (id object : {call.name, call.object, call.userInfo})
    if (object) msgs<void>(object, "release");
}

Class waiterClass = nullptr;
bool serverLaunched = false;
int checksLeft = 0;

constexpr double kCheckInterval = 0.05;  // seconds, as GNUstep's own wait
constexpr int kChecks = 200;             // 10 s, as GNUstep's own limit

id pooled() { return msgs(msgs(cls("NSAutoreleasePool"), "alloc"), "init"); }

// Whether a server for this user's local center answers now; asking costs a
// look-up of its registered name, no wait.
bool serverAnswers() {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id key = platformString("NSPortIsMessagePort");
  // The name server the center itself would ask.
  bool socketPorts = msgs(defaults, "objectForKey:", key) && !msgs<BOOL>(defaults, "boolForKey:", key);
  id nameServer =
      msgs(cls(socketPorts ? "NSSocketPortNameServer" : "NSMessagePortNameServer"), "sharedInstance");
  id proxy = msgs(cls("NSConnection"), "rootProxyForConnectionWithRegisteredName:host:usingNameServer:",
                  platformString("GDNCServer"), platformString(""), nameServer);
  return proxy != nil;
}

bool isConnectedLocalCenter(id center, bool* local) {
  id* type = static_cast<id*>(instanceVariableAddress(center, "_type"));
  id* remote = static_cast<id*>(instanceVariableAddress(center, "_remote"));
  *local =
      type && *type &&
      msgs<BOOL>(*type, "isEqualToString:",
                 gnustepStringConstant("NSLocalNotificationCenterType", "NSLocalNotificationCenterType"));
  return remote && *remote;
}

void scheduleCheck() {
  const char* names[] = {"NSDefaultRunLoopMode", "NSModalPanelRunLoopMode", "NSEventTrackingRunLoopMode"};
  id values[3];
  for (int i = 0; i < 3; i++) values[i] = gnustepStringConstant(names[i], names[i]);
  id modes = msgs(cls("NSArray"), "arrayWithObjects:count:", values, static_cast<NSUInteger>(3));
  msgs<void>(reinterpret_cast<id>(waiterClass),
             "performSelector:withObject:afterDelay:inModes:", sel("checkServer"), static_cast<id>(nullptr),
             kCheckInterval, modes);
}

// Hands the kept calls to the center, which connects now.
void handOver() {
  std::vector<KeptCall> calls;
  calls.swap(kept());
  for (const KeptCall& c : calls) {
    if (c.post)
      originalPost(c.center, sel("postNotificationName:object:userInfo:deliverImmediately:"), c.name,
                   c.object, c.userInfo, c.behavior != 0);
    else
      originalAddObserver(c.center, sel("addObserver:selector:name:object:suspensionBehavior:"), c.observer,
                          c.selector, c.name, c.object, c.behavior);
    releaseKept(c);
  }
}

void waiterCheckServer(id /*self*/, SEL /*cmd*/) {
  if (kept().empty()) return;
  id pool = pooled();
  // At the limit the center's own connect decides, as it would have.
  if (serverAnswers() || --checksLeft <= 0)
    handOver();
  else
    scheduleCheck();
  msgs<void>(pool, "drain");
}

// Starts the server the way the center would: gdnc from the tools' path, in
// the background, ending by itself when no client is left (--auto).
void launchServer() {
  serverLaunched = true;
  id path = msgs(cls("NSTask"), "launchPathForTool:", platformString("gdnc"));
  if (!path) return;
  id option = platformString("--auto");
  id arguments = msgs(cls("NSArray"), "arrayWithObjects:count:", &option, static_cast<NSUInteger>(1));
  msgs(cls("NSTask"), "launchedTaskWithLaunchPath:arguments:", path, arguments);
}

// True when a call to `center` must wait for the server: the local center,
// not connected, with calls already waiting or no server answering.
bool mustWait(id center) {
  bool local = false;
  if (isConnectedLocalCenter(center, &local) || !local || !waiterClass) return false;
  return !kept().empty() || !serverAnswers();
}

// Keeps a call until the server answers, starting it and the checks with the first.
void keep(const KeptCall& call) {
  kept().push_back(call);
  if (kept().size() > 1) return;  // a check is already scheduled
  if (!serverLaunched) launchServer();
  checksLeft = kChecks;
  scheduleCheck();
}

void centerAddObserver(id self, SEL cmd, id observer, SEL selector, id name, id object, NSUInteger behavior) {
  // A call the center would refuse goes to it, so that it says why.
  if (!observer || !selector || !mustWait(self)) {
    originalAddObserver(self, cmd, observer, selector, name, object, behavior);
    return;
  }
  keep(KeptCall{false, self, observer, selector, retained(name), retained(object), nil, behavior});
}

void centerPost(id self, SEL cmd, id name, id object, id userInfo, BOOL immediately) {
  if (!name || !mustWait(self)) {
    originalPost(self, cmd, name, object, userInfo, immediately);
    return;
  }
  // The center archives the user info when it posts; a copy keeps it as it is now.
  id info = userInfo ? msgs(userInfo, "copy") : nil;
  keep(KeptCall{true, self, nil, nullptr, retained(name), retained(object), info, immediately ? 1u : 0u});
}

// -removeObserver:name:object: drops kept observations of the observer too
// (all of them: the program removes an observer only when it goes).
void centerRemoveObserver(id self, SEL cmd, id observer, id name, id object) {
  std::vector<KeptCall>& calls = kept();
  for (size_t i = 0; i < calls.size();) {
    if (!calls[i].post && calls[i].center == self && calls[i].observer == observer) {
      releaseKept(calls[i]);
      calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      i++;
    }
  }
  originalRemoveObserver(self, cmd, observer, name, object);
}

}  // namespace

void installGnustepNotificationServerAdditions() {
  if (originalAddObserver || !objc_getClass("NSDistributedNotificationCenter")) return;
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletNotificationServerWaiter", 0);
  if (!klass) return;
  objc_registerClassPair(klass);
  class_addMethod(object_getClass(reinterpret_cast<id>(klass)), sel("checkServer"), toImp(waiterCheckServer),
                  "v@:");
  waiterClass = klass;
  originalAddObserver = castFunction<AddObserver>(replaceInstanceMethod(
      "NSDistributedNotificationCenter",
      "addObserver:selector:name:object:suspensionBehavior:", toImp(centerAddObserver), "v@:@:@@Q"));
  originalPost = castFunction<Post>(replaceInstanceMethod(
      "NSDistributedNotificationCenter",
      "postNotificationName:object:userInfo:deliverImmediately:", toImp(centerPost), "v@:@@@c"));
  originalRemoveObserver = castFunction<RemoveObserver>(
      replaceInstanceMethod("NSDistributedNotificationCenter",
                            "removeObserver:name:object:", toImp(centerRemoveObserver), "v@:@@@"));
}

#endif
