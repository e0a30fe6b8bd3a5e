#include "shell/relay_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/objc_msg.h"
#include "shell/bridging.h"

namespace {

// Without UI (0x100) and with security scope (0x400).
constexpr NSUInteger kBookmarkResolutionOptions = 0x500;

// Deletes the relay file at `path` when it is ours and the name still refers to
// the file we opened (same device and inode), so that a file swapped in under
// the name meanwhile, or one belonging to someone else, is never unlinked.
void unlinkIfOurs(const char* path, const struct stat& opened) {
  if (opened.st_uid != geteuid()) return;
  struct stat now;
  if (lstat(path, &now) != 0) return;
  if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return;
  unlink(path);
}

}  // namespace

ssize_t readRelayBytes(const char* path, void* buffer, size_t capacity) {
  // O_NOFOLLOW: a symbolic link is never followed (open fails with ELOOP and the
  // file is ignored). O_NONBLOCK: opening a FIFO must not wait for a writer.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  // Only a regular file of the running user is read; anything else is treated
  // as an unreadable relay file, but is still cleaned up when it is ours.
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    unlinkIfOurs(path, status);
    errno = EPERM;
    return -1;
  }
  ssize_t got = read(fd, buffer, capacity);
  int saved = errno;
  close(fd);
  unlinkIfOurs(path, status);
  errno = saved;
  return got;
}

bool resolveRelayBookmark(const void* bytes, size_t length, char* pathBuffer, size_t capacity) {
  id urlClass = cls("NSURL");
  SEL resolve = sel("URLByResolvingBookmarkData:options:relativeToURL:bookmarkDataIsStale:error:");
  // A platform without bookmark resolution cannot honour a relay file: it is
  // ignored like an unresolvable one.
  if (!urlClass || !msg<BOOL>(urlClass, sel("respondsToSelector:"), resolve)) return false;
  // Start-up reads the relay file before its own pool exists; the objects made
  // here are drained by this one.
  id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
  id data = msg<id>(cls("NSData"), sel("dataWithBytes:length:"), bytes, static_cast<NSUInteger>(length));
  BOOL stale = NO;
  id error = nullptr;
  id url =
      msg<id>(urlClass, resolve, data, kBookmarkResolutionOptions, static_cast<id>(nullptr), &stale, &error);
  bool resolved = false;
  if (url) {
    // The access is never ended: it lasts for the life of the process.
    SEL startAccess = sel("startAccessingSecurityScopedResource");
    if (msg<BOOL>(url, sel("respondsToSelector:"), startAccess)) msg<BOOL>(url, startAccess);
    resolved = copyPathString(msg<id>(url, sel("path")), pathBuffer, capacity);
  }
  msg<void>(pool, sel("drain"));
  return resolved;
}

bool readRelayFile(const char* path, char* pathBuffer, size_t capacity) {
  unsigned char bytes[kRelayReadLimit];
  ssize_t got = readRelayBytes(path, bytes, sizeof bytes);
  if (got < 1) return false;
  return resolveRelayBookmark(bytes, static_cast<size_t>(got), pathBuffer, capacity);
}
