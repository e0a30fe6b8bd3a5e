/*
 * Cuts a byte range into at most kMaxPieces aligned pieces and runs a job on each with pthreads.
 * Both ends of a piece come from pieceStart, so neighbours meet without gap or overlap.
 * runInPieces keeps its call records on its own stack and joins before returning, while
 * startPiecesInBackground puts them in a heap block that must live until joinBackgroundPieces.
 */
#include "files/piece_threads.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct PieceCall {
  PieceJob job;
  void* context;
  unsigned piece;
  uint64_t begin, end;
};

void* runPiece(void* argument) {
  const PieceCall* call = static_cast<const PieceCall*>(argument);
  call->job(call->context, call->piece, call->begin, call->end);
  return nullptr;
}

}  // namespace

unsigned pieceCountFor(uint64_t length) {
  if (length < kMinPiecedLength) return 1;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // A failed sysconf (-1) counts as kMaxPieces.
  unsigned pieces =
      online > 0 && online < static_cast<long>(kMaxPieces) ? static_cast<unsigned>(online) : kMaxPieces;
  return pieces;
}

uint64_t pieceStart(uint64_t length, unsigned pieces, unsigned piece) {
  // Rounded up, so the last piece is the short one: 33 MB in 4 pieces gives a size of 10 MB and
  // starts at 0, 10, 20 and 30.
  uint64_t size = (length / pieces + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
  uint64_t start = size * piece;
  // The clamp can leave late pieces of a short range empty; their job is still called, with begin
  // == end.
  return piece >= pieces || start > length ? length : start;
}

void runInPieces(uint64_t length, unsigned pieces, PieceJob job, void* context) {
  if (pieces > kMaxPieces) pieces = kMaxPieces;
  if (pieces < 1) pieces = 1;
  PieceCall calls[kMaxPieces];
  pthread_t threads[kMaxPieces];
  bool started[kMaxPieces] = {};
  for (unsigned k = 0; k < pieces; k++) {
    calls[k] = {job, context, k, pieceStart(length, pieces, k), pieceStart(length, pieces, k + 1)};
    if (k > 0) started[k] = pthread_create(&threads[k], nullptr, runPiece, &calls[k]) == 0;
  }
  runPiece(&calls[0]);
  for (unsigned k = 1; k < pieces; k++) {
    if (started[k])
      pthread_join(threads[k], nullptr);
    else
      runPiece(&calls[k]);
  }
}

struct BackgroundPieces;

namespace {

// The pieces first .. last[first] of `owner`, run in turn on one thread.
struct BackgroundRun {
  BackgroundPieces* owner;
  unsigned first;
};

}  // namespace

struct BackgroundPieces {
  PieceCall calls[kMaxPieces];
  unsigned last[kMaxPieces];
  BackgroundRun runs[kMaxPieces];
  pthread_t threads[kMaxPieces];
  bool started[kMaxPieces];
  unsigned pieces;
};

namespace {

void runPieces(BackgroundPieces* owner, unsigned first) {
  for (unsigned k = first; k <= owner->last[first]; k++) runPiece(&owner->calls[k]);
}

void* runBackground(void* argument) {
  BackgroundRun* run = static_cast<BackgroundRun*>(argument);
  runPieces(run->owner, run->first);
  return nullptr;
}

}  // namespace

BackgroundPieces* startPiecesInBackground(uint64_t length, unsigned pieces, PieceJob job, void* context) {
  if (pieces > kMaxPieces) pieces = kMaxPieces;
  if (pieces < 1) pieces = 1;
  BackgroundPieces* b = static_cast<BackgroundPieces*>(calloc(1, sizeof(BackgroundPieces)));
  if (!b) {
    fputs("Brimlet: bellek yetersiz (malloc)\n", stderr);
    abort();
  }
  b->pieces = pieces;
  // Filled in before any thread starts, since a run may also read the calls of pieces after its
  // first.
  for (unsigned k = 0; k < pieces; k++)
    b->calls[k] = {job, context, k, pieceStart(length, pieces, k), pieceStart(length, pieces, k + 1)};
  // From the last piece down, so that a piece without a thread of its own is taken
  // by the run of the piece before it, which is started after it.
  unsigned runEnd = pieces - 1;
  // With 4 pieces and no thread for piece 2, last[1] becomes 2, so piece 1's thread runs both.
  for (unsigned k = pieces; k-- > 0;) {
    b->last[k] = runEnd;
    b->runs[k] = {b, k};
    b->started[k] = pthread_create(&b->threads[k], nullptr, runBackground, &b->runs[k]) == 0;
    if (b->started[k]) runEnd = k - 1;
  }
  if (!b->started[0]) runPieces(b, 0);
  return b;
}

void joinBackgroundPieces(BackgroundPieces* b) {
  for (unsigned k = 0; k < b->pieces; k++)
    if (b->started[k]) pthread_join(b->threads[k], nullptr);
  // Freed only after the joins, as the threads read their runs and calls from this block.
  free(b);
}
