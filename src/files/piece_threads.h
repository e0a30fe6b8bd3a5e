// One job run over the pieces of a large byte range on a few threads at once,
// for the load's read and its scans of the text block.
//
// The pieces are disjoint, cover the range in order and start at multiples of
// kPieceAlignment (the text block's large pages), so no two threads write into
// one page. Every thread has ended when runInPieces returns, and a job touches
// nothing but its own piece and its own slot of the caller's results: the rest
// of the program never sees a second thread.
#pragma once

#include <cstdint>

inline constexpr unsigned kMaxPieces = 4;
inline constexpr uint64_t kPieceAlignment = 2u << 20;
// Below this a range is one piece: starting threads would cost more than they save.
inline constexpr uint64_t kMinPiecedLength = 32u << 20;

// Number of pieces for a range of `length` bytes: 1 below kMinPiecedLength, else
// at most kMaxPieces and the processors online, each at least kPieceAlignment long.
unsigned pieceCountFor(uint64_t length);

// Start of piece `piece` of `pieces` over [0, length) (length for piece == pieces).
uint64_t pieceStart(uint64_t length, unsigned pieces, unsigned piece);

// Calls job(context, piece, begin, end) once for each piece of [0, length), piece 0
// on the calling thread and the others on threads of their own, and returns when
// all have returned. A piece whose thread cannot be started runs on the calling thread.
using PieceJob = void (*)(void* context, unsigned piece, uint64_t begin, uint64_t end);
void runInPieces(uint64_t length, unsigned pieces, PieceJob job, void* context);
