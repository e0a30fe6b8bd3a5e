#include "files/encodings.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// What decides a single-byte text's encoding and UTF-8 length: bytes from 0x80
// on (two UTF-8 bytes at least), those of 0x80-0x9F that Windows-1254 maps
// above U+07FF (three), and whether one of the six Latin-1 marks is there.
struct SingleByteCounts {
  uint64_t high;
  uint64_t windows1254ThreeByte;
  bool latin1Mark;
};

// For 0x80 to 0x9F: bit 0 when Windows-1254 gives it three UTF-8 bytes, bit 1
// when it marks a text as Latin-1 (0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D).
constexpr uint8_t kC1ThreeByte = 1, kC1Latin1Mark = 2;
constexpr uint8_t c1Flags(unsigned byte) {
  uint32_t cp = kWindows1254High[byte - 0x80];
  bool mark = byte == 0x81 || byte == 0x8D || byte == 0x8E || byte == 0x8F || byte == 0x90 || byte == 0x9D;
  return static_cast<uint8_t>((cp >= 0x800 ? kC1ThreeByte : 0) | (mark ? kC1Latin1Mark : 0));
}

// The counts byte by byte, eight bytes a step where a word has no byte of 0x80-0x9F.
void countSingleBytesPlain(const uint8_t* bytes, uint64_t length, SingleByteCounts* counts) {
  constexpr uint64_t kTop3 = 0xE0E0E0E0E0E0E0E0ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, bytes + i, 8);
    counts->high += countHighBits(w & kHighBits);
    uint64_t t = (w & kTop3) ^ kHighBits;  // a zero byte where the top bits are 100
    // Exactly the zero bytes of t get their high bit set.
    if (!(~(((t & kLow7) + kLow7) | t | kLow7) & kHighBits)) continue;
    for (uint64_t k = i; k < i + 8; k++) {
      if ((bytes[k] & 0xE0) != 0x80) continue;
      uint8_t flags = c1Flags(bytes[k]);
      counts->windows1254ThreeByte += flags & kC1ThreeByte;
      counts->latin1Mark |= (flags & kC1Latin1Mark) != 0;
    }
  }
  for (; i < length; i++) {
    counts->high += bytes[i] >> 7;
    if ((bytes[i] & 0xE0) != 0x80) continue;
    uint8_t flags = c1Flags(bytes[i]);
    counts->windows1254ThreeByte += flags & kC1ThreeByte;
    counts->latin1Mark |= (flags & kC1Latin1Mark) != 0;
  }
}

#if defined(__x86_64__)
// The same counts 32 bytes a step: each compare adds one to a byte counter, and
// the counters are summed into 64 bits every 255 steps, before they can wrap.
// The flags of 0x80-0x9F come from two 16-entry tables looked up by the low
// nibble, one for 0x8X and one for 0x9X. Returns the bytes counted (a multiple of 32).
__attribute__((target("avx2"))) uint64_t countSingleBytesAvx2(const uint8_t* bytes, uint64_t length,
                                                              SingleByteCounts* counts) {
  alignas(32) uint8_t table8[32], table9[32];
  for (unsigned k = 0; k < 32; k++) {
    table8[k] = c1Flags(0x80 + k % 16);
    table9[k] = c1Flags(0x90 + k % 16);
  }
  const __m256i flags8 = _mm256_load_si256(reinterpret_cast<const __m256i*>(table8));
  const __m256i flags9 = _mm256_load_si256(reinterpret_cast<const __m256i*>(table9));
  const __m256i lowNibble = _mm256_set1_epi8(0x0F), highNibble = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i row8 = _mm256_set1_epi8(static_cast<char>(0x80)),
                row9 = _mm256_set1_epi8(static_cast<char>(0x90));
  const __m256i three = _mm256_set1_epi8(kC1ThreeByte), zero = _mm256_setzero_si256();
  __m256i highSums = zero, threeSums = zero, marks = zero;
  uint64_t i = 0;
  while (length - i >= 32) {
    uint64_t steps = (length - i) / 32;
    if (steps > 255) steps = 255;
    __m256i high = zero, threes = zero;
    for (uint64_t s = 0; s < steps; s++, i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
      high = _mm256_sub_epi8(high, _mm256_cmpgt_epi8(zero, v));
      __m256i row = _mm256_and_si256(v, highNibble);
      __m256i nibble = _mm256_and_si256(v, lowNibble);
      __m256i flags = _mm256_or_si256(
          _mm256_and_si256(_mm256_cmpeq_epi8(row, row8), _mm256_shuffle_epi8(flags8, nibble)),
          _mm256_and_si256(_mm256_cmpeq_epi8(row, row9), _mm256_shuffle_epi8(flags9, nibble)));
      threes = _mm256_add_epi8(threes, _mm256_and_si256(flags, three));
      marks = _mm256_or_si256(marks, flags);
    }
    highSums = _mm256_add_epi64(highSums, _mm256_sad_epu8(high, zero));
    threeSums = _mm256_add_epi64(threeSums, _mm256_sad_epu8(threes, zero));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), highSums);
  counts->high += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), threeSums);
  counts->windows1254ThreeByte += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  counts->latin1Mark |= (_mm256_movemask_epi8(_mm256_slli_epi16(
                             _mm256_and_si256(marks, _mm256_set1_epi8(kC1Latin1Mark)), 6)) != 0);
  return i;
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");
#endif

