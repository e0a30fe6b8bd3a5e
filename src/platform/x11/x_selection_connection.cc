/*
 * Holds the one X connection and hidden window that the selection owner and reader share. Events
 * reach dispatchSelectionEvents from the run loop's watcher, from the tick or from a caller that
 * waits; each is offered to the owner first and then to the reader. A one-shot tick handles
 * timeouts and is armed again while either side still has work. openSelectionConnection must have
 * succeeded before atoms or server times are asked for.
 */
#include "platform/x11/x_selection_connection.h"

#if !defined(__APPLE__)

#include <X11/Xatom.h>
#include <poll.h>
#include <time.h>

#include <initializer_list>
#include <string>
#include <unordered_map>

#include "platform/gnustep/gnustep_hooks.h"

namespace {

constexpr double kTickSeconds = 0.25;

Display* display;
Window window;
id watcher;
bool tickScheduled;
double nextTick;
XErrorHandler previousHandler;

const char* const kModes[] = {"NSDefaultRunLoopMode", "NSModalPanelRunLoopMode",
                              "NSEventTrackingRunLoopMode"};

// Errors on our connection come from requestors that went away while we wrote
// to their windows; the owner notices them by their DestroyNotify or by their
// silence. Errors on other connections (GNUstep's) go to the handler before us.
int noteError(Display* d, XErrorEvent* error) {
  if (d == display) return 0;
  return previousHandler ? previousHandler(d, error) : 0;
}

void tick() {
  // Cleared before any work, so that a transfer started by the dispatch below, or the last line
  // here, can schedule the next tick.
  tickScheduled = false;
  // Events a round trip left in Xlib's queue make the connection no longer readable.
  dispatchSelectionEvents();
  double now = selectionClock();
  bool again = ownerTick(now);
  // The call stands on the left so that the reader's timeouts run even when the owner already
  // wants another tick.
  again = readerTick(now) || again;
  XFlush(display);
  if (again) scheduleSelectionTick();
}

// -[BrimletSelectionWatcher receivedEvent:type:extra:forMode:]: the connection is readable.
void watcherReceivedEvent(id, SEL, void*, int, void*, id) { dispatchSelectionEvents(); }
// -[BrimletSelectionWatcher tick:]
void watcherTick(id, SEL, id) { tick(); }

}  // namespace

double selectionClock() {
  // Monotonic, so setting the system's clock neither cuts timeouts short nor stretches them.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool openSelectionConnection() {
  if (display) return true;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  // The handler applies to the whole process, so the earlier one is kept for noteError to pass
  // other connections' errors to.
  previousHandler = XSetErrorHandler(noteError);
  XSetWindowAttributes attributes = {};
  // Without property events on our window, selectionServerTime would wait forever.
  attributes.event_mask = PropertyChangeMask;
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWEventMask, &attributes);
  Class klass = objc_getClass("BrimletSelectionWatcher");
  if (!klass) {
    klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletSelectionWatcher", 0);
    class_addMethod(klass, sel("receivedEvent:type:extra:forMode:"), toImp(watcherReceivedEvent),
                    "v@:^vi^v@");
    class_addMethod(klass, sel("tick:"), toImp(watcherTick), "v@:@");
    objc_registerClassPair(klass);
  }
  watcher = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  void* descriptor = reinterpret_cast<void*>(static_cast<intptr_t>(ConnectionNumber(display)));
  for (const char* mode : kModes)
    msgs<void>(loop, "addEvent:type:watcher:forMode:", descriptor, 0 /* ET_RDESC */, watcher,
               platformString(mode));
  return true;
}

Display* selectionDisplay() { return display; }
Window selectionWindow() { return window; }

// Needs an open display on the first use of a name; later uses come from the cache without a round
// trip.
Atom selectionAtom(const char* name) {
  // Never destroyed: the hand-over at exit still asks for atoms.
  static auto& atoms = *new std::unordered_map<std::string, Atom>;
  auto found = atoms.find(name);
  if (found != atoms.end()) return found->second;
  Atom atom = XInternAtom(display, name, False);
  atoms.emplace(name, atom);
  return atom;
}

namespace {
Bool isTimestampEvent(Display*, XEvent* event, XPointer arg) {
  return event->type == PropertyNotify && event->xproperty.window == window &&
         event->xproperty.atom == *reinterpret_cast<Atom*>(arg);
}
}  // namespace

Time selectionServerTime() {
  Atom stamp = selectionAtom("BRIMLET_TIMESTAMP");
  unsigned char nothing = 0;
  // Appending zero bytes changes nothing in the property, yet the server still sends a
  // PropertyNotify, which carries its current time.
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XEvent event;
  // Blocks until that event comes and removes it alone. Other events stay queued in order for the
  // next dispatch.
  XIfEvent(display, &event, isTimestampEvent, reinterpret_cast<XPointer>(&stamp));
  return event.xproperty.time;
}

void dispatchSelectionEvents() {
  if (!display) return;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (!ownerHandleEvent(event)) readerHandleEvent(event);
  }
  XFlush(display);
}

void waitOnSelectionConnection(double seconds) {
  if (!display) return;
  dispatchSelectionEvents();
  double now = selectionClock();
  // A tick due earlier shortens the wait: if it is due in 0.02 s, a wait of 0.05 s becomes 0.02 s.
  if (tickScheduled && nextTick - now < seconds) seconds = nextTick - now;
  if (seconds > 0) {
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    // The extra millisecond makes up for the cast rounding down: 0.0004 s would become 0 and the
    // caller would spin.
    poll(&fd, 1, static_cast<int>(seconds * 1000) + 1);
  }
  dispatchSelectionEvents();
  if (tickScheduled && selectionClock() >= nextTick) {
    // The tick runs here because the run loop may not be turning while a caller waits. The delayed
    // call is cancelled first, or it would run the same tick a second time.
    msgs<void>(cls("NSObject"), "cancelPreviousPerformRequestsWithTarget:selector:object:", watcher,
               sel("tick:"), static_cast<id>(nil));
    tick();
  }
}

void scheduleSelectionTick() {
  // At most one tick is pending at a time, so callers may ask for one as often as they like.
  if (tickScheduled || !watcher) return;
  tickScheduled = true;
  nextTick = selectionClock() + kTickSeconds;
  id modes = msgs(cls("NSMutableArray"), "array");
  for (const char* mode : kModes) msgs<void>(modes, "addObject:", platformString(mode));
  msgs<void>(watcher, "performSelector:withObject:afterDelay:inModes:", sel("tick:"), static_cast<id>(nil),
             kTickSeconds, modes);
}

#endif
