// Files from outside: the platform's request to open a file and files dropped
// on the document view. A blank window takes the file, the open document is
// left as it is, anything else starts a new process of the program (here the
// test binary, which records what it was given: support/spawned_run.h) with
// a relay file that only this user can read and that is gone afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "../support/spawn_with_environment.h"
#include "../support/spawned_run.h"
#include "files/load_file.h"
#include "platform/system/available_memory.h"
#include "shell/alerts.h"
#include "shell/delegate_class.h"
#include "shell/new_process.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

std::string temporaryDirectory;  // what -[NSFileManager temporaryDirectory] answers here; nil when empty

id privateTemporaryDirectory(id, SEL) {
  if (temporaryDirectory.empty()) return nullptr;
  return msgs(cls("NSURL"), "fileURLWithPath:isDirectory:", makeString(temporaryDirectory.c_str()),
              static_cast<BOOL>(YES));
}

std::vector<std::string> filesIn(const std::string& directory, const std::string& suffix = "") {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (suffix.empty() || (name.size() >= suffix.size() && name.ends_with(suffix))) names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// A finished report of a started process, as its lines by key (args in order).
struct Report {
  int pid = 0;
  std::vector<std::string> args;
  std::map<std::string, std::string> facts;
};

Report parseReport(const std::string& path, int pid) {
  Report report;
  report.pid = pid;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "arg")
      report.args.push_back(value);
    else
      report.facts[key] = value;
  }
  return report;
}

// Waits (handling events) until `count` reports are in `directory`, at most `seconds`.
std::vector<Report> waitForReports(const std::string& directory, size_t count, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::vector<std::string> names = filesIn(directory, ".report");
    if (names.size() >= count || std::chrono::steady_clock::now() > end) {
      std::vector<Report> reports;
      for (const std::string& name : names)
        reports.push_back(parseReport(directory + "/" + name, std::stoi(name)));
      return reports;
    }
    pumpEvents(0.05);
  }
}

// True once the process `pid` has been reaped (it no longer exists at all).
bool reapedWithin(int pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string proc = "/proc/" + std::to_string(pid);
  while (std::chrono::steady_clock::now() < end) {
    struct stat st;
    if (stat(proc.c_str(), &st) != 0) return true;
    pumpEvents(0.05);
  }
  return false;
}

std::string selfExecutable() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, n) : "";
}

// A drag whose pasteboard holds file URLs of `dragPaths` (none when empty).
std::vector<std::string> dragPaths;

id fakeReadObjects(id, SEL, id classes, id) {
  if (dragPaths.empty() || msgs<NSUInteger>(classes, "count") == 0 ||
      msgs(classes, "objectAtIndex:", NSUInteger{0}) != cls("NSURL"))
    return nullptr;
  id urls = msgs(cls("NSMutableArray"), "array");
  for (const std::string& p : dragPaths)
    msgs<void>(urls, "addObject:", msgs(cls("NSURL"), "fileURLWithPath:", makeString(p.c_str())));
  return urls;
}
BOOL fakeCanRead(id self, SEL, id classes, id options) {
  return fakeReadObjects(self, nullptr, classes, options) != nullptr;
}
id fakePasteboard = nullptr;
id fakeDraggingPasteboard(id, SEL) { return fakePasteboard; }

id makeDraggingInfo() {
  static id info = nullptr;
  if (!info) {
    Class pasteboard = objc_allocateClassPair(objc_getClass("NSObject"), "TestFilePasteboard", 0);
    class_addMethod(pasteboard, sel("readObjectsForClasses:options:"), toImp(fakeReadObjects), "@@:@@");
    class_addMethod(pasteboard, sel("canReadObjectForClasses:options:"), toImp(fakeCanRead), "c@:@@");
    objc_registerClassPair(pasteboard);
    fakePasteboard = msgs(msgs(reinterpret_cast<id>(pasteboard), "alloc"), "init");
    Class dragging = objc_allocateClassPair(objc_getClass("NSObject"), "TestDraggingInfo", 0);
    class_addMethod(dragging, sel("draggingPasteboard"), toImp(fakeDraggingPasteboard), "@@:");
    objc_registerClassPair(dragging);
    info = msgs(msgs(reinterpret_cast<id>(dragging), "alloc"), "init");
  }
  return info;
}

