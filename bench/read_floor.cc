// The floor of opening a file: a process that reads the whole file into fresh
// memory on the threads the load uses (files/piece_threads, the same pieces)
// and ends. Built and timed by bench/startup_bench.sh beside the editor.
// Usage: read_floor FILE   (exit status 1 when the file cannot be read whole)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "files/piece_threads.h"

namespace {

struct Fill {
  int fd;
  uint8_t* block;
  bool failed[kMaxPieces];
};

void readPiece(void* context, unsigned piece, uint64_t begin, uint64_t end) {
  Fill* fill = static_cast<Fill*>(context);
  while (begin < end) {
    ssize_t n = pread(fill->fd, fill->block + begin, end - begin, static_cast<off_t>(begin));
    if (n <= 0) {
      fill->failed[piece] = true;
      return;
    }
    begin += static_cast<uint64_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  uint64_t size = static_cast<uint64_t>(status.st_size);
  Fill fill = {fd, static_cast<uint8_t*>(malloc(size + 64)), {}};
  if (!fill.block) return 1;
  runInPieces(size, pieceCountFor(size), readPiece, &fill);
  for (bool failed : fill.failed)
    if (failed) return 1;
  // One byte of every page was written by the kernel; read one so none of it is optimised away.
  volatile uint8_t last = size ? fill.block[size - 1] : 0;
  (void)last;
  free(fill.block);
  close(fd);
  return 0;
}
