#include "shell/journal_timer.h"

#include <cstdlib>

#include "files/background_load.h"
#include "files/journal.h"
#include "files/journal_writer.h"
#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/editor_state.h"

namespace {

// The last write of a journal the modified document still has; a journal removed just
// before (Quit with Don't Save) is not started again, and its removal is waited for. After
// a hang-up (the document's text is in the recovery file, the flag cleared) the journal
// stays as its last write left it.
void finishAtExit() {
  if (editor.storage && editor.journal.open && editor.modified)
    finishJournal();
  else
    drainJournalWriter();
}

bool installed = false;
id runLoopModes = nullptr;  // retained for the process's life

}  // namespace

void scheduleJournalWrite() {
  if (editor.journal.writeScheduled) return;
  id delegate = brimletDelegate();
  if (!delegate) return;
  if (!installed) {
    installed = true;
    class_addMethod(object_getClass(delegate), sel("writeJournal:"), toImp(delegateWriteJournal), "v@:@");
    atexit(finishAtExit);
    runLoopModes = msgs(cls("NSArray"), "arrayWithObjects:", makeString("NSDefaultRunLoopMode"),
                        makeString("NSModalPanelRunLoopMode"), static_cast<id>(nullptr));
    msgs<id>(runLoopModes, "retain");
  }
  editor.journal.writeScheduled = true;
  msgs<void>(delegate, "performSelector:withObject:afterDelay:inModes:", sel("writeJournal:"),
             static_cast<id>(nullptr), kJournalDelay, runLoopModes);
}

void delegateWriteJournal(id, SEL, id) {
  editor.journal.writeScheduled = false;
  // The document a load replaces is kept aside meanwhile; its write waits.
  if (loadRunning()) {
    scheduleJournalWrite();
    return;
  }
  writeJournalNow();
}
