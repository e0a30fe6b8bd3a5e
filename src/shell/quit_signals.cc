#include "shell/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/document_commands.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/load_input.h"
#include "shell/recovery_file.h"

namespace {

// One pipe for SIGINT and SIGTERM, one for SIGHUP: a hang-up is also watched
// while a modal question or panel is up.
struct SignalPipe {
  int read = -1;
  int write = -1;
};
SignalPipe quitPipe, hangUpPipe;
id quitHandle = nullptr;
id quitModalHandle = nullptr;    // watched in the modal panels' mode, on a copy of the descriptor
id hangUpHandle = nullptr;       // watched in the default mode
id hangUpModalHandle = nullptr;  // watched in the modal panels' mode, on a copy of the descriptor

void noteSignal(int number) {
  int saved = errno;
  // The pipes are non-blocking: when one is full, a wake-up is pending anyway.
  char byte = 1;
  ssize_t ignored = write(number == SIGHUP ? hangUpPipe.write : quitPipe.write, &byte, 1);
  (void)ignored;
  errno = saved;
}

void drain(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
}

bool hasPending(int fd) {
  char byte;
  ssize_t got = read(fd, &byte, 1);
  if (got <= 0) return false;
  drain(fd);
  return true;
}

bool makeNonBlockingPipe(SignalPipe* out) {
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
  out->read = fds[0];
  out->write = fds[1];
  return true;
}

id application() { return msgs(cls("NSApplication"), "sharedApplication"); }

id handleFor(int fd) {
  return msgs(msgs(cls("NSFileHandle"), "alloc"), "initWithFileDescriptor:closeOnDealloc:", fd,
              static_cast<BOOL>(NO));
}

void observe(id handle, const char* selector) {
  msgs<void>(msgs(cls("NSNotificationCenter"), "defaultCenter"),
             "addObserver:selector:name:object:", brimletDelegate(), sel(selector),
             makeString("NSFileHandleDataAvailableNotification"), handle);
}

void watchDefault(id handle) { msgs<void>(handle, "waitForDataInBackgroundAndNotify"); }

void watchModal(id handle) {
  id modes = msgs(cls("NSArray"), "arrayWithObject:", makeString("NSModalPanelRunLoopMode"));
  msgs<void>(handle, "waitForDataInBackgroundAndNotifyForModes:", modes);
}

// The hang-up: keep the changes in a recovery file, then end as Quit does.
void handleHangUp() {
  // During a load: typing that waits for it is applied first, then kept as below;
  // with none the load simply stops.
  if (inputMustWait()) {
    if (queuedInputLasts()) {
      queueHangUp(handleHangUp);
      return;
    }
    stopLoadAndDropInput();
  }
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

void delegateHangUpArrived(id, SEL, id notification) {
  if (hasPending(hangUpPipe.read)) handleHangUp();
  id handle = msgs(notification, "object");
  if (handle == hangUpModalHandle)
    watchModal(handle);
  else
    watchDefault(handle);
}

// A quit signal came while an alert or panel was up: each modal run is
// ended (as if cancelled) until none is left, then the quit goes on in the
// default mode, where nothing is modal.
bool quitPending = false;

id modalWindow() { return msgs(application(), "modalWindow"); }

// Ends the innermost modal run; GNUstep's modal loop looks at it only after
// an event, so an application-defined one wakes it.
void endModalRun() {
  msgs<void>(application(), "abortModal");
  id wake =
      msgs(cls("NSEvent"),
           "otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:",
           NSUInteger{15}, NSPoint{0, 0}, NSUInteger{0}, 0.0, NSInteger{0}, static_cast<id>(nullptr),
           short{0}, NSInteger{0}, NSInteger{0});
  msgs<void>(application(), "postEvent:atStart:", wake, static_cast<BOOL>(YES));
}

void performInMode(const char* selector, const char* mode, double delay) {
  id modes = msgs(cls("NSArray"), "arrayWithObject:", makeString(mode));
  msgs<void>(brimletDelegate(), "performSelector:withObject:afterDelay:inModes:", sel(selector),
             static_cast<id>(nullptr), delay, modes);
}

// -[BrimletDelegate endModalForQuit:], in the modal mode: a run that began
// while the quit waits (a question that followed the cancelled one) ends too.
void delegateEndModalForQuit(id, SEL, id) {
  if (!quitPending) return;
  if (modalWindow()) endModalRun();
  performInMode("endModalForQuit:", "NSModalPanelRunLoopMode", 0.05);
}

// -[BrimletDelegate quitAfterModal:], in the default mode: every modal run has ended.
void delegateQuitAfterModal(id, SEL, id) {
  if (!quitPending) return;
  quitPending = false;
  // At once when nothing is modified; otherwise after "Save changes?".
  msgs<void>(application(), "terminate:", static_cast<id>(nullptr));
}

void delegateQuitSignalInModal(id, SEL, id notification) {
  if (hasPending(quitPipe.read)) {
    // The question that a quit asks answers the signal itself.
    if (!discardQuestionIsUp() && !quitPending && modalWindow()) {
      quitPending = true;
      endModalRun();
      performInMode("endModalForQuit:", "NSModalPanelRunLoopMode", 0.05);
      performInMode("quitAfterModal:", "NSDefaultRunLoopMode", 0);
    }
  }
  watchModal(msgs(notification, "object"));
}

}  // namespace

bool installQuitSignals() {
  if (quitPipe.read < 0 && !makeNonBlockingPipe(&quitPipe)) return false;
  if (hangUpPipe.read < 0 && !makeNonBlockingPipe(&hangUpPipe)) return false;
  int modalCopy = fcntl(hangUpPipe.read, F_DUPFD_CLOEXEC, 0);
  if (modalCopy < 0) return false;
  int quitModalCopy = fcntl(quitPipe.read, F_DUPFD_CLOEXEC, 0);
  if (quitModalCopy < 0) {
    close(modalCopy);
    return false;
  }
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
  class_addMethod(klass, sel("hangUpArrived:"), toImp(delegateHangUpArrived), "v@:@");
  class_addMethod(klass, sel("quitSignalInModal:"), toImp(delegateQuitSignalInModal), "v@:@");
  class_addMethod(klass, sel("endModalForQuit:"), toImp(delegateEndModalForQuit), "v@:@");
  class_addMethod(klass, sel("quitAfterModal:"), toImp(delegateQuitAfterModal), "v@:@");
  quitHandle = handleFor(quitPipe.read);
  hangUpHandle = handleFor(hangUpPipe.read);
  hangUpModalHandle = handleFor(modalCopy);
  quitModalHandle = handleFor(quitModalCopy);
  observe(quitHandle, "quitSignalArrived:");
  observe(hangUpHandle, "hangUpArrived:");
  observe(hangUpModalHandle, "hangUpArrived:");
  observe(quitModalHandle, "quitSignalInModal:");
  watchDefault(quitHandle);
  watchDefault(hangUpHandle);
  watchModal(hangUpModalHandle);
  watchModal(quitModalHandle);
  return true;
}

void delegateQuitSignalArrived(id, SEL, id) {
  if (hasPending(quitPipe.read)) {
    // Ends the process unless the question is answered with Cancel.
    msgs<void>(application(), "terminate:", static_cast<id>(nullptr));
    // A SIGINT or SIGTERM that came while the question was up was answered by it.
    drain(quitPipe.read);
  }
  watchDefault(quitHandle);
}
