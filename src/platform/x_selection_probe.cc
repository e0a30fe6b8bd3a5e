/*
 * Tests whether an X selection's owner responds by requesting its TARGETS and waiting for the
 * SelectionNotify. selectionOwnerAnswers gets its connection from openProbe, sends the request,
 * then alternates between emptying the event queue and polling the socket until the answer or the
 * deadline comes.
 */
#include "platform/x_selection_probe.h"

#if !defined(__APPLE__)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <time.h>

namespace {

// A display connection and window of the probe's own, so that its events
// never mix with GNUstep's; opened on first use and kept.
Display* display;
Window window;

bool openProbe() {
  if (display) return true;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                         nullptr);
  return true;
}

// Monotonic, so setting the system clock cannot stretch or cut a deadline.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

bool selectionOwnerAnswers(const char* name, double seconds) {
  if (!openProbe()) return false;
  Atom selection = XInternAtom(display, name, False);
  // Without an owner there is nobody to wait for, so this counts as answered.
  if (XGetSelectionOwner(display, selection) == None) return true;
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom property = XInternAtom(display, "BRIMLET_SELECTION_PROBE", False);
  XConvertSelection(display, selection, targets, property, window, CurrentTime);
  XFlush(display);
  double deadline = now() + seconds;
  for (;;) {
    XEvent event;
    // Drained before polling: events Xlib has already queued no longer make the socket readable.
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      if (event.type == SelectionNotify && event.xselection.requestor == window &&
          event.xselection.selection == selection) {
        // A refusal comes with property None and is an answer too.
        if (event.xselection.property != None) XDeleteProperty(display, window, property);
        XFlush(display);
        return true;
      }
    }
    double left = deadline - now();
    if (left <= 0) return false;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    // The cast rounds down, so 0.4 ms left would give poll a zero timeout and spin; adding 1 makes
    // it wait 1 ms.
    poll(&fd, 1, static_cast<int>(left * 1000) + 1);
  }
}

#endif
