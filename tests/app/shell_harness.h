// Helpers for the shell tests: a freshly started editor with its real window,
// a private scratch directory, event pumping and reading back the document.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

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
