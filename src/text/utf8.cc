#include "text/utf8.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The plain walk with decodeUtf8Char from `from` on, with the common two- and
// three-byte forms checked inline and ASCII runs skipped 16 bytes at a time.
bool walkIsValid(const uint8_t* bytes, uint64_t length, uint64_t from) {
  uint64_t i = from;
  while (i < length) {
    if (length - i >= 16) {
      uint64_t a, b;
      memcpy(&a, bytes + i, 8);
      memcpy(&b, bytes + i + 8, 8);
      uint64_t highA = a & kHighBits;
      uint64_t highB = b & kHighBits;
      if (!(highA | highB)) {
        i += 16;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little)
        i += highA ? static_cast<uint64_t>(__builtin_ctzll(highA) >> 3)
                   : 8 + static_cast<uint64_t>(__builtin_ctzll(highB) >> 3);
    }
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      i++;
      continue;
    }
    uint64_t left = length - i;
    if (lead >= 0xC2 && lead <= 0xDF) {
      // Two bytes, never overlong from C2 on, never a surrogate.
      if (left < 2 || !isContinuationByte(bytes[i + 1])) return false;
      i += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) {
      // Three bytes, never overlong after E0 and never a surrogate outside ED.
      if (left < 3 || !isContinuationByte(bytes[i + 1]) || !isContinuationByte(bytes[i + 2])) return false;
      i += 3;
      continue;
    }
    uint32_t codePoint;
    uint32_t size = decodeUtf8Char(bytes, length, i, &codePoint);
    if (size == 0) return false;
    i += size;
  }
  return true;
}

#if defined(__x86_64__)
// Validation 64 bytes a step with AVX2, by classifying each pair of adjacent
// bytes. Three table lookups (high and low nibble of the previous byte, high
// nibble of this one) each give a set of the faults the pair could show; a
// fault is present when all three agree on it. One bit of the sets marks "a
// continuation after a continuation", which is a fault exactly when the byte
// is not the third or fourth of a sequence begun two or three bytes before.
enum : uint8_t {
  kTooShort = 1 << 0,      // a lead not followed by a continuation
  kTooLong = 1 << 1,       // a continuation after ASCII
  kOverlong3 = 1 << 2,     // E0 80..9F
  kTooLarge = 1 << 3,      // F4 90..BF, F5..FF 90..BF
  kSurrogate = 1 << 4,     // ED A0..BF
  kOverlong2 = 1 << 5,     // C0, C1
  kTooLarge1000 = 1 << 6,  // F5..FF 80..8F
  kOverlong4 = 1 << 6,     // F0 80..8F
  kTwoContinuations = 1 << 7,
  kCarry = kTooShort | kTooLong | kTwoContinuations,
};

struct Avx2Validator {
  // Set by start(): a default member initializer would build vectors outside AVX2 code.
  __m256i error;
  __m256i previous;
  __m256i previousIncomplete;

  __attribute__((target("avx2"))) void start() {
    error = previous = previousIncomplete = _mm256_setzero_si256();
  }

