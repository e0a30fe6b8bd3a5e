// The recovery journal of the open document, on the main thread's side:
// turning the text's changes into records and handing them to the writer
// thread (files/journal_writer), which makes them durable.
//
// A journal exists from the first write after the document became modified
// until it is saved, discarded or the process ends with it unmodified. Each
// write takes `editor.unjournaled`, the one span that covers every edit since
// the last write, and hands over one record: the bytes of that span (a key, a
// paste or a Replace All alike cost one record per write, not one per edit),
// or a snapshot of the whole text when the span covers most of it, when the
// journal has outgrown the text, or when the journal's start cannot be known
// (a base file changed before it was hashed, a small text, a failed write).
// What always holds after writeJournalNow: replaying the records handed over
// onto the journal's base gives the text (editor.journal.textLength bytes).
#pragma once

#include <cstdint>

// Texts up to this size start their journal with a snapshot, which then serves even
// when the file on disk is changed before recovery; larger ones start from the file.
inline constexpr uint64_t kJournalSnapshotStart = 8u << 20;
// A journal grown past the text by this much is compacted into a snapshot.
inline constexpr uint64_t kJournalSlack = 1u << 20;

// Hands the changes since the last write to the writer (starting a journal first when
// there is none); nothing when the document is not modified or nothing changed.
void writeJournalNow();
// The document was saved, or its changes dropped: its journal is removed. Should the
// document stay modified, a journal it needs later starts with a snapshot.
void removeJournal();
// Makes everything handed over durable and waits for it (the process is about to end).
void finishJournal();
