#include "files/journal_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "files/state_directory.h"

namespace {

enum class JobKind { Start, Append, End, Adopt };

struct Job {
  JobKind kind;
  JournalHeader* header;  // Start: owned
  bool hashBase;
  uint8_t* bytes;  // owned (malloc)
  uint64_t length;
  bool remove;
  int fd;      // Adopt
  char* name;  // Adopt: owned (malloc)
};

// Made once and never freed: the thread may still wait on it while the process exits.
struct Writer {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Job> jobs;
  bool busy = false;
  bool started = false;
  // Below: the thread's own, read by others only while it is idle.
  int folder = -1;
  int current = -1;
  char currentName[96] = "";
  unsigned counter = 0;
  std::atomic<bool> baseLost{false};
  std::atomic<int> failure{0};
};

Writer* instance = nullptr;

// A child made by fork has no writer thread: it starts over with a writer of its own. The
// parent's descriptors stay open in it, unused (the program's own children are spawned
// with close-on-exec descriptors, so none of them holds a journal's lock).
void startOverInChild() { instance = new Writer; }

Writer* writer() {
  if (!instance) {
    instance = new Writer;
    pthread_atfork(nullptr, nullptr, startOverInChild);
  }
  return instance;
}

bool writeWhole(int fd, const uint8_t* bytes, uint64_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

void fail(Writer* w) {
  if (w->failure.load() == 0) {
    w->failure = errno ? errno : EIO;
    fprintf(stderr, "Brimlet: kurtarma günlüğü yazılamıyor (%s)\n", strerror(w->failure.load()));
  }
}

// Fills in the change time and hash of the base file when it is still the one stamped.
bool hashBaseFile(JournalHeader* header) {
  int fd = open(header->path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat before;
  JournalIdentity& id = header->identity;
  auto same = [&](const struct stat& s) {
    return S_ISREG(s.st_mode) && static_cast<uint64_t>(s.st_dev) == id.device &&
           static_cast<uint64_t>(s.st_ino) == id.inode && static_cast<uint64_t>(s.st_size) == id.size &&
           static_cast<int64_t>(s.st_mtim.tv_sec) == id.mtimeSeconds &&
           static_cast<int64_t>(s.st_mtim.tv_nsec) == id.mtimeNanoseconds;
  };
  bool ok = fstat(fd, &before) == 0 && same(before);
  JournalFileHasher* hasher =
      ok ? static_cast<JournalFileHasher*>(malloc(sizeof(JournalFileHasher))) : nullptr;
  uint8_t* buffer = hasher ? static_cast<uint8_t*>(malloc(kJournalHashChunk)) : nullptr;
  ok = buffer != nullptr;
  uint64_t total = 0;
  if (ok) {
    startFileHash(hasher);
    for (;;) {
      ssize_t n = read(fd, buffer, kJournalHashChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      addToFileHash(hasher, buffer, static_cast<uint64_t>(n));
      total += static_cast<uint64_t>(n);
    }
  }
  struct stat after;
  ok = ok && total == id.size && fstat(fd, &after) == 0 && same(after);
  if (ok) {
    id.hash = finishFileHash(hasher);
    id.ctimeSeconds = static_cast<int64_t>(after.st_ctim.tv_sec);
    id.ctimeNanoseconds = static_cast<int64_t>(after.st_ctim.tv_nsec);
  }
  free(buffer);
  free(hasher);
  close(fd);
  return ok;
}

void startFile(Writer* w, Job& job) {
  if (w->folder < 0) w->folder = openStateDirectory();
  if (w->folder < 0) return fail(w);
  JournalHeader& header = *job.header;
  if (job.hashBase) {
    bool kept = hashBaseFile(&header);
    if (!kept) {
      header.base = kJournalBaseNone;
      header.identity = JournalIdentity{};
    }
    w->baseLost = !kept;
  } else {
    w->baseLost = false;
  }
  char temporary[128];
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; attempt++) {
    snprintf(temporary, sizeof temporary, "%s%ld-%u%s", kJournalPrefix, static_cast<long>(getpid()),
             w->counter++, kJournalTemporarySuffix);
    fd = createPrivateFile(w->folder, temporary);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(w);
  // Locked before any other process can find it, under either name.
  uint8_t* head = static_cast<uint8_t*>(malloc(kJournalMaxHeader));
  bool ok = head && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok) {
    uint64_t headLength = encodeJournalHeader(header, head);
    ok = writeWhole(fd, head, headLength) && writeWhole(fd, job.bytes, job.length) && fsync(fd) == 0;
  }
  free(head);
  if (ok) {
    if (w->current >= 0) {
      // Replaces the current file in one step: a crash leaves one or the other.
      ok = renameat(w->folder, temporary, w->folder, w->currentName) == 0;
    } else {
      // A fresh name that nothing holds yet: a journal a former process of the same pid left
      // may hold one. No other process makes names with our pid, so none can appear meanwhile.
      char name[96];
      ok = false;
      for (int attempt = 0; attempt < 1000; attempt++) {
        snprintf(name, sizeof name, "%s%ld-%u", kJournalPrefix, static_cast<long>(getpid()), w->counter++);
        struct stat taken;
        if (fstatat(w->folder, name, &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (errno == ENOENT) ok = renameat(w->folder, temporary, w->folder, name) == 0;
        break;
      }
      if (ok) snprintf(w->currentName, sizeof w->currentName, "%s", name);
    }
  }
  if (ok) ok = fsync(w->folder) == 0 || errno == EINVAL;
  if (!ok) {
    int error = errno;
    unlinkat(w->folder, temporary, 0);
    close(fd);
    errno = error;
    return fail(w);
  }
  if (w->current >= 0) close(w->current);
  w->current = fd;
  w->failure = 0;
}

void endFile(Writer* w, bool remove) {
  if (w->current < 0) return;
  if (remove && unlinkat(w->folder, w->currentName, 0) == 0) fsync(w->folder);
  close(w->current);
  w->current = -1;
  w->currentName[0] = '\0';
}

void run(Writer* w) {
  std::deque<Job> jobs;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(w->lock);
      w->busy = false;
      w->idle.notify_all();
      w->wake.wait(hold, [&] { return !w->jobs.empty(); });
      jobs.swap(w->jobs);
      w->busy = true;
    }
    bool appended = false;
    for (Job& job : jobs) {
      switch (job.kind) {
        case JobKind::Start:
          startFile(w, job);
          appended = false;
          break;
        case JobKind::Append:
          if (w->current >= 0 && w->failure.load() == 0) {
            if (writeWhole(w->current, job.bytes, job.length))
              appended = true;
            else
              fail(w);
          }
          break;
        case JobKind::End:
          // What was appended before the end need not be synced when the file goes.
          if (appended && !job.remove && fdatasync(w->current) != 0) fail(w);
          appended = false;
          endFile(w, job.remove);
          break;
        case JobKind::Adopt:
          endFile(w, false);
          w->current = job.fd;
          snprintf(w->currentName, sizeof w->currentName, "%s", job.name);
          w->baseLost = false;
          w->failure = 0;
          if (w->folder < 0) w->folder = openStateDirectory();
          break;
      }
      free(job.bytes);
      free(job.name);
      delete job.header;
    }
    // One sync for the whole batch: the records of every flush that came meanwhile.
    if (appended && w->current >= 0 && fdatasync(w->current) != 0) fail(w);
    jobs.clear();
  }
}

void hand(Job job) {
  Writer* w = writer();
  std::lock_guard<std::mutex> hold(w->lock);
  if (!w->started) {
    w->started = true;
    w->busy = true;
    std::thread(run, w).detach();
  }
  w->jobs.push_back(job);
  w->wake.notify_one();
}

}  // namespace

void startJournalFile(const JournalHeader& header, bool hashBase, uint8_t* records, uint64_t length) {
  hand(Job{JobKind::Start, new JournalHeader(header), hashBase, records, length, false, -1, nullptr});
}

void appendToJournal(uint8_t* records, uint64_t length) {
  hand(Job{JobKind::Append, nullptr, false, records, length, false, -1, nullptr});
}

void endJournalFile(bool remove) { hand(Job{JobKind::End, nullptr, false, nullptr, 0, remove, -1, nullptr}); }

void adoptJournalFile(int fd, const char* name) {
  hand(Job{JobKind::Adopt, nullptr, false, nullptr, 0, false, fd, strdup(name)});
}

void drainJournalWriter() {
  Writer* w = writer();
  std::unique_lock<std::mutex> hold(w->lock);
  if (!w->started) return;
  w->idle.wait(hold, [&] { return w->jobs.empty() && !w->busy; });
}

bool journalBaseLost() { return writer()->baseLost.load(); }

const char* currentJournalName() { return writer()->currentName; }

bool journalWriterFailed(int* error) {
  int failure = writer()->failure.load();
  if (error) *error = failure;
  return failure != 0;
}