void typeText(const std::string& text) {
  insertAtCaret(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

BOOL askToOpen(const std::string& path) {
  return msg<BOOL>(brimletDelegate(), sel("application:openFile:"),
                   msg<id>(cls("NSApplication"), sel("sharedApplication")), makeString(path.c_str()));
}

class ShellNewProcess : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    static IMP original = nullptr;
    if (!original)
      original = replaceMethod("NSFileManager", "temporaryDirectory", toImp(privateTemporaryDirectory));
    temporaryDirectory = scratch.path() + "/tmp";
    ASSERT_EQ(mkdir(temporaryDirectory.c_str(), 0700), 0);
    reports = scratch.path() + "/reports";
    ASSERT_EQ(mkdir(reports.c_str(), 0700), 0);
    startEditor();
    editor.turkish = false;
    dragPaths.clear();
  }
  void TearDown() override {
    unsetenv(kSpawnReportVariable);
    unsetenv(kSpawnTemporaryDirectoryVariable);
  }

  // Started processes write their reports to `reports` from here on, and read
  // relay files from this test's temporary directory.
  void recordStartedProcesses() {
    setenv(kSpawnReportVariable, reports.c_str(), 1);
    setenv(kSpawnTemporaryDirectoryVariable, temporaryDirectory.c_str(), 1);
  }

  static IMP replaceMethod(const char* className, const char* selector, IMP imp) {
    Method m = class_getInstanceMethod(objc_getClass(className), sel(selector));
    return method_setImplementation(m, imp);
  }

  ScratchDir scratch;
  std::string reports;
};

}  // namespace

TEST_F(ShellNewProcess, RelayNamesCountUpFromThisProcessesCounter) {
  char name[kPathCapacity];
  editor.relayCounter = 2;
  ASSERT_TRUE(formRelayName("/tmp/x", name, sizeof name));
  EXPECT_EQ(std::string(name), "/tmp/x/brimlet-relay-" + std::to_string(getpid()) + "-2.bm");
  EXPECT_EQ(editor.relayCounter, 3);
  // A name that does not fit still uses up its number.
  EXPECT_FALSE(formRelayName("/tmp/x", name, 10));
  EXPECT_EQ(editor.relayCounter, 4);
  // The counter wraps instead of overflowing.
  editor.relayCounter = INT32_MAX;
  ASSERT_TRUE(formRelayName("/d", name, sizeof name));
  EXPECT_EQ(std::string(name), "/d/brimlet-relay-" + std::to_string(getpid()) + "-2147483647.bm");
  EXPECT_EQ(editor.relayCounter, INT32_MIN);
}

TEST_F(ShellNewProcess, BlankWindowTakesTheFileAndTheSameFileAgainIsASuccess) {
  std::string path = scratch.file("bir.txt", "birinci dosya\n");
  recordStartedProcesses();
  EXPECT_TRUE(askToOpen(path));
  EXPECT_EQ(documentText(), "birinci dosya\n");
  EXPECT_STREQ(editor.path, path.c_str());
  typeText("değişti ");
  EXPECT_TRUE(askToOpen(path));
  EXPECT_TRUE(openInNewProcess(path.c_str()));
  EXPECT_EQ(documentText(), "değişti birinci dosya\n");
  EXPECT_TRUE(editor.modified);
  EXPECT_TRUE(waitForReports(reports, 1, 1.0).empty()) << "no process may start for the open document";
  EXPECT_TRUE(capturedAlerts().empty());
}

TEST_F(ShellNewProcess, NamesThatAreEmptyOrTooLongAreRefusedQuietly) {
  recordStartedProcesses();
  typeText("x");
  EXPECT_FALSE(askToOpen(""));
  EXPECT_FALSE(askToOpen("/" + std::string(4095, 'a')));
  EXPECT_TRUE(waitForReports(reports, 1, 0.5).empty());
  EXPECT_TRUE(capturedAlerts().empty());
}

