#include "shell/child_processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>

extern char** environ;

namespace {

// 0 marks a free slot. Filled by the main thread after a start, cleared by
// whichever of the handler and the sweep reaps the child.
std::atomic<pid_t> children[kChildSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs lock-free slots");

struct sigaction previousAction;
struct sigaction ourAction;
bool previousKnown = false;

// Reaps the child in `slot` when it has exited (or was reaped by someone
// else: ECHILD). Safe in a signal handler.
void reapSlot(std::atomic<pid_t>& slot) {
  pid_t pid = slot.load();
  if (pid <= 0) return;
  int status;
  pid_t got = waitpid(pid, &status, WNOHANG);
  if (got == pid || (got < 0 && errno == ECHILD)) {
    pid_t expected = pid;
    slot.compare_exchange_strong(expected, 0);
  }
}

void onChildSignal(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  for (std::atomic<pid_t>& slot : children) reapSlot(slot);
  // Whoever listened before us still hears about its own children.
  if (previousKnown) {
    if (previousAction.sa_flags & SA_SIGINFO) {
      if (previousAction.sa_sigaction) previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
               previousAction.sa_handler) {
      previousAction.sa_handler(signal);
      // A handler of the old kind re-arms itself with signal(), which would
      // put it in our place.
      sigaction(SIGCHLD, &ourAction, nullptr);
    }
  }
  errno = savedErrno;
}

// Installs the handler unless it is the one in place. The platform may set a
// handler of its own after ours (it does when it first starts a task of its
// own); that one reaps every child itself, and ours goes on top of it again
// at the next start, handing the signal on.
void installHandler() {
  struct sigaction current;
  if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onChildSignal) return;
  ourAction = {};
  ourAction.sa_sigaction = onChildSignal;
  ourAction.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&ourAction.sa_mask);
  previousAction = current;
  previousKnown = true;
  sigaction(SIGCHLD, &ourAction, nullptr);
}

}  // namespace

size_t reapExitedChildren() {
  size_t left = 0;
  for (std::atomic<pid_t>& slot : children) {
    reapSlot(slot);
    if (slot.load() > 0) left++;
  }
  return left;
}

bool startChildProcess(const char* executable, char* const* argv, pid_t* pid) {
  reapExitedChildren();
  installHandler();
  pid_t child = 0;
  int error = posix_spawn(&child, executable, nullptr, nullptr, argv, environ);
  if (error != 0) {
    errno = error;
    return false;
  }
  for (std::atomic<pid_t>& slot : children) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, child)) break;
  }
  // A child that exited before it was recorded was not the handler's to
  // reap; the sweep takes it now.
  reapExitedChildren();
  if (pid) *pid = child;
  return true;
}
