#include "support/beep_count.h"

#include "platform/objc_msg.h"

namespace {

int beeps = 0;

void countedBeep(id, SEL) { ++beeps; }

}  // namespace

void installBeepCounter() {
  static bool installed = false;
  beeps = 0;
  if (installed) return;
  installed = true;
  // GCC's runtime does not carry a replaced implementation into the dispatch
  // tables that subclasses already have, but adding a method rebuilds them:
  // the method is added to the class of the current context (CairoContext)
  // and each class up to NSGraphicsContext, and replaced where it is defined.
  Class base = objc_getClass("NSGraphicsContext");
  Method existing = class_getInstanceMethod(base, sel("NSBeep"));
  const char* types = existing ? method_getTypeEncoding(existing) : "v@:";
  id context = msg<id>(cls("NSGraphicsContext"), sel("currentContext"));
  for (Class k = context ? object_getClass(context) : base; k; k = class_getSuperclass(k)) {
    if (!class_addMethod(k, sel("NSBeep"), toImp(countedBeep), types) && k == base)
      class_replaceMethod(k, sel("NSBeep"), toImp(countedBeep), types);
    if (k == base) break;
  }
}

int beepCount() { return beeps; }

void resetBeepCount() { beeps = 0; }
