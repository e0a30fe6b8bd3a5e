/*
 * Adds one NSString method at start-up by registering a C function under its selector. The
 * function encodes the requested range through NSData, copies what fits, then works out which
 * characters are still to be converted.
 */
#include "platform/gnustep_additions.h"

#if !defined(__APPLE__)

#include <cstring>

#include "platform/objc_msg.h"

namespace {

// -[NSString getBytes:maxLength:usedLength:encoding:options:range:remainingRange:]
// Converts the characters of `range` and copies as many whole characters as
// fit in `maxLength` bytes. Only UTF-8 needs a character-boundary cut here.
BOOL stringGetBytes(id self, SEL, void* buffer, NSUInteger maxLength, NSUInteger* usedLength,
                    NSUInteger encoding, NSUInteger /*options*/, NSRange range, NSRange* remaining) {
  id sub = msgs(self, "substringWithRange:", range);
  id data = msgs(sub, "dataUsingEncoding:allowLossyConversion:", encoding, static_cast<BOOL>(NO));
  if (!data) {
    if (usedLength) *usedLength = 0;
    return NO;
  }
  NSUInteger length = msgs<NSUInteger>(data, "length");
  const uint8_t* bytes = static_cast<const uint8_t*>(msgs<const void*>(data, "bytes"));
  NSUInteger take = length < maxLength ? length : maxLength;
  // bytes[take] is the first byte left out; while it is a continuation byte, the cut would split a
  // character. For "aé" (61 C3 A9) and maxLength 2, take drops from 2 to 1.
  if (encoding == NSUTF8StringEncoding && take < length)
    while (take > 0 && (bytes[take] & 0xC0) == 0x80) --take;
  if (buffer && take) memcpy(buffer, bytes, take);
  if (usedLength) *usedLength = take;
  if (remaining) {
    // The remaining range counts UTF-16 units, not bytes, so a shortened prefix is decoded again
    // to measure it: above, {0, 2} leaves {1, 1}.
    NSUInteger units = take == length ? range.length : 0;
    if (take != length) {
      id done = msgs(cls("NSString"), "alloc");
      done = msgs(done, "initWithBytes:length:encoding:", bytes, take, encoding);
      units = msgs<NSUInteger>(done, "length");
      msgs<void>(done, "release");
    }
    *remaining = NSRange{range.location + units, range.length - units};
  }
  return YES;
}

void addMethod(const char* className, const char* selector, IMP imp, const char* types) {
  Class klass = objc_getClass(className);
  // The lookup includes superclasses, so an existing implementation, even an inherited one, is
  // kept.
  if (klass && !class_getInstanceMethod(klass, sel(selector))) class_addMethod(klass, sel(selector), imp, types);
}

}  // namespace

void installGnustepAdditions() {
  addMethod("NSString", "getBytes:maxLength:usedLength:encoding:options:range:remainingRange:",
            toImp(stringGetBytes), "c@:^vQ^QQQ{_NSRange=QQ}^{_NSRange=QQ}");
}

#endif
