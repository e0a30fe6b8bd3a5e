// Helpers for the shell tests: a freshly started editor with its real window,
// a private scratch directory, event pumping and reading back the document.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display_rows.h"
#include "display/render.h"
#include "platform/objc_msg.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/startup.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

extern char** environ;

// Runs the start-up sequence (without the event loop) with `args` after the
// program name. A window of an earlier start-up is hidden and its state freed.
inline void startEditor(const std::vector<std::string>& args = {}) {
  if (editor.window) {
    msg<void>(editor.window, sel("setDelegate:"), static_cast<id>(nullptr));
    msg<void>(editor.window, sel("orderOut:"), static_cast<id>(nullptr));
    releaseEditorState();
  }
  std::vector<std::string> all = {"brimlet"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  buildEditor(static_cast<int>(all.size()), argv.data());
  // What the event loop's run does first: without it the application has no
  // key window and key events reach no one.
  static bool launched = false;
  if (!launched) {
    msg<void>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("finishLaunching"));
    launched = true;
  }
}

// The whole document as bytes.
inline std::string documentText() {
  std::string text(textLength(), '\0');
  if (!text.empty()) copyOut(0, text.size(), reinterpret_cast<uint8_t*>(text.data()));
  return text;
}

// Replaces the document by `text` with the caret and anchor at 0, unmodified, and
// refreshes the rows as a load does.
inline void setDocument(const std::string& text) {
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  recomputeLongestLine();
  clearUndoHistory();
  editor.caret = editor.anchor = 0;
  editor.goalX = -1;
  editor.modified = false;
  // Laid-out lines and wrapped rows of the old text are stale now.
  invalidateAll();
  updateDocumentSize();
}

// UTF-8 of a platform string ("" for nil).
inline std::string utf8(id string) {
  size_t length = 0;
  char* bytes = copyUtf8(string, &length);
  std::string out(bytes ? bytes : "", bytes ? length : 0);
  free(bytes);
  return out;
}

// Handles the platform's queued events for about `seconds`.
inline void pumpEvents(double seconds) {
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  id until = msg<id>(cls("NSDate"), sel("dateWithTimeIntervalSinceNow:"), seconds);
  id mode = makeString("NSDefaultRunLoopMode");
  for (;;) {
    id event = msg<id>(app, sel("nextEventMatchingMask:untilDate:inMode:dequeue:"),
                       ~static_cast<NSUInteger>(0), until, mode, static_cast<BOOL>(YES));
    if (!event) break;
    msg<void>(app, sel("sendEvent:"), event);
  }
}

// Runs `command` (found on PATH) while handling this process's events, so
// that the window and the pasteboard answer it as it goes; true when it
// ended within 30 seconds with status 0. The platform reaps child processes
// from its run loop, so the exit status comes back through a pipe rather
// than from waitpid.
inline bool runPumping(const std::vector<std::string>& command) {
  std::vector<std::string> all = {"sh", "-c", "\"$@\"; echo $? >&3", "sh"};
  all.insert(all.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclose(&files, fds[0]);
  posix_spawn_file_actions_adddup2(&files, fds[1], 3);
  pid_t pid;
  int spawned = posix_spawnp(&pid, "sh", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string reply;
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    pumpEvents(0.05);
    char buffer[16];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) reply.append(buffer, got);
    if (got == 0) ended = true;
  }
  close(fds[0]);
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
  pumpEvents(0.3);
  return ended && reply == "0\n";
}

// Runs xdotool with `args` against the private display while handling this
// process's events, so that the window receives the keys as they come.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return runPumping(all);
}

// Root-window coordinates of a point of `view`, as xdotool takes them.
inline std::vector<std::string> screenOf(id view, CGPoint point) {
  CGPoint inWindow = msg<CGPoint>(view, sel("convertPoint:toView:"), point, static_cast<id>(nullptr));
  CGPoint onScreen = msg<CGPoint>(editor.window, sel("convertBaseToScreen:"), inWindow);
  CGRect screen = msg<CGRect>(msg<id>(editor.window, sel("screen")), sel("frame"));
  return {std::to_string(std::lround(onScreen.x)),
          std::to_string(std::lround(screen.size.height - onScreen.y))};
}
// The same for a point of the document view.
inline std::vector<std::string> screenOf(CGPoint point) { return screenOf(editor.documentView, point); }

// For suites that drive the window with X's pointer and keys: a fresh editor
// whose window is key with the document view taking the keys.
inline void startEditorForXInput() {
  startEditor();
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
  pumpEvents(0.5);
}

// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/brimlet-shell-XXXXXX";
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
