// Loading from arbitrary bytes: the bytes are a file (in memory, read as a load
// reads it), then the NUL refusal, the encoding detection and the conversion to
// the UTF-8 text the document holds. A file that loads must give valid UTF-8,
// and saving it back in its encoding must give the very bytes that were read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "files/encodings.h"
#include "files/read_whole.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("fuzz-load", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, data, size) == static_cast<ssize_t>(size));
  uint64_t length = 0;
  bool hasNul = false;
  uint8_t* bytes = readTextFile(fd, size, &length, &hasNul);
  close(fd);
  FUZZ_CHECK(bytes != nullptr);
  bool inputHasNul = size > 0 && memchr(data, 0, size) != nullptr;
  FUZZ_CHECK(hasNul == inputHasNul);
  if (hasNul) {
    FUZZ_CHECK(length <= size);
    free(bytes);
    return 0;
  }
  FUZZ_CHECK(length == size);
  FUZZ_CHECK(size == 0 || memcmp(bytes, data, size) == 0);

  TextEncoding encoding = Utf8;
  FUZZ_CHECK(detectTextEncoding(bytes, length, &encoding));
  FUZZ_CHECK(encoding == detectEncoding(bytes, length));
  FUZZ_CHECK((encoding == Utf8) == isValidUtf8(bytes, length));
  if (encoding != Utf8) {
    // Latin-1 exactly when a byte Windows-1254 leaves unassigned is there.
    bool unassigned = false;
    for (uint64_t i = 0; i < length; i++) {
      uint8_t b = bytes[i];
      unassigned |= b == 0x81 || b == 0x8D || b == 0x8E || b == 0x8F || b == 0x90 || b == 0x9D;
    }
    FUZZ_CHECK((encoding == Latin1) == unassigned);
    uint8_t* text = static_cast<uint8_t*>(malloc(3 * length + 1));
    uint64_t textLength = singleByteToUtf8(bytes, length, encoding, text);
    FUZZ_CHECK(textLength >= length && textLength <= 3 * length);
    FUZZ_CHECK(isValidUtf8(text, textLength));
    uint8_t* back = static_cast<uint8_t*>(malloc(length + 1));
    uint64_t backLength = 0;
    FUZZ_CHECK(utf8ToSingleByte(text, textLength, encoding, back, &backLength));
    FUZZ_CHECK(backLength == length && (length == 0 || memcmp(back, bytes, length) == 0));
    free(back);
    free(text);
  }
  free(bytes);
  return 0;
}
