/*
 * Finds the journals that ended processes left in the state folder, compares their base with the
 * file on disk, and replays or takes over a journal. scanJournals collects them in a JournalScan,
 * each with its bytes and an open, locked descriptor; the lock keeps other processes off until the
 * journal is released or adopted. dryRunJournal and applyJournal run the same replay, once without
 * effect and once on the text store. adoptFoundJournal needs the result of that replay and the
 * replayed text in place, because the editor's journal state continues from both.
 */
#include "files/journal_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/journal.h"
#include "files/journal_writer.h"
#include "files/read_whole.h"
#include "files/state_directory.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

bool startsWith(const char* name, const char* prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; }

bool endsWith(const char* name, const char* suffix) {
  size_t n = strlen(name), k = strlen(suffix);
  return n >= k && strcmp(name + n - k, suffix) == 0;
}

// Opens and locks `name` when its process is gone; -1 when it is live, refused or gone.
int openIfGone(JournalScan* scan, const char* name, bool* refused) {
  *refused = false;
  int fd = openPrivateFile(scan->folder, name, O_RDWR);
  if (fd < 0) {
    *refused = errno != ENOENT;
    return -1;
  }
  // The lock is not waited for: one held elsewhere means the journal is still in use. On success
  // it stays with the returned descriptor until that is closed.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  // A journal replaced by its process between the open and the lock is not this file any more.
  struct stat opened, named;
  if (fstat(fd, &opened) != 0 || fstatat(scan->folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sameFile(const JournalHeader& header, const char* path, uint64_t device, uint64_t inode) {
  // Compared byte for byte, so `path` must have the absolute form that absolutePath in journal.cc
  // gives the header.
  if (header.pathLength > 0 && strcmp(header.path, path) == 0) return true;
  // Finds the file under another name, such as a second hard link. A device of 0 means the caller
  // has no identity to compare.
  return header.base == kJournalBaseFile && device != 0 && header.identity.device == device &&
         header.identity.inode == inode;
}

// replayJournal has checked the range already. Removing comes first, so both steps use the same
// offset: in "hello", offset 1 with 3 removed leaves "ho", and inserting "ipp" there gives
// "hippo".
bool replaceInText(void*, uint64_t offset, uint64_t removed, const uint8_t* bytes, uint64_t length) {
  if (removed) removeBytes(offset, removed);
  if (length) insertBytes(offset, bytes, length);
  return true;
}

bool snapshotText(void*, const uint8_t* bytes, uint64_t length) {
  replaceAllText(bytes, length);
  return true;
}

// These two accept everything and change nothing, so a dry run is stopped only by replayJournal's
// own checks.
bool acceptReplace(void*, uint64_t, uint64_t, const uint8_t*, uint64_t) { return true; }
bool acceptSnapshot(void*, const uint8_t*, uint64_t) { return true; }

}  // namespace

bool scanJournals(const char* path, uint64_t device, uint64_t inode, JournalScan* scan) {
  *scan = JournalScan{};
  scan->folder = -1;
  // Looking makes no folder: without one there is no journal.
  char folderPath[4096];
  struct stat folderStatus;
  if (!stateDirectoryPath(folderPath, sizeof folderPath)) return false;
  if (lstat(folderPath, &folderStatus) != 0) return errno == ENOENT;
  scan->folder = openStateDirectory();
  if (scan->folder < 0) return false;
  // closedir closes the descriptor it was given, while scan->folder is still needed to open and
  // unlink by name; hence the duplicate.
  int listing = dup(scan->folder);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0) close(listing);
    return true;
  }
  uint64_t capacity = 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    size_t nameLength = strlen(name);
    // A name that would not fit FoundJournal's array with its final zero is passed over; the
    // copies below rely on this.
    if (!startsWith(name, kJournalPrefix) || nameLength >= sizeof FoundJournal{}.name) continue;
    bool refused;
    int fd = openIfGone(scan, name, &refused);
    if (refused) {
      scan->refused++;
      // errno still comes from the failed open, as nothing in between makes a call. The count
      // covers all refusals, the name and error only the last one.
      scan->refusedError = errno;
      memcpy(scan->refusedName, name, nameLength + 1);
      continue;
    }
    if (fd < 0) continue;
    if (endsWith(name, kJournalTemporarySuffix)) {
      // Left by a process killed while it started a journal: never named, never durable.
      unlinkat(scan->folder, name, 0);
      close(fd);
      continue;
    }
    struct stat status;
    uint64_t length = 0;
    uint8_t* bytes = nullptr;
    if (fstat(fd, &status) == 0) bytes = readWholeFile(fd, static_cast<uint64_t>(status.st_size), &length);
    FoundJournal journal = {};
    memcpy(journal.name, name, nameLength + 1);
    journal.fd = fd;
    journal.bytes = bytes;
    journal.length = length;
    // The order matters: the header's uid holds a value only after parsing has succeeded.
    bool readable = bytes && parseJournalHeader(bytes, length, &journal.header, &journal.headerLength) &&
                    journal.header.uid == static_cast<uint32_t>(geteuid());
    if (!readable) {
      scan->damaged++;
      free(bytes);
      unlinkat(scan->folder, name, 0);
      close(fd);
      continue;
    }
    // A null path asks for the journals of all documents.
    if (path && !sameFile(journal.header, path, device, inode)) {
      free(bytes);
      close(fd);
      continue;
    }
    // Room grows 4, 8, 16 and so on; the fifth journal found moves the array, so pointers into it
    // hold only after the scan.
    if (scan->count == capacity) {
      capacity = capacity ? capacity * 2 : 4;
      scan->found = static_cast<FoundJournal*>(reallocOrDie(scan->found, capacity * sizeof(FoundJournal)));
    }
    scan->found[scan->count++] = journal;
  }
  closedir(dir);
  // Newest first. The times are whole seconds, so journals made within the same second come in no
  // fixed order.
  std::sort(scan->found, scan->found + scan->count,
            [](const FoundJournal& a, const FoundJournal& b) { return a.header.created > b.header.created; });
  return true;
}

