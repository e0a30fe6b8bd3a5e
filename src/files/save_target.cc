#include "files/save_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// As many links as the system itself follows in one path before it says ELOOP.
constexpr int kMaxLinks = 40;

// The kernel's rule for links in shared directories (fs.protected_symlinks), which
// a save that resolves links itself must apply itself: in a sticky directory that
// everybody may write, a link is followed only when it belongs to the follower or
// to the directory's owner; anyone else's may have been planted to redirect the
// write. `link` is the link's name, `linkOwner` its owner. False with errno EACCES
// when it must not be followed, or with the error of examining the directory.
bool mayFollowLink(const char* link, uid_t linkOwner) {
  char directory[4096];
  const char* slash = strrchr(link, '/');
  if (!slash) {
    strcpy(directory, ".");
  } else if (slash == link) {
    strcpy(directory, "/");
  } else {
    size_t length = static_cast<size_t>(slash - link);
    memcpy(directory, link, length);
    directory[length] = '\0';
  }
  struct stat status;
  if (stat(directory, &status) != 0) return false;
  bool shared = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (!shared || linkOwner == geteuid() || linkOwner == status.st_uid) return true;
  errno = EACCES;
  return false;
}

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
    if (!mayFollowLink(resolved, status.st_uid)) return false;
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
