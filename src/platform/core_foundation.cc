/*
 * Off Apple platforms, forwards reference counting to the objects themselves as retain and release
 * messages.
 */
#include "platform/core_foundation.h"

#if !defined(__APPLE__)

CFTypeRef CFRetain(CFTypeRef object) {
  return msg<id>(reinterpret_cast<id>(const_cast<void*>(object)), sel("retain"));
}

void CFRelease(CFTypeRef object) { msg<void>(reinterpret_cast<id>(const_cast<void*>(object)), sel("release")); }

#endif
