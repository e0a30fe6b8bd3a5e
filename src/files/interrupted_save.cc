#include "files/interrupted_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/read_whole.h"
#include "files/save_file.h"
#include "files/save_target.h"
#include "files/state_directory.h"
#include "platform/system/file_birth_time.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"

namespace {

constexpr char kMagic[8] = {'B', 'R', 'M', 'C', 'O', 'P', 'Y', '2'};

// The header before the former bytes, in this machine's byte order (the copy never
// leaves it).
struct CopyHeader {
  char magic[8];
  uint64_t device;
  uint64_t inode;
  uint64_t birth;  // fileBirthTime, 0 when unknown
  uint64_t formerLength;
  uint64_t newLength;
  uint64_t newHash;
};

// A hash over a stream of bytes, eight at a time; where the stream is cut into
// pieces does not change it.
struct StreamHash {
  uint64_t hash = 0x243F6A8885A308D3ull;
  uint64_t total = 0;
  uint8_t tail[8];
  unsigned tailLength = 0;

  void mix(uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  void feed(const uint8_t* bytes, uint64_t length) {
    total += length;
    if (tailLength > 0) {
      while (tailLength < 8 && length > 0) {
        tail[tailLength++] = *bytes++;
        length--;
      }
      if (tailLength < 8) return;
      uint64_t word;
      memcpy(&word, tail, 8);
      mix(word);
      tailLength = 0;
    }
    for (; length >= 8; bytes += 8, length -= 8) {
      uint64_t word;
      memcpy(&word, bytes, 8);
      mix(word);
    }
    memcpy(tail, bytes, length);
    tailLength = static_cast<unsigned>(length);
  }
  uint64_t finish() {
    uint64_t word = 0;
    memcpy(&word, tail, tailLength);
    mix(word);
    mix(total);
    return hash;
  }
};

// The copy's name for the file on `device` with `inode` (capacity 64 bytes).
void copyName(uint64_t device, uint64_t inode, char* name) {
  snprintf(name, 64, "interrupted-save-%llu-%llu", static_cast<unsigned long long>(device),
           static_cast<unsigned long long>(inode));
}

void closeKeepingErrno(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

void removeCopy(uint64_t device, uint64_t inode) {
  int directory = openStateDirectory();
  if (directory < 0) return;
  char name[64];
  copyName(device, inode, name);
  unlinkat(directory, name, 0);
  close(directory);
}

// Writes `former` back over the file `path` names (the one on `device` with `inode`)
// and syncs it; false with errno (ESTALE when another file is there now).
bool restoreFormerBytes(const char* path, uint64_t device, uint64_t inode, const uint8_t* former,
                        uint64_t formerLength) {
  char target[kPathCapacity];
  if (!resolveSaveTarget(path, target, sizeof target)) return false;
  int fd;
  do {
    fd = open(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    closeKeepingErrno(fd);
    return false;
  }
  if (static_cast<uint64_t>(status.st_dev) != device || static_cast<uint64_t>(status.st_ino) != inode) {
    close(fd);
    errno = ESTALE;
    return false;
  }
  const uint8_t* pieces[1] = {former};
  bool ok = writeAll(fd, pieces, &formerLength, 1) && ftruncate(fd, static_cast<off_t>(formerLength)) == 0 &&
            fsync(fd) == 0;
  if (!ok) {
    closeKeepingErrno(fd);
    return false;
  }
  return close(fd) == 0;
}

bool askRestore() {
  NSInteger answer =
      editor.turkish
          ? runAlert(
                "Bu dosyanın son kaydı yarıda kesildi.",
                "Dosyanın o kayıttan önceki hâlinin bir kopyası saklandı. Geri Yükle onu geri koyar; Koru "
                "dosyayı şimdiki hâliyle bırakır.",
                "Geri Yükle", "Koru", nullptr)
          : runAlert(
                "The last save of this file was interrupted.",
                "A copy of the file from before that save was kept. Restore puts it back; Keep leaves the "
                "file as it is now.",
                "Restore", "Keep", nullptr);
  return answer == kAlertFirstButton;
}

}  // namespace

uint64_t hashPieces(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count) {
  StreamHash hash;
  for (uint64_t i = 0; i < count; i++)
    if (pieces[i]) hash.feed(pieces[i], lengths[i]);
  return hash.finish();
}

bool keepFormerCopy(int file, const struct stat& status, const uint8_t* former, uint64_t formerLength,
                    const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count, FormerCopy* copy) {
  copy->kept = false;
  copy->device = static_cast<uint64_t>(status.st_dev);
  copy->inode = static_cast<uint64_t>(status.st_ino);
  CopyHeader header;
  memcpy(header.magic, kMagic, sizeof kMagic);
  header.device = copy->device;
  header.inode = copy->inode;
  header.birth = fileBirthTime(file);
  header.formerLength = formerLength;
  header.newLength = 0;
  for (uint64_t i = 0; i < count; i++) header.newLength += lengths[i];
  header.newHash = hashPieces(pieces, lengths, count);

  int directory = openStateDirectory();
  if (directory < 0) return false;
  char name[64];
  copyName(copy->device, copy->inode, name);
  // A copy an earlier save of this file left describes bytes this save replaces anyway.
  unlinkat(directory, name, 0);
  int fd = createPrivateFile(directory, name);
  if (fd < 0) {
    closeKeepingErrno(directory);
    return false;
  }
  const uint8_t* parts[2] = {reinterpret_cast<const uint8_t*>(&header), former};
  uint64_t partLengths[2] = {sizeof header, formerLength};
  // The copy's name must be durable before the file is touched, or a crash of the
  // machine could leave the rewrite without it.
  bool ok = writeAll(fd, parts, partLengths, 2) && fsync(fd) == 0;
  if (ok) ok = fsync(directory) == 0 || errno == EINVAL;
  if (!ok) {
    closeKeepingErrno(fd);
    int error = errno;
    unlinkat(directory, name, 0);
    close(directory);
    errno = error;
    return false;
  }
  close(fd);
  close(directory);
  copy->kept = true;
  return true;
}

void dropFormerCopy(FormerCopy* copy) {
  if (!copy->kept) return;
  removeCopy(copy->device, copy->inode);
  copy->kept = false;
}

void offerInterruptedSave(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
  uint64_t device = static_cast<uint64_t>(status.st_dev);
  uint64_t inode = static_cast<uint64_t>(status.st_ino);
  // Opening a file makes no state folder: without one there is no copy.
  char folder[kPathCapacity];
  struct stat folderStatus;
  if (!stateDirectoryPath(folder, sizeof folder) || lstat(folder, &folderStatus) != 0) return;
  int directory = openStateDirectory();
  if (directory < 0) return;
  char name[64];
  copyName(device, inode, name);
  int fd = openPrivateFile(directory, name, O_RDONLY);
  if (fd < 0) {
    close(directory);
    return;
  }
  struct stat copyStatus;
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  if (fstat(fd, &copyStatus) == 0)
    bytes = readWholeFile(fd, static_cast<uint64_t>(copyStatus.st_size), &length);
  close(fd);
  CopyHeader header;
  bool whole = bytes && length >= sizeof header;
  if (whole) {
    memcpy(&header, bytes, sizeof header);
    whole = memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.device == device &&
            header.inode == inode && header.formerLength == length - sizeof header;
  }
  if (!whole) {
    // Cut short: the save had not begun to rewrite the file.
    free(bytes);
    unlinkat(directory, name, 0);
    close(directory);
    return;
  }
  close(directory);
  const uint8_t* former = bytes + sizeof header;

  int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  uint64_t nowLength = 0;
  uint8_t* now = nullptr;
  struct stat nowStatus;
  bool same = file >= 0 && fstat(file, &nowStatus) == 0 &&
              static_cast<uint64_t>(nowStatus.st_dev) == device &&
              static_cast<uint64_t>(nowStatus.st_ino) == inode;
  // A file made after the one the copy was kept for, which got its inode number once
  // that one was deleted: the copy's file is gone, and so goes the copy.
  uint64_t birth = same ? fileBirthTime(file) : 0;
  if (same && header.birth != 0 && birth != 0 && birth != header.birth) {
    close(file);
    free(bytes);
    removeCopy(device, inode);
    return;
  }
  if (same) now = readWholeFile(file, static_cast<uint64_t>(nowStatus.st_size), &nowLength);
  if (file >= 0) close(file);
  if (!now) {
    // Unreadable now: leave the copy for an open that can compare.
    free(bytes);
    return;
  }
  bool asBefore = nowLength == header.formerLength && memcmp(now, former, nowLength) == 0;
  const uint8_t* nowPieces[1] = {now};
  bool asSaved = nowLength == header.newLength && hashPieces(nowPieces, &nowLength, 1) == header.newHash;
  free(now);
  if (!asBefore && !asSaved && askRestore() &&
      !restoreFormerBytes(path, device, inode, former, header.formerLength)) {
    int error = errno;
    showError(editor.turkish ? "Dosya kaydedilemedi." : "Could not save file.", strerror(error));
    free(bytes);
    return;
  }
  free(bytes);
  removeCopy(device, inode);
}
