// The window while a file loads in the background, on the real window with
// the real load: the load's reads are held in the middle (support/read_hold), so the
// input comes while it runs. Typed keys, a click, a paste from xclip and
// Ctrl+End during the load land where a whole load and then the same input
// put them; the status bar shows the progress in both languages; Quit and
// closing stop the load at once, with no thread left, or with typing queued
// wait for it and ask; a late refusal keeps the document shown before.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "../support/spawned_run.h"
#include "display/line_layout.h"
#include "files/background_load.h"
#include "files/load_file.h"
#include "input/clipboard.h"
#include "shell/delegate_class.h"
#include "shell/document_commands.h"
#include "shell/load_input.h"
#include "shell/title_status.h"
#include "shell_harness.h"
#include "support/read_hold.h"

extern char** environ;

namespace {

constexpr NSUInteger kTerminateNowAnswer = 1;
constexpr long kCancelAnswer = 1002;  // the third button of "Save changes?"

std::string statusText() { return utf8(msg<id>(editor.statusLabel, sel("stringValue"))); }

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') count++;
    closedir(tasks);
  }
  return count;
}

// Numbered lines with Turkish letters, `lines` of them (53 bytes each): 400,000 make
// 21 MB, a file the load reads on its threads.
std::string numberedLines(int lines) {
  std::string text;
  text.reserve(static_cast<size_t>(lines) * 50);
  char line[96];
  for (int n = 0; n < lines; n++) {
    snprintf(line, sizeof line, "satır %07d: çabuk kahverengi tilki ğüşiöç\n", n);
    text += line;
  }
  return text;
}

// xclip owning the clipboard with `bytes` while it lives.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(const std::string& file) {
    std::vector<std::string> args = {"xclip", "-i", "-quiet", "-selection", "clipboard", file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "xclip", &files, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
    pumpEvents(0.5);  // until it owns the clipboard
  }
  ~ClipboardOwner() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

class ShellLoadInput : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditorForXInput();
  }
  static void TearDownTestSuite() { xdotool({"mousemove", "0", "0"}); }
  void SetUp() override {
    resetAlertCapture();
    resetDocument();
    editor.turkish = false;
  }
  void TearDown() override {
    releaseReads();
    slowReadsFrom(0, 0);
    if (loadRunning()) cancelLoad();
    stopLoadAndDropInput();
    editor.turkish = false;
    resetAlertCapture();
    resetDocument();
  }

  // Loads `path` with the helper threads' reads held at `holdAt`; true when the load runs.
  static bool startHeldLoad(const std::string& path, uint64_t holdAt) {
    holdReadsFrom(holdAt);
    if (!loadFile(path.c_str())) return false;
    pumpEvents(0.2);  // the first screen
    return loadRunning();
  }

  // Lets held reads go on and handles events until the load has ended and the
  // queued input has run (at most `seconds`); true when it did.
  static bool finishLoad(double seconds = 30) {
    releaseReads();
    slowReadsFrom(0, 0);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      pumpEvents(0.02);
      if (!loadRunning() && queuedInputCount() == 0 && !pasteInProgress()) {
        pumpEvents(0.1);
        if (!loadRunning() && queuedInputCount() == 0 && !pasteInProgress()) return true;
      }
    }
    return false;
  }

  ScratchDir scratch;
};

// The input: keys at the start, a click in the third row, a paste from xclip,
// Ctrl+End and a key there. Sent through the X server as a person would.
void typeTheInput() {
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "ab"}));
  CGPoint point{4 + prefixWidth(lineStart(2), 9) + editor.advanceWidth / 4, 4 + 2.5 * editor.lineHeight};
  std::vector<std::string> xy = screenOf(point);
  ASSERT_TRUE(xdotool({"mousemove", xy[0], xy[1], "sleep", "0.05", "click", "1"}));
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+v"}));
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+End"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Z"}));
  ASSERT_TRUE(xdotool({"mousemove", "0", "0"}));
}

}  // namespace

