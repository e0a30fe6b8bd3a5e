// Running installers once GNUstep's X back end is loaded. The back end is a
// bundle that +[NSApplication sharedApplication] loads, after the platform
// layer is installed and before the first window exists; its classes
// (XGServer and the others) can only be changed from then on.
#include <vector>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

std::vector<void (*)()>& waiting() {
  static std::vector<void (*)()> installers;
  return installers;
}
id watcher = nil;

bool backEndLoaded() { return objc_getClass("XGServer") != nullptr; }

// +[BrimletBackEndWatcher bundleDidLoad:]: NSBundleDidLoadNotification.
void watcherBundleDidLoad(id self, SEL, id) {
  if (!backEndLoaded()) return;
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"), "removeObserver:", self);
  std::vector<void (*)()> installers;
  installers.swap(waiting());
  for (void (*install)() : installers) install();
}

}  // namespace

void whenBackEndLoaded(void (*install)()) {
  if (backEndLoaded()) {
    install();
    return;
  }
  waiting().push_back(install);
  if (watcher) return;
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "BrimletBackEndWatcher", 0);
  if (!klass) return;
  class_addMethod(klass, sel("bundleDidLoad:"), toImp(watcherBundleDidLoad), "v@:@");
  objc_registerClassPair(klass);
  watcher = msgs(reinterpret_cast<id>(klass), "new");
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"), "addObserver:selector:name:object:", watcher,
             sel("bundleDidLoad:"),
             gnustepStringConstant("NSBundleDidLoadNotification", "NSBundleDidLoadNotification"),
             static_cast<id>(nil));
}

#endif
