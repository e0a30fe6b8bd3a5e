// When a file was made, as far as the file system keeps it: what tells a file from
// a later one that was given the same inode number after it was deleted.
#pragma once

#include <cstdint>

// The birth time of the open file `fd` in nanoseconds since the epoch; 0 when the
// file system (or the system) does not keep one, or it cannot be read.
uint64_t fileBirthTime(int fd);
