// The program's own GNUstep defaults, registered (in memory, in the
// registration domain) before the application object exists, so nothing is
// written to the user's home and the user's own settings still win:
//
//   NSMenuInterfaceStyle = NSWindows95InterfaceStyle   menus inside the window
//   GSSuppressAppIcon = YES                            no separate icon window
//   GSFirstCommandKey = Control_L, GSSecondCommandKey = Control_R
//   GSFirstControlKey = Super_L, GSSecondControlKey = Super_L
//                                  (the same key twice leaves the second unset
//                                  quietly; "NoSymbol" would make GNUstep log
//                                  "KeySym NoSymbol not found" at every start)
//   GSFirstAlternateKey = Alt_L, GSSecondAlternateKey = Alt_R
//                                  Ctrl is the menus' Command key; Alt stays Option
//   GSKeyBindings = the keyboard command table below
//   GSBackHandlesWindowDecorations = NO                only when no window manager
//                                  runs, so that GNUstep draws title bars itself
//
// A window manager is taken to be running when the root window's
// _NET_SUPPORTING_WM_CHECK names a window whose own property names itself
// (the EWMH handshake). libX11 is opened at run time (GNUstep's back end
// links it anyway), so the program needs no X11 headers or link flags.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <dlfcn.h>

#include <cstdlib>

namespace {

// The keyboard command table: the standard keys give the selectors the
// document view handles. Return, Tab and Backspace are not listed: GNUstep's
// input manager sends insertNewline:, insertTab: and deleteBackward: for
// them when no binding claims them. Escape gives cancelOperation:, as on
// macOS, instead of GNUstep's complete:. With Ctrl as the Command key, a
// Ctrl press arrives as Control here (gnustep_key_events.cc). The word and
// page keys are those of Linux editors: Ctrl+Left and Ctrl+Right by words,
// Ctrl+Backspace and Ctrl+Delete to a word's edge, Page Up and Page Down
// moving the caret with the view.
const char* kKeyBindings =
    "{"
    "\"LeftArrow\" = \"moveLeft:\";"
    "\"RightArrow\" = \"moveRight:\";"
    "\"UpArrow\" = \"moveUp:\";"
    "\"DownArrow\" = \"moveDown:\";"
    "\"Shift-LeftArrow\" = \"moveLeftAndModifySelection:\";"
    "\"Shift-RightArrow\" = \"moveRightAndModifySelection:\";"
    "\"Shift-UpArrow\" = \"moveUpAndModifySelection:\";"
    "\"Shift-DownArrow\" = \"moveDownAndModifySelection:\";"
    "\"Home\" = \"moveToBeginningOfLine:\";"
    "\"End\" = \"moveToEndOfLine:\";"
    "\"Shift-Home\" = \"moveToBeginningOfLineAndModifySelection:\";"
    "\"Shift-End\" = \"moveToEndOfLineAndModifySelection:\";"
    "\"Control-Home\" = \"moveToBeginningOfDocument:\";"
    "\"Control-End\" = \"moveToEndOfDocument:\";"
    "\"Control-Shift-Home\" = \"moveToBeginningOfDocumentAndModifySelection:\";"
    "\"Control-Shift-End\" = \"moveToEndOfDocumentAndModifySelection:\";"
    "\"Control-LeftArrow\" = \"moveWordLeft:\";"
    "\"Control-RightArrow\" = \"moveWordRight:\";"
    "\"Control-Shift-LeftArrow\" = \"moveWordLeftAndModifySelection:\";"
    "\"Control-Shift-RightArrow\" = \"moveWordRightAndModifySelection:\";"
    "\"Control-Backspace\" = \"deleteWordBackward:\";"
    "\"Control-Delete\" = \"deleteWordForward:\";"
    "\"PageUp\" = \"pageUp:\";"
    "\"PageDown\" = \"pageDown:\";"
    "\"Shift-PageUp\" = \"pageUpAndModifySelection:\";"
    "\"Shift-PageDown\" = \"pageDownAndModifySelection:\";"
    "\"Control-UpArrow\" = \"moveToBeginningOfDocument:\";"
    "\"Control-DownArrow\" = \"moveToEndOfDocument:\";"
    "\"Delete\" = \"deleteForward:\";"
    "\"Backspace\" = \"deleteBackward:\";"
    "\"Escape\" = \"cancelOperation:\";"
    "}";

typedef struct _XDisplay Display;
typedef unsigned long XID;
typedef unsigned long Atom;

struct X11 {
  Display* (*openDisplay)(const char*);
  int (*closeDisplay)(Display*);
  XID (*defaultRootWindow)(Display*);
  Atom (*internAtom)(Display*, const char*, int);
  int (*getWindowProperty)(Display*, XID, Atom, long, long, int, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**);
  int (*free)(void*);
  using ErrorHandler = int (*)(Display*, void*);
  ErrorHandler (*setErrorHandler)(ErrorHandler);
};

constexpr Atom kXaWindow = 33;  // XA_WINDOW

int ignoreXError(Display*, void*) { return 0; }

// The window that `window`'s _NET_SUPPORTING_WM_CHECK names, or 0.
XID supportingWindow(const X11& x, Display* display, XID window, Atom check) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XID result = 0;
  if (x.getWindowProperty(display, window, check, 0, 1, 0, kXaWindow, &type, &format, &items, &after,
                          &data) == 0 &&
      data) {
    if (type == kXaWindow && format == 32 && items == 1) result = *reinterpret_cast<unsigned long*>(data);
    x.free(data);
  }
  return result;
}

}  // namespace

