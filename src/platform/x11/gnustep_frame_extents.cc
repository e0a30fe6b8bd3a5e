// The window manager's frame extents of GNUstep's windows, read from the X
// server once per window and kept until they change. GNUstep's X back end
// asks the server for them (_NET_FRAME_EXTENTS, else _KDE_NET_WM_FRAME_STRUT)
// in -[XGServer _getExtents:] whenever it converts a point or a frame
// between its coordinates and X's: for every key press and release, every
// pointer event and every frame it puts on the screen, each time a round
// trip to the server on the way from a key to its pixels. Here the answer is
// kept per window and forgotten when a PropertyNotify for either property
// (or the window's DestroyNotify) comes in: Xlib hands every event it reads
// from the connection to the converters hooked below before anything sees
// it, and a property's new value is always announced before any later reply.
// Windows that do not select property changes are always asked afresh.
#include <cstdlib>
#include <cstring>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

// Last: Xlib's macros (None, Bool, Status, True) must not reach the headers above.
#include <X11/Xlibint.h>

namespace {

struct KeptExtents {
  Window window;
  bool watched;  // the window selects PropertyChangeMask: its extents may be kept
  bool known;    // values (or their absence) are kept
  bool present;
  unsigned long values[4];  // left, right, top, bottom
};

constexpr int kKeptWindows = 32;
KeptExtents kept[kKeptWindows];
int keptCount = 0;

Display* display = nullptr;
Atom netFrameExtents = 0;
Atom kdeFrameStrut = 0;

using GetExtents = unsigned long* (*)(id, SEL, Window);
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
GetExtents originalGetExtents = nullptr;
WireToEvent originalPropertyWire = nullptr;
WireToEvent originalDestroyWire = nullptr;

KeptExtents* find(Window window) {
  for (int i = 0; i < keptCount; ++i)
    if (kept[i].window == window) return &kept[i];
  return nullptr;
}

void forget(Window window) {
  if (KeptExtents* entry = find(window)) *entry = kept[--keptCount];
}

Bool propertyWire(Display* d, XEvent* event, xEvent* wire) {
  Bool converted = originalPropertyWire(d, event, wire);
  if (event->xproperty.atom == netFrameExtents || event->xproperty.atom == kdeFrameStrut)
    if (KeptExtents* entry = find(event->xproperty.window)) entry->known = false;
  return converted;
}

Bool destroyWire(Display* d, XEvent* event, xEvent* wire) {
  Bool converted = originalDestroyWire(d, event, wire);
  forget(event->xdestroywindow.window);
  return converted;
}

// The server's display, the two atoms and the event hooks, on the first question.
bool setUp(id server) {
  if (display) return true;
  Display* d = static_cast<Display*>(msgs<void*>(server, "serverDevice"));
  if (!d) return false;
  netFrameExtents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  kdeFrameStrut = XInternAtom(d, "_KDE_NET_WM_FRAME_STRUT", False);
  originalPropertyWire = XESetWireToEvent(d, PropertyNotify, propertyWire);
  originalDestroyWire = XESetWireToEvent(d, DestroyNotify, destroyWire);
  display = d;
  return true;
}

// A new entry for `window`, which is asked whether it selects property changes.
KeptExtents* remember(Window window) {
  XWindowAttributes attributes;
  bool watched = XGetWindowAttributes(display, window, &attributes) != 0 &&
                 (attributes.your_event_mask & PropertyChangeMask) != 0;
  if (keptCount == kKeptWindows) keptCount = 0;  // a new set of windows: start again
  KeptExtents* entry = &kept[keptCount++];
  *entry = KeptExtents{window, watched, false, false, {0, 0, 0, 0}};
  return entry;
}

// -[XGServer _getExtents:]: four longs the caller releases with XFree, or
// null when the window has neither property.
unsigned long* serverGetExtents(id self, SEL cmd, Window window) {
  if (!window || !setUp(self)) return originalGetExtents(self, cmd, window);
  KeptExtents* entry = find(window);
  // Asked before the extents, so that no event is read between their answer and keeping it.
  if (!entry) entry = remember(window);
  if (!entry->watched) return originalGetExtents(self, cmd, window);
  if (entry->known) {
    if (!entry->present) return nullptr;
    // XFree is free().
    auto* copy = static_cast<unsigned long*>(malloc(sizeof entry->values));
    if (copy) memcpy(copy, entry->values, sizeof entry->values);
    return copy ? copy : originalGetExtents(self, cmd, window);
  }
  unsigned long* answer = originalGetExtents(self, cmd, window);
  entry->known = true;
  entry->present = answer != nullptr;
  if (answer) memcpy(entry->values, answer, sizeof entry->values);
  return answer;
}

void installOnServer() {
  if (originalGetExtents || !class_getInstanceMethod(objc_getClass("XGServer"), sel("_getExtents:"))) return;
  originalGetExtents = castFunction<GetExtents>(
      replaceInstanceMethod("XGServer", "_getExtents:", toImp(serverGetExtents), "^Q24@0:8Q16"));
}

}  // namespace

void installGnustepFrameExtentsAdditions() { whenBackEndLoaded(installOnServer); }

#endif
