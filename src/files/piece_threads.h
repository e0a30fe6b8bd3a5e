// One job run over the pieces of a large byte range on a few threads at once,
// for the load's read and its scans of the text block, either while the caller
// waits (runInPieces) or while it goes on (startPiecesInBackground).
//
// The pieces are disjoint, cover the range in order and start at multiples of
// kPieceAlignment (the text block's large pages), so no two threads write into
// one page. Every thread has ended when runInPieces returns, and a job touches
// nothing but its own piece and its own slot of the caller's results. A job
// started in the background shares its results with the caller only through
// atomics of the caller's own records.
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

// Threads running one job in the background (owned by the caller until joined).
struct BackgroundPieces;

// Calls job(context, piece, begin, end) for each piece of [0, length) on threads of
// their own and returns at once. A piece whose thread cannot be started runs on the
// thread of the piece before it, after that one's own; when even the first has no
// thread, those pieces run on the calling thread before this returns. Never null
// (the handle is malloc'd; aborts when not even that can be had).
BackgroundPieces* startPiecesInBackground(uint64_t length, unsigned pieces, PieceJob job, void* context);

// Waits until every piece's job has returned and frees `threads`.
void joinBackgroundPieces(BackgroundPieces* threads);
