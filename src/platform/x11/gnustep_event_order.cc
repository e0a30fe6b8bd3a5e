// X events in the order the server sent them. GNUstep's X back end reads its
// connection in -[XGServer receivedEvent:type:extra:forMode:], making each
// event into an NSEvent and queueing it before it takes the next. Making one
// can wait for a reply from another process: the first button press of a
// process reads the mouse settings and subscribes to their changes at the
// distributed notification server. That wait runs the run loop in
// NSConnectionReplyMode, where the back end reads the connection as well,
// so the events behind the one being made were made and queued before it. A
// quick first click then came as its release before its press: the window
// dropped the release, the press began the mouse tracking of a text field
// (or a button) that waited for a release until the next click, the keys
// typed meanwhile waited behind it, and that next click only ended the
// tracking.
// Here, while an event is being made, a read in NSConnectionReplyMode only
// moves what has arrived into Xlib's queue (so that the run loop does not
// wake for it again), and the read in progress makes those events after the
// one it is making, in order. Other loops run meanwhile (a modal panel, a
// mouse tracking loop) read as before: they wait for the events.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

// Last: Xlib's macros (None, Bool, Status, True) must not reach the headers above.
#include <X11/Xlib.h>

namespace {

using ReceivedEvent = void (*)(id, SEL, void*, int, void*, id);
using ShouldBlock = BOOL (*)(id, SEL, BOOL*);
ReceivedEvent originalReceivedEvent = nullptr;
ShouldBlock originalShouldBlock = nullptr;

int reading = 0;  // reads of the connection in progress (more than one: nested in a wait)

bool isReplyMode(id mode) {
  static id replyMode = gnustepStringConstant("NSConnectionReplyMode", "NSConnectionReplyMode");
  return mode && msgs<BOOL>(mode, "isEqualToString:", replyMode);
}

// True while an event is being made and the run loop waits for a reply.
bool holding(id mode) { return reading > 0 && isReplyMode(mode); }

void serverReceivedEvent(id self, SEL op, void* data, int type, void* extra, id mode) {
  if (holding(mode)) {
    if (Display* display = static_cast<Display*>(msgs<void*>(self, "serverDevice")))
      XEventsQueued(display, QueuedAfterReading);
    return;
  }
  ++reading;
  originalReceivedEvent(self, op, data, type, extra, mode);
  --reading;
}

// The back end asks not to block while Xlib holds events, which would wake
// a held wait at once, again and again; it waits for the connection instead.
BOOL serverRunLoopShouldBlock(id self, SEL op, BOOL* trigger) {
  // The mode is asked only while an event is being made: this runs at every turn of the run loop.
  if (reading > 0 && holding(msgs(msgs(cls("NSRunLoop"), "currentRunLoop"), "currentMode"))) {
    *trigger = YES;
    return YES;
  }
  return originalShouldBlock(self, op, trigger);
}

void installOnServer() {
  Class server = objc_getClass("XGServer");
  if (originalReceivedEvent || !server ||
      !class_getInstanceMethod(server, sel("receivedEvent:type:extra:forMode:")) ||
      !class_getInstanceMethod(server, sel("runLoopShouldBlock:")))
    return;
  originalReceivedEvent = castFunction<ReceivedEvent>(replaceInstanceMethod(
      "XGServer", "receivedEvent:type:extra:forMode:", toImp(serverReceivedEvent), "v@:^vi^v@"));
  originalShouldBlock = castFunction<ShouldBlock>(
      replaceInstanceMethod("XGServer", "runLoopShouldBlock:", toImp(serverRunLoopShouldBlock), "c@:^c"));
}

}  // namespace

void installGnustepEventOrderAdditions() { whenBackEndLoaded(installOnServer); }

#endif
