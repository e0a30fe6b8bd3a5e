// What the window does while a file loads in the background (files/background_load).
//
// The window stays live: it scrolls, resizes and draws what is loaded, the find
// fields take typing, and the status bar shows the progress. Every input that
// reads or changes the text, the caret or the selection (keys, the input method's
// compositions and commits, clicks and drags, paste, cut, copy, Select All, Undo,
// Redo, the find commands, Save, Save As, Go to Line, Revert) waits in a queue
// and runs, in the order given, once the load has ended with the whole file: a
// late encoding decision rewrites the loaded text (every byte from 0x80 becomes
// two), a late refusal brings the former document back, and Ctrl+End, Page Down
// and a search depend on text not yet there, so no offset taken during the load
// is trusted. Input that comes while the queue still runs after the load (a
// queued paste waits for its text; a queued Revert or Open starts another load)
// joins the queue behind it. A queued find command runs with the find bar's
// pattern, replacement and options as they stood when it was given.
//
// A load that ends with the file puts it into the recently used files and offers
// a recovery journal of it back, as a whole load's caller does; then the queue runs.
// A load that ends without the file (refused or cancelled) drops the queued
// input aimed at it and keeps only the commands on the window and the
// application (New, Open, Open Recent, Close, Quit, a hang-up).
//
// Closing the window, Quit, New, Open and Open Recent stop the load at once
// (cancelLoad) when nothing queued would change the text or write a file; when
// something would, they wait in the queue behind it, so the typing is applied
// first and the usual "Save changes?" question follows. A drop or a file opened
// from outside during a load goes to a new process. All on the main thread.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// Puts the queueing in front of the document view's and the delegate's input
// methods; call once their methods exist, before a path is opened. Idempotent.
void installLoadInputGuards();

// True while input must wait in the queue: a load runs, queued input has not
// run yet, or queued input runs (a queued paste waits for its text). False
// inside the run of a queued entry, which acts at once.
bool inputMustWait();
// True when something queued would change the text or write a file.
bool queuedInputLasts();
// Stops a running load (cancelLoad) and drops every queued input.
void stopLoadAndDropInput();

// A hang-up during a load with lasting queued input: handled after that input has run.
void queueHangUp(void (*handler)());

// The paste started by a queued entry has ended (input/clipboard): the queue goes on.
void queuedPasteEnded();

// Asks for the status bar to be redrawn with the load's progress in a moment (every
// 0.1 s while the load runs, also while a menu, a drag or a panel runs).
void scheduleLoadProgress();

// Number of inputs waiting (for the tests and the status bar).
uint64_t queuedInputCount();
