/*
 * Reads a file's creation time from an open descriptor, through fstat on macOS and statx
 * elsewhere, as one nanosecond count.
 */
#include "platform/system/file_birth_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#if defined(__APPLE__)

uint64_t fileBirthTime(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_birthtimespec.tv_sec) * 1000000000u +
         static_cast<uint64_t>(status.st_birthtimespec.tv_nsec);
}

#else

uint64_t fileBirthTime(int fd) {
  struct statx status;
  // statx can succeed without supplying a birth time, so the returned mask is checked too.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME)) return 0;
  return static_cast<uint64_t>(status.stx_btime.tv_sec) * 1000000000u + status.stx_btime.tv_nsec;
}

#endif
