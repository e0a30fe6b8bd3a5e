/*
 * Builds NSObject subclasses at run time whose instances each own one C++ record. Making a class
 * also adds its ivar offset and destroy function to a shared registry, which the one dealloc
 * common to these classes searches to free the record. A class must therefore be made before its
 * first instance.
 */
#include "platform/frameworks/runtime_holder.h"

#if !defined(__APPLE__)

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Registered {
  Class klass;
  ptrdiff_t offset;
  void (*destroy)(void*);
};

std::vector<Registered>& registry() {
  // Built on first use, so classes can be made during static initialization.
  static std::vector<Registered> all;
  return all;
}

void holderDealloc(id self, SEL op) {
  Class klass = object_getClass(self);
  // Walk up to the holder class itself (a subclass made by someone else still frees the record).
  for (Class c = klass; c; c = class_getSuperclass(c)) {
    for (const Registered& r : registry()) {
      if (r.klass != c) continue;
      void** slot = reinterpret_cast<void**>(reinterpret_cast<char*>(self) + r.offset);
      if (*slot && r.destroy) r.destroy(*slot);
      *slot = nullptr;
      // Continues from c, not klass: for a subclass instance, klass would lead back into this
      // dealloc.
      msgSuper<void>(self, c, op);
      return;
    }
  }
}

[[noreturn]] void die(const char* what, const char* name) {
  fprintf(stderr, "Brimlet: %s: %s\n", what, name);
  abort();
}

}  // namespace

HolderClass makeHolderClass(const char* name, void (*destroy)(void* record)) {
  Class base = objc_getClass("NSObject");
  if (!base) die("NSObject yok", name);
  Class klass = objc_allocateClassPair(base, name, 0);
  if (!klass) die("sınıf oluşturulamadı", name);
  // Ivars can be added only before registration. The 3 is a log2 alignment: 1 << 3 = 8 bytes.
  if (!class_addIvar(klass, "_record", sizeof(void*), 3, "^v")) die("sınıf oluşturulamadı", name);
  class_addMethod(klass, sel("dealloc"), toImp(holderDealloc), "v@:");
  objc_registerClassPair(klass);
  Ivar ivar = class_getInstanceVariable(klass, "_record");
  HolderClass holder{klass, ivar_getOffset(ivar)};
  registry().push_back(Registered{klass, holder.offset, destroy});
  return holder;
}

id newHolder(const HolderClass& holder, void* record) {
  static SEL alloc = sel("alloc");
  id object = msg<id>(reinterpret_cast<id>(holder.klass), alloc);
  *reinterpret_cast<void**>(reinterpret_cast<char*>(object) + holder.offset) = record;
  return object;
}

#endif
