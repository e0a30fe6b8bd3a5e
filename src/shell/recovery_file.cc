/*
 * Saves the text in memory to a newly created file when the program has to end without asking.
 * writeRecoveryFile picks the stem, first beside the document and then in the home directory,
 * createFreeName claims a name for it, and writeTextTo fills and syncs the file. Failures travel
 * back through errno, so it is saved around the clean-up calls.
 */
#include "shell/recovery_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/save_file.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"

namespace {

constexpr int kNameAttempts = 100;

const char* homeDirectory() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  struct passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir && *entry->pw_dir ? entry->pw_dir : nullptr;
}

// Creates the first free name of "<stem>.recovered[.N]"; the descriptor, or -1 with errno.
int createFreeName(const char* stem, char* pathOut, size_t capacity) {
  // The exclusive open is itself the test for a free name. Only EEXIST moves on to the next one,
  // up to ".recovered.99"; another error ends the search at once.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    int formatted = attempt == 0 ? snprintf(pathOut, capacity, "%s.recovered", stem)
                                 : snprintf(pathOut, capacity, "%s.recovered.%d", stem, attempt);
    if (formatted < 0 || static_cast<size_t>(formatted) >= capacity) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd;
    do {
      fd = open(pathOut, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool writeTextTo(int fd) {
  // The text lies on both sides of the gap: with capacity 100, gapStart 10 and gapLength 30, the
  // pieces are bytes 0 to 9 and 40 to 99.
  const uint8_t* pieces[2] = {editor.storage, editor.storage + editor.gapStart + editor.gapLength};
  uint64_t lengths[2] = {editor.gapStart, editor.capacity - editor.gapStart - editor.gapLength};
  if (!writeAll(fd, pieces, lengths, 2)) return false;
  return fsync(fd) == 0;
}

}  // namespace

bool writeRecoveryFile(char* pathOut, size_t capacity) {
  const char* home = homeDirectory();
  char homeStem[kPathCapacity + 32];
  // This stem serves an untitled document; one with a path replaces it below.
  if (home) snprintf(homeStem, sizeof homeStem, "%s/%s", home, pick("Adsız", "Untitled"));

  int fd = -1;
  if (editor.hasPath) {
    fd = createFreeName(editor.path, pathOut, capacity);
    // A directory the user may not write, a read-only file system, a directory that is gone:
    // the home directory then.
    if (fd < 0 && home) {
      const char* slash = strrchr(editor.path, '/');
      snprintf(homeStem, sizeof homeStem, "%s/%s", home, slash ? slash + 1 : editor.path);
      fd = createFreeName(homeStem, pathOut, capacity);
    }
  } else if (home) {
    fd = createFreeName(homeStem, pathOut, capacity);
  } else {
    errno = ENOENT;
  }
  if (fd < 0) return false;

  bool written = writeTextTo(fd);
  // Kept here because close and unlink may overwrite errno.
  int error = errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(pathOut);
    errno = error;
  }
  return written;
}
