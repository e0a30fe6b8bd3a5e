#include "files/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/encodings.h"
#include "files/interrupted_save.h"
#include "files/journal.h"
#include "files/read_whole.h"
#include "files/save_target.h"
#include "input/input_method.h"
#include "platform/system/extended_attributes.h"
#include "shell/alerts.h"
#include "shell/bridging.h"
#include "shell/document_commands.h"
#include "shell/editor_state.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

constexpr NSInteger kModalOk = 1;

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes `fd` keeping errno as it was (for failure paths).
void closeKeepingErrno(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

// Writes all `length` bytes at file offset `offset`; false with errno.
bool writeAllAt(int fd, const uint8_t* bytes, uint64_t length, uint64_t offset) {
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Makes the rename of a file into the directory of `path` durable. A directory that
// cannot be opened for reading cannot be synced by this process and is skipped; a
// file system that cannot sync directories (EINVAL) is accepted. False with errno when
// the sync itself fails.
bool syncParentDirectory(const char* path) {
  char directory[kPathCapacity];
  const char* slash = strrchr(path, '/');
  if (!slash) {
    strcpy(directory, ".");
  } else if (slash == path) {
    strcpy(directory, "/");
  } else {
    size_t length = static_cast<size_t>(slash - path);
    memcpy(directory, path, length);
    directory[length] = '\0';
  }
  int fd = openRetrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return true;
  if (fsync(fd) != 0 && errno != EINVAL) {
    closeKeepingErrno(fd);
    return false;
  }
  close(fd);
  return true;
}

// How many names createTemporaryFile tries before it gives up with EEXIST.
constexpr int kTemporaryNameTries = 100;

// Creates the temporary file for `target`, "<target>.brimlet-tmp-<pid>",
// or, when that name is taken (left by a save that was killed, or put there by
// someone else), "<path>.brimlet-tmp-<pid>.1", ".2" and so on. Whatever holds a
// taken name is never opened, followed (O_EXCL refuses a symbolic link too) nor
// removed. `mode` is the creation mode (the creation mask and the directory's
// default ACL apply). Writes the name to `temporary` (kPathCapacity bytes); -1 with
// errno (ENAMETOOLONG, EEXIST when every name was taken, or the creation's error).
int createTemporaryFile(const char* target, char* temporary, mode_t mode) {
  long pid = static_cast<long>(getpid());
  for (int attempt = 0; attempt < kTemporaryNameTries; attempt++) {
    int formatted = attempt == 0
                        ? snprintf(temporary, kPathCapacity, "%s.brimlet-tmp-%ld", target, pid)
                        : snprintf(temporary, kPathCapacity, "%s.brimlet-tmp-%ld.%d", target, pid, attempt);
    if (formatted < 0 || static_cast<size_t>(formatted) >= kPathCapacity) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = openRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Shows the alert of a failed write; errno stays the write's error.
bool showSaveError() {
  int error = errno;
  showError(editor.turkish ? "Dosya kaydedilemedi." : "Could not save file.", strerror(error));
  errno = error;
  return false;
}

// Asks whether a text that `encoding` cannot hold may be saved as UTF-8; true for yes.
bool askSaveAsUtf8(TextEncoding encoding) {
  const char* name = encoding == Windows1254 ? "Windows-1254" : "Latin-1";
  char message[128];
  snprintf(message, sizeof message,
           editor.turkish ? "Bu içerik %s ile kaydedilemiyor." : "This content cannot be saved as %s.", name);
  NSInteger answer = editor.turkish ? runAlert(message, "UTF-8 olarak kaydedilsin mi?", "UTF-8 Olarak Kaydet",
                                               "Vazgeç", nullptr)
                                    : runAlert(message, "Save as UTF-8?", "Save as UTF-8", "Cancel", nullptr);
  return answer == kAlertFirstButton;
}

// True when the file at the document's path is not the one whose stamp was remembered:
// another file put there, or the same one written since. A missing file, a stamp never
// taken, or a path that cannot be examined (the write reports that) is no change.
bool changedOnDisk() {
  if (!editor.diskStamp.known) return false;
  struct stat now;
  if (stat(editor.path, &now) != 0) return false;
  const FileStamp& then = editor.diskStamp;
  return static_cast<uint64_t>(now.st_dev) != then.device ||
         static_cast<uint64_t>(now.st_ino) != then.inode ||
         static_cast<int64_t>(now.st_mtim.tv_sec) != then.mtimeSeconds ||
         static_cast<int64_t>(now.st_mtim.tv_nsec) != then.mtimeNanoseconds ||
         static_cast<int64_t>(now.st_ctim.tv_sec) != then.ctimeSeconds ||
         static_cast<int64_t>(now.st_ctim.tv_nsec) != then.ctimeNanoseconds ||
         static_cast<uint64_t>(now.st_size) != then.size;
}

// Asks whether a file another program changed may be overwritten; true for yes.
bool askOverwriteChangedFile() {
  NSInteger answer =
      editor.turkish
          ? runAlert("Dosya başka bir program tarafından değiştirildi.",
                     "Kaydederseniz oradaki değişiklikler kaybolacak.", "Üzerine Yaz", "Vazgeç", nullptr)
          : runAlert("The file has been changed by another program.",
                     "If you save, the changes made there will be lost.", "Overwrite", "Cancel", nullptr);
  return answer == kAlertFirstButton;
}

// True when the file a save of the document's path writes exists and its permissions
// withhold writing from this user (root: no write bit for anyone). The save could
// replace it all the same, through the directory; a missing or unexaminable target
// is not read-only (the write reports what is wrong).
bool targetIsReadOnly() {
  char target[kPathCapacity];
  if (!resolveSaveTarget(editor.path, target, sizeof target)) return false;
  struct stat status;
  if (stat(target, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (geteuid() == 0) return (status.st_mode & 0222) == 0;
  return faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Asks whether a read-only file may be saved all the same; true for yes.
bool askSaveReadOnlyFile() {
  NSInteger answer =
      editor.turkish
          ? runAlert("Dosya salt okunur.",
                     "Dosyanın izinleri değişikliğe izin vermiyor. Yine de kaydedilsin mi?", "Yine de Kaydet",
                     "Vazgeç", nullptr)
          : runAlert("The file is read-only.", "Its permissions do not allow changes. Save it anyway?",
                     "Save Anyway", "Cancel", nullptr);
  return answer == kAlertFirstButton;
}

}  // namespace

void rememberFileStamp(const struct stat& status) {
  editor.diskStamp.known = true;
  editor.diskStamp.device = static_cast<uint64_t>(status.st_dev);
  editor.diskStamp.inode = static_cast<uint64_t>(status.st_ino);
  editor.diskStamp.mtimeSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
  editor.diskStamp.mtimeNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
  editor.diskStamp.ctimeSeconds = static_cast<int64_t>(status.st_ctim.tv_sec);
  editor.diskStamp.ctimeNanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec);
  editor.diskStamp.size = static_cast<uint64_t>(status.st_size);
}

bool writeAll(int fd, const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) {
    if (lengths[i] == 0) continue;
    if (!pieces[i]) {
      errno = EINVAL;
      return false;
    }
    uint64_t done = 0;
    while (done < lengths[i]) {
      ssize_t n = write(fd, pieces[i] + done, lengths[i] - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<uint64_t>(n);
    }
  }
  return true;
}

namespace {

// The in-place rewrite keeps the former contents recoverable: it reads them first and
// keeps a synced copy of them in the state folder (files/interrupted_save), then
// writes the new bytes over the file from offset 0 WITHOUT truncating, cuts the file
// to the new length, syncs it and drops the copy. Should any of that fail (a full
// disk, a file size limit), the former bytes are written back over the same blocks
// and the file is cut to its former length, so the target holds what it held before;
// should the process be killed meanwhile, the copy is offered back at the next open.
// Without a state folder the copy in memory is all there is. Only a file this process
// may write but not read (no copy possible) is rewritten without that safety net.
// `target` is the resolved name (no link to follow).
bool rewriteInPlace(const char* target, const uint8_t* const* pieces, const uint64_t* lengths,
                    uint64_t count) {
  bool readable = true;
  // The target's links were resolved: one planted there since is not followed.
  int fd = openRetrying(target, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = openRetrying(target, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return false;

  struct stat status;
  if (fstat(fd, &status) != 0) {
    closeKeepingErrno(fd);
    return false;
  }
  bool regular = S_ISREG(status.st_mode);
  uint8_t* former = nullptr;
  uint64_t formerLength = 0;
  if (regular && readable) {
    former = readWholeFile(fd, static_cast<uint64_t>(status.st_size), &formerLength);
    if (!former) {
      closeKeepingErrno(fd);
      return false;
    }
  }
  FormerCopy copy{};
  if (former && formerLength > 0)
    keepFormerCopy(fd, status, former, formerLength, pieces, lengths, count, &copy);

  uint64_t newLength = 0;
  for (uint64_t i = 0; i < count; i++) newLength += lengths[i];
  bool ok = writeAll(fd, pieces, lengths, count);
  if (ok && regular) ok = ftruncate(fd, static_cast<off_t>(newLength)) == 0;
  if (ok && regular) ok = fsync(fd) == 0;
  if (!ok) {
    int error = errno;
    // The copy stays for the next open unless the former bytes are back and synced.
    if (former && writeAllAt(fd, former, formerLength, 0) &&
        ftruncate(fd, static_cast<off_t>(formerLength)) == 0 && fsync(fd) == 0)
      dropFormerCopy(&copy);
    free(former);
    close(fd);
    errno = error;
    return false;
  }
  dropFormerCopy(&copy);
  free(former);
  return close(fd) == 0;
}

// Gives the temporary file `fd` what the replaced file `target` (status `former`)
// carried besides its bytes: owner and group where this user may keep them (root
// both; an ordinary user a group of theirs, else the file becomes theirs as any new
// file would), the extended attributes the file system lets over, then the mode.
// Changing the owner clears set-user-ID and set-group-ID, hence the mode last.
void carryOverMetadata(int fd, const char* target, const struct stat& former) {
  if (former.st_uid != geteuid() || former.st_gid != getegid()) {
    if (fchown(fd, former.st_uid, former.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), former.st_gid);
  }
  copyExtendedAttributes(target, fd);
  fchmod(fd, former.st_mode & 07777);
}

bool replaceAtomically(const char* target, const uint8_t* const* pieces, const uint64_t* lengths,
                       uint64_t count) {
  struct stat former;
  bool exists = stat(target, &former) == 0;
  // Every name of a file with several hard links must see the edit; a rename would
  // leave the others holding the old text.
  if (exists && S_ISREG(former.st_mode) && former.st_nlink > 1)
    return rewriteInPlace(target, pieces, lengths, count);

  // A file that replaces another is made 0600 and given the replaced one's mode once
  // written: a descriptor another user opened meanwhile would stay usable after the
  // mode is widened. A new file is made as any program makes one (0666 less the
  // creation mask, or what the directory's default ACL gives), with no secret to keep.
  char temporary[kPathCapacity];
  int fd = createTemporaryFile(target, temporary, exists ? 0600 : 0666);
  if (fd < 0) {
    // A directory this user may not write (EACCES) or a file system that refuses new
    // entries (EPERM) can still hold a target the user may write: rewrite it in place.
    if (errno == EPERM || errno == EACCES) return rewriteInPlace(target, pieces, lengths, count);
    return false;
  }

  // Owner, attributes and the replaced file's mode are given only once the data is
  // written: a write by an unprivileged process clears the set-group-ID bit. A file
  // system that cannot change them keeps the private ones. The sync then makes data
  // and all of them durable before the rename makes the file the target, or a crash
  // could leave an empty or partial file under the target's name.
  bool ok = writeAll(fd, pieces, lengths, count);
  if (ok) {
    if (exists) carryOverMetadata(fd, target, former);
    ok = fsync(fd) == 0;
  }
  if (!ok) {
    closeKeepingErrno(fd);
    int error = errno;
    unlink(temporary);
    errno = error;
    return false;
  }
  if (close(fd) != 0) {
    int error = errno;
    unlink(temporary);
    errno = error;
    return false;
  }
  if (rename(temporary, target) != 0) {
    int error = errno;
    unlink(temporary);
    if (error == EPERM) return rewriteInPlace(target, pieces, lengths, count);
    errno = error;
    return false;
  }
  return syncParentDirectory(target);
}

}  // namespace

bool writeDirectly(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count) {
  char target[kPathCapacity];
  if (!resolveSaveTarget(editor.path, target, sizeof target)) return false;
  return rewriteInPlace(target, pieces, lengths, count);
}

bool writeFileAtomically(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count) {
  char target[kPathCapacity];
  if (!resolveSaveTarget(editor.path, target, sizeof target)) return false;
  return replaceAtomically(target, pieces, lengths, count);
}

bool writeStoredText() {
  const uint8_t* pieces[2] = {editor.storage, editor.storage + editor.gapStart + editor.gapLength};
  uint64_t lengths[2] = {editor.gapStart, editor.capacity - editor.gapStart - editor.gapLength};
  return writeFileAtomically(pieces, lengths, 2);
}

bool saveDocument(bool askForPath) {
  // The file gets committed text only.
  endComposition();
  editor.undoCoalescing = false;
  if (askForPath || !editor.hasPath) {
    id panel = msgs(cls("NSSavePanel"), "savePanel");
    prepareSavePanel(panel);
    if (msgs<NSInteger>(panel, "runModal") != kModalOk) return false;
    id path = msgs(msgs(panel, "URL"), "path");
    char chosen[kPathCapacity];
    if (!copyPathString(path, chosen, sizeof chosen)) return false;
    // The stamp belongs to the file at the former path; another path has none.
    if (!editor.hasPath || strcmp(chosen, editor.path) != 0) editor.diskStamp = FileStamp{};
    memcpy(editor.path, chosen, strlen(chosen) + 1);
    editor.hasPath = true;
  }
  if (changedOnDisk() && !askOverwriteChangedFile()) return false;
  if (targetIsReadOnly() && !askSaveReadOnlyFile()) return false;

  bool written;
  if (editor.encoding == Utf8) {
    written = writeStoredText();
  } else {
    uint64_t length = textLength();
    uint8_t* copy = static_cast<uint8_t*>(malloc(length > 1 ? length : 1));
    if (!copy) return false;
    copyOut(0, length, copy);
    uint8_t* encoded = static_cast<uint8_t*>(malloc(length > 1 ? length : 1));
    uint64_t encodedLength = 0;
    if (encoded && utf8ToSingleByte(copy, length, editor.encoding, encoded, &encodedLength)) {
      free(copy);
      const uint8_t* pieces[1] = {encoded};
      written = writeFileAtomically(pieces, &encodedLength, 1);
      int error = errno;
      free(encoded);
      errno = error;
    } else {
      free(encoded);
      bool yes = askSaveAsUtf8(editor.encoding);
      free(copy);
      if (!yes) return false;
      editor.encoding = Utf8;
      written = writeStoredText();
    }
  }

  if (!written) return showSaveError();
  // Taken from the path after the rename, so that the next save compares against
  // exactly what the file system reports for our own write.
  struct stat saved;
  if (stat(editor.path, &saved) == 0)
    rememberFileStamp(saved);
  else
    editor.diskStamp = FileStamp{};
  editor.modified = false;
  markSavedUndoPosition();
  removeJournal();
  updateTitle();
  // The encoding may have become UTF-8.
  updateStatusBar();
  return true;
}