TEST_F(ShellLoadInput, InputDuringALoadLandsWhereAWholeLoadThenTheSameInputPutIt) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("big.txt", original);
  std::string pasted = scratch.file("pasted.txt", "[yapıştırılan]");
  ClipboardOwner owner(pasted);
  ASSERT_TRUE(owner.started());

  // During a held load: nothing may change the text until the load has all of it.
  ASSERT_TRUE(startHeldLoad(path, original.size() / 2));
  typeTheInput();
  EXPECT_TRUE(loadRunning()) << "the load ended before the input: it was not held";
  EXPECT_GE(queuedInputCount(), 5u);
  EXPECT_FALSE(editor.modified);
  ASSERT_TRUE(finishLoad());
  std::string duringLoad = documentText();
  uint64_t caretDuringLoad = editor.caret;

  // The same input after a whole load.
  resetDocument();
  ASSERT_TRUE(loadFile(path.c_str()));
  ASSERT_TRUE(finishLoad());
  ASSERT_EQ(documentText(), original);
  typeTheInput();
  ASSERT_TRUE(finishLoad());
  std::string afterLoad = documentText();

  EXPECT_EQ(duringLoad.size(), afterLoad.size());
  EXPECT_TRUE(duringLoad == afterLoad)
      << "the input during the load landed elsewhere; starts: " << duringLoad.substr(0, 160)
      << "\nexpected: " << afterLoad.substr(0, 160);
  EXPECT_EQ(caretDuringLoad, editor.caret);
  // And it did something: "ab" at the start, the paste in the third line, Z at the end.
  EXPECT_EQ(afterLoad.substr(0, 2), "ab");
  EXPECT_NE(afterLoad.find("[yapıştırılan]"), std::string::npos);
  EXPECT_EQ(afterLoad.back(), 'Z');
  EXPECT_EQ(afterLoad.size(), original.size() + 2 + strlen("[yapıştırılan]") + 1);
}

TEST_F(ShellLoadInput, StatusShowsTheLoadsProgressInBothLanguages) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("progress.txt", original);
  for (bool turkish : {false, true}) {
    SCOPED_TRACE(turkish ? "Turkish" : "English");
    resetDocument();
    editor.turkish = turkish;
    ASSERT_TRUE(startHeldLoad(path, original.size() * 37 / 100));
    pumpEvents(0.3);  // a progress tick or more
    uint64_t loaded = 0, total = 0;
    loadProgress(&loaded, &total);
    ASSERT_EQ(total, original.size());
    ASSERT_LT(loaded, total);
    unsigned percent = static_cast<unsigned>(static_cast<double>(loaded) * 100 / static_cast<double>(total));
    char want[64];
    snprintf(want, sizeof want, turkish ? "Yükleniyor %%%u" : "Loading %u %%", percent);
    EXPECT_EQ(statusText(), want);
    std::regex form(turkish ? "Yükleniyor %[0-9]+" : "Loading [0-9]+ %");
    EXPECT_TRUE(std::regex_match(statusText(), form)) << statusText();
    ASSERT_TRUE(finishLoad());
    EXPECT_EQ(statusText(), turkish ? "Satır 1, Sütun 1 · UTF-8 · LF" : "Line 1, Col 1 · UTF-8 · LF");
  }
}

TEST_F(ShellLoadInput, QuitAndCloseDuringALoadStopItAtOnceWithNoThreadLeft) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("quit.txt", original);
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "Quit" : "Close");
    resetDocument();
    int threadsBefore = threadCount();
    // A slow load: each read of its stretches waits 100 ms, as a cancel finds them.
    slowReadsFrom(1 << 20, 100000);
    ASSERT_TRUE(loadFile(path.c_str()));
    pumpEvents(0.05);
    ASSERT_TRUE(loadRunning());
    // Caret moves only: nothing that would change the text waits.
    for (const char* move : {"moveDown:", "moveDown:", "moveToEndOfLine:"})
      msg<void>(editor.documentView, sel("doCommandBySelector:"), sel(move));
    EXPECT_EQ(queuedInputCount(), 3u);
    auto started = std::chrono::steady_clock::now();
    if (quit)
      EXPECT_EQ(msg<NSUInteger>(brimletDelegate(), sel("applicationShouldTerminate:"), app),
                kTerminateNowAnswer);
    else
      EXPECT_TRUE(msg<BOOL>(brimletDelegate(), sel("windowShouldClose:"), editor.window));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(loadRunning());
    EXPECT_LT(seconds, 0.5) << "the load took " << seconds << " s to stop";
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(queuedInputCount(), 0u);
    EXPECT_TRUE(capturedAlerts().empty());
    // The document the load would have replaced.
    EXPECT_EQ(textLength(), 0u);
    EXPECT_FALSE(editor.hasPath);
    slowReadsFrom(0, 0);
  }
}

