// SIGINT, SIGTERM and SIGHUP end the program the way Quit does.
//
// The handler only writes a byte into a pipe (one for SIGINT and SIGTERM, one
// for SIGHUP); the run loop watches the pipes (file handles waiting for data)
// and does the work there. SIGINT and SIGTERM ask the
// application to terminate: at once when the document is not modified,
// otherwise after the "Save changes?" question, whose Cancel keeps the
// program running. A hang-up has nobody to answer, so the unsaved changes
// go into a recovery file (shell/recovery_file), its path is written to
// standard error and the program ends; when no recovery file can be
// written it says so and keeps running, so nothing is lost. A hang-up is
// handled also while a modal question or panel is up (the session may be
// ending with the question on the screen). So is a SIGINT or SIGTERM: the
// alert or panel is ended as if cancelled (and any that follows it before
// the program is back in its event loop), then the quit goes on there: at
// once with nothing modified, otherwise with "Save changes?". One that
// comes while that question is up is answered by it.
#pragma once

#include "platform/objc_msg.h"

// Installs the handlers (replacing the platform's, so call it after the shared application
// exists) and starts watching the pipe with the delegate object. False with errno when the pipe
// or a handler cannot be set up; the platform's handling stays then.
bool installQuitSignals();
// -[BrimletDelegate quitSignalArrived:]: handles the signals noted since the last call.
void delegateQuitSignalArrived(id self, SEL cmd, id notification);