SingleByteCounts countSingleBytes(const uint8_t* bytes, uint64_t length) {
  SingleByteCounts counts = {0, 0, false};
  uint64_t done = 0;
#if defined(__x86_64__)
  if (hasAvx2) done = countSingleBytesAvx2(bytes, length, &counts);
#endif
  countSingleBytesPlain(bytes + done, length - done, &counts);
  return counts;
}

}  // namespace

bool detectTextEncoding(const uint8_t* bytes, uint64_t length, TextEncoding* encoding) {
  if (length && memchr(bytes, 0, length)) return false;
  *encoding = isValidUtf8(bytes, length) ? Utf8 : singleByteEncodingOf(bytes, length);
  return true;
}

TextEncoding detectEncoding(const uint8_t* bytes, uint64_t length) {
  return isValidUtf8(bytes, length) ? Utf8 : singleByteEncodingOf(bytes, length);
}

TextEncoding singleByteEncodingOf(const uint8_t* bytes, uint64_t length) {
  return countSingleBytes(bytes, length).latin1Mark ? Latin1 : Windows1254;
}

TextEncoding singleByteEncodingAndLength(const uint8_t* bytes, uint64_t length, uint64_t* utf8Length) {
  SingleByteCounts counts = countSingleBytes(bytes, length);
  TextEncoding encoding = counts.latin1Mark ? Latin1 : Windows1254;
  *utf8Length = length + counts.high + (encoding == Windows1254 ? counts.windows1254ThreeByte : 0);
  return encoding;
}

uint64_t singleByteUtf8Length(const uint8_t* bytes, uint64_t length, TextEncoding encoding) {
  SingleByteCounts counts = countSingleBytes(bytes, length);
  return length + counts.high + (encoding == Windows1254 ? counts.windows1254ThreeByte : 0);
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

namespace {

// Converts the byte at block[i - 1] to its UTF-8 form ending at block[j]; returns the form's length.
inline uint8_t convertLastByte(uint8_t* block, uint64_t i, uint64_t j, const SingleByteForms& forms) {
  uint8_t byte = block[i - 1];
  uint8_t n = forms.length[byte];
  block[j - n] = forms.bytes[byte][0];
  if (n > 1) block[j - n + 1] = forms.bytes[byte][1];
  if (n > 2) block[j - n + 2] = forms.bytes[byte][2];
  return n;
}

#if defined(__x86_64__)
// The in-place conversion 32 bytes a step while the output runs at least 32
// bytes ahead of the input (j - i >= 32): each step stores the 32 input bytes
// below i so that the ASCII run at their top lands where it belongs; the bytes
// stored below that run lie at or above i - 32 + 32 = i, in output not yet
// written and past any input still to be read, so later steps overwrite them.
// Then the high byte under the run is converted alone. Returns with i and j
// moved as far as this could take them.
__attribute__((target("avx2"))) void singleByteToUtf8InPlaceAvx2(uint8_t* block, uint64_t inputStart,
                                                                 uint64_t* inputEnd, uint64_t* outputEnd,
                                                                 const SingleByteForms& forms) {
  uint64_t i = *inputEnd, j = *outputEnd;
  while (i - inputStart >= 32 && j - i >= 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i - 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + j - 32), v);
    uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
    if (!high) {
      i -= 32;
      j -= 32;
      continue;
    }
    uint64_t ascii = static_cast<uint64_t>(std::countl_zero(high));  // the run above the last high byte
    i -= ascii;
    j -= ascii;
    j -= convertLastByte(block, i, j, forms);
    i--;
  }
  *inputEnd = i;
  *outputEnd = j;
}
#endif

}  // namespace

void singleByteToUtf8InPlace(uint8_t* block, uint64_t length, uint64_t utf8Length, TextEncoding encoding) {
  singleByteToUtf8Backward(block, 0, length, 0, utf8Length, encoding);
}

void singleByteToUtf8Backward(uint8_t* block, uint64_t inputStart, uint64_t inputEnd, uint64_t outputStart,
                              uint64_t outputEnd, TextEncoding encoding) {
  const SingleByteForms& forms = encoding == Windows1254 ? kWindows1254Forms : kLatin1Forms;
  uint64_t i = inputEnd;   // bytes still to convert: [inputStart, i)
  uint64_t j = outputEnd;  // output still to write: [outputStart, j), and j - i >= outputStart - inputStart
  const uint64_t shift = outputStart - inputStart;
  while (i > inputStart) {
#if defined(__x86_64__)
    // The output lies ahead by the expansion of the bytes still to convert, which
    // only shrinks: once it is under 32 bytes the rest goes eight bytes a step.
    if (hasAvx2 && j - i >= 32 && i - inputStart >= 32) {
      singleByteToUtf8InPlaceAvx2(block, inputStart, &i, &j, forms);
      if (i == inputStart) break;
    }
#endif
    if (j - i == shift) {
      // No high byte left: the rest only moves (not at all for the whole text).
      if (shift) memmove(block + outputStart, block + inputStart, i - inputStart);
      return;
    }
    if (i - inputStart >= 8) {
      uint64_t w;
      memcpy(&w, block + i - 8, 8);  // read before the store, which may overlap it
      if (!(w & kHighBits)) {
        memcpy(block + j - 8, &w, 8);
        i -= 8;
        j -= 8;
        continue;
      }
    }
    j -= convertLastByte(block, i, j, forms);
    i--;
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
