#include "platform/system/extended_attributes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__APPLE__)
#include <copyfile.h>
#include <fcntl.h>
#include <unistd.h>
#else
#include <sys/types.h>
#include <sys/xattr.h>
#endif

#if defined(__APPLE__)

bool copyExtendedAttributes(const char* fromPath, int toFd) {
  int from = open(fromPath, O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  bool ok = fcopyfile(from, toFd, nullptr, COPYFILE_XATTR | COPYFILE_ACL) == 0;
  int error = errno;
  close(from);
  errno = error;
  return ok;
}

#else

namespace {

// Reads `name`'s value of `path` into a new malloc'd buffer (*size bytes, the
// caller frees); null with errno when it cannot be read. The value may change
// size between the two calls: ERANGE is then tried again.
char* readAttribute(const char* path, const char* name, ssize_t* size) {
  for (int attempt = 0; attempt < 4; attempt++) {
    ssize_t wanted = getxattr(path, name, nullptr, 0);
    if (wanted < 0) return nullptr;
    char* value = static_cast<char*>(malloc(wanted > 0 ? static_cast<size_t>(wanted) : 1));
    if (!value) {
      errno = ENOMEM;
      return nullptr;
    }
    ssize_t got = getxattr(path, name, value, static_cast<size_t>(wanted));
    if (got >= 0) {
      *size = got;
      return value;
    }
    free(value);
    if (errno != ERANGE) return nullptr;
  }
  return nullptr;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// A file made in a directory with a default ACL starts with an access ACL taken from
// it; the file it replaces may have had none. True when `toFd` has none now.
bool dropInheritedAccessAcl(int toFd) {
  if (fremovexattr(toFd, kAccessAcl) == 0) return true;
  return errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

bool copyExtendedAttributes(const char* fromPath, int toFd) {
  ssize_t listSize = listxattr(fromPath, nullptr, 0);
  // A file system without attributes has none to lose, nor ACLs to inherit.
  if (listSize < 0) return errno == ENOTSUP;
  if (listSize == 0) return dropInheritedAccessAcl(toFd);
  char* names = static_cast<char*>(malloc(static_cast<size_t>(listSize)));
  if (!names) {
    errno = ENOMEM;
    return false;
  }
  listSize = listxattr(fromPath, names, static_cast<size_t>(listSize));
  if (listSize < 0) {
    int error = errno;
    free(names);
    errno = error;
    return false;
  }
  bool all = true;
  bool hadAccessAcl = false;
  int lastError = 0;
  for (const char* name = names; name < names + listSize; name += strlen(name) + 1) {
    if (strcmp(name, kAccessAcl) == 0) hadAccessAcl = true;
    ssize_t size = 0;
    char* value = readAttribute(fromPath, name, &size);
    if (!value || fsetxattr(toFd, name, value, static_cast<size_t>(size), 0) != 0) {
      all = false;
      lastError = errno;
    }
    free(value);
  }
  free(names);
  if (!hadAccessAcl && !dropInheritedAccessAcl(toFd)) {
    all = false;
    lastError = errno;
  }
  if (!all) errno = lastError;
  return all;
}

#endif
