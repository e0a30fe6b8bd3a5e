#include "files/state_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char kFolderName[] = "brimlet";

const char* homeDirectory() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd* entry = getpwuid(geteuid());
  return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : nullptr;
}

// Writes the folder that holds ours ($XDG_STATE_HOME or ~/.local/state) to `out`.
bool baseDirectoryPath(char* out, size_t capacity) {
  const char* state = getenv("XDG_STATE_HOME");
  int written;
  // The variable counts only when absolute; a relative one is to be ignored.
  if (state && state[0] == '/') {
    written = snprintf(out, capacity, "%s", state);
  } else {
    const char* home = homeDirectory();
    if (!home) {
      errno = ENOENT;
      return false;
    }
    written = snprintf(out, capacity, "%s/.local/state", home);
  }
  if (written < 0 || static_cast<size_t>(written) >= capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// mkdir -p with mode 0700 for every folder it makes; false with errno.
bool makeFolders(char* path) {
  size_t length = strlen(path);
  for (size_t i = 1; i <= length; i++) {
    if (path[i] != '/' && path[i] != '\0') continue;
    char saved = path[i];
    path[i] = '\0';
    // A creation mask may take bits of 0700 (umask 0777 leaves none, and then
    // not even we could enter it); a folder we just made is set to 0700 at once.
    bool ok = mkdir(path, 0700) == 0 ? chmod(path, 0700) == 0 : errno == EEXIST;
    path[i] = saved;
    if (!ok) return false;
  }
  return true;
}

bool plainName(const char* name) {
  if (!name || !name[0] || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
    errno = EINVAL;
    return false;
  }
  return true;
}

void closeKeepingErrno(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

}  // namespace

bool stateDirectoryPath(char* out, size_t capacity) {
  if (!baseDirectoryPath(out, capacity)) return false;
  size_t length = strlen(out);
  int written = snprintf(out + length, capacity - length, "/%s", kFolderName);
  if (written < 0 || static_cast<size_t>(written) >= capacity - length) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

int openStateDirectory() {
  char base[4096];
  if (!baseDirectoryPath(base, sizeof base) || !makeFolders(base)) return -1;
  int parent = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return -1;
  bool created = mkdirat(parent, kFolderName, 0700) == 0;
  if (created && fchmodat(parent, kFolderName, 0700, 0) != 0) {
    closeKeepingErrno(parent);
    return -1;
  }
  if (!created && errno != EEXIST) {
    closeKeepingErrno(parent);
    return -1;
  }
  // O_NOFOLLOW refuses a link planted at the name (ELOOP), O_DIRECTORY a file (ENOTDIR).
  int fd = openat(parent, kFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Together with O_DIRECTORY a link gives ENOTDIR; name it for what it is.
    struct stat link;
    if (errno == ENOTDIR && fstatat(parent, kFolderName, &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode))
      errno = ELOOP;
    closeKeepingErrno(parent);
    return -1;
  }
  close(parent);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    closeKeepingErrno(fd);
    return -1;
  }
  int error = 0;
  if (!S_ISDIR(status.st_mode))
    error = ENOTDIR;
  else if (status.st_uid != geteuid())
    error = EPERM;
  else if ((status.st_mode & 07777) != 0700)
    // A folder others could enter may hold what they put there; it is not ours to trust.
    error = EACCES;
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int createPrivateFile(int directory, const char* name) {
  if (!plainName(name)) return -1;
  int fd;
  do {
    fd = openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // The creation mask can only take bits away; a mask that took the owner's is put right.
  struct stat status;
  if (fstat(fd, &status) == 0 && (status.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    closeKeepingErrno(fd);
    unlinkat(directory, name, 0);
    return -1;
  }
  return fd;
}

int openPrivateFile(int directory, const char* name, int flags) {
  if (!plainName(name)) return -1;
  int fd;
  do {
    fd = openat(directory, name, (flags & O_ACCMODE) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat status;
  int error = 0;
  if (fstat(fd, &status) != 0)
    error = errno;
  else if (!S_ISREG(status.st_mode))
    error = EINVAL;
  else if (status.st_uid != geteuid())
    error = EPERM;
  else if ((status.st_mode & 077) != 0)
    error = EACCES;
  else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
