// The file a save writes when the document's path is a symbolic link.
//
// Users keep files as links into other places (configuration in a repository)
// and expect the edit to reach the file the link names, with the link left as it
// is. So a save follows the links of the path's last component, relative ones
// from the directory of the link that holds them, until it reaches a name that is
// not a link: an existing file, or a name where none exists yet (the target of a
// dangling link, which the save creates). The directories on the way are left to
// the system: the temporary file and the rename stay in the directory of the name
// found, wherever that lies. In a sticky directory everybody may write (/tmp), a
// link is followed only when it belongs to the saver or to the directory's owner,
// as the kernel's protected_symlinks rule has it: anyone else may have planted it.
#pragma once

#include <cstddef>

// Writes to `resolved` (capacity `capacity` bytes) the name that a save of `path`
// writes: `path` itself unless it is a symbolic link, else the name its links lead
// to. False with errno: ELOOP after 40 links (a loop), EACCES for a link the rule
// above forbids, ENAMETOOLONG when a name does not fit, or the error of examining a
// name (other than ENOENT, which ends the walk).
bool resolveSaveTarget(const char* path, char* resolved, size_t capacity);