TEST_F(ShellLoadInput, QuitAndCloseDuringALoadWithTypingWaitForItAndAsk) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("typed.txt", original);
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  for (bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "Quit" : "Close");
    resetDocument();
    resetAlertCapture();
    ASSERT_TRUE(startHeldLoad(path, original.size() / 2));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "kept"}));
    if (quit)
      EXPECT_EQ(msg<NSUInteger>(brimletDelegate(), sel("applicationShouldTerminate:"), app), 0u);
    else
      EXPECT_FALSE(msg<BOOL>(brimletDelegate(), sel("windowShouldClose:"), editor.window));
    EXPECT_TRUE(loadRunning()) << "the load stopped though typing waited for it";
    EXPECT_TRUE(capturedAlerts().empty());
    // The question comes once the typing is in; Cancel keeps the program and the window.
    scriptAlertAnswers({kCancelAnswer});
    ASSERT_TRUE(finishLoad());
    EXPECT_EQ(documentText(), "kept" + original);
    EXPECT_TRUE(editor.modified);
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, "Save changes?");
  }
}

TEST_F(ShellLoadInput, ALateRefusalKeepsTheDocumentShownBefore) {
  // A NUL far into the file: found by the load's later pieces, after the first screen.
  std::string original = numberedLines(400000);
  original[original.size() - 100] = '\0';
  std::string path = scratch.file("binary.txt", original);
  std::string before = "önceki belge\n";
  std::string beforePath = scratch.file("before.txt", before);
  ASSERT_TRUE(loadFile(beforePath.c_str()));
  ASSERT_TRUE(finishLoad());
  ASSERT_EQ(documentText(), before);

  ASSERT_TRUE(startHeldLoad(path, original.size() / 2));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "lost"}));
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "ctrl+End"}));
  EXPECT_GE(queuedInputCount(), 5u);
  ASSERT_TRUE(finishLoad());
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message, "File is not a text file.");
  // The document as it was, and the typing aimed at the refused file is gone with it.
  EXPECT_EQ(documentText(), before);
  EXPECT_EQ(std::string(editor.path), beforePath);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(queuedInputCount(), 0u);
  EXPECT_EQ(editor.caret, 0u);
}