void releaseFoundJournal(JournalScan* scan, FoundJournal* journal, bool remove) {
  // A descriptor of -1 marks a journal already released or adopted, which makes a second call
  // harmless.
  if (journal->fd < 0) return;
  // Unlinked while the lock is still held, so no other process can pick the journal up in between;
  // the folder is synced to make the removal last.
  if (remove && unlinkat(scan->folder, journal->name, 0) == 0) fsync(scan->folder);
  free(const_cast<uint8_t*>(journal->bytes));
  journal->bytes = nullptr;
  close(journal->fd);
  journal->fd = -1;
}

void releaseJournalScan(JournalScan* scan) {
  // Nothing is removed here: journals not dealt with stay on disk for a later scan.
  for (uint64_t i = 0; i < scan->count; i++) releaseFoundJournal(scan, &scan->found[i], false);
  free(scan->found);
  if (scan->folder >= 0) close(scan->folder);
  *scan = JournalScan{};
  scan->folder = -1;
}

JournalBaseState checkJournalBase(const JournalHeader& header) {
  if (header.base == kJournalBaseEmpty) return JournalBaseState::Same;
  if (header.base != kJournalBaseFile) return JournalBaseState::Unknown;
  const JournalIdentity& id = header.identity;
  // O_NONBLOCK keeps the open from hanging should the path now name a FIFO.
  int fd = open(header.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return JournalBaseState::Changed;
  struct stat s;
  JournalBaseState state = JournalBaseState::Changed;
  // Another size rules out the same bytes, so such a file is not read at all.
  if (fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && static_cast<uint64_t>(s.st_size) == id.size) {
    // The change time is compared too, since a program can set the modification time back to an
    // old value.
    bool identical = static_cast<uint64_t>(s.st_dev) == id.device &&
                     static_cast<uint64_t>(s.st_ino) == id.inode && s.st_mtim.tv_sec == id.mtimeSeconds &&
                     s.st_mtim.tv_nsec == id.mtimeNanoseconds && s.st_ctim.tv_sec == id.ctimeSeconds &&
                     s.st_ctim.tv_nsec == id.ctimeNanoseconds;
    if (identical) {
      state = JournalBaseState::Same;
    } else {
      // Copied back, touched, restored from a backup: the same bytes still serve.
      uint64_t length = 0;
      uint8_t* bytes = readWholeFile(fd, id.size, &length);
      // The length is checked again because the file may have changed between fstat and the read.
      if (bytes && length == id.size) {
        // On the heap, because the hasher carries a chunk buffer of 1 MiB.
        JournalFileHasher* hasher = static_cast<JournalFileHasher*>(malloc(sizeof(JournalFileHasher)));
        if (hasher) {
          startFileHash(hasher);
          addToFileHash(hasher, bytes, length);
          if (finishFileHash(hasher) == id.hash) state = JournalBaseState::Same;
          free(hasher);
        }
      }
      free(bytes);
    }
  }
  close(fd);
  return state;
}

// `textLength` is the length of the base the records would start from. Given the same length, the
// result matches applyJournal's, as neither sink refuses a record.
JournalReplay dryRunJournal(const FoundJournal& journal, bool fromLastSnapshot, uint64_t textLength) {
  JournalSink sink = {nullptr, acceptReplace, acceptSnapshot};
  return replayJournal(journal.bytes, journal.length, journal.headerLength, journal.header.id, textLength,
                       fromLastSnapshot, sink);
}

// The text store must hold the journal's base beforehand, except with fromLastSnapshot, where the
// first record applied replaces the whole text.
JournalReplay applyJournal(const FoundJournal& journal, bool fromLastSnapshot) {
  JournalSink sink = {nullptr, replaceInText, snapshotText};
  return replayJournal(journal.bytes, journal.length, journal.headerLength, journal.header.id, ::textLength(),
                       fromLastSnapshot, sink);
}

bool adoptFoundJournal(JournalScan* scan, FoundJournal* journal, const JournalReplay& replay) {
  // New records must follow directly on the last good one. With 5,000 bytes and a goodEnd of
  // 4,200, the file is cut to 4,200 and writing goes on there; a damaged rest in between would end
  // the next replay early.
  if (ftruncate(journal->fd, static_cast<off_t>(replay.goodEnd)) != 0 ||
      lseek(journal->fd, 0, SEEK_END) < 0) {
    // Releasing makes calls that can overwrite errno, so the caller's reason is kept across it.
    int error = errno;
    releaseFoundJournal(scan, journal, false);
    errno = error;
    return false;
  }
  adoptJournalFile(journal->fd, journal->name);
  // The next record gets lastSequence + 1, and textLength() is read from the store, so the replay
  // must have been applied by now.
  editor.journal = JournalState{true,
                                editor.journal.writeScheduled,
                                journal->header.base == kJournalBaseFile,
                                journal->header.id,
                                replay.lastSequence,
                                replay.goodEnd,
                                textLength(),
                                0};
  // The replayed edits are in the journal already; spans left from applying them would be written
  // a second time.
  editor.unjournaled = ChangedSpans{};
  free(const_cast<uint8_t*>(journal->bytes));
  journal->bytes = nullptr;
  // The writer has the descriptor now. Clearing it without closing keeps a later release from
  // closing it and giving up the lock.
  journal->fd = -1;
  return true;
}
