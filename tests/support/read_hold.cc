/*
 * Puts a pread in front of the C library's that sleeps, waits or fails, in that order, as the
 * settings say. Tests change those settings from other threads under one mutex. One condition
 * variable both reports held reads and wakes them.
 */
#include "support/read_hold.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex mutex;
std::condition_variable changed;
bool holding = false;
uint64_t holdFrom = 0;
unsigned waiting = 0;
unsigned pauseMicroseconds = 0;
uint64_t pauseFrom = 0;
int failError = 0;
uint64_t failFrom = 0;

using ReadAt = ssize_t (*)(int, void*, size_t, off_t);

ReadAt realPread() {
  // RTLD_NEXT skips the pread below, which would otherwise call itself.
  static ReadAt real = reinterpret_cast<ReadAt>(dlsym(RTLD_NEXT, "pread"));
  return real;
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  // Exclusive end: 100 bytes at 4000 give 4100, which matches an offset of 4099 but not 4100.
  uint64_t end = static_cast<uint64_t>(offset) + count;
  unsigned pause = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (pauseMicroseconds && end > pauseFrom) pause = pauseMicroseconds;
  }
  // Sleeps without the mutex, so other reads and the setters are not blocked.
  if (pause) usleep(pause);
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (holding && end > holdFrom) {
      waiting++;
      changed.notify_all();
      changed.wait(lock, [] { return !holding; });
      waiting--;
    }
    // Checked after the hold, so a failure set while reads wait hits them on release.
    if (failError && end > failFrom) {
      errno = failError;
      return -1;
    }
  }
  return realPread()(fd, buffer, count, offset);
}

void holdReadsFrom(uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex);
  holding = true;
  holdFrom = offset;
}

bool waitForHeldReads(unsigned count, double seconds) {
  std::unique_lock<std::mutex> lock(mutex);
  // Counts reads waiting now, not all that ever waited; false on timeout.
  return changed.wait_for(lock, std::chrono::duration<double>(seconds), [count] { return waiting >= count; });
}

void releaseReads() {
  std::lock_guard<std::mutex> lock(mutex);
  holding = false;
  changed.notify_all();
}

void failReadsFrom(uint64_t offset, int error) {
  std::lock_guard<std::mutex> lock(mutex);
  failError = error;
  failFrom = offset;
}

void slowReadsFrom(uint64_t offset, unsigned pause) {
  std::lock_guard<std::mutex> lock(mutex);
  pauseMicroseconds = pause;
  pauseFrom = offset;
}
