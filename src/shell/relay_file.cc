#include "shell/relay_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/objc_msg.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"

namespace {

// Without UI (0x100) and with security scope (0x400).
constexpr NSUInteger kBookmarkResolutionOptions = 0x500;

// Exactly `count` (1 to 10) decimal digits at *text, which moves past them.
bool skipDigits(const char** text) {
  const char* start = *text;
  while (**text >= '0' && **text <= '9') ++*text;
  size_t count = static_cast<size_t>(*text - start);
  return count >= 1 && count <= 10;
}

bool skipLiteral(const char** text, const char* literal) {
  size_t length = strlen(literal);
  if (strncmp(*text, literal, length) != 0) return false;
  *text += length;
  return true;
}

}  // namespace

bool copyRelayDirectory(char* buffer, size_t capacity) {
  // Start-up reads the relay file before its own pool exists.
  id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
  id manager = msg<id>(cls("NSFileManager"), sel("defaultManager"));
  id url = msg<BOOL>(manager, sel("respondsToSelector:"), sel("temporaryDirectory"))
               ? msg<id>(manager, sel("temporaryDirectory"))
               : nullptr;
  bool copied = url && copyPathString(msg<id>(url, sel("path")), buffer, capacity);
  msg<void>(pool, sel("drain"));
  return copied;
}

namespace {

// Opens the directory of `path` when it is the private temporary directory and
// points *name at the last component; -1 otherwise.
int openPrivateDirectoryOf(const char* path, const char** name) {
  const char* slash = strrchr(path, '/');
  if (!slash) return -1;
  char directory[kPathCapacity];
  if (!copyRelayDirectory(directory, sizeof directory)) return -1;
  size_t length = static_cast<size_t>(slash - path);
  if (length != strlen(directory) || strncmp(path, directory, length) != 0) return -1;
  *name = slash + 1;
  return open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

// Deletes `name` in `directory` when it still refers to the file we opened
// (same device and inode), so that a file swapped in under the name meanwhile
// is never unlinked.
void unlinkIfSame(int directory, const char* name, const struct stat& opened) {
  struct stat now;
  if (fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return;
  unlinkat(directory, name, 0);
}

}  // namespace

bool isRelayFileName(const char* name) {
  const char* at = name;
  if (!skipLiteral(&at, "brimlet-relay-") || !skipDigits(&at) || !skipLiteral(&at, "-")) return false;
  if (*at == '-') at++;  // the counter wraps to negative numbers
  return skipDigits(&at) && strcmp(at, ".bm") == 0;
}

ssize_t readRelayBytes(const char* path, void* buffer, size_t capacity) {
  const char* name = nullptr;
  int directory = openPrivateDirectoryOf(path, &name);
  if (directory < 0 || !isRelayFileName(name)) {
    if (directory >= 0) close(directory);
    errno = EPERM;
    return -1;
  }
  // O_NOFOLLOW: a symbolic link is never followed (open fails with ELOOP and the
  // file is ignored). O_NONBLOCK: opening a FIFO must not wait for a writer.
  // O_NOCTTY: a terminal device never becomes our controlling terminal.
  int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int saved = errno;
    close(directory);
    errno = saved;
    return -1;
  }
  struct stat status = {};
  int saved = 0;
  ssize_t got = -1;
  if (fstat(fd, &status) != 0) {
    saved = errno;
  } else if (!S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    // Only a regular file of the running user is read; anything else is left
    // as it is, like a file that cannot be opened.
    saved = EPERM;
  } else {
    got = read(fd, buffer, capacity);
    saved = errno;
  }
  close(fd);
  // Only what was read is deleted.
  if (got >= 0) unlinkIfSame(directory, name, status);
  close(directory);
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
