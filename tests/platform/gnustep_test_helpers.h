// Shared helpers of the GNUstep additions' tests: platform strings, event
// pumping, external programs (xdotool, xclip, gpbs) started and ended by the
// test, a run-time NSView subclass that records what the input system sends
// it, and child runs of this test binary for cases that need a fresh process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/objc_msg.h"
#include "support/spawn_with_environment.h"

extern char** environ;

namespace gnustep_test {

inline id str(const char* utf8) { return msgs(cls("NSString"), "stringWithUTF8String:", utf8); }

inline std::string utf8(id string) {
  if (!string) return "<nil>";
  const char* s = msgs<const char*>(string, "UTF8String");
  return s ? s : "";
}

inline id app() { return msgs(cls("NSApplication"), "sharedApplication"); }

// Handles this process's events for `seconds`.
inline void pumpEvents(double seconds) {
  id until = msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds);
  for (;;) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    id event = msgs(app(), "nextEventMatchingMask:untilDate:inMode:dequeue:", ~0UL, until,
                    str("NSDefaultRunLoopMode"), static_cast<BOOL>(YES));
    if (event) msgs<void>(app(), "sendEvent:", event);
    msgs<void>(pool, "drain");
    if (!event) break;
  }
}

// Starts `args` (found on PATH) with this process's environment; stdin from
// `stdinPath` when given, stdout to `stdoutPath` when given. 0 on failure.
inline pid_t spawnProgram(const std::vector<std::string>& args, const char* stdinPath = nullptr,
                          const char* stdoutPath = nullptr) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinPath) posix_spawn_file_actions_addopen(&actions, 0, stdinPath, O_RDONLY, 0);
  if (stdoutPath)
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : 0;
}

// Waits for `pid` while handling events; its exit status, or -1 when it did
// not end within `timeout` seconds (it is then killed). GNUstep's NSTask,
// once loaded, reaps every child itself; a child that has gone that way
// counts as having succeeded (callers check what it did).
inline int waitPumping(pid_t pid, double timeout) {
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (std::chrono::steady_clock::now() < end) {
    pumpEvents(0.03);
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (got < 0 && errno == ECHILD) return 0;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Runs xdotool with `args` while handling events, then lets the window take
// what was sent. True when xdotool succeeded.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = spawnProgram(all);
  if (!pid) return false;
  bool ok = waitPumping(pid, 30) == 0;
  pumpEvents(0.3);
  return ok;
}

inline std::string readWholeFile(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

inline bool writeWholeFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

// A scratch directory under /tmp, removed by the destructor.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/brimlet-gnustep-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "";
  }
  ~ScratchDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
};

// What the recorder view was sent: "cmd:<selector>" or "text:<characters>".
inline std::vector<std::string>& recorded() {
  static std::vector<std::string> log;
  return log;
}

// A view that takes key events like the document view (keyDown: hands them
// to interpretKeyEvents:) and records doCommandBySelector: and insertText:.
inline Class recorderViewClass() {
  static Class klass = nullptr;
  if (klass) return klass;
  klass = objc_allocateClassPair(objc_getClass("NSView"), "GnustepTestRecorderView", 0);
  class_addMethod(klass, sel("acceptsFirstResponder"), toImp(+[](id, SEL) -> BOOL { return YES; }), "c@:");
  class_addMethod(klass, sel("keyDown:"), toImp(+[](id self, SEL, id event) {
                    msgs<void>(self, "interpretKeyEvents:", msgs(cls("NSArray"), "arrayWithObject:", event));
                  }),
                  "v@:@");
  class_addMethod(klass, sel("doCommandBySelector:"), toImp(+[](id, SEL, SEL command) {
                    recorded().push_back(std::string("cmd:") + sel_getName(command));
                  }),
                  "v@::");
  class_addMethod(klass, sel("insertText:"), toImp(+[](id, SEL, id text) {
                    id plain =
                        msgs<BOOL>(text, "respondsToSelector:", sel("string")) ? msgs(text, "string") : text;
                    recorded().push_back("text:" + utf8(plain));
                  }),
                  "v@:@");
  // Marks the view as a text input client, as the document view is.
  class_addMethod(klass, sel("setMarkedText:selectedRange:replacementRange:"),
                  toImp(+[](id, SEL, id, NSRange, NSRange) {}), "v@:@{_NSRange=QQ}{_NSRange=QQ}");
  objc_registerClassPair(klass);
  return klass;
}