  __attribute__((target("avx2"))) static __m256i table(uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3,
                                                       uint8_t a4, uint8_t a5, uint8_t a6, uint8_t a7,
                                                       uint8_t a8, uint8_t a9, uint8_t a10, uint8_t a11,
                                                       uint8_t a12, uint8_t a13, uint8_t a14, uint8_t a15) {
    return _mm256_setr_epi8(
        static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
        static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
        static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
        static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15),
        static_cast<char>(a0), static_cast<char>(a1), static_cast<char>(a2), static_cast<char>(a3),
        static_cast<char>(a4), static_cast<char>(a5), static_cast<char>(a6), static_cast<char>(a7),
        static_cast<char>(a8), static_cast<char>(a9), static_cast<char>(a10), static_cast<char>(a11),
        static_cast<char>(a12), static_cast<char>(a13), static_cast<char>(a14), static_cast<char>(a15));
  }

  // `input` shifted right by n bytes across the 32-byte boundary, the bytes
  // before it taken from `before`.
  template <int n>
  __attribute__((target("avx2"))) static __m256i shifted(__m256i input, __m256i before) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(before, input, 0x21), 16 - n);
  }

  __attribute__((target("avx2"))) void check(__m256i input) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i prev1 = shifted<1>(input, previous);
    __m256i byte1High = _mm256_shuffle_epi8(
        table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
              kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
              kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
              kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),
        _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
    __m256i byte1Low =
        _mm256_shuffle_epi8(table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                                  kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                  kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge),
                            _mm256_and_si256(prev1, nibble));
    constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoContinuations;
    __m256i byte2High =
        _mm256_shuffle_epi8(table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                  kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                  kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
                                  kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort),
                            _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    // Third bytes of sequences led by E0..FF, fourth bytes of those led by F0..FF.
    __m256i third = _mm256_subs_epu8(shifted<2>(input, previous), _mm256_set1_epi8(0xE0 - 0x80));
    __m256i fourth = _mm256_subs_epu8(shifted<3>(input, previous), _mm256_set1_epi8(0xF0 - 0x80));
    __m256i must =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(must, special));
  }

  // Nonzero where the last three bytes of `input` begin a sequence that needs more bytes.
  __attribute__((target("avx2"))) static __m256i incomplete(__m256i input) {
    const __m256i limit =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, limit);
  }

  __attribute__((target("avx2"))) void block(const uint8_t* p) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      // ASCII: only a sequence left open by the block before can be wrong.
      error = _mm256_or_si256(error, previousIncomplete);
      previous = b;
      previousIncomplete = _mm256_setzero_si256();
      return;
    }
    check(a);
    previous = a;
    check(b);
    previous = b;
    previousIncomplete = incomplete(b);
  }

  __attribute__((target("avx2"))) bool failed() const { return !_mm256_testz_si256(error, error); }
};

__attribute__((target("avx2"))) bool isValidUtf8Avx2(const uint8_t* bytes, uint64_t length) {
  Avx2Validator v;
  v.start();
  uint64_t i = 0;
  // Checking for a fault every 1 KB keeps the loop tight and still stops early in a
  // file that is not UTF-8 (as a Windows-1254 file usually shows near its start).
  while (length - i >= 64) {
    uint64_t stop = length - i >= 1024 ? i + 1024 : length - ((length - i) % 64);
    for (; i < stop; i += 64) v.block(bytes + i);
    if (v.failed()) return false;
  }
  // The tail, padded with zero bytes: ASCII, so a sequence cut off by the end shows
  // as a lead without its continuation.
  alignas(32) uint8_t tail[64] = {};
  // An empty text may come as a null pointer, which memcpy must not be given.
  if (length > i) memcpy(tail, bytes + i, length - i);
  v.block(tail);
  v.error = _mm256_or_si256(v.error, v.previousIncomplete);
  return !v.failed();
}

// Continuation bytes (0x80-0xBF) and, when asked, four-byte leads (0xF0-0xF7)
// among `length` (>= 32) bytes, 32 a step: each compare adds one to a byte
// counter, summed into 64 bits every 255 steps before it can wrap. The last
// length % 32 bytes come in one more load ending at the end, its lanes before
// them masked off, so a short line costs no byte-by-byte tail.
template <bool kFourByteLeads>
__attribute__((target("avx2"))) void countBytesAvx2(const uint8_t* bytes, uint64_t length,
                                                    uint64_t* continuations, uint64_t* fourByteLeads) {
  const __m256i continuationLimit = _mm256_set1_epi8(-64);  // continuations are below, as signed bytes
  const __m256i leadMask = _mm256_set1_epi8(static_cast<char>(0xF8));
  const __m256i fourLead = _mm256_set1_epi8(static_cast<char>(0xF0));
  __m256i continuationSums = _mm256_setzero_si256(), fourSums = _mm256_setzero_si256();
  uint64_t i = 0;
  while (length - i >= 32) {
    uint64_t steps = (length - i) / 32;
    if (steps > 255) steps = 255;
    __m256i c = _mm256_setzero_si256(), f = _mm256_setzero_si256();
    for (uint64_t s = 0; s < steps; s++, i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
      c = _mm256_sub_epi8(c, _mm256_cmpgt_epi8(continuationLimit, v));
      if constexpr (kFourByteLeads)
        f = _mm256_sub_epi8(f, _mm256_cmpeq_epi8(_mm256_and_si256(v, leadMask), fourLead));
    }
    continuationSums = _mm256_add_epi64(continuationSums, _mm256_sad_epu8(c, _mm256_setzero_si256()));
    if constexpr (kFourByteLeads)
      fourSums = _mm256_add_epi64(fourSums, _mm256_sad_epu8(f, _mm256_setzero_si256()));
  }
  if (uint64_t rest = length - i) {
    static const int8_t kWindow[64] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                       0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kWindow + rest));
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + length - 32));
    __m256i c = _mm256_and_si256(keep, _mm256_cmpgt_epi8(continuationLimit, v));
    continuationSums =
        _mm256_add_epi64(continuationSums,
                         _mm256_sad_epu8(_mm256_sub_epi8(_mm256_setzero_si256(), c), _mm256_setzero_si256()));
    if constexpr (kFourByteLeads) {
      __m256i f = _mm256_and_si256(keep, _mm256_cmpeq_epi8(_mm256_and_si256(v, leadMask), fourLead));
      fourSums = _mm256_add_epi64(
          fourSums, _mm256_sad_epu8(_mm256_sub_epi8(_mm256_setzero_si256(), f), _mm256_setzero_si256()));
    }
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), continuationSums);
  *continuations = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  if constexpr (kFourByteLeads) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), fourSums);
    *fourByteLeads = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
}

