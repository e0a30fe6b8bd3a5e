/*
 * Packs an absolute path into a byte record and reads it back: a magic, the length as four
 * little-endian bytes, then the path without a terminator. Both directions apply the same path
 * check and clear their output first, so a failure leaves it empty.
 */
#include "platform/gnustep_bookmark.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'B', 'R', 'I', 'M', 'B', 'M', 'K', '1'};

// True when bytes[0..length) is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool validUtf8(const uint8_t* s, size_t length) {
  size_t i = 0;
  while (i < length) {
    uint8_t c = s[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2.
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // length - i counts the lead byte too, so a sequence cut off by the end fails before its
    // missing bytes are read.
    if (length - i <= extra) return false;
    for (size_t k = 1; k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // E0 80 80, for instance, decodes to 0 and is refused as overlong.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

bool validPath(const uint8_t* path, size_t length) {
  if (length == 0 || length > kBookmarkMaxPath || path[0] != '/') return false;
  // A zero byte would end the path early wherever it is used as a C string.
  if (memchr(path, 0, length)) return false;
  return validUtf8(path, length);
}

}  // namespace

bool encodeBookmark(const char* path, size_t length, std::string* out) {
  out->clear();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  if (!path || !validPath(p, length)) return false;
  out->reserve(kBookmarkHeaderSize + length);
  out->append(kMagic, sizeof kMagic);
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((length >> shift) & 0xFF));
  out->append(path, length);
  return true;
}

bool decodeBookmark(const uint8_t* bytes, size_t size, std::string* path) {
  path->clear();
  if (!bytes || size <= kBookmarkHeaderSize) return false;
  if (memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  size_t length = 0;
  // Goes from the highest byte down: 2C 01 00 00 gives 0x12C, 300.
  for (int k = 3; k >= 0; k--) length = (length << 8) | bytes[8 + k];
  // An exact match refuses both truncated records and trailing bytes.
  if (length != size - kBookmarkHeaderSize) return false;
  const uint8_t* p = bytes + kBookmarkHeaderSize;
  if (!validPath(p, length)) return false;
  path->assign(reinterpret_cast<const char*>(p), length);
  return true;
}
