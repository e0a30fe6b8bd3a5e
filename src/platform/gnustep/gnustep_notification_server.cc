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
//
// The server can also go away while the program runs (ended, or crashed). The
// center does not notice until it reads from the dead connection; a call made
// before that writes into it and GNUstep raises NSPortTimeoutException ("port
// was invalidated") out of the call, and every observation made with that
// server is gone with it. So before each call the center's connection is
// checked against the server registered now; when that is another one or none,
// the connection is dropped, the call is kept as above (a new server is
// started) and the observations made so far are made again with the new
// server, before it. A server that dies during a call is handled the same way.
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

// Observations handed to the center, in order, until removed: made again when
// their server is gone. All were made over `observedConnection` (retained).
std::vector<KeptCall>& observations() {
  static std::vector<KeptCall> calls;
  return calls;
}
id observedConnection = nil;

id retained(id object) { return object ? msgs(object, "retain") : nil; }

void releaseKept(const KeptCall& call) {
  for (id object : {call.name, call.object, call.userInfo})
    if (object) msgs<void>(object, "release");
}

Class waiterClass = nullptr;
bool waiting = false;  // a check is scheduled for the kept calls
int checksLeft = 0;

constexpr double kCheckInterval = 0.05;  // seconds, as GNUstep's own wait
constexpr int kChecks = 200;             // 10 s, as GNUstep's own limit

id pooled() { return msgs(msgs(cls("NSAutoreleasePool"), "alloc"), "init"); }

// The name server the local center itself asks.
id centerNameServer() {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id key = platformString("NSPortIsMessagePort");
  bool socketPorts = msgs(defaults, "objectForKey:", key) && !msgs<BOOL>(defaults, "boolForKey:", key);
  return msgs(cls(socketPorts ? "NSSocketPortNameServer" : "NSMessagePortNameServer"), "sharedInstance");
}

// Whether a server for this user's local center answers now; asking costs a
// look-up of its registered name, no wait.
bool serverAnswers() {
  id proxy = msgs(cls("NSConnection"), "rootProxyForConnectionWithRegisteredName:host:usingNameServer:",
                  platformString("GDNCServer"), platformString(""), centerNameServer());
  return proxy != nil;
}

// The center's connection to its server; nil when it has none.
id centerConnection(id center) {
  id* remote = static_cast<id*>(instanceVariableAddress(center, "_remote"));
  return remote && *remote ? msgs(*remote, "connectionForProxy") : nil;
}

// Whether `connection` no longer reaches the server registered now: it is
// invalid, or the name leads to another server or to none. Asking looks the
// name up and checks that its process and socket are there, without a message.
bool serverGone(id connection) {
  if (!msgs<BOOL>(connection, "isValid")) return true;
  id port = msgs(centerNameServer(), "portForName:onHost:", platformString("GDNCServer"), platformString(""));
  return !port || !msgs<BOOL>(port, "isEqual:", msgs(connection, "sendPort"));
}

