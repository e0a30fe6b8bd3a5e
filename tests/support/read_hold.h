// Holding or failing the program's reads at a file offset, for the tests of a
// load caught in the middle: the test binary that uses these functions gets its
// own pread in front of the C library's (the product is untouched), which
// passes every call through until told otherwise.
#pragma once

#include <cstdint>

// From now on a pread of any file whose range ends past `offset` waits until
// releaseReads().
void holdReadsFrom(uint64_t offset);
// True once `count` reads are waiting at the hold, within `seconds`.
bool waitForHeldReads(unsigned count, double seconds);
// Lets the waiting reads and all later ones through.
void releaseReads();
// From now on a pread of any file whose range ends past `offset` first sleeps
// `pauseMicroseconds` (0: no more pauses): a load that goes on slowly, which a
// cancel can stop (a held load cannot be: its threads are joined).
void slowReadsFrom(uint64_t offset, unsigned pauseMicroseconds);
// From now on a pread of any file whose range ends past `offset` fails with
// `error` (0: no more failures).
void failReadsFrom(uint64_t offset, int error);
