// The thread that writes this process's recovery journal, so that no key
// waits for the disk. The main thread hands it jobs in order: start a journal
// file, append records, end it. The thread touches nothing but the bytes
// handed to it (it owns them from then on and frees them) and the files of
// the state folder; it never reads `editor`.
//
// What always holds: at most one journal file is current, locked (flock,
// exclusive) by this process from before its name appears until it is closed
// or the process ends. A file appears under its name only once its header and
// first records are synced, by a rename from a temporary name followed by a
// sync of the folder; appended records are synced (fdatasync) after each batch
// the thread takes, so a batch is durable when the thread goes idle again.
// Starting a new file while one is current replaces it by the same rename.
#pragma once

#include <cstdint>

#include "files/journal_format.h"

// Journal files are "journal-<pid>-<n>"; a file being made has ".tmp" after that.
inline constexpr const char kJournalPrefix[] = "journal-";
inline constexpr const char kJournalTemporarySuffix[] = ".tmp";

// Starts a journal file with `header` and the `length` bytes of records (owned by the
// thread from now on, malloc'd; may be null with 0). With `hashBase` the header's base
// is the file at header.path if fstat still finds the identity in `header.identity`
// (device, inode, size, modification time): the thread reads and hashes it and fills
// in its change time and hash; otherwise the base becomes kJournalBaseNone and
// journalBaseLost() turns true until the next start.
void startJournalFile(const JournalHeader& header, bool hashBase, uint8_t* records, uint64_t length);
// Appends `length` record bytes (owned by the thread from now on) to the current file.
void appendToJournal(uint8_t* records, uint64_t length);
// Ends the current file: removed (and the folder synced) with `remove`, else only closed.
void endJournalFile(bool remove);
// Makes the open, locked descriptor `fd` of the file `name` in the state folder the
// current file, to append to (a journal taken over from a process that is gone).
void adoptJournalFile(int fd, const char* name);
// Waits until every job handed over so far is done and synced.
void drainJournalWriter();
// True when a started base file was not as stamped; the next records must hold a snapshot.
bool journalBaseLost();
// The name of the current file in the state folder ("" when none), once its start is done.
// For tests and messages; call after drainJournalWriter.
const char* currentJournalName();
// True when the thread failed to write or sync (no space, no folder...) since the last
// start; its errno in *error. The journal then holds less than the text.
bool journalWriterFailed(int* error);
