// Reading a whole open file into memory.
#pragma once

#include <cstdint>

// Reads the first `size` bytes of `fd` (from offset 0, leaving the file offset alone)
// into a new malloc'd buffer of max(size, 1) bytes; *outLength is the count read (less
// when the file shrank; a file that grew gives only `size`). A read interrupted by a
// signal is repeated. Null with errno set (ENOMEM, or the read's error) on failure.
// The caller frees the buffer.
uint8_t* readWholeFile(int fd, uint64_t size, uint64_t* outLength);

// Like readWholeFile, for text: reads in blocks of kTextReadBlock bytes and stops at
// the block holding the first NUL byte, so that a large binary file is refused after
// at most one block instead of after all of it. Then *outHasNul is true and
// *outLength counts only the bytes read so far; otherwise *outHasNul is false and
// the bytes are readWholeFile's. The malloc'd buffer has kTextBlockSpare
// bytes beyond `size`, so that it can become the text store with its gap as it is.
// Past the first block a large file is read in pieces at once (files/piece_threads),
// each stopping at its first NUL and the others at their next block.
inline constexpr uint64_t kTextReadBlock = 1u << 20;
inline constexpr uint64_t kTextBlockSpare = 64;
uint8_t* readTextFile(int fd, uint64_t size, uint64_t* outLength, bool* outHasNul);

// Like readTextFile, for a file whose size says 0 but that may hold more (the kernel's
// /proc and /sys files, which make their text as they are read): reads from the file's
// offset (0 after open) to its end, growing the buffer as the bytes come, and stops at
// the first block holding a NUL. The malloc'd buffer has kTextBlockSpare bytes beyond
// *outLength. Null with errno (ENOMEM, or the read's error) on failure.
uint8_t* readTextFileToEnd(int fd, uint64_t* outLength, bool* outHasNul);
