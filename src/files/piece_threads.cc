/*
 * Cuts a byte range into aligned pieces and runs one job over them in parallel. Callers find the
 * same cuts again through pieceStart, so they must pass the same length and piece count.
 */
#include "files/piece_threads.h"

#include <pthread.h>
#include <unistd.h>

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
  // sysconf gives -1 when the count is unknown; that selects kMaxPieces, not one piece.
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  unsigned pieces =
      online > 0 && online < static_cast<long>(kMaxPieces) ? static_cast<unsigned>(online) : kMaxPieces;
  return pieces;
}

uint64_t pieceStart(uint64_t length, unsigned pieces, unsigned piece) {
  // Rounded up, so the last piece is the short one: 33 MB in 4 gives 10 MB pieces starting at 0,
  // 10, 20 and 30.
  uint64_t size = (length / pieces + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
  uint64_t start = size * piece;
  return piece >= pieces || start > length ? length : start;
}

void runInPieces(uint64_t length, unsigned pieces, PieceJob job, void* context) {
  if (pieces > kMaxPieces) pieces = kMaxPieces;
  if (pieces < 1) pieces = 1;
  // The threads read these slots on this stack, so every started thread must be joined before
  // returning.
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
