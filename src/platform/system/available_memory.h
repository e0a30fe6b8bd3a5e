// The memory the machine can still give to new processes without swapping:
// on Linux the kernel's estimate MemAvailable in /proc/meminfo; on macOS the
// free and inactive pages the kernel reports. And what of it this process may
// still take, when its data size is limited.
#pragma once

#include <cstdint>

// Stores the available memory in bytes in *bytes. False, *bytes untouched, when the
// system does not say (no /proc, an unreadable or unexpected answer).
bool availableMemory(uint64_t* bytes);

// Stores in *bytes the memory free for this process's new data now: availableMemory,
// or less when the data size is limited (ulimit -d, RLIMIT_DATA): what is left below
// the limit, at least 1. False, *bytes untouched, when neither says.
bool availableMemoryForData(uint64_t* bytes);
