// Runtime classes whose instances hold one C++ record.
//
// The graphics layer's own references (lines, contexts, images, colours,
// layers...) are instances of small NSObject subclasses built here, each with
// one pointer ivar to its record, so CFRetain/CFRelease and retain/release
// work on them; the record is freed by the class's destroy function when the
// object is deallocated.
#pragma once

#include "platform/objc_msg.h"

struct HolderClass {
  Class klass;
  ptrdiff_t offset;  // of the record pointer inside an instance
};

// Builds and registers an NSObject subclass named `name` whose dealloc calls
// destroy(record) (destroy may be null). Aborts with a message when the
// runtime refuses (the name taken, NSObject missing).
HolderClass makeHolderClass(const char* name, void (*destroy)(void* record));
// New instance (+1) of `holder` owning `record`.
id newHolder(const HolderClass& holder, void* record);
// The record of `object`, which must be an instance of `holder`'s class.
inline void* holderRecord(const HolderClass& holder, const void* object) {
  return *reinterpret_cast<void* const*>(static_cast<const char*>(object) + holder.offset);
}
// True when `object` is an instance of exactly `holder`'s class.
inline bool isHolder(const HolderClass& holder, const void* object) {
  return object && holder.klass &&
         object_getClass(reinterpret_cast<id>(const_cast<void*>(object))) == holder.klass;
}
