// The program's private folder for what it keeps between runs of its own
// (the recovery journals, what an interrupted save leaves behind):
// $XDG_STATE_HOME/brimlet, or ~/.local/state/brimlet when that variable is
// unset, empty or not an absolute path.
//
// What always holds for a folder handed out here: it is a real directory (not
// a symbolic link), owned by the effective user, mode 0700. Files made in it
// are created with O_EXCL | O_NOFOLLOW | O_CLOEXEC and mode 0600 whatever the
// creation mask, so no other user can open one at any moment, and nothing an
// attacker plants at a name (a link, a FIFO, another user's file) is followed,
// truncated or written. No state of its own: descriptors belong to the caller.
#pragma once

#include <cstddef>

// Writes the folder's path to `out` (capacity `capacity` bytes); false with errno
// (ENOENT when there is no home directory, ENAMETOOLONG when it does not fit).
bool stateDirectoryPath(char* out, size_t capacity);

// Opens the folder, creating it (0700) and the missing folders above it (0700,
// as the base directory rules ask) first. Returns a directory descriptor
// (O_RDONLY | O_DIRECTORY | O_CLOEXEC) for the *at calls, or -1 with errno:
// ELOOP when the folder is a symbolic link, ENOTDIR when it is not a directory,
// EPERM when another user owns it, EACCES when its mode is not 0700, or the
// error of creating or opening it.
int openStateDirectory();

// Creates the new file `name` (a plain name, no '/') in the folder `directory`
// for reading and writing, mode 0600. A name that exists in any form gives EEXIST
// and is left alone. The descriptor, or -1 with errno (EINVAL for a name with '/'
// or "." / "..").
int createPrivateFile(int directory, const char* name);

// Opens the existing file `name` of the folder `directory` with `flags`
// (O_RDONLY or O_RDWR; O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK are added, and
// O_NONBLOCK cleared again once open) when it is one of ours: a regular file
// owned by the effective user with no permission for group or others. -1 with
// errno otherwise: ELOOP for a symbolic link, EINVAL for a name with '/' or
// for what is not a regular file (a FIFO is never waited on), EPERM for another
// user's file, EACCES for one that others may read or write.
int openPrivateFile(int directory, const char* name, int flags);
