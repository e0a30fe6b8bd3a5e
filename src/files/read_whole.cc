#include "files/read_whole.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

uint8_t* readWholeFile(int fd, uint64_t size, uint64_t* outLength) {
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size > 1 ? size : 1));
  if (!buffer) {
    errno = ENOMEM;
    return nullptr;
  }
  uint64_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, buffer + got, size - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      free(buffer);
      errno = error;
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  *outLength = got;
  return buffer;
}
