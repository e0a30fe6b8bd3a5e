// When the recovery journal is written: kJournalDelay after the first edit
// since the last write, on the main run loop (also while a modal alert or
// panel runs), so that every edit is handed to the journal's writer within
// that time and a burst of keys costs one write. Also the last write when the
// process ends by returning or calling exit.
#pragma once

#include "platform/objc_msg.h"

// Seconds from an edit to its write: with the writer's sync after it, the edit is durable
// well within a second, and continuous typing costs two writes a second.
inline constexpr double kJournalDelay = 0.5;

// After an edit: schedules the write unless one is scheduled already (a flag test per
// key); nothing before the delegate exists.
void scheduleJournalWrite();
// -[BrimletDelegate writeJournal:]: the scheduled write.
void delegateWriteJournal(id self, SEL cmd, id argument);
