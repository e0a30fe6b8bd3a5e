// Reading the relay file another process of the program leaves for this one:
// the raw bytes of a security-scoped bookmark to the document it hands over.
//
// A relay file is trusted only when it lies directly in the private temporary
// directory (-[NSFileManager temporaryDirectory], where writeRelayFile puts
// it), has a relay file's name ("brimlet-relay-<pid>-<counter>.bm") and is a
// regular file owned by the user running this process, reached without
// following a symbolic link. Anything else (a file elsewhere or of another
// name, a link, another user's file, a FIFO, a device, a directory) is
// ignored exactly like a file that cannot be opened and left as it is; a
// relay file is deleted only after it was read.
#pragma once

#include <sys/types.h>

#include <cstddef>

inline constexpr size_t kRelayReadLimit = 8192;  // bytes read with one read call

// The private temporary directory relay files are written to and read from
// (-[NSFileManager temporaryDirectory]) into `buffer`; false, buffer untouched,
// when there is none, its path is empty or it does not fit in `capacity`.
bool copyRelayDirectory(char* buffer, size_t capacity);

// True when `name` (one path component) has the form of a relay file's name:
// "brimlet-relay-<digits>-<digits>.bm", the counter perhaps negative.
bool isRelayFileName(const char* name);

// Reads at most `capacity` bytes of the relay file at `path` with a single read
// into `buffer` and then deletes it. Returns the byte count, 0 for an empty
// file, or -1 when the file is not a trusted relay file (errno EPERM), could
// not be opened or the read failed (errno then tells why).
ssize_t readRelayBytes(const char* path, void* buffer, size_t capacity);

// Resolves `length` bookmark bytes to a path, starts the security-scoped access
// (kept for the life of the process) and copies the path into `pathBuffer`
// (`capacity` bytes, NUL-terminated). Returns false, buffer untouched, when the
// bytes resolve to nothing or the path is empty or too long.
bool resolveRelayBookmark(const void* bytes, size_t length, char* pathBuffer, size_t capacity);

// The whole relay step of start-up: reads, deletes and resolves the relay file
// at `path`; on success the resolved path is in `pathBuffer` and true is
// returned. Every failure is silent and leaves the buffer untouched.
bool readRelayFile(const char* path, char* pathBuffer, size_t capacity);
