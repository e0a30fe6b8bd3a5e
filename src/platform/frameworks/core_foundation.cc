/*
 * Carries out a few Core Foundation calls as messages to Objective-C objects, so a reference here
 * is simply the object's pointer under another type. Most functions forward a single message; the
 * string conversion does its own work, turning UTF-16 units into UTF-8 chunk by chunk. It also
 * remembers how far the last long count got, which keeps that string alive between calls.
 * installCoreFoundation() has to run before kCFBooleanTrue is used.
 */
#include "platform/frameworks/core_foundation.h"

#include "text/utf8.h"

#if !defined(__APPLE__)

namespace {

id asId(const void* object) { return reinterpret_cast<id>(const_cast<void*>(object)); }

}  // namespace

// All null because CFDictionaryCreate() does not look at its callbacks: NSDictionary does the
// retaining itself.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       nullptr, nullptr,
                                                                nullptr, nullptr, nullptr};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, nullptr, nullptr, nullptr, nullptr};
const CFAllocatorRef kCFAllocatorDefault = nullptr;
CFBooleanRef kCFBooleanTrue = nullptr;

void installCoreFoundation() {
  // The constant doubles as the sign that this has already run.
  if (kCFBooleanTrue) return;
  id yes = msgs(cls("NSNumber"), "numberWithBool:", static_cast<BOOL>(YES));
  // numberWithBool: gives an autoreleased object; the constant has to outlive the pool.
  kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(msgs(yes, "retain"));
}

CFTypeRef CFRetain(CFTypeRef object) {
  static SEL retain = sel("retain");
  return msg<id>(asId(object), retain);
}

void CFRelease(CFTypeRef object) {
  static SEL release = sel("release");
  msg<void>(asId(object), release);
}

CFIndex CFStringGetLength(CFStringRef string) {
  static SEL length = sel("length");
  return static_cast<CFIndex>(msg<NSUInteger>(asId(string), length));
}

CFIndex CFStringGetBytes(CFStringRef string, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean /*isExternalRepresentation*/, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  static SEL getCharacters = sel("getCharacters:range:");
  CFIndex converted = 0;
  CFIndex used = 0;
  CFIndex total = CFStringGetLength(string);
  // A location equal to the length of the string passes this test; the range then shrinks to
  // nothing and the result is 0.
  if (encoding != kCFStringEncodingUTF8 || range.location < 0 || range.length <= 0 ||
      range.location > total) {
    if (usedBufLen) *usedBufLen = 0;
    return 0;
  }
  // Comparing with the difference avoids adding a huge length to the location, which could
  // overflow.
  if (range.length > total - range.location) range.length = total - range.location;
  // Counting the bytes of ever longer prefixes of one string (as re-wrapping
  // a long line does, row after row) continues from the previous count
  // instead of starting again: the last immutable string counted is kept,
  // retained, with how far its count got.
  static SEL isKindOfClass = sel("isKindOfClass:");
  static id mutableClass = cls("NSMutableString");
  static SEL retain = sel("retain");
  static SEL release = sel("release");
  static struct {
    id string;
    CFIndex location, units, bytes;
  } last = {nil, 0, 0, 0};
  // A loss byte would change the sum, and a buffer needs the bytes themselves, so only plain
  // counts use the stored one.
  bool counting = !buffer && lossByte == 0;
  CFIndex done = 0;
  // After a count of 5000 units, asking for 6000 from the same start looks at the last 1000 only;
  // a shorter range starts over. A high surrogate that the earlier range cut off was not counted,
  // so it is read again here.
  if (counting && asId(string) == last.string && range.location == last.location &&
      range.length >= last.units) {
    done = converted = last.units;
    used = last.bytes;
  }
  // Units are read in chunks; one extra unit is kept back so that a surrogate
  // pair never straddles two chunks.
  enum { kChunk = 1024 };
  UniChar units[kChunk + 1];
  bool stop = false;
  while (done < range.length && !stop) {
    CFIndex take = range.length - done;
    if (take > kChunk) take = kChunk;
    // Read one unit beyond the chunk (when the string has it) to see a pair's second half.
    CFIndex read = take;
    if (range.location + done + take < total) ++read;
    msg<void>(asId(string), getCharacters, units,
              NSRange{static_cast<NSUInteger>(range.location + done), static_cast<NSUInteger>(read)});
    CFIndex i = 0;
    while (i < take) {
      uint32_t c = units[i];
      int width = 1;
      if (c >= 0xD800 && c <= 0xDBFF) {
        // A high surrogate converts only with its low half inside the range.
        if (i + 1 < read && done + i + 1 < range.length) {
          uint32_t low = units[i + 1];
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            width = 2;
          }
        }
        // This value marks a unit without its partner; no character has it.
        if (width == 1) c = 0xFFFFFFFF;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        c = 0xFFFFFFFF;
      }
      if (c == 0xFFFFFFFF) {
        if (lossByte == 0) {
          stop = true;
          break;
        }
        c = lossByte;
      }
      CFIndex bytes = utf8EncodedLength(c);
      if (buffer) {
        // A character goes in whole or not at all: with 2 bytes left, one of 3 bytes ends the
        // conversion.
        if (used + bytes > maxBufLen) {
          stop = true;
          break;
        }
        encodeUtf8(c, buffer + used);
      }
      used += bytes;
      converted += width;
      i += width;
    }
    // A pair whose halves straddle the chunk end was consumed as 2 units.
    done += i;
    if (i == 0) break;
  }
  // A mutable string could change while its count is stored, and a short range is quickly counted
  // again, so neither is kept.
  if (counting && range.length >= 4096 && !msg<BOOL>(asId(string), isKindOfClass, mutableClass)) {
    if (asId(string) != last.string) {
      msg<void>(last.string, release);
      last.string = msg<id>(asId(string), retain);
    }
    last.location = range.location;
    // What was converted, not what was asked for: after a stop at a lone surrogate the next count
    // resumes right there.
    last.units = converted;
    last.bytes = used;
  }
  if (usedBufLen) *usedBufLen = used;
  return converted;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*) {
  if (count < 0) return nullptr;
  // Checked up front because NSDictionary raises an exception for a nil key or value.
  for (CFIndex i = 0; i < count; ++i)
    if (!keys[i] || !values[i]) return nullptr;
  id dictionary = msgs(cls("NSDictionary"), "alloc");
  // The init method may return another object than alloc did, so its result is the one to keep.
  dictionary =
      msgs(dictionary, "initWithObjects:forKeys:count:", values, keys, static_cast<NSUInteger>(count));
  return reinterpret_cast<CFDictionaryRef>(dictionary);
}

CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef, CFStringRef string,
                                               CFDictionaryRef attributes) {
  static SEL alloc = sel("alloc");
  static SEL initWithAttributes = sel("initWithString:attributes:");
  static SEL initPlain = sel("initWithString:");
  // Looked up once, on the first call, so the class has to be known to the runtime by then.
  static id attributedClass = cls("NSAttributedString");
  if (!string) return nullptr;
  id object = msg<id>(attributedClass, alloc);
  if (attributes)
    object = msg<id>(object, initWithAttributes, asId(string), asId(attributes));
  else
    object = msg<id>(object, initPlain, asId(string));
  return reinterpret_cast<CFAttributedStringRef>(object);
}

#endif
