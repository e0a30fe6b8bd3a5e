// Finding the journals that processes now gone left in the state folder,
// judging them and replaying one into the document. No alerts here
// (shell/journal_offer asks the user).
//
// A journal is a process's that is gone when its lock is free; a found journal
// stays locked by this process until released, so that no other process
// offers it at the same time. Its bytes are a private read-only mapping that
// nothing here trusts: every length and offset is checked before use, so a
// damaged or hostile journal gives fewer records, never a read outside it.
#pragma once

#include <cstdint>

#include "files/journal_format.h"

struct FoundJournal {
  char name[96];
  int fd;  // open, locked
  const uint8_t* bytes;
  uint64_t length;
  JournalHeader header;
  uint64_t headerLength;
};

// What a scan found: journals to offer (newest first) and those refused.
struct JournalScan {
  int folder;           // the state folder, or -1
  FoundJournal* found;  // owned (malloc)
  uint64_t count;
  uint64_t refused;  // names that are not our own private files (links, other users' files)
  int refusedError;  // errno of the last of them
  char refusedName[96];
  uint64_t damaged;  // journals whose header cannot be read; removed
};

// Scans the state folder for the journals of processes that are gone. With `path` (an
// absolute path) only those of that file (by name, or by the device and inode
// `device`/`inode` when not 0); without it all. Also removes what a process killed
// while starting a journal left. False with errno when the folder cannot be opened
// (`scan` then empty).
bool scanJournals(const char* path, uint64_t device, uint64_t inode, JournalScan* scan);
// Releases one found journal: unlocked, unmapped, and removed with `remove`.
void releaseFoundJournal(JournalScan* scan, FoundJournal* journal, bool remove);
// Releases every journal left in the scan and the scan itself.
void releaseJournalScan(JournalScan* scan);

// How the journal's base is now: the same (identity or hash equal), changed (or gone),
// or not known (an untitled document's empty text counts as the same).
enum class JournalBaseState { Same, Changed, Unknown };
JournalBaseState checkJournalBase(const JournalHeader& header);

// Replays the journal without touching the text: what applying it onto a text of
// `textLength` bytes would take.
JournalReplay dryRunJournal(const FoundJournal& journal, bool fromLastSnapshot, uint64_t textLength);
// Replays the journal into the text store (the document's text is its base).
JournalReplay applyJournal(const FoundJournal& journal, bool fromLastSnapshot);
// Makes the found journal this document's (cut after its last good record, `replay`'s
// goodEnd) and hands its descriptor to the writer; the scan no longer holds it.
// False with errno when it cannot be cut (the journal is then released unremoved).
bool adoptFoundJournal(JournalScan* scan, FoundJournal* journal, const JournalReplay& replay);
