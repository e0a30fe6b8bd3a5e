// Writing the document back to disk.
//
// A write request is a list of pieces (byte pointers and lengths, written in order, back to back); the
// caller owns the bytes. Every save goes through a temporary file next to the target
// ("<path>.brimlet-tmp-<pid>", or with ".1", ".2"... after it when that name is taken), created 0600,
// written and synced, and only then given the target's permission bits (a new file's: 0666 less the
// creation mask) and renamed over the target; only where the temporary file cannot be created (EPERM, or
// EACCES in a directory the user may not write) is the target rewritten in place. A failed write leaves
// the target as it was and no temporary file behind. Low-level writers return false with errno set.
#pragma once

#include <sys/stat.h>

#include <cstdint>

// Saves the document in its encoding (asking for a path when `askForPath` or there is none).
// True when written and the modified flag is clear; false when cancelled or after an alert (after the
// alert of a failed write, errno still holds the write's error). When the file at the document's path
// is no longer the one last loaded or saved there (another identity, modification time or size), it
// asks before overwriting it; a file that is gone is written again without a question, and a save to
// another path than the document's never asks. After a write the file's new stamp is remembered.
bool saveDocument(bool askForPath);
// Remembers `status` (the document file's) as editor.diskStamp.
void rememberFileStamp(const struct stat& status);
// writeFileAtomically with the text store's two pieces (before and after the gap).
bool writeStoredText();
// Writes the pieces to the document's path through the temporary file; false with errno.
bool writeFileAtomically(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
// Rewrites the document's path in place, restoring its former bytes when the write fails; false with errno.
bool writeDirectly(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
// Writes every piece completely to `fd` (EINTR repeated); false with errno (EINVAL for a null
// pointer with a non-zero length).
bool writeAll(int fd, const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
