// The desktop's light or dark preference. At start-up the settings portal is
// asked for org.freedesktop.appearance color-scheme (only a portal that
// already runs, and only briefly: the program's start does not wait on it);
// "prefers dark" (1) shows the theme's dark variant, anything else the light
// one. Later changes arrive as the portal's SettingChanged signal, read from
// the run loop through the portal's event descriptor (no polling), and switch
// the variant live.
#include <dlfcn.h>

#include <cstdint>

#include "platform/gnustep/gnustep_hooks.h"
#include "platform/gnustep/gnustep_theme.h"
#include "platform/system/desktop_portal.h"

#if !defined(__APPLE__)

namespace {

constexpr int kStartupTimeoutMs = 250;
constexpr uint32_t kPrefersDark = 1;
constexpr NSUInteger kReadableDescriptor = 0;  // ET_RDESC

void schemeChanged(uint32_t scheme) { setGnustepThemeDark(scheme == kPrefersDark); }

// -[BrimletPortalWatcher receivedEvent:type:extra:forMode:]: the run loop
// found the portal's descriptor readable.
void watcherReceivedEvent(id, SEL, void*, NSUInteger, void*, id) { runPortalEvents(); }

id watcher = nil;

void watchFromRunLoop() {
  int descriptor = portalEventDescriptor();
  if (descriptor < 0 || watcher) return;
  Class klass = objc_getClass("BrimletPortalWatcher");
  if (!klass) {
    klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletPortalWatcher", 0);
    class_addMethod(klass, sel("receivedEvent:type:extra:forMode:"), toImp(watcherReceivedEvent),
                    "v@:^vQ^v@");
    objc_registerClassPair(klass);
  }
  watcher = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  const char* modes[][2] = {{"NSDefaultRunLoopMode", "NSDefaultRunLoopMode"},
                            {"NSModalPanelRunLoopMode", "NSModalPanelRunLoopMode"},
                            {"NSEventTrackingRunLoopMode", "NSEventTrackingRunLoopMode"}};
  for (auto& mode : modes)
    msgs<void>(loop,
               "addEvent:type:watcher:forMode:", reinterpret_cast<void*>(static_cast<intptr_t>(descriptor)),
               kReadableDescriptor, watcher, gnustepStringConstant(mode[0], mode[1]));
}

}  // namespace

void installGnustepAppearance() {
  if (!gnustepThemeInstalled()) return;
  uint32_t scheme = 0;
  if (readPortalColorScheme(kStartupTimeoutMs, &scheme)) schemeChanged(scheme);
  if (watchPortalColorScheme(schemeChanged)) watchFromRunLoop();
}

#endif
