// The floor for the start-up benchmark: a bare GNUstep program that opens one
// empty 800 x 600 window and ends with status 0 once its first display has
// been drawn, like `brimlet --bench` does after its first frame. It uses the
// same runtime door as the program and nothing of the program itself.
// Built by startup_bench.sh.
#include <cstdlib>

#include "platform/objc_msg.h"

namespace {

void drawRect(id, SEL, CGRect rect) {
  msg<void>(msg<id>(cls("NSColor"), sel("whiteColor")), sel("set"));
  msg<void>(cls("NSBezierPath"), sel("fillRect:"), rect);
  exit(0);
}

}  // namespace

int main() {
  id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));

  Class viewClass = objc_allocateClassPair(objc_getClass("NSView"), "BareView", 0);
  class_addMethod(viewClass, sel("drawRect:"), toImp(drawRect), "v@:{_NSRect={_NSPoint=dd}{_NSSize=dd}}");
  objc_registerClassPair(viewClass);

  id window =
      msg<id>(msg<id>(cls("NSWindow"), sel("alloc")), sel("initWithContentRect:styleMask:backing:defer:"),
              makeRect(0, 0, 800, 600), NSUInteger{15}, NSUInteger{2}, static_cast<BOOL>(NO));
  id view = msg<id>(msg<id>(reinterpret_cast<id>(viewClass), sel("alloc")), sel("initWithFrame:"),
                    makeRect(0, 0, 800, 600));
  msg<void>(window, sel("setContentView:"), view);
  msg<void>(window, sel("setTitle:"), msg<id>(cls("NSString"), sel("stringWithUTF8String:"), "Bare"));
  msg<void>(window, sel("center"));
  msg<void>(window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<void>(pool, sel("drain"));
  msg<void>(app, sel("run"));
  return 0;
}
