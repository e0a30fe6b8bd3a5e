// A copy of a file's former bytes, kept while the file is rewritten in place.
//
// The in-place rewrite (files with several hard links, directories that refuse a
// temporary file) writes the new bytes over the old ones; a process killed in the
// middle would leave neither. So before it starts, the former bytes go to a private
// file in the program's state folder (files/state_directory), named after the
// file's device and inode ("interrupted-save-<device>-<inode>", so every hard link
// finds it), and synced; the copy is removed once the rewrite is synced. A copy that
// is still there when the file is opened again belongs to an interrupted save:
// unless the file holds exactly its former or its new bytes, the user is offered the
// former ones back.
//
// The copy holds a header (a magic word, the file's device, inode and birth time,
// the former length, the new length and a hash of the new bytes) and then the
// former bytes. A file with the copy's inode but another birth time is a later file
// that got the number of a deleted one: the copy is dropped, never offered for it. It
// counts only when whole: a copy cut short was never synced, so the save it belonged
// to had not touched the file yet.
#pragma once

#include <sys/stat.h>

#include <cstdint>

// A copy made by keepFormerCopy; `kept` false when there is none.
struct FormerCopy {
  bool kept;
  uint64_t device;
  uint64_t inode;
};

// Keeps `formerLength` bytes `former` (the whole open file `file`, whose status is `status`) before the
// file is rewritten with the pieces, and syncs the copy and its folder. Replaces a
// copy an earlier save of the same file left. False with errno when no copy could be
// kept (no state folder, a full disk); `copy` then says none was kept.
bool keepFormerCopy(int file, const struct stat& status, const uint8_t* former, uint64_t formerLength,
                    const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count, FormerCopy* copy);

// Removes the copy once the rewrite (or the restoring of the former bytes) is synced.
void dropFormerCopy(FormerCopy* copy);

// Before `path` (NUL-terminated) is loaded: when an interrupted save left a copy of
// the file it names, and the file holds neither the former nor the new bytes, asks
// "The last save of this file was interrupted." with Restore and Keep. Restore writes
// the former bytes back over the file (in place, so every hard link sees them) and
// then drops the copy; Keep drops it and leaves the file as it is. A copy whose file
// holds its former or new bytes is dropped without a question; one that cannot be
// used (cut short, another file's) is dropped too. A failed restore shows "Could not
// save file." and keeps the copy for the next open.
void offerInterruptedSave(const char* path);

// A 64-bit hash of the pieces, as the copy's header stores it for the new bytes.
uint64_t hashPieces(const uint8_t* const* pieces, const uint64_t* lengths, uint64_t count);
