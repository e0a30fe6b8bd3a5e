// Encoding on save from arbitrary text: utf8ToSingleByte must take exactly the
// texts whose every character the encoding holds, writing one byte each, and
// reading those bytes back must give the text again. Which characters an
// encoding holds is decided here the slow way, by trying every byte.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "files/encodings.h"
#include "fuzz_check.h"

namespace {

bool holds(TextEncoding encoding, uint32_t codePoint) {
  if (encoding == Latin1) return codePoint <= 0xFF;
  if (codePoint < 0x80) return true;
  for (int b = 0x80; b <= 0xFF; b++)
    if (windows1254ToCodePoint(static_cast<uint8_t>(b)) == codePoint) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool valid = isValidUtf8(data, size);
  for (TextEncoding encoding : {Windows1254, Latin1}) {
    bool representable = valid;
    uint64_t characters = 0;
    for (uint64_t at = 0; valid && at < size; characters++) {
      uint32_t codePoint = 0;
      uint32_t n = decodeUtf8Char(data, size, at, &codePoint);
      FUZZ_CHECK(n >= 1 && n <= 4);
      uint8_t again[4];
      FUZZ_CHECK(encodeUtf8(codePoint, again) == n && memcmp(again, data + at, n) == 0);
      representable &= holds(encoding, codePoint);
      at += n;
    }
    uint8_t* out = static_cast<uint8_t*>(malloc(size + 1));
    uint64_t outLength = 0;
    bool encoded = utf8ToSingleByte(data, size, encoding, out, &outLength);
    FUZZ_CHECK(encoded == representable);
    if (encoded) {
      FUZZ_CHECK(outLength == characters);
      uint8_t* back = static_cast<uint8_t*>(malloc(3 * outLength + 1));
      uint64_t backLength = singleByteToUtf8(out, outLength, encoding, back);
      FUZZ_CHECK(backLength == size && (size == 0 || memcmp(back, data, size) == 0));
      free(back);
    }
    free(out);
  }
  return 0;
}