bool isLocalCenter(id center) {
  id* type = static_cast<id*>(instanceVariableAddress(center, "_type"));
  return type && *type &&
         msgs<BOOL>(*type, "isEqualToString:",
                    gnustepStringConstant("NSLocalNotificationCenterType", "NSLocalNotificationCenterType"));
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

void startWaiting();

// Forgets the observations made over the dropped connection and keeps them to
// be made again, ahead of the calls already kept.
void keepObservationsAgain() {
  if (observedConnection) msgs<void>(observedConnection, "release");
  observedConnection = nil;
  std::vector<KeptCall>& calls = kept();
  calls.insert(calls.begin(), observations().begin(), observations().end());
  observations().clear();
}

// Drops the center's connection to a server that is gone (the center then
// connects anew on its next call) and keeps its observations to be made again.
void dropConnection(id center, id connection) {
  // The center hears of it and lets go of its proxy.
  if (connection) msgs<void>(connection, "invalidate");
  if (id* remote = static_cast<id*>(instanceVariableAddress(center, "_remote")); remote && *remote) {
    msgs<void>(*remote, "release");
    *remote = nil;
  }
  keepObservationsAgain();
}

// Before a call to the local center: drops a connection whose server is gone,
// and keeps observations made over a connection the center no longer has.
void checkConnection(id center) {
  id connection = centerConnection(center);
  if (connection && serverGone(connection)) {
    dropConnection(center, connection);
    return;
  }
  if (!observations().empty() && connection != observedConnection) keepObservationsAgain();
}

void record(const KeptCall& call) {
  id connection = centerConnection(call.center);
  if (connection != observedConnection) {
    // Only after a reconnection that bypassed the checks; the older ones
    // went with their server.
    bool older = !observations().empty();
    keepObservationsAgain();
    observedConnection = connection ? msgs(connection, "retain") : nil;
    if (older) startWaiting();
  }
  KeptCall copy = call;
  copy.name = retained(call.name);
  copy.object = retained(call.object);
  observations().push_back(copy);
}

// Makes `call` with the center's own method. False, with nothing raised,
// when the server went away during it (the connection is dropped then).
bool makeCall(const KeptCall& c) {
  try {
    if (c.post)
      originalPost(c.center, sel("postNotificationName:object:userInfo:deliverImmediately:"), c.name,
                   c.object, c.userInfo, c.behavior != 0);
    else
      originalAddObserver(c.center, sel("addObserver:selector:name:object:suspensionBehavior:"), c.observer,
                          c.selector, c.name, c.object, c.behavior);
  } catch (...) {
    // GNUstep raises out of a call over a connection that died under it;
    // anything else is not ours to handle.
    id connection = centerConnection(c.center);
    if (connection && !serverGone(connection)) throw;
    dropConnection(c.center, connection);
    return false;
  }
  if (!c.post) record(c);
  return true;
}

// Hands the kept calls to the center, which connects now. When the server
// goes away meanwhile, the rest wait for the next one.
void handOver() {
  std::vector<KeptCall> calls;
  calls.swap(kept());
  for (size_t i = 0; i < calls.size(); i++) {
    if (!makeCall(calls[i])) {
      // The observations made before it are kept again already, ahead.
      kept().insert(kept().end(), calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end());
      startWaiting();
      return;
    }
    releaseKept(calls[i]);
  }
}

void waiterCheckServer(id /*self*/, SEL /*cmd*/) {
  waiting = false;
  if (kept().empty()) return;
  id pool = pooled();
  // At the limit the center's own connect decides, as it would have.
  if (serverAnswers() || --checksLeft <= 0) {
    handOver();
  } else {
    waiting = true;
    scheduleCheck();
  }
  msgs<void>(pool, "drain");
}

// Starts the server the way the center would: gdnc from the tools' path, in
// the background, ending by itself when no client is left (--auto).
void launchServer() {
  id path = msgs(cls("NSTask"), "launchPathForTool:", platformString("gdnc"));
  if (!path) return;
  id option = platformString("--auto");
  id arguments = msgs(cls("NSArray"), "arrayWithObjects:count:", &option, static_cast<NSUInteger>(1));
  msgs(cls("NSTask"), "launchedTaskWithLaunchPath:arguments:", path, arguments);
}

// Starts the checks for the kept calls, and a server when none answers.
void startWaiting() {
  if (waiting || kept().empty()) return;
  if (!serverAnswers()) launchServer();
  waiting = true;
  checksLeft = kChecks;
  scheduleCheck();
}

// Whether this file looks after calls to `center`: the local center, once installed.
bool handled(id center) { return waiterClass && isLocalCenter(center); }

// True when a call to the local `center` must wait for the server: not
// connected, with calls already waiting or no server answering. A
// connection whose server is gone is dropped first.
bool mustWait(id center) {
  checkConnection(center);
  if (centerConnection(center)) return !kept().empty();
  return !kept().empty() || !serverAnswers();
}

// Keeps a call until the server answers, starting it and the checks with the first.
void keep(const KeptCall& call) {
  kept().push_back(call);
  startWaiting();
}

// Makes a call that need not wait; one the server's going away interrupted is kept.
void callNow(const KeptCall& call) {
  KeptCall copy = call;
  copy.name = retained(call.name);
  copy.object = retained(call.object);
  copy.userInfo = call.userInfo ? msgs(call.userInfo, "copy") : nil;
  if (makeCall(copy)) {
    releaseKept(copy);
    return;
  }
  keep(copy);
}

void centerAddObserver(id self, SEL cmd, id observer, SEL selector, id name, id object, NSUInteger behavior) {
  // A call the center would refuse goes to it, so that it says why.
  if (!observer || !selector || !handled(self)) {
    originalAddObserver(self, cmd, observer, selector, name, object, behavior);
    return;
  }
  if (!mustWait(self)) {
    callNow(KeptCall{false, self, observer, selector, name, object, nil, behavior});
    return;
  }
  keep(KeptCall{false, self, observer, selector, retained(name), retained(object), nil, behavior});
}

void centerPost(id self, SEL cmd, id name, id object, id userInfo, BOOL immediately) {
  if (!name || !handled(self)) {
    originalPost(self, cmd, name, object, userInfo, immediately);
    return;
  }
  if (!mustWait(self)) {
    callNow(KeptCall{true, self, nil, nullptr, name, object, userInfo, immediately ? 1u : 0u});
    return;
  }
  // The center archives the user info when it posts; a copy keeps it as it is now.
  id info = userInfo ? msgs(userInfo, "copy") : nil;
  keep(KeptCall{true, self, nil, nullptr, retained(name), retained(object), info, immediately ? 1u : 0u});
}

// Drops the observations of `observer` made with `center` from `calls`.
void dropObserver(std::vector<KeptCall>& calls, id center, id observer) {
  for (size_t i = 0; i < calls.size();) {
    if (!calls[i].post && calls[i].center == center && calls[i].observer == observer) {
      releaseKept(calls[i]);
      calls.erase(calls.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      i++;
    }
  }
}

// -removeObserver:name:object: drops kept and made observations of the
// observer too (all of them: the program removes an observer only when it
// goes). Without a connection the server holds none of them, so it is not
// asked (asking would start one and wait for it).
void centerRemoveObserver(id self, SEL cmd, id observer, id name, id object) {
  if (!handled(self)) {
    originalRemoveObserver(self, cmd, observer, name, object);
    return;
  }
  checkConnection(self);
  dropObserver(kept(), self, observer);
  dropObserver(observations(), self, observer);
  if (!centerConnection(self)) return;
  try {
    originalRemoveObserver(self, cmd, observer, name, object);
  } catch (...) {
    id connection = centerConnection(self);
    if (connection && !serverGone(connection)) throw;
    dropConnection(self, connection);
    startWaiting();
  }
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