const bool hasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

uint32_t decodeUtf8Char(const uint8_t* bytes, uint64_t length, uint64_t offset, uint32_t* codePoint) {
  uint8_t lead = bytes[offset];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  uint32_t size, smallest, value;
  if ((lead & 0xE0) == 0xC0) {
    size = 2, smallest = 0x80, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, smallest = 0x800, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, smallest = 0x10000, value = lead & 0x07;
  } else {
    return 0;
  }
  if (length - offset < size) return 0;
  for (uint32_t i = 1; i < size; i++) {
    uint8_t next = bytes[offset + i];
    if (!isContinuationByte(next)) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value & 0x1FF800) == 0xD800) return 0;
  *codePoint = value;
  return size;
}

bool isValidUtf8(const uint8_t* bytes, uint64_t length) {
#if defined(__x86_64__)
  if (hasAvx2) return isValidUtf8Avx2(bytes, length);
#endif
  return walkIsValid(bytes, length, 0);
}

uint32_t encodeUtf8(uint32_t codePoint, uint8_t* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<uint8_t>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  return 4;
}

uint64_t countUtf8Characters(const uint8_t* bytes, uint64_t length) {
  uint64_t count = 0;
  uint64_t i = 0;
#if defined(__x86_64__)
  if (hasAvx2 && length >= 32) {
    uint64_t continuations;
    countBytesAvx2<false>(bytes, length, &continuations, nullptr);
    i = length;
    count = length - continuations;
  }
#endif
  // A branch-free sum the compiler turns into vector adds.
  for (; i < length; ++i) count += !isContinuationByte(bytes[i]);
  return count;
}

uint64_t utf16Length(const uint8_t* bytes, uint64_t length) {
  uint64_t units = 0;
  uint64_t i = 0;
#if defined(__x86_64__)
  if (hasAvx2 && length >= 32) {
    uint64_t continuations, fourByteLeads;
    countBytesAvx2<true>(bytes, length, &continuations, &fourByteLeads);
    i = length;
    units = length - continuations + fourByteLeads;
  }
#endif
  for (; i < length; ++i) units += !isContinuationByte(bytes[i]) + ((bytes[i] & 0xF8) == 0xF0);
  return units;
}

uint64_t utf8BytesOfUtf16Units(const uint8_t* bytes, uint64_t length, uint64_t units) {
  uint64_t i = 0;
  uint64_t counted = 0;
  while (i < length && counted < units) {
    uint8_t lead = bytes[i];
    if ((lead & 0xF8) == 0xF0) {
      i += 4;
      counted += 2;
    } else {
      i += (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xE0) == 0xC0 ? 2 : 1;
      counted += 1;
    }
  }
  return i < length ? i : length;
}

uint64_t utf8BytesOfWholeUtf16Units(const uint8_t* bytes, uint64_t length, uint64_t units) {
  uint64_t i = 0;
  uint64_t counted = 0;
  while (i < length) {
    uint8_t lead = bytes[i];
    bool pair = (lead & 0xF8) == 0xF0;
    if (counted + (pair ? 2 : 1) > units) break;
    i += pair ? 4 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xE0) == 0xC0 ? 2 : 1;
    counted += pair ? 2 : 1;
  }
  return i < length ? i : length;
}
