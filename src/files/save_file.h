// Writing the document back to disk.
//
// A write request is a list of pieces (byte pointers and lengths, written in order, back to back); the
// caller owns the bytes. A save writes the file the document's path names: through its symbolic links,
// to the file they lead to (created when the last one dangles), the links left as they are. It goes
// through a temporary file next to that file ("<file>.brimlet-tmp-<pid>", or with ".1", ".2"... after
// it when that name is taken), created 0600, written, given the replaced file's owner and group (as far
// as this user may), extended attributes, access ACL (none when it had none, whatever the directory's
// default ACL says) and permission bits, synced, and renamed over it; a new file is created as any
// program creates one (0666 less the creation mask, or what the directory's default ACL gives). The file is
// rewritten in place instead when it has more than one hard link (so that every name sees the edit) and where
// the temporary file cannot be created (EPERM, or EACCES in a directory the user may not write); its
// former bytes are then kept in the state folder until the rewrite is synced, and a save killed midway
// is offered back at the next open (files/interrupted_save). In a sticky directory everybody may write,
// a third user's link is not followed (files/save_target). A failed write leaves the file as it was and
// no temporary file behind. Low-level writers return false with errno set.
#pragma once

#include <sys/stat.h>

#include <cstdint>

// Saves the document in its encoding (asking for a path when `askForPath` or there is none).
// True when written and the modified flag is clear; false when cancelled or after an alert (after the
// alert of a failed write, errno still holds the write's error). When the file at the document's path
// is no longer the one last loaded or saved there (another identity, modification or change time, or size),
// it asks before overwriting it; a file that is gone is written again without a question, and a save to
// another path than the document's never asks. A file whose permissions withhold writing from this
// user (root: a file without write bits) is saved only after "The file is read-only." is answered
// with Save Anyway. After a write the file's new stamp is remembered.
bool saveDocument(bool askForPath);
// Remembers `status` (the document file's) as editor.diskStamp.
void rememberFileStamp(const struct stat& status);
// writeFileAtomically with the text store's two pieces (before and after the gap).
bool writeStoredText();
// Writes the pieces to the file the document's path names, through the temporary file (in place for a
// file with several hard links); false with errno (ELOOP for a loop of links).
bool writeFileAtomically(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
// Rewrites the file the document's path names in place, restoring its former bytes when the write
// fails; false with errno.
bool writeDirectly(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
// Writes every piece completely to `fd` (EINTR repeated); false with errno (EINVAL for a null
// pointer with a non-zero length).
bool writeAll(int fd, const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
