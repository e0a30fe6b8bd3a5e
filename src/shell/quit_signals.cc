#include "shell/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/recovery_file.h"

namespace {

volatile sig_atomic_t quitPending = 0;
volatile sig_atomic_t hangUpPending = 0;
int pipeRead = -1;
int pipeWrite = -1;
id pipeHandle = nullptr;

void noteSignal(int number) {
  int saved = errno;
  if (number == SIGHUP)
    hangUpPending = 1;
  else
    quitPending = 1;
  // The pipe is non-blocking: when it is full, a wake-up is pending anyway.
  char byte = 1;
  ssize_t ignored = write(pipeWrite, &byte, 1);
  (void)ignored;
  errno = saved;
}

void drainPipe() {
  char bytes[64];
  while (read(pipeRead, bytes, sizeof bytes) > 0) {
  }
}

bool makePipe() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  for (int fd : fds) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      int error = errno;
      close(fds[0]);
      close(fds[1]);
      errno = error;
      return false;
    }
  }
  pipeRead = fds[0];
  pipeWrite = fds[1];
  return true;
}

id application() { return msgs(cls("NSApplication"), "sharedApplication"); }

void watchPipe() { msgs<void>(pipeHandle, "waitForDataInBackgroundAndNotify"); }

// The hang-up: keep the changes in a recovery file, then end as Quit does.
void handleHangUp() {
  if (editor.modified) {
    char recovery[kPathCapacity + 64];
    if (!writeRecoveryFile(recovery, sizeof recovery)) {
      fprintf(stderr,
              pick("Brimlet: kaydedilmemiş değişiklikler saklanamadı (%s); Brimlet açık kalıyor\n",
                   "Brimlet: the unsaved changes could not be kept (%s); Brimlet keeps running\n"),
              strerror(errno));
      return;
    }
    fprintf(stderr,
            pick("Brimlet: kaydedilmemiş değişiklikler %s dosyasında saklandı\n",
                 "Brimlet: the unsaved changes are kept in %s\n"),
            recovery);
    // They are safe now; the quit must not ask.
    editor.modified = false;
  }
  msgs<void>(application(), "terminate:", static_cast<id>(nullptr));
}

}  // namespace

bool installQuitSignals() {
  if (pipeRead < 0 && !makePipe()) return false;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
  for (int number : numbers)
    if (sigaction(number, &action, nullptr) != 0) return false;

  Class klass = object_getClass(brimletDelegate());
  class_addMethod(klass, sel("quitSignalArrived:"), toImp(delegateQuitSignalArrived), "v@:@");
  pipeHandle = msgs(msgs(cls("NSFileHandle"), "alloc"), "initWithFileDescriptor:closeOnDealloc:", pipeRead,
                    static_cast<BOOL>(NO));
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"),
             "addObserver:selector:name:object:", brimletDelegate(), sel("quitSignalArrived:"),
             makeString("NSFileHandleDataAvailableNotification"), pipeHandle);
  watchPipe();
  return true;
}

void delegateQuitSignalArrived(id, SEL, id) {
  drainPipe();
  if (hangUpPending) {
    hangUpPending = 0;
    quitPending = 0;
    handleHangUp();
  } else if (quitPending) {
    quitPending = 0;
    // Ends the process unless the question is answered with Cancel.
    msgs<void>(application(), "terminate:", static_cast<id>(nullptr));
    // A SIGINT or SIGTERM during the question was answered by it; a hang-up was not.
    drainPipe();
    quitPending = 0;
    if (hangUpPending) {
      hangUpPending = 0;
      handleHangUp();
    }
  }
  watchPipe();
}
