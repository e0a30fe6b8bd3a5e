#include "files/save_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// As many links as the system itself follows in one path before it says ELOOP.
constexpr int kMaxLinks = 40;

}  // namespace

bool resolveSaveTarget(const char* path, char* resolved, size_t capacity) {
  size_t length = strlen(path);
  if (length >= capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(resolved, path, length + 1);
  for (int links = 0;; links++) {
    struct stat status;
    if (lstat(resolved, &status) != 0) {
      // A missing name is where a dangling link points: the save creates it.
      if (errno == ENOENT) return true;
      return false;
    }
    if (!S_ISLNK(status.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    char contents[4096];
    ssize_t got = readlink(resolved, contents, sizeof contents);
    if (got < 0) return false;
    if (static_cast<size_t>(got) >= sizeof contents) {
      errno = ENAMETOOLONG;
      return false;
    }
    contents[got] = '\0';
    if (contents[0] == '/') {
      if (static_cast<size_t>(got) >= capacity) {
        errno = ENAMETOOLONG;
        return false;
      }
      memcpy(resolved, contents, static_cast<size_t>(got) + 1);
      continue;
    }
    // A relative link is read from the directory that holds it: keep that
    // directory (up to and including the last '/') and put the link's text after it.
    const char* slash = strrchr(resolved, '/');
    size_t keep = slash ? static_cast<size_t>(slash - resolved) + 1 : 0;
    if (keep + static_cast<size_t>(got) >= capacity) {
      errno = ENAMETOOLONG;
      return false;
    }
    memcpy(resolved + keep, contents, static_cast<size_t>(got) + 1);
  }
}
