// Where the pointer is, without asking the X server each time. GNUstep's X
// back end answers -[XGServer mouseLocationOnScreen:window:] with
// XQueryPointer, a round trip, and its windows ask for it whenever their
// cursor rectangles are reset: after every scroll (the clip view's bounds
// move, which invalidates them), so each wheel click paid a round trip before
// its frame. Every pointer and key event already carries the pointer's root
// position, and the back end's windows select pointer motion, entering and
// leaving: while the pointer is over one of them (or the program holds a
// grab) the position of the last event read is the current one. It is taken
// from each such event as Xlib reads it, before anything sees the event, and
// forgotten when the pointer leaves a window, so that a question asked while
// the pointer is elsewhere goes to the server as before. A question that also
// wants the window under the pointer always goes to the server.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

// Last: Xlib's macros (None, Bool, Status, True) must not reach the headers above.
#include <X11/Xlibint.h>

namespace {

struct PointerSeen {
  bool valid;  // the last event that told the pointer's position left it over our windows
  Window root;
  int x, y;  // on the root window, in X pixels
};

PointerSeen seen = {false, 0, 0, 0};
Display* display = nullptr;

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
constexpr int kWatchedTypes[] = {KeyPress,     KeyRelease,  ButtonPress, ButtonRelease,
                                 MotionNotify, EnterNotify, LeaveNotify};
WireToEvent originalWire[LASTEvent];

using MouseLocation = NSPoint (*)(id, SEL, int, int*);
MouseLocation originalMouseLocation = nullptr;

void take(Window root, int x, int y, Bool sameScreen) {
  seen.valid = sameScreen;
  seen.root = root;
  seen.x = x;
  seen.y = y;
}

Bool pointerWire(Display* d, XEvent* event, xEvent* wire) {
  Bool converted = originalWire[wire->u.u.type & 0x7f](d, event, wire);
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
      take(event->xkey.root, event->xkey.x_root, event->xkey.y_root, event->xkey.same_screen);
      break;
    case ButtonPress:
    case ButtonRelease:
      take(event->xbutton.root, event->xbutton.x_root, event->xbutton.y_root, event->xbutton.same_screen);
      break;
    case MotionNotify:
      take(event->xmotion.root, event->xmotion.x_root, event->xmotion.y_root, event->xmotion.same_screen);
      break;
    case EnterNotify:
      take(event->xcrossing.root, event->xcrossing.x_root, event->xcrossing.y_root,
           event->xcrossing.same_screen);
      break;
    case LeaveNotify:
      // Into a window of ours, its EnterNotify follows; anywhere else no event
      // will follow the pointer. Moving into a child of the window is no leave.
      if (event->xcrossing.detail != NotifyInferior) seen.valid = false;
      break;
  }
  return converted;
}

// Watches the events of the server's connection from now on; false when it has none.
bool watch(id server) {
  if (display) return true;
  Display* d = static_cast<Display*>(msgs<void*>(server, "serverDevice"));
  if (!d) return false;
  for (int type : kWatchedTypes) originalWire[type] = XESetWireToEvent(d, type, pointerWire);
  display = d;
  return true;
}

// -[XGServer mouseLocationOnScreen:window:]: the pointer in GNUstep's screen
// coordinates (y up from the bottom of the X screen), or (-1, -1).
NSPoint serverMouseLocation(id self, SEL cmd, int screen, int* window) {
  if (window || !watch(self) || !seen.valid) return originalMouseLocation(self, cmd, screen, window);
  // The back end answers on its default screen with that screen's height.
  Screen* defaultScreen = DefaultScreenOfDisplay(display);
  if (seen.root != RootWindowOfScreen(defaultScreen)) return originalMouseLocation(self, cmd, screen, window);
  static SEL xScreenSize = sel("xScreenSize");
  double height = msg<NSSize>(self, xScreenSize).height;
  return NSPoint{static_cast<double>(seen.x), height - seen.y};
}

void installOnServer() {
  if (originalMouseLocation ||
      !class_getInstanceMethod(objc_getClass("XGServer"), sel("mouseLocationOnScreen:window:")))
    return;
  originalMouseLocation = castFunction<MouseLocation>(replaceInstanceMethod(
      "XGServer", "mouseLocationOnScreen:window:", toImp(serverMouseLocation), "{_NSPoint=dd}24@0:8i16^i20"));
}

}  // namespace

void installGnustepPointerLocationAdditions() { whenBackEndLoaded(installOnServer); }

#endif
