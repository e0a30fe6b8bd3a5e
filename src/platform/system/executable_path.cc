#include "platform/system/executable_path.h"

#include <cerrno>
#include <cstring>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#else
#include <unistd.h>
#endif

bool copyExecutablePath(char* buffer, size_t capacity) {
  if (capacity == 0) {
    errno = ENAMETOOLONG;
    return false;
  }
#if defined(__APPLE__)
  char path[4096];
  uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) != 0) {
    errno = ENAMETOOLONG;
    return false;
  }
  size_t length = strlen(path);
#else
  // readlink does not terminate and silently truncates: read into a buffer one
  // byte larger than the caller's, so a path that fills it is known too long.
  char path[4097];
  ssize_t got = readlink("/proc/self/exe", path, sizeof path);
  if (got < 0) return false;
  size_t length = static_cast<size_t>(got);
  if (length >= sizeof path) {
    errno = ENAMETOOLONG;
    return false;
  }
  path[length] = '\0';
  // A binary replaced while running (rebuilt or upgraded) shows as
  // "<path> (deleted)"; the program now at <path> is the one to start.
  static const char kDeleted[] = " (deleted)";
  const size_t suffix = sizeof kDeleted - 1;
  if (length > suffix && strcmp(path + length - suffix, kDeleted) == 0 && access(path, X_OK) != 0) {
    length -= suffix;
    path[length] = '\0';
  }
#endif
  if (length == 0 || length >= capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(buffer, path, length + 1);
  return true;
}
