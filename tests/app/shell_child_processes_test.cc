// Started children are reaped as they exit, and only they: a child someone
// else started keeps its status for its owner, and a SIGCHLD handler that
// was there before still hears of every child. Each case runs in a forked
// process that never runs an event loop, so nothing else reaps for it; the
// verdict comes back through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/child_processes.h"

extern char** environ;

namespace {

// The state letter of process `pid` in /proc ('Z' for a zombie), or 0 when it is gone.
char processState(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return 0;
  char buffer[512] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  std::string stat(buffer, n);
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Waits up to `seconds` for `pid` to reach `state` (0: gone).
bool reachesState(pid_t pid, char state, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (processState(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return processState(pid) == state;
}

// Runs `body` in a forked process; its returned message ("" for success) comes back.
std::string inFork(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string message = body();
    if (message.empty()) message = "ok";
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string reply;
  char buffer[256];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) reply.append(buffer, got);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return reply;
}

char trueProgram[] = "/bin/true";
char* trueArgs[] = {trueProgram, nullptr};

// Like the platform's own: it re-arms itself with signal() every time.
volatile sig_atomic_t earlierHandlerCalls = 0;
void earlierHandler(int) {
  earlierHandlerCalls = earlierHandlerCalls + 1;
  signal(SIGCHLD, earlierHandler);
}

}  // namespace

TEST(ShellChildProcesses, ExitedChildrenLeaveNoZombies) {
  EXPECT_EQ(inFork([] {
              std::vector<pid_t> pids;
              for (int i = 0; i < 40; i++) {
                pid_t pid = 0;
                if (!startChildProcess(trueProgram, trueArgs, &pid)) return std::string("start failed");
                pids.push_back(pid);
              }
              for (pid_t pid : pids)
                if (!reachesState(pid, 0, 10)) return "child " + std::to_string(pid) + " left as a zombie";
              if (reapExitedChildren() != 0) return std::string("children still recorded");
              return std::string();
            }),
            "ok");
}

// The check above can fail: a child started without the reaper stays a zombie.
TEST(ShellChildProcesses, ControlAChildNobodyReapsStaysAZombie) {
  EXPECT_EQ(inFork([] {
              pid_t pid = 0;
              if (posix_spawn(&pid, trueProgram, nullptr, nullptr, trueArgs, environ) != 0)
                return std::string("spawn failed");
              return reachesState(pid, 'Z', 10) ? std::string() : std::string("not a zombie");
            }),
            "ok");
}

TEST(ShellChildProcesses, OthersChildrenKeepTheirStatusAndTheEarlierHandlerStillHears) {
  EXPECT_EQ(inFork([] {
              signal(SIGCHLD, earlierHandler);
              pid_t theirs = 0;
              char shell[] = "/bin/sh", flag[] = "-c", code[] = "exit 7";
              char* theirArgs[] = {shell, flag, code, nullptr};
              if (posix_spawn(&theirs, shell, nullptr, nullptr, theirArgs, environ) != 0)
                return std::string("spawn failed");
              // Two in turn: the earlier handler re-arming itself must not
              // take the reaper's place.
              for (int i = 0; i < 2; i++) {
                pid_t ours = 0;
                if (!startChildProcess(trueProgram, trueArgs, &ours)) return std::string("start failed");
                if (!reachesState(ours, 0, 10)) return "ours was not reaped (" + std::to_string(i) + ")";
              }
              if (!reachesState(theirs, 'Z', 10)) return std::string("theirs was reaped by someone else");
              int status = 0;
              if (waitpid(theirs, &status, 0) != theirs || !WIFEXITED(status) || WEXITSTATUS(status) != 7)
                return std::string("their status was lost");
              if (earlierHandlerCalls < 1) return std::string("the earlier handler heard nothing");
              return std::string();
            }),
            "ok");
}

TEST(ShellChildProcesses, AProgramThatCannotStartIsAFailureWithItsReason) {
  char missing[] = "/nonexistent/brimlet";
  char* args[] = {missing, nullptr};
  pid_t pid = 12345;
  errno = 0;
  EXPECT_FALSE(startChildProcess(missing, args, &pid));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(pid, 12345);
}
