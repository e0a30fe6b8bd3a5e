#include "files/encodings.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The number of bytes of `w` with their high bit set, when no other bit is set:
// the bytes' top bits summed by one multiplication (no popcount instruction needed).
inline uint64_t countHighBits(uint64_t w) { return ((w >> 7) * 0x0101010101010101ull) >> 56; }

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

// The UTF-8 form of each byte in one of the two single-byte encodings.
struct SingleByteForms {
  uint8_t length[256];
  uint8_t bytes[256][3];
};

constexpr uint32_t codePointOf(uint8_t byte, bool windows1254) {
  if (!windows1254 || byte < 0x80) return byte;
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

constexpr SingleByteForms makeForms(bool windows1254) {
  SingleByteForms forms{};
  for (unsigned b = 0; b < 256; b++) {
    uint32_t cp = codePointOf(static_cast<uint8_t>(b), windows1254);
    if (cp < 0x80) {
      forms.length[b] = 1;
      forms.bytes[b][0] = static_cast<uint8_t>(cp);
    } else if (cp < 0x800) {
      forms.length[b] = 2;
      forms.bytes[b][0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
      forms.bytes[b][1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {  // no code point of either encoding exceeds U+FFFF
      forms.length[b] = 3;
      forms.bytes[b][0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
      forms.bytes[b][1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      forms.bytes[b][2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
  }
  return forms;
}

constexpr SingleByteForms kWindows1254Forms = makeForms(true);
constexpr SingleByteForms kLatin1Forms = makeForms(false);

// Bytes from 0x80 to 0x9F, eight at a time: those whose top three bits are 100.
uint64_t countC1Bytes(const uint8_t* bytes, uint64_t length) {
  constexpr uint64_t kTop3 = 0xE0E0E0E0E0E0E0E0ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t count = 0;
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, bytes + i, 8);
    uint64_t t = (w & kTop3) ^ kHighBits;  // a zero byte where the top bits are 100
    // Exactly the zero bytes of t get their high bit set.
    uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);
    count += countHighBits(zero & kHighBits);
  }
  for (; i < length; i++) count += (bytes[i] & 0xE0) == 0x80;
  return count;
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

TextEncoding singleByteEncodingOf(const uint8_t* bytes, uint64_t length) {
  // The Latin-1 marks all lie in 0x80-0x9F, a range most texts never use.
  return countC1Bytes(bytes, length) ? fallbackEncoding(bytes, length) : Windows1254;
}

uint64_t singleByteUtf8Length(const uint8_t* bytes, uint64_t length, TextEncoding encoding) {
  // Every byte from 0x80 on takes two bytes at least; in Windows-1254 some of
  // 0x80-0x9F take three, so only texts holding that range are looked at byte by
  // byte. Both counts come from one pass, eight bytes a step.
  constexpr uint64_t kTop3 = 0xE0E0E0E0E0E0E0E0ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t high = 0;
  uint64_t c1 = 0;
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, bytes + i, 8);
    high += countHighBits(w & kHighBits);
    uint64_t t = (w & kTop3) ^ kHighBits;
    c1 += countHighBits(~(((t & kLow7) + kLow7) | t | kLow7) & kHighBits);
  }
  for (; i < length; i++) {
    high += bytes[i] >> 7;
    c1 += (bytes[i] & 0xE0) == 0x80;
  }
  if (encoding != Windows1254 || c1 == 0) return length + high;
  uint64_t total = 0;
  for (uint64_t j = 0; j < length; j++) total += kWindows1254Forms.length[bytes[j]];
  return total;
}

uint32_t windows1254ToCodePoint(uint8_t byte) { return codePointOf(byte, true); }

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
  const SingleByteForms& forms = encoding == Windows1254 ? kWindows1254Forms : kLatin1Forms;
  uint64_t written = 0;
  uint64_t i = 0;
  while (i < length) {
    if (length - i >= 8) {
      uint64_t w;
      memcpy(&w, bytes + i, 8);
      // All eight bytes are stored even when only the ASCII ones before the first
      // high byte count: every byte gives at least one, so the eight fit in `out`.
      memcpy(out + written, &w, 8);
      uint64_t high = w & kHighBits;
      if (!high) {
        written += 8;
        i += 8;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) {
        uint64_t ascii = static_cast<uint64_t>(std::countr_zero(high)) >> 3;
        written += ascii;
        i += ascii;
      }
    }
    uint8_t byte = bytes[i++];
    uint8_t n = forms.length[byte];
    out[written] = forms.bytes[byte][0];
    if (n > 1) out[written + 1] = forms.bytes[byte][1];
    if (n > 2) out[written + 2] = forms.bytes[byte][2];
    written += n;
  }
  return written;
}

void singleByteToUtf8InPlace(uint8_t* block, uint64_t length, uint64_t utf8Length, TextEncoding encoding) {
  const SingleByteForms& forms = encoding == Windows1254 ? kWindows1254Forms : kLatin1Forms;
  uint64_t i = length;      // bytes still to convert: [0, i)
  uint64_t j = utf8Length;  // output still to write: [0, j), and j >= i throughout
  while (i > 0) {
    if (i >= 8) {
      uint64_t w;
      memcpy(&w, block + i - 8, 8);  // read before the store, which may overlap it
      if (!(w & kHighBits)) {
        memcpy(block + j - 8, &w, 8);
        i -= 8;
        j -= 8;
        continue;
      }
    }
    uint8_t byte = block[--i];
    uint8_t n = forms.length[byte];
    j -= n;
    block[j] = forms.bytes[byte][0];
    if (n > 1) block[j + 1] = forms.bytes[byte][1];
    if (n > 2) block[j + 2] = forms.bytes[byte][2];
  }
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
