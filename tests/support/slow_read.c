// A module for LD_PRELOAD in the end-to-end tests: the reads of one file go at
// a set pace, so that its load is still running while a test types into the
// window. Everything else is read as usual.
//
//   BRIMLET_SLOW_READ_FILE   the file (matched by device and inode)
//   BRIMLET_SLOW_READ_RATE   bytes a second for all threads together (default 4 MB)
//   BRIMLET_SLOW_READ_CHUNK  the most one call returns (default 64 kB)
//   BRIMLET_SLOW_READ_DONE   a file made once as many bytes as the file holds were read
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int armed;
static dev_t device;
static ino_t inode;
static uint64_t fileSize;
static double rate = 4e6;
static size_t chunk = 64 << 10;
static const char* donePath;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static double nextStart;  // seconds: when the next call may read
static uint64_t served;
static int doneMade;

static ssize_t (*realRead)(int, void*, size_t);
static ssize_t (*realPread)(int, void*, size_t, off_t);
static ssize_t (*realPread64)(int, void*, size_t, off64_t);

__attribute__((constructor)) static void setUp(void) {
  realRead = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  realPread = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  realPread64 = (ssize_t (*)(int, void*, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
  const char* file = getenv("BRIMLET_SLOW_READ_FILE");
  struct stat status;
  if (!file || stat(file, &status) != 0) return;
  device = status.st_dev;
  inode = status.st_ino;
  fileSize = (uint64_t)status.st_size;
  if (getenv("BRIMLET_SLOW_READ_RATE")) rate = atof(getenv("BRIMLET_SLOW_READ_RATE"));
  if (getenv("BRIMLET_SLOW_READ_CHUNK")) chunk = (size_t)atol(getenv("BRIMLET_SLOW_READ_CHUNK"));
  if (rate < 1) rate = 1;
  if (chunk < 1) chunk = 1;
  donePath = getenv("BRIMLET_SLOW_READ_DONE");
  armed = 1;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int slowed(int fd) {
  struct stat status;
  return armed && fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

// Waits for this call's turn and gives the count it may read.
static size_t pace(size_t wanted) {
  if (wanted > chunk) wanted = chunk;
  pthread_mutex_lock(&lock);
  double start = now();
  if (nextStart > start) start = nextStart;
  nextStart = start + (double)wanted / rate;
  pthread_mutex_unlock(&lock);
  double wait = start - now();
  if (wait > 0) {
    struct timespec t = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
    nanosleep(&t, NULL);
  }
  return wanted;
}

static void count(ssize_t got) {
  if (got <= 0) return;
  pthread_mutex_lock(&lock);
  served += (uint64_t)got;
  int make = !doneMade && served >= fileSize && donePath;
  if (make) doneMade = 1;
  pthread_mutex_unlock(&lock);
  if (make) {
    int fd = open(donePath, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
}

ssize_t read(int fd, void* buffer, size_t wanted) {
  if (!slowed(fd)) return realRead(fd, buffer, wanted);
  ssize_t got = realRead(fd, buffer, pace(wanted));
  count(got);
  return got;
}

ssize_t pread(int fd, void* buffer, size_t wanted, off_t offset) {
  if (!slowed(fd)) return realPread(fd, buffer, wanted, offset);
  ssize_t got = realPread(fd, buffer, pace(wanted), offset);
  count(got);
  return got;
}

ssize_t pread64(int fd, void* buffer, size_t wanted, off64_t offset) {
  if (!slowed(fd)) return realPread64(fd, buffer, wanted, offset);
  ssize_t got = realPread64(fd, buffer, pace(wanted), offset);
  count(got);
  return got;
}
