// The one door to the platform's object runtime.
//
// Every message the program sends goes through `msg<R>(receiver, selector,
// args...)`: on GCC's libobjc (GNUstep) the implementation is found with
// `objc_msg_lookup` and called with the exact C signature; on Apple's runtime
// `objc_msgSend` is cast to that signature. A nil receiver answers zero (or a
// zeroed struct) without calling anything. The platform's value types that
// cross this door (BOOL, NSUInteger, NSRange, NSPoint/NSSize/NSRect) are
// declared here once, with the layout both runtimes use on 64-bit machines.
#pragma once

#include <objc/objc.h>
#include <objc/runtime.h>
#if defined(__APPLE__)
#include <objc/message.h>
#else
#include <objc/message.h>
#endif

#include <cstdint>
#include <type_traits>

typedef unsigned long NSUInteger;
typedef long NSInteger;
typedef double CGFloat;

struct CGPoint {
  CGFloat x, y;
};
struct CGSize {
  CGFloat width, height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

struct NSRange {
  NSUInteger location, length;
};

inline constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(INTPTR_MAX);
inline constexpr NSUInteger NSUTF8StringEncoding = 4;

inline CGRect makeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRect{{x, y}, {w, h}}; }

// Selector by name; the runtime interns it, so repeated calls are cheap but
// hot paths keep the result.
inline SEL sel(const char* name) { return sel_registerName(name); }

// Class object by name, as a receiver; nil when the class does not exist.
inline id cls(const char* name) { return reinterpret_cast<id>(objc_getClass(name)); }

// Function pointer casts go through void(*)(), the one type GCC accepts
// between unrelated function types without a warning.
template <typename To, typename From>
inline To castFunction(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

// A C function as a method implementation for class_addMethod.
template <typename F>
inline IMP toImp(F f) {
  return castFunction<IMP>(f);
}

template <typename R = id, typename... A>
inline R msg(id receiver, SEL op, A... args) {
  if (!receiver) {
    if constexpr (std::is_void_v<R>)
      return;
    else
      return R{};
  }
  using Fn = R (*)(id, SEL, A...);
#if defined(__APPLE__)
  return castFunction<Fn>(objc_msgSend)(receiver, op, args...);
#else
  return castFunction<Fn>(objc_msg_lookup(receiver, op))(receiver, op, args...);
#endif
}

// Same, naming the selector by string; for code that is not on a hot path.
template <typename R = id, typename... A>
inline R msgs(id receiver, const char* op, A... args) {
  return msg<R, A...>(receiver, sel(op), args...);
}

// A message to the superclass implementation of `klass` (for methods the
// program overrides and whose inherited behaviour it still wants).
template <typename R = id, typename... A>
inline R msgSuper(id receiver, Class klass, SEL op, A... args) {
  using Fn = R (*)(id, SEL, A...);
  Class super = class_getSuperclass(klass);
#if defined(__APPLE__)
  struct objc_super s = {receiver, super};
  return castFunction<R (*)(struct objc_super*, SEL, A...)>(objc_msgSendSuper)(&s, op, args...);
#else
  struct objc_super s = {receiver, super};
  return castFunction<Fn>(objc_msg_lookup_super(&s, op))(receiver, op, args...);
#endif
}
