// Carrying a file's extended attributes (access control lists included) over to
// the file that replaces it on a save.
#pragma once

// Gives the open file `toFd` every extended attribute of the file at `fromPath`
// that this process may read there and set here; attributes the file system or
// the user's rights refuse (trusted or security ones for an ordinary user, a file
// system without attributes) are left out. The access ACL `toFd` took from its
// directory's default ACL is removed when the file at `fromPath` has none, so the
// file ends with exactly the ACL it replaces. False when some were left out or the
// list could not be read (errno of the last refusal); true when all came over.
bool copyExtendedAttributes(const char* fromPath, int toFd);