namespace {

void send(const char* action) { msg<void>(editor.documentView, sel(action), static_cast<id>(nullptr)); }
void sendToDelegate(const char* action) {
  msg<void>(brimletDelegate(), sel(action), static_cast<id>(nullptr));
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The offset where line `line` (from 0) of `text` starts.
size_t lineStartOf(const std::string& text, int line) {
  size_t at = 0;
  for (int n = 0; n < line && at != std::string::npos; n++) {
    at = text.find('\n', at);
    if (at != std::string::npos) at++;
  }
  return at;
}

// The document, its selection and the saved file after a command run.
struct CommandsResult {
  std::string text;
  uint64_t anchor, caret;
  std::string onDisk;
};

}  // namespace

TEST_F(ShellLoadInput, FindGoToLineAndSaveDuringALoadActInOrderOnTheWholeText) {
  std::string original = numberedLines(400000);
  // The pattern first stands far beyond the held part of the file.
  std::string pattern = "satır 0399990";
  auto commands = [&](bool held, const std::string& path) {
    resetAlertCapture();
    if (held) {
      EXPECT_TRUE(startHeldLoad(path, original.size() / 2));
    } else {
      EXPECT_TRUE(loadFile(path.c_str()));
      EXPECT_TRUE(finishLoad());
    }
    send("findAction:");
    // The field takes the typing at once, the search waits for the text.
    msg<void>(editor.findBar.findField, sel("setStringValue:"), makeString(pattern.c_str()));
    id note = msg<id>(cls("NSNotification"), sel("notificationWithName:object:"),
                      makeString("NSControlTextDidChangeNotification"), editor.findBar.findField);
    msg<void>(editor.documentView, sel("controlTextDidChange:"), note);
    if (held) {
      EXPECT_EQ(utf8(msg<id>(editor.findBar.findField, sel("stringValue"))), pattern);
    }
    // Typed over the match the search selected.
    msg<void>(editor.documentView, sel("insertText:"), makeString("<bulundu>"));
    scriptAccessoryText("7");
    scriptAlertAnswers({1000});  // Go
    sendToDelegate("goToLineAction:");
    msg<void>(editor.documentView, sel("insertText:"), makeString("<yedi>"));
    sendToDelegate("doSave:");
    if (held) {
      EXPECT_TRUE(loadRunning());
      EXPECT_TRUE(capturedAlerts().empty()) << "Go to Line came before the load ended";
    }
    EXPECT_TRUE(finishLoad());
    msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
    return CommandsResult{documentText(), editor.anchor, editor.caret, readWhole(path)};
  };
  std::string heldPath = scratch.file("held.txt", original);
  CommandsResult during = commands(true, heldPath);
  std::string wholePath = scratch.file("whole.txt", original);
  resetDocument();
  CommandsResult after = commands(false, wholePath);

  EXPECT_TRUE(during.text == after.text);
  EXPECT_EQ(during.anchor, after.anchor);
  EXPECT_EQ(during.caret, after.caret);
  EXPECT_TRUE(during.onDisk == after.onDisk);
  EXPECT_TRUE(during.onDisk == during.text) << "Save wrote another text than the document's";
  // The search found the far line and the typing replaced its match; line 7 got the second text.
  EXPECT_NE(after.text.find("<bulundu>: çabuk"), std::string::npos);
  EXPECT_EQ(after.text.find(pattern), std::string::npos);
  EXPECT_EQ(after.text.find("<yedi>satır 0000006: "), lineStartOf(after.text, 6));
}

TEST_F(ShellLoadInput, CompositionDuringALoadIsCommittedInOrderOnceItEnds) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("compose.txt", original);
  ASSERT_TRUE(startHeldLoad(path, original.size() / 2));
  id view = editor.documentView;
  msg<void>(view, sel("insertText:"), makeString("a "));
  msg<void>(view, sel("setMarkedText:selectedRange:replacementRange:"), makeString("vi"), NSRange{2, 0},
            NSRange{NSNotFound, 0});
  // The input method sees the composition it started, though the text has none yet.
  EXPECT_TRUE(msg<BOOL>(view, sel("hasMarkedText")));
  msg<void>(view, sel("setMarkedText:selectedRange:replacementRange:"), makeString("việ"), NSRange{3, 0},
            NSRange{NSNotFound, 0});
  msg<void>(view, sel("insertText:replacementRange:"), makeString("việt"), NSRange{NSNotFound, 0});
  EXPECT_FALSE(msg<BOOL>(view, sel("hasMarkedText")));
  msg<void>(view, sel("insertText:"), makeString(" b"));
  EXPECT_EQ(textLength() <= original.size(), true);
  EXPECT_EQ(editor.markedLength, 0u);
  ASSERT_TRUE(finishLoad());
  EXPECT_EQ(documentText(), "a việt b" + original);
  EXPECT_EQ(editor.markedLength, 0u);
  // One undo step for the commit, as typed after a whole load.
  send("undoAction:");
  send("undoAction:");
  EXPECT_EQ(documentText(), "a " + original);
}

TEST_F(ShellLoadInput, OpenDuringALoadStopsItUnlessTypingWaits) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("loading.txt", original);
  std::string other = scratch.file("other.txt", "başka\n");
  // Nothing typed: the panel comes at once and the chosen file replaces the load
  // (whose reads go on slowly: a cancel joins the threads as they read).
  slowReadsFrom(1 << 20, 100000);
  ASSERT_TRUE(loadFile(path.c_str()));
  ASSERT_TRUE(loadRunning());
  scriptOpenPanel(1, other);
  sendToDelegate("doOpen:");
  EXPECT_EQ(openPanelRuns(), 1);
  EXPECT_FALSE(loadRunning());
  EXPECT_EQ(documentText(), "başka\n");
  EXPECT_EQ(std::string(editor.path), other);
  EXPECT_TRUE(capturedAlerts().empty());
  slowReadsFrom(0, 0);

  // Typing waits: Open waits behind it, then asks about the typed changes.
  resetAlertCapture();
  resetDocument();
  ASSERT_TRUE(startHeldLoad(path, original.size() / 2));
  msg<void>(editor.documentView, sel("insertText:"), makeString("yazı"));
  scriptOpenPanel(1, other);
  sendToDelegate("doOpen:");
  EXPECT_EQ(openPanelRuns(), 0);
  EXPECT_TRUE(loadRunning());
  scriptAlertAnswers({1001});  // Don't Save
  ASSERT_TRUE(finishLoad());
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message, "Save changes?");
  EXPECT_EQ(openPanelRuns(), 1);
  EXPECT_EQ(documentText(), "başka\n");
  EXPECT_EQ(readWhole(path), original);
}