TEST_F(ShellNewProcess, AnotherFileStartsANewProcessWithARelayFileOnlyThisUserReads) {
  std::string path = scratch.file("iki ğ.txt", "ikinci\n");
  typeText("untitled but typed into");
  recordStartedProcesses();
  EXPECT_TRUE(askToOpen(path));
  std::vector<Report> started = waitForReports(reports, 1, 20);
  ASSERT_EQ(started.size(), 1u);
  const Report& r = started[0];
  ASSERT_EQ(r.args.size(), 3u);
  EXPECT_EQ(r.args[0], "--relay");
  EXPECT_EQ(r.args[1], temporaryDirectory + "/brimlet-relay-" + std::to_string(getpid()) + "-0.bm");
  EXPECT_EQ(r.args[2], path);
  EXPECT_EQ(r.facts.at("relay-mode"), "600");
  EXPECT_EQ(r.facts.at("relay-owner"), std::to_string(geteuid()));
  EXPECT_EQ(r.facts.at("resolved"), path);
  EXPECT_EQ(r.facts.at("relay-left"), "0");
  EXPECT_TRUE(filesIn(temporaryDirectory).empty());
  EXPECT_TRUE(reapedWithin(r.pid, 10)) << "the exited process was left a zombie";
  // This window keeps its own document.
  EXPECT_EQ(documentText(), "untitled but typed into");
  EXPECT_FALSE(editor.hasPath);
  EXPECT_EQ(editor.relayCounter, 1);
}

// A planted file under the next relay name is neither reused nor followed: the
// process starts with the plain path and the planted file stays as it was.
TEST_F(ShellNewProcess, APlantedRelayNameIsNotReused) {
  std::string path = scratch.file("file.txt", "x\n");
  std::string target = scratch.file("target", "keep");
  std::string planted = temporaryDirectory + "/brimlet-relay-" + std::to_string(getpid()) + "-0.bm";
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  typeText("busy");
  recordStartedProcesses();
  EXPECT_TRUE(openInNewProcess(path.c_str()));
  std::vector<Report> started = waitForReports(reports, 1, 20);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].args, std::vector<std::string>{path});
  std::ifstream in(target);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "keep");
  struct stat st;
  EXPECT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(ShellNewProcess, WithoutAUsableTemporaryDirectoryThePlainPathIsPassed) {
  std::string path = scratch.file("plain.txt", "x\n");
  typeText("busy");
  recordStartedProcesses();
  for (const std::string& directory : {std::string(), "/" + std::string(3799, 't')}) {
    temporaryDirectory = directory;
    EXPECT_TRUE(openInNewProcess(path.c_str()));
  }
  std::vector<Report> started = waitForReports(reports, 2, 20);
  ASSERT_EQ(started.size(), 2u);
  for (const Report& r : started) EXPECT_EQ(r.args, std::vector<std::string>{path});
}

// A file named like an option of the program must reach the new process as a file.
TEST_F(ShellNewProcess, ARelativeNameThatLooksLikeAnOptionStaysAFileName) {
  typeText("busy");
  recordStartedProcesses();
  EXPECT_TRUE(openInNewProcess("--bench"));
  std::vector<Report> started = waitForReports(reports, 1, 20);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_FALSE(started[0].args.empty());
  EXPECT_EQ(started[0].args.back(), "./--bench");
  EXPECT_EQ(std::count(started[0].args.begin(), started[0].args.end(), "--bench"), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(started[0].facts["resolved"], std::string(cwd) + "/--bench");
}

TEST_F(ShellNewProcess, DroppingTwoFilesOnABlankWindowOpensTheFirstHereAndTheSecondElsewhere) {
  id info = makeDraggingInfo();
  id view = editor.documentView;
  EXPECT_EQ(msg<NSUInteger>(view, sel("draggingEntered:"), info), 0u);
  EXPECT_FALSE(msg<BOOL>(view, sel("prepareForDragOperation:"), info));
  EXPECT_FALSE(msg<BOOL>(view, sel("performDragOperation:"), info));

  std::string first = scratch.file("first.txt", "ilk\n"), second = scratch.file("second.txt", "son\n");
  dragPaths = {first, second};
  recordStartedProcesses();
  EXPECT_EQ(msg<NSUInteger>(view, sel("draggingEntered:"), info), 1u);
  EXPECT_TRUE(msg<BOOL>(view, sel("prepareForDragOperation:"), info));
  EXPECT_TRUE(msg<BOOL>(view, sel("performDragOperation:"), info));
  EXPECT_EQ(documentText(), "ilk\n");
  EXPECT_STREQ(editor.path, first.c_str());
  std::vector<Report> started = waitForReports(reports, 1, 20);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_FALSE(started[0].args.empty());
  EXPECT_EQ(started[0].args.back(), second);
  EXPECT_EQ(started[0].facts["resolved"], second);

  // The same two again: the first is the document, the second starts again.
  EXPECT_TRUE(msg<BOOL>(view, sel("performDragOperation:"), info));
  EXPECT_EQ(waitForReports(reports, 2, 20).size(), 2u);
}

// Several paths on the command line: the first opens here, each further one in
// a process of its own, as files from outside do.
TEST_F(ShellNewProcess, StartUpOpensTheFirstPathHereAndEachFurtherOneInANewProcess) {
  std::string a = scratch.file("a.txt", "first file\nçağ\n");
  std::string b = scratch.file("b.txt", "second");
  std::string c = scratch.path() + "/c-new.txt";
  recordStartedProcesses();
  startEditor({a, b, c});
  EXPECT_EQ(documentText(), "first file\nçağ\n");
  EXPECT_STREQ(editor.path, a.c_str());
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(utf8(msg<id>(editor.window, sel("title"))), "a.txt — Brimlet");
  EXPECT_TRUE(capturedAlerts().empty());
  std::vector<Report> started = waitForReports(reports, 2, 20);
  ASSERT_EQ(started.size(), 2u);
  std::vector<std::string> opened;
  for (const Report& r : started) {
    ASSERT_FALSE(r.args.empty());
    opened.push_back(r.args.back());
  }
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, std::vector<std::string>({b, c}));
}

