// Reference counting and the few Core Foundation calls the program makes.
//
// Every reference type is a runtime object, so these are messages: a
// CFString is an NSString, a CFDictionary an NSDictionary, a CFAttributedString
// an NSAttributedString, kCFBooleanTrue the NSNumber for YES. String lengths
// and indexes count UTF-16 units. The constants are filled in by
// installCoreFoundation(), which installPlatformLayer() calls first thing.
#pragma once

#include "platform/frameworks/core_types.h"

#if !defined(__APPLE__)
typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef uintptr_t (*CFDictionaryHashCallBack)(const void* value);
struct CFDictionaryKeyCallBacks {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
};
struct CFDictionaryValueCallBacks {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
};

// The standard retaining callbacks; the only ones CFDictionaryCreate accepts here.
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
// The default allocator (null; every object comes from the runtime).
extern const CFAllocatorRef kCFAllocatorDefault;
// The boolean true object (an NSNumber); valid after installCoreFoundation().
extern CFBooleanRef kCFBooleanTrue;

// Fills in the constant objects above; called once by installPlatformLayer().
void installCoreFoundation();

// Adds a reference to `object` (not null); returns it.
CFTypeRef CFRetain(CFTypeRef object);
// Drops a reference to `object` (not null).
void CFRelease(CFTypeRef object);

// Length of `string` in UTF-16 units.
CFIndex CFStringGetLength(CFStringRef string);
// Converts the UTF-16 units of `range` to `encoding` (UTF-8 only here; any other
// encoding converts nothing). Stops before a unit it cannot convert when
// `lossByte` is 0 (a lone surrogate), or puts `lossByte` in its place. With a
// null `buffer` only counts; otherwise writes at most `maxBufLen` bytes, whole
// characters only. Returns the UTF-16 units converted; the bytes they take go
// to *usedBufLen when it is not null. `isExternalRepresentation` is ignored.
CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen);

// New immutable dictionary (+1, the caller releases) of `count` key/value pairs;
// keys and values are retained (keys copied, as NSDictionary does). The callbacks
// must be the kCFType ones or null. Null when a key or value is null.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks);

// New attributed string (+1) of `string` with `attributes` over all of it
// (null attributes: none). Null when `string` is null.
CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef allocator, CFStringRef string,
                                               CFDictionaryRef attributes);
#else
inline void installCoreFoundation() {}
#endif
