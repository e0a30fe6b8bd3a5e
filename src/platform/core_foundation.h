// Reference counting and the few Core Foundation calls the program makes.
// Every reference type is a runtime object, so these are messages.
#pragma once

#include "platform/core_types.h"

#if !defined(__APPLE__)
// Adds a reference to `object` (not null); returns it.
CFTypeRef CFRetain(CFTypeRef object);
// Drops a reference to `object` (not null).
void CFRelease(CFTypeRef object);
#endif