// A directory or a FIFO dropped on a blank window is refused with the alert
// (and without waiting for a FIFO's writer); the window stays blank.
TEST_F(ShellNewProcess, DroppedDirectoryAndFifoAreRefusedWithTheAlert) {
  std::string fifo = scratch.path() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string directory = scratch.path() + "/folder";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  for (const std::string& path : {directory, fifo}) {
    std::string detail = path + ": " + (path == directory ? strerror(EISDIR) : "Not a regular file");
    resetAlertCapture();
    dragPaths = {path};
    EXPECT_FALSE(msg<BOOL>(editor.documentView, sel("performDragOperation:"), makeDraggingInfo())) << path;
    ASSERT_EQ(capturedAlerts().size(), 1u) << path;
    EXPECT_EQ(capturedAlerts()[0].message, "Could not open file.");
    EXPECT_EQ(capturedAlerts()[0].informative, detail);
    EXPECT_EQ(documentText(), "");
    EXPECT_FALSE(editor.hasPath);
  }
}

// Dropping many files started a process for each without a word (25 files
// made 24 processes of ~48 MB; 1,000 would be ~48 GB). More than ten at once
// ask first, naming the count: Cancel opens none, Open opens them all, the
// first here and each further one in a process of its own.
TEST_F(ShellNewProcess, RegressionDroppingManyFilesStartedAProcessForEachWithoutAsking) {
  struct Case {
    size_t files;
    bool turkish;
    long answer;
    std::string question;  // empty: no question
    std::vector<std::string> buttons;
    size_t started;
  } cases[] = {
      {10, false, kAlertFirstButton, "", {}, 9},
      {11, false, kAlertSecondButton, "Open 11 documents in 11 windows?", {"Open", "Cancel"}, 0},
      {25, false, kAlertFirstButton, "Open 25 documents in 25 windows?", {"Open", "Cancel"}, 24},
      {25, true, kAlertSecondButton, "25 belge 25 pencerede açılsın mı?", {"Aç", "Vazgeç"}, 0},
      {12, true, kAlertFirstButton, "12 belge 12 pencerede açılsın mı?", {"Aç", "Vazgeç"}, 11},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question.empty() ? std::to_string(c.files) + " files" : c.question);
    startEditor();
    editor.turkish = c.turkish;
    reports = scratch.path() + "/reports-" + std::to_string(round++);
    ASSERT_EQ(mkdir(reports.c_str(), 0700), 0);
    dragPaths.clear();
    for (size_t i = 0; i < c.files; i++)
      dragPaths.push_back(scratch.file("drop-" + std::to_string(i) + ".txt", "belge " + std::to_string(i)));
    recordStartedProcesses();
    resetAlertCapture();
    scriptAlertAnswers({c.answer});
    BOOL dropped = msg<BOOL>(editor.documentView, sel("performDragOperation:"), makeDraggingInfo());
    if (c.question.empty()) {
      EXPECT_TRUE(capturedAlerts().empty());
    } else {
      ASSERT_EQ(capturedAlerts().size(), 1u);
      EXPECT_EQ(capturedAlerts()[0].message, c.question);
      EXPECT_EQ(capturedAlerts()[0].buttons, c.buttons);
    }
    bool opens = c.answer == kAlertFirstButton;
    EXPECT_EQ(dropped, opens ? YES : NO);
    EXPECT_EQ(documentText(), opens ? "belge 0" : "");
    std::vector<Report> started = waitForReports(reports, c.started, 30);
    if (c.started == 0) started = waitForReports(reports, 1, 1.0);
    EXPECT_EQ(started.size(), c.started);
    std::vector<std::string> opened;
    for (const Report& r : started)
      if (!r.args.empty()) opened.push_back(r.args.back());
    std::sort(opened.begin(), opened.end());
    std::vector<std::string> expected(dragPaths.begin() + (c.started ? 1 : dragPaths.size()),
                                      dragPaths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
    for (const Report& r : started) reapedWithin(r.pid, 5);
  }
}

