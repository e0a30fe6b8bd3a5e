#include "files/read_whole.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/piece_threads.h"

namespace {

// Reads [from, to) of the file into the same offsets of `buffer`, with `stopAtNul`
// at most kTextReadBlock bytes a call, each searched for a NUL as it arrives, and
// ending early once *stop is set (by this reader at a NUL or an error, or by
// another). *got is the count of bytes read from `from` on; a short count without
// an error means the file ended there.
struct PieceRead {
  uint64_t got = 0;
  int error = 0;
  bool hasNul = false;
};

void readRange(int fd, uint8_t* buffer, uint64_t from, uint64_t to, bool stopAtNul, std::atomic<bool>* stop,
               PieceRead* result) {
  uint64_t at = from;
  while (at < to) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    uint64_t want = to - at;
    if (stopAtNul && want > kTextReadBlock) want = kTextReadBlock;
    ssize_t n = pread(fd, buffer + at, want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      result->error = errno;
      if (stop) stop->store(true, std::memory_order_relaxed);
      break;
    }
    if (n == 0) break;
    bool nulHere = stopAtNul && memchr(buffer + at, 0, static_cast<size_t>(n)) != nullptr;
    at += static_cast<uint64_t>(n);
    if (nulHere) {
      result->hasNul = true;
      if (stop) stop->store(true, std::memory_order_relaxed);
      break;
    }
  }
  result->got = at - from;
}

// The rest of a large text file, [base, size), read by a few threads at once:
// filling fresh memory costs the kernel a page clear and a copy per page, which
// then run on several processors instead of one.
struct PiecedRead {
  int fd;
  uint8_t* buffer;
  uint64_t base;
  std::atomic<bool> stop{false};
  PieceRead pieces[kMaxPieces];
};

void readPiece(void* context, unsigned piece, uint64_t begin, uint64_t end) {
  PiecedRead* read = static_cast<PiecedRead*>(context);
  readRange(read->fd, read->buffer, read->base + begin, read->base + end, true, &read->stop,
            &read->pieces[piece]);
}

uint8_t* readFile(int fd, uint64_t size, bool stopAtNul, uint64_t* outLength, bool* outHasNul) {
  uint8_t* buffer;
  if (stopAtNul) {
    // Plain pages: advice for 2 MB pages splits the block's mapping, and realloc
    // can then no longer move it with mremap but copies it whole, on every growth
    // of the text store; and on a virtual machine fresh 2 MB pages were slower to
    // get than 4 KB ones once the reads run on several threads (bench/files_bench).
    buffer = size <= UINT64_MAX - kTextBlockSpare ? static_cast<uint8_t*>(malloc(size + kTextBlockSpare))
                                                  : nullptr;
  } else {
    buffer = static_cast<uint8_t*>(malloc(size > 1 ? size : 1));
  }
  if (!buffer) {
    errno = ENOMEM;
    return nullptr;
  }
  // The first block alone: a binary file shows its NUL there as a rule, and is
  // then refused after one block whatever its size.
  PieceRead first;
  uint64_t firstEnd = stopAtNul && size > kTextReadBlock ? kTextReadBlock : size;
  readRange(fd, buffer, 0, firstEnd, stopAtNul, nullptr, &first);
  PieceRead rest;
  if (!first.error && !first.hasNul && first.got == firstEnd && firstEnd < size) {
    unsigned pieces = stopAtNul ? pieceCountFor(size - firstEnd) : 1;
    if (pieces == 1) {
      readRange(fd, buffer, firstEnd, size, stopAtNul, nullptr, &rest);
    } else {
      PiecedRead read;
      read.fd = fd;
      read.buffer = buffer;
      read.base = firstEnd;
      runInPieces(size - firstEnd, pieces, readPiece, &read);
      // As a read from the start would have it: the first piece (in file order)
      // with an error or a NUL decides (the others may have stopped short for it);
      // without one, the text ends with the first piece that came up short (the
      // file shrank meanwhile).
      bool refused = false;
      for (unsigned k = 0; k < pieces && !refused; k++) {
        rest.error = read.pieces[k].error;
        rest.hasNul = read.pieces[k].hasNul;
        refused = rest.error || rest.hasNul;
      }
      for (unsigned k = 0; k < pieces && !refused; k++) {
        rest.got += read.pieces[k].got;
        if (read.pieces[k].got <
            pieceStart(size - firstEnd, pieces, k + 1) - pieceStart(size - firstEnd, pieces, k))
          break;
      }
    }
  }
  int error = first.error ? first.error : rest.error;
  if (error) {
    free(buffer);
    errno = error;
    return nullptr;
  }
  *outLength = first.got + rest.got;
  if (outHasNul) *outHasNul = first.hasNul || rest.hasNul;
  return buffer;
}

}  // namespace

uint8_t* readWholeFile(int fd, uint64_t size, uint64_t* outLength) {
  return readFile(fd, size, false, outLength, nullptr);
}

uint8_t* readTextFile(int fd, uint64_t size, uint64_t* outLength, bool* outHasNul) {
  return readFile(fd, size, true, outLength, outHasNul);
}

uint8_t* readTextFileToEnd(int fd, uint64_t* outLength, bool* outHasNul) {
  uint64_t capacity = 64 * 1024, used = 0;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(capacity + kTextBlockSpare));
  if (!buffer) {
    errno = ENOMEM;
    return nullptr;
  }
  bool hasNul = false;
  for (;;) {
    if (used == capacity) {
      uint64_t grown = capacity * 2;
      uint8_t* larger =
          grown > capacity ? static_cast<uint8_t*>(realloc(buffer, grown + kTextBlockSpare)) : nullptr;
      if (!larger) {
        free(buffer);
        errno = ENOMEM;
        return nullptr;
      }
      buffer = larger;
      capacity = grown;
    }
    uint64_t want = capacity - used;
    if (want > kTextReadBlock) want = kTextReadBlock;
    // Sequential reads: such files need not answer a read at an offset.
    ssize_t n = read(fd, buffer + used, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      free(buffer);
      errno = error;
      return nullptr;
    }
    if (n == 0) break;
    hasNul = memchr(buffer + used, 0, static_cast<size_t>(n)) != nullptr;
    used += static_cast<uint64_t>(n);
    if (hasNul) break;
  }
  *outLength = used;
  *outHasNul = hasNul;
  return buffer;
}