// True when an EWMH window manager runs on $DISPLAY; false also when the
// display cannot be opened.
bool windowManagerRunning() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  X11 x;
  x.openDisplay = reinterpret_cast<decltype(x.openDisplay)>(dlsym(lib, "XOpenDisplay"));
  x.closeDisplay = reinterpret_cast<decltype(x.closeDisplay)>(dlsym(lib, "XCloseDisplay"));
  x.defaultRootWindow = reinterpret_cast<decltype(x.defaultRootWindow)>(dlsym(lib, "XDefaultRootWindow"));
  x.internAtom = reinterpret_cast<decltype(x.internAtom)>(dlsym(lib, "XInternAtom"));
  x.getWindowProperty = reinterpret_cast<decltype(x.getWindowProperty)>(dlsym(lib, "XGetWindowProperty"));
  x.free = reinterpret_cast<decltype(x.free)>(dlsym(lib, "XFree"));
  x.setErrorHandler = reinterpret_cast<decltype(x.setErrorHandler)>(dlsym(lib, "XSetErrorHandler"));
  bool running = false;
  if (x.openDisplay && x.closeDisplay && x.defaultRootWindow && x.internAtom && x.getWindowProperty &&
      x.free && x.setErrorHandler) {
    if (Display* display = x.openDisplay(nullptr)) {
      // A stale property may name a window that no longer exists; the
      // request then fails, which must not end the process.
      auto previous = x.setErrorHandler(ignoreXError);
      Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", 1);
      if (check) {
        XID wm = supportingWindow(x, display, x.defaultRootWindow(display), check);
        running = wm != 0 && supportingWindow(x, display, wm, check) == wm;
      }
      x.closeDisplay(display);
      x.setErrorHandler(previous);
    }
  }
  dlclose(lib);
  return running;
}

void installGnustepDefaults() {
  id keys = msgs(cls("NSMutableDictionary"), "dictionary");
  auto set = [&](const char* key, id value) {
    msgs<void>(keys, "setObject:forKey:", value, platformString(key));
  };
  set("NSMenuInterfaceStyle", platformString("NSWindows95InterfaceStyle"));
  set("GSSuppressAppIcon", platformString("YES"));
  set("GSFirstCommandKey", platformString("Control_L"));
  set("GSSecondCommandKey", platformString("Control_R"));
  set("GSFirstControlKey", platformString("Super_L"));
  set("GSSecondControlKey", platformString("Super_L"));
  set("GSFirstAlternateKey", platformString("Alt_L"));
  set("GSSecondAlternateKey", platformString("Alt_R"));
  set("GSKeyBindings", msgs(platformString(kKeyBindings), "propertyList"));
  if (!windowManagerRunning()) set("GSBackHandlesWindowDecorations", platformString("NO"));
  msgs<void>(msgs(cls("NSUserDefaults"), "standardUserDefaults"), "registerDefaults:", keys);
}

#endif