// A drop starts no more processes than the free memory holds at 64 MB each,
// beyond 256 MB kept for the rest of the machine.
TEST(ShellNewProcessMemory, ProcessesTheFreeMemoryHolds) {
  constexpr uint64_t MB = uint64_t{1} << 20;
  struct Case {
    uint64_t available;
    uint64_t processes;
  } cases[] = {
      {0, 0},
      {255 * MB, 0},
      {256 * MB, 0},
      {320 * MB - 1, 0},
      {320 * MB, 1},
      {1024 * MB, 12},
      {48 * 1024 * MB, 764},
      {UINT64_MAX, (UINT64_MAX - 256 * MB) / (64 * MB)},
  };
  for (const Case& c : cases) EXPECT_EQ(processesForMemory(c.available), c.processes) << c.available;
  // What the kernel says here lies between nothing and all the memory there is.
  uint64_t available = 0;
  ASSERT_TRUE(availableMemory(&available));
  uint64_t physical =
      static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, physical);
}

TEST_F(ShellNewProcess, TheDocumentViewIsRegisteredForDroppedFiles) {
  id types = msg<id>(editor.documentView, sel("registeredDraggedTypes"));
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(msg<BOOL>(types, sel("containsObject:"), makeString("NSFilenamesPboardType")));
}

// The program's executable disappears (an upgrade removed it): no process
// can start, and the relay file written for it is removed again.
TEST_F(ShellNewProcess, ChildRelayFileIsRemovedWhenTheProcessCannotStart) {
  const char* result = getenv("BRIMLET_TEST_RESULT");
  if (!result) GTEST_SKIP() << "runs as a child of RelayFileIsRemovedWhenTheProcessCannotStart";
  std::string self = selfExecutable();
  const std::string deleted = " (deleted)";
  ASSERT_EQ(unlink(self.c_str()), 0);
  std::string path = scratch.file("f.txt", "f\n");
  typeText("busy");
  recordStartedProcesses();
  EXPECT_FALSE(openInNewProcess(path.c_str()));
  EXPECT_EQ(editor.relayCounter, 1) << "no relay file was written";
  EXPECT_TRUE(filesIn(temporaryDirectory).empty());
  EXPECT_TRUE(waitForReports(reports, 1, 0.5).empty());
  std::ofstream(result) << (testing::Test::HasFailure() ? "failed" : "passed");
}

TEST_F(ShellNewProcess, RelayFileIsRemovedWhenTheProcessCannotStart) {
  // A copy of this binary runs the child case and deletes itself.
  std::string copy = scratch.path() + "/test_copy";
  {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  }
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  std::string result = scratch.path() + "/result";
  std::vector<std::string> args = {
      copy, "--gtest_filter=ShellNewProcess.ChildRelayFileIsRemovedWhenTheProcessCannotStart"};
  pid_t pid = spawnWithEnvironment(copy, args, {"BRIMLET_TEST_RESULT=" + result});
  ASSERT_NE(pid, 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string verdict;
  while (verdict.empty() && std::chrono::steady_clock::now() < end) {
    pumpEvents(0.1);
    std::ifstream in(result);
    std::getline(in, verdict);
  }
  if (verdict.empty()) kill(pid, SIGKILL);
  EXPECT_EQ(verdict, "passed");
}
