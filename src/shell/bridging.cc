/*
 * Converts text both ways between C strings and platform strings, with the class and selectors
 * cached in editor. Functions that message a string run lookUpBridging first, directly or through
 * their caller or copyUtf8. makeString tries the text as it is and only on nil turns to
 * makeReadableString, which replaces the bytes that do not decode.
 */
#include "shell/bridging.h"

#include <cstdlib>
#include <cstring>

#include "shell/editor_state.h"
#include "text/utf8.h"

namespace {

void lookUpBridging() {
  // The class doubles as the mark that the selectors are filled in too.
  if (editor.stringClass) return;
  editor.stringClass = cls("NSString");
  editor.selStringWithUTF8String = sel("stringWithUTF8String:");
  editor.selAlloc = sel("alloc");
  editor.selInitWithBytes = sel("initWithBytes:length:encoding:");
  editor.selAutorelease = sel("autorelease");
  editor.selLengthOfBytes = sel("lengthOfBytesUsingEncoding:");
  editor.selLength = sel("length");
  editor.selGetBytes = sel("getBytes:maxLength:usedLength:encoding:options:range:remainingRange:");
}

}  // namespace

namespace {

// `text` with each byte that begins no valid character replaced by U+FFFD.
id makeReadableString(const char* text) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t length = strlen(text);
  // The worst case is each byte replaced by three, plus the NUL. The bytes a, FF, b use 5 and the
  // NUL, out of 10 reserved.
  char* readable = static_cast<char*>(malloc(length * 3 + 1));
  if (!readable) return makeString("");
  size_t used = 0;
  for (size_t at = 0; at < length;) {
    uint32_t codePoint;
    uint32_t size = decodeUtf8Char(bytes, length, at, &codePoint);
    if (size == 0) {
      memcpy(readable + used, "\xEF\xBF\xBD", 3);
      used += 3;
      at += 1;
    } else {
      memcpy(readable + used, text + at, size);
      used += size;
      at += size;
    }
  }
  readable[used] = '\0';
  id string = msg<id>(editor.stringClass, editor.selStringWithUTF8String, readable);
  free(readable);
  return string;
}

}  // namespace

id makeString(const char* text) {
  lookUpBridging();
  id string = msg<id>(editor.stringClass, editor.selStringWithUTF8String, text);
  return string ? string : makeReadableString(text);
}

id makeStringFromBytes(const void* bytes, size_t length) {
  lookUpBridging();
  id fresh = msg<id>(editor.stringClass, editor.selAlloc);
  // An init method may return another object than alloc did, or nil, so only its result is used
  // from here.
  id string =
      msg<id>(fresh, editor.selInitWithBytes, bytes, static_cast<NSUInteger>(length), NSUTF8StringEncoding);
  return msg<id>(string, editor.selAutorelease);
}

char* copyUtf8(id string, size_t* outLength) {
  lookUpBridging();
  NSUInteger byteCount = string ? msg<NSUInteger>(string, editor.selLengthOfBytes, NSUTF8StringEncoding) : 0;
  char* copy = static_cast<char*>(malloc(byteCount + 1));
  if (!copy) return nullptr;
  NSUInteger used = 0;
  if (string && byteCount > 0) {
    // The range counts UTF-16 units, not bytes: ğ is one unit but two bytes.
    NSRange whole = {0, msg<NSUInteger>(string, editor.selLength)};
    msg<BOOL>(string, editor.selGetBytes, static_cast<void*>(copy), byteCount, &used, NSUTF8StringEncoding,
              static_cast<NSUInteger>(0), whole, static_cast<NSRange*>(nullptr));
  }
  // Uses the count actually written, so terminator and reported length agree.
  copy[used] = '\0';
  *outLength = used;
  return copy;
}

bool copyPathString(id string, char* buffer, size_t capacity) {
  size_t length = 0;
  char* utf8 = copyUtf8(string, &length);
  if (!utf8) return false;
  // The strict < leaves room for the NUL: with capacity 5, /tmp fits and /home does not.
  bool fits = length > 0 && length < capacity;
  if (fits) memcpy(buffer, utf8, length + 1);
  free(utf8);
  return fits;
}
