/*
 * Packs an absolute path into a bookmark record and unpacks it again, with one path check shared
 * by both directions so that whatever encodes also decodes.
 */
#include "platform/gnustep/gnustep_bookmark.h"

#include <cstring>

#include "text/utf8.h"

namespace {

constexpr char kMagic[8] = {'B', 'R', 'I', 'M', 'B', 'M', 'K', '1'};

bool validPath(const uint8_t* path, size_t length) {
  if (length == 0 || length > kBookmarkMaxPath || path[0] != '/') return false;
  if (memchr(path, 0, length)) return false;
  return isValidUtf8(path, length);
}

}  // namespace

bool encodeBookmark(const char* path, size_t length, std::string* out) {
  out->clear();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  if (!path || !validPath(p, length)) return false;
  out->reserve(kBookmarkHeaderSize + length);
  out->append(kMagic, sizeof kMagic);
  // Shifting puts the low byte first on any host: length 300 (0x12C) is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((length >> shift) & 0xFF));
  out->append(path, length);
  return true;
}

bool decodeBookmark(const uint8_t* bytes, size_t size, std::string* path) {
  path->clear();
  // Keeps the fixed-offset reads below in bounds and the later size subtraction from wrapping.
  if (!bytes || size <= kBookmarkHeaderSize) return false;
  if (memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
  size_t length = 0;
  for (int k = 3; k >= 0; k--) length = (length << 8) | bytes[8 + k];
  // Exact equality turns away both truncated records and trailing bytes.
  if (length != size - kBookmarkHeaderSize) return false;
  const uint8_t* p = bytes + kBookmarkHeaderSize;
  if (!validPath(p, length)) return false;
  path->assign(reinterpret_cast<const char*>(p), length);
  return true;
}
