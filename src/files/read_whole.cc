#include "files/read_whole.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/text_block_memory.h"

namespace {

// Reads as readWholeFile does; with `stopAtNul`, at most kTextReadBlock bytes a
// call, each piece searched for a NUL as it arrives.
uint8_t* readFile(int fd, uint64_t size, bool stopAtNul, uint64_t* outLength, bool* outHasNul) {
  uint8_t* buffer;
  if (stopAtNul) {
    buffer = size <= UINT64_MAX - kTextBlockSpare
                 ? static_cast<uint8_t*>(allocTextBlock(static_cast<size_t>(size + kTextBlockSpare)))
                 : nullptr;
  } else {
    buffer = static_cast<uint8_t*>(malloc(size > 1 ? size : 1));
  }
  if (!buffer) {
    errno = ENOMEM;
    return nullptr;
  }
  bool hasNul = false;
  uint64_t got = 0;
  while (got < size) {
    uint64_t want = size - got;
    if (stopAtNul && want > kTextReadBlock) want = kTextReadBlock;
    ssize_t n = pread(fd, buffer + got, want, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      free(buffer);
      errno = error;
      return nullptr;
    }
    if (n == 0) break;
    bool nulHere = stopAtNul && memchr(buffer + got, 0, static_cast<size_t>(n)) != nullptr;
    got += static_cast<uint64_t>(n);
    if (nulHere) {
      hasNul = true;
      break;
    }
  }
  *outLength = got;
  if (outHasNul) *outHasNul = hasNul;
  return buffer;
}

}  // namespace

uint8_t* readWholeFile(int fd, uint64_t size, uint64_t* outLength) {
  return readFile(fd, size, false, outLength, nullptr);
}

uint8_t* readTextFile(int fd, uint64_t size, uint64_t* outLength, bool* outHasNul) {
  return readFile(fd, size, true, outLength, outHasNul);
}