// Finishes the application's launch once, as -run does before its first
// event: only then does the application follow which window is key, which
// the X back end needs to hand key presses to a window.
inline void finishLaunchingOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  msgs<void>(app(), "finishLaunching");
}

// A titled window of 400 by 300 points whose content view is a recorder
// view, shown, key, with the view first responder.
inline id makeRecorderWindow(id* viewOut) {
  finishLaunchingOnce();
  id window = msgs(cls("NSWindow"), "alloc");
  window = msgs(window, "initWithContentRect:styleMask:backing:defer:", makeRect(100, 100, 400, 300),
                static_cast<NSUInteger>(15), static_cast<NSUInteger>(2), static_cast<BOOL>(NO));
  msgs<void>(window, "setReleasedWhenClosed:", static_cast<BOOL>(NO));
  id view = msgs(msgs(reinterpret_cast<id>(recorderViewClass()), "alloc"),
                 "initWithFrame:", makeRect(0, 0, 400, 300));
  msgs<void>(window, "setContentView:", view);
  msgs<void>(view, "release");
  msgs<void>(window, "makeKeyAndOrderFront:", nil);
  msgs<BOOL>(window, "makeFirstResponder:", view);
  msgs<void>(app(), "activateIgnoringOtherApps:", static_cast<BOOL>(YES));
  pumpEvents(0.5);
  // Without a window manager the X focus can only go to a window that is
  // already mapped; asking again once it is gives it the keyboard.
  msgs<void>(window, "makeKeyAndOrderFront:", nil);
  msgs<BOOL>(window, "makeFirstResponder:", view);
  pumpEvents(0.3);
  if (viewOut) *viewOut = view;
  return window;
}

// Types "a" until the recorder view receives it: the window then has the
// keyboard focus. False when it never does.
inline bool waitForKeyboardFocus() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    recorded().clear();
    if (!xdotool({"key", "a"})) continue;
    if (!recorded().empty()) {
      recorded().clear();
      return true;
    }
    pumpEvents(0.3);
  }
  return false;
}

// The environment variable that tells a child run of this binary which
// child case it is.
inline constexpr const char* kChildVariable = "BRIMLET_GNUSTEP_TEST_CHILD";

inline bool isChild(const char* name) {
  const char* value = getenv(kChildVariable);
  return value && strcmp(value, name) == 0;
}

// Runs this test binary again with only `filter`, `extraArgs` after the
// GoogleTest flags and `extraEnv` ("NAME=value") added; its exit status, or
// -1 when it did not end within `timeout` seconds (it is then killed). When
// GNUstep's NSTask reaps the child first (it reaps every child once it is
// loaded) the status comes from the child's GoogleTest report instead: 0
// when its test ran to the end without a failure, 1 otherwise.
inline int runChild(const std::string& filter, const std::vector<std::string>& extraArgs,
                    const std::vector<std::string>& extraEnv, double timeout) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -2;
  self[n] = 0;
  char reportTemplate[] = "/tmp/brimlet-gnustep-child-XXXXXX";
  int reportFd = mkstemp(reportTemplate);
  if (reportFd < 0) return -2;
  close(reportFd);
  std::string report = reportTemplate;
  std::vector<std::string> args = {self, "--gtest_filter=" + filter, "--gtest_output=json:" + report};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // Through /proc/self/exe, which stays valid when the binary is rebuilt
  // while it runs.
  pid_t pid = spawnWithEnvironment("/proc/self/exe", args, extraEnv);
  if (pid == 0) return -2;
  // The child registers with the same application name and asks this
  // process about it; handling events while waiting answers at once.
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (std::chrono::steady_clock::now() < end) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      unlink(report.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (got < 0 && errno == ECHILD) {
      std::string json = readWholeFile(report);
      unlink(report.c_str());
      bool passed = json.find("\"failures\": 0") != std::string::npos &&
                    json.find("\"errors\": 0") != std::string::npos &&
                    json.find("\"result\": \"COMPLETED\"") != std::string::npos &&
                    json.find("\"result\": \"SKIPPED\"") == std::string::npos;
      return passed ? 0 : 1;
    }
    pumpEvents(0.05);
  }
  unlink(report.c_str());
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace gnustep_test
