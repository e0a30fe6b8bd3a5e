// Bookmarks on Linux. There is no sandbox and no file identity to track, so
// a bookmark is a small self-describing record of a file's absolute path
// that resolves back to that path:
//
//   bytes 0..7    the ASCII magic "BRIMBMK1"
//   bytes 8..11   N, the length of the path in bytes, unsigned 32-bit
//                 little-endian, 1 <= N <= 4095
//   bytes 12..    the path: N bytes of valid UTF-8 beginning with '/', no NUL
//
// The record is exactly 12 + N bytes; anything else is malformed and
// resolves to nothing. These functions are the pure half of NSURL's
// bookmark methods (gnustep_url.cc) and are what the tests check byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kBookmarkHeaderSize = 12;
inline constexpr size_t kBookmarkMaxPath = 4095;

// Encodes `path` (UTF-8, `length` bytes) into `out`. False, `out` cleared,
// when the path is not absolute, is empty or too long, holds a NUL or is not
// valid UTF-8.
bool encodeBookmark(const char* path, size_t length, std::string* out);
// Decodes a bookmark of `size` bytes into `path`. False, `path` cleared, when
// the record is malformed in any way the format above rules out.
bool decodeBookmark(const uint8_t* bytes, size_t size, std::string* path);
