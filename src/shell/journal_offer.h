// Offering the user back what a process that did not end properly left in its
// recovery journal (files/journal_recovery finds and replays them): when a
// file is opened, the journals of that file; at a start with no file, every
// journal, untitled documents' too. One question per journal, newest first,
// until one is recovered: Recover gives the document as its last durable
// record had it, marked modified, with the file on disk untouched; Discard
// removes the journal. No state of its own beyond a guard against asking
// again while a recovery loads its file.
#pragma once

// After a file was loaded into the document (unmodified): offers its journals.
void offerRecoveryForLoadedFile();
// At a start with no file to open: offers every journal of a process that is gone.
void offerRecoveryAtStart();
