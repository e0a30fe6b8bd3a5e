// src/platform/system: the operating system's calls that differ between Linux
// and macOS (the running executable's path, extended attributes and ACLs).
//
// The path of the running program's own executable, for starting another
// process of it. On Linux it is what /proc/self/exe names; on macOS what the
// loader reports.
#pragma once

#include <cstddef>

// Copies the executable's absolute path, NUL-terminated, into `buffer`
// (`capacity` bytes). False, buffer untouched, when the path cannot be read or
// does not fit (errno ENAMETOOLONG).
bool copyExecutablePath(char* buffer, size_t capacity);