TEST_F(ShellLoadInput, RegressionQueuedSearchesRanWithTheFindBarAsItStoodAtTheEnd) {
  // Two patterns typed into the find field during the load, then Find Next with a
  // third: each searches from where the one before it left the selection. Run with
  // the field as it stood at the end, the first two searches were lost.
  std::string original = numberedLines(400000);
  std::string first = "ğüşiöç\nsatır 0000003";
  auto commands = [&](bool held, const std::string& path) {
    if (held) {
      EXPECT_TRUE(startHeldLoad(path, original.size() / 2));
    } else {
      EXPECT_TRUE(loadFile(path.c_str()));
      EXPECT_TRUE(finishLoad());
    }
    send("findAction:");
    id field = editor.findBar.findField;
    id note = msg<id>(cls("NSNotification"), sel("notificationWithName:object:"),
                      makeString("NSControlTextDidChangeNotification"), field);
    for (const char* pattern : {first.c_str(), "satır"}) {
      msg<void>(field, sel("setStringValue:"), makeString(pattern));
      msg<void>(editor.documentView, sel("controlTextDidChange:"), note);
    }
    msg<void>(field, sel("setStringValue:"), makeString("tilki"));
    send("findNextAction:");
    msg<void>(field, sel("setStringValue:"), makeString("typed on after the commands"));
    EXPECT_TRUE(finishLoad());
    msg<void>(editor.findBar.findField, sel("setStringValue:"), makeString(""));
    send("closeFindBarAction:");
    return std::pair<uint64_t, uint64_t>(editor.anchor, editor.caret);
  };
  std::string path = scratch.file("search.txt", original);
  auto during = commands(true, path);
  resetDocument();
  auto after = commands(false, path);
  EXPECT_EQ(during, after);
  // "satır" from the end of line 2 selected line 3's; "tilki" is the one after it.
  size_t line3 = lineStartOf(original, 3);
  size_t tilki = original.find("tilki", line3);
  EXPECT_EQ(after.first, tilki);
  EXPECT_EQ(after.second, tilki + 5);
}

TEST_F(ShellLoadInput, AFileOpenedFromOutsideDuringALoadGoesToANewProcess) {
  std::string original = numberedLines(400000);
  std::string path = scratch.file("loading.txt", original);
  std::string other = scratch.file("dropped.txt", "bırakılan\n");
  std::string reports = scratch.path() + "/reports";
  ASSERT_EQ(mkdir(reports.c_str(), 0700), 0);
  ASSERT_TRUE(startHeldLoad(path, original.size() / 2));
  // The new process is this test binary, which only records what it was given.
  setenv(kSpawnReportVariable, reports.c_str(), 1);
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  EXPECT_TRUE(msg<BOOL>(brimletDelegate(), sel("application:openFile:"), app, makeString(other.c_str())));
  std::string report;
  for (int i = 0; i < 100 && report.empty(); i++) {
    pumpEvents(0.05);
    if (DIR* d = opendir(reports.c_str())) {
      while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".report") == 0)
          report = readWhole(reports + "/" + name);
      }
      closedir(d);
    }
  }
  unsetenv(kSpawnReportVariable);
  EXPECT_NE(report.find("arg " + other), std::string::npos) << "no new process for the file: " << report;
  // The load goes on here, its document untouched.
  EXPECT_TRUE(loadRunning());
  EXPECT_EQ(std::string(editor.path), path);
  ASSERT_TRUE(finishLoad());
  EXPECT_TRUE(documentText() == original);
  EXPECT_TRUE(capturedAlerts().empty());
}
