// A window's old name properties, WM_NAME and WM_ICON_NAME, in UTF-8 in
// every locale. GNUstep's X back end writes them with
// Xutf8TextListToTextProperty, which fails when the process runs under a
// locale that is not installed (LANG=tr_TR.UTF-8 without the Turkish
// locale): then it writes the title's UTF-8 bytes as a Latin-1 STRING, and
// "Adsız — Brimlet" reads "AdsÄ±z â..." to every program that reads
// WM_NAME. After -[XGServer titlewindow::] both properties are written
// again as UTF8_STRING, as the back end writes them under an installed
// UTF-8 locale and as it writes _NET_WM_NAME.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

#include <cstring>

// Last: Xlib's macros (None, Bool, Status, True) must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using TitleWindow = void (*)(id, SEL, id, int);
TitleWindow originalTitleWindow;

void serverTitleWindow(id self, SEL op, id title, int number) {
  originalTitleWindow(self, op, title, number);
  const char* bytes = title ? msgs<const char*>(title, "UTF8String") : nullptr;
  auto* display = static_cast<Display*>(msgs<void*>(self, "serverDevice"));
  auto window = reinterpret_cast<Window>(msgs<void*>(self, "windowDevice:", number));
  if (!bytes || !display || !window) return;
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  auto* data = reinterpret_cast<const unsigned char*>(bytes);
  int length = static_cast<int>(strlen(bytes));
  XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace, data, length);
  XChangeProperty(display, window, XA_WM_ICON_NAME, utf8, 8, PropModeReplace, data, length);
}

void installOnServer() {
  if (originalTitleWindow || !class_getInstanceMethod(objc_getClass("XGServer"), sel("titlewindow::")))
    return;
  originalTitleWindow = castFunction<TitleWindow>(
      replaceInstanceMethod("XGServer", "titlewindow::", toImp(serverTitleWindow), "v28@0:8@16i24"));
}

}  // namespace

void installGnustepWindowNameAdditions() { whenBackEndLoaded(installOnServer); }

#endif
