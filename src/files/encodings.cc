#include "files/encodings.h"

#include <cstring>

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Windows-1254 from 0x80 to 0x9F; the unassigned bytes keep their own value (C1 controls).
constexpr uint16_t kWindows1254High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178,  // 98-9F
};

// Number of leading bytes of `bytes[0, length)` that are all below 0x80,
// looking at 16 bytes at a time; may stop a little before the first high byte.
inline uint64_t asciiPrefix(const uint8_t* bytes, uint64_t length) {
  uint64_t i = 0;
  while (i + 16 <= length) {
    uint64_t a, b;
    memcpy(&a, bytes + i, 8);
    memcpy(&b, bytes + i + 8, 8);
    if ((a | b) & kHighBits) break;
    i += 16;
  }
  return i;
}

TextEncoding fallbackEncoding(const uint8_t* bytes, uint64_t length) {
  for (uint64_t i = 0; i < length; i++) {
    switch (bytes[i]) {
      case 0x81:
      case 0x8D:
      case 0x8E:
      case 0x8F:
      case 0x90:
      case 0x9D:
        return Latin1;
      default:
        break;
    }
  }
  return Windows1254;
}

}  // namespace

bool detectTextEncoding(const uint8_t* bytes, uint64_t length, TextEncoding* encoding) {
  if (length && memchr(bytes, 0, length)) return false;
  *encoding = isValidUtf8(bytes, length) ? Utf8 : fallbackEncoding(bytes, length);
  return true;
}

TextEncoding detectEncoding(const uint8_t* bytes, uint64_t length) {
  return isValidUtf8(bytes, length) ? Utf8 : fallbackEncoding(bytes, length);
}

uint32_t windows1254ToCodePoint(uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xA0) return kWindows1254High[byte - 0x80];
  switch (byte) {
    case 0xD0:
      return 0x011E;
    case 0xDD:
      return 0x0130;
    case 0xDE:
      return 0x015E;
    case 0xF0:
      return 0x011F;
    case 0xFD:
      return 0x0131;
    case 0xFE:
      return 0x015F;
    default:
      return byte;
  }
}

bool codePointToWindows1254(uint32_t codePoint, uint8_t* byte) {
  // The mapping is one to one, so the unique match is also the first in ascending order.
  if (codePoint < 0x80) {
    *byte = static_cast<uint8_t>(codePoint);
    return true;
  }
  if (codePoint >= 0xA0 && codePoint <= 0xFF) {
    switch (codePoint) {
      case 0xD0:
      case 0xDD:
      case 0xDE:
      case 0xF0:
      case 0xFD:
      case 0xFE:
        return false;  // replaced by Turkish letters in this code page
      default:
        *byte = static_cast<uint8_t>(codePoint);
        return true;
    }
  }
  switch (codePoint) {
    case 0x011E:
      *byte = 0xD0;
      return true;
    case 0x0130:
      *byte = 0xDD;
      return true;
    case 0x015E:
      *byte = 0xDE;
      return true;
    case 0x011F:
      *byte = 0xF0;
      return true;
    case 0x0131:
      *byte = 0xFD;
      return true;
    case 0x015F:
      *byte = 0xFE;
      return true;
    default:
      break;
  }
  for (uint32_t i = 0; i < 32; i++) {
    if (kWindows1254High[i] == codePoint) {
      *byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

uint64_t singleByteToUtf8(const uint8_t* bytes, uint64_t length, TextEncoding encoding, uint8_t* out) {
  uint64_t written = 0;
  uint64_t i = 0;
  while (i < length) {
    uint64_t run = asciiPrefix(bytes + i, length - i);
    if (run > 0) {
      memcpy(out + written, bytes + i, run);
      written += run;
      i += run;
      if (i >= length) break;
    }
    uint8_t byte = bytes[i++];
    uint32_t codePoint = encoding == Windows1254 ? windows1254ToCodePoint(byte) : byte;
    written += encodeUtf8(codePoint, out + written);
  }
  return written;
}

bool utf8ToSingleByte(const uint8_t* text, uint64_t length, TextEncoding encoding, uint8_t* out,
                      uint64_t* outLength) {
  uint64_t offset = 0;
  uint64_t written = 0;
  while (offset < length) {
    uint64_t run = asciiPrefix(text + offset, length - offset);
    if (run > 0) {
      memcpy(out + written, text + offset, run);
      written += run;
      offset += run;
      if (offset >= length) break;
    }
    uint32_t codePoint;
    uint32_t size = decodeUtf8Char(text, length, offset, &codePoint);
    if (size == 0) return false;
    uint8_t byte;
    if (encoding == Latin1) {
      if (codePoint > 0xFF) return false;
      byte = static_cast<uint8_t>(codePoint);
    } else if (!codePointToWindows1254(codePoint, &byte)) {
      return false;
    }
    out[written++] = byte;
    offset += size;
  }
  *outLength = written;
  return true;
}
