// Files dropped on a window by another X program. xdnd_drop, the tests' own
// XDND source, drops files as text/uri-list the way a file manager does:
// - it offers them as RFC 2483 lines of percent-encoded file URIs (read back
//   here from XdndSelection, as a drop target reads them);
// - a window with no view registered for drags is not a drop target, and a
//   view registered only for text refuses files;
// - a view registered for "public.file-url" gets performDragOperation: and
//   reads exactly the two dropped files (one with a space and Turkish
//   letters in its name), in order, as file URLs from the dragging
//   pasteboard, whether the drop names the window or a point on it (the
//   latter from a source that, like Qt's, serves a drag in progress only
//   for the time of its latest position); the window says XDND version 5,
//   answers every position (the first one included) with an acceptance,
//   and takes a second drop as it took the first;
// - of a list of URIs only the file URIs of this machine count (comments,
//   other schemes, other hosts, relative names, queries, bad escapes and
//   NUL bytes do not), in their order; a list sent in INCR pieces counts
//   the same;
// - a source that serves the files only after the drop is refused in time:
//   the window answers each position within a few seconds;
// - XdndFinished tells a source that the view did not take the drop.
// Each case runs in a child process with its own display, temporary
// directory and pasteboard server, so that the drag pasteboard is its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

// Xlib last: its macros (None, Bool, Status) would break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

using namespace gnustep_test;

namespace {

constexpr NSUInteger kDragOperationCopy = 1;

// What the drop view was sent, in order ("entered", "updated", "exited",
// "prepare", "perform", "conclude"), and the paths performDragOperation:
// read from the dragging pasteboard as file URLs.
struct DropRecord {
  std::vector<std::string> calls;
  std::vector<std::string> paths;
  bool allFileUrls = true;
  bool performAnswer = true;  // what performDragOperation: answers
};

DropRecord& record() {
  static DropRecord r;
  return r;
}

std::string callsText() {
  std::string text;
  for (const std::string& c : record().calls) text += c + " ";
  return text.empty() ? "nothing" : text;
}

bool wasSent(const char* call) {
  for (const std::string& c : record().calls)
    if (c == call) return true;
  return false;
}

id arrayOf(id object) { return msgs(cls("NSArray"), "arrayWithObject:", object); }

// The file URLs on the dragging pasteboard of `info`, as paths.
void readDroppedFiles(id info) {
  id pasteboard = msgs(info, "draggingPasteboard");
  id urls = msgs(pasteboard, "readObjectsForClasses:options:", arrayOf(cls("NSURL")), nil);
  NSUInteger count = urls ? msgs<NSUInteger>(urls, "count") : 0;
  for (NSUInteger i = 0; i < count; i++) {
    id url = msgs(urls, "objectAtIndex:", i);
    if (!msgs<BOOL>(url, "isKindOfClass:", cls("NSURL")) || !msgs<BOOL>(url, "isFileURL"))
      record().allFileUrls = false;
    record().paths.push_back(utf8(msgs(url, "path")));
  }
}

// A view that takes every drag it is offered as a copy and records what the
// dragging protocol sends it.
Class dropViewClass() {
  static Class klass = nullptr;
  if (klass) return klass;
  klass = objc_allocateClassPair(objc_getClass("NSView"), "GnustepTestDropView", 0);
  class_addMethod(klass, sel("draggingEntered:"), toImp(+[](id, SEL, id) -> NSUInteger {
                    record().calls.push_back("entered");
                    return kDragOperationCopy;
                  }),
                  "Q@:@");
  class_addMethod(klass, sel("draggingUpdated:"), toImp(+[](id, SEL, id) -> NSUInteger {
                    record().calls.push_back("updated");
                    return kDragOperationCopy;
                  }),
                  "Q@:@");
  class_addMethod(klass, sel("draggingExited:"),
                  toImp(+[](id, SEL, id) { record().calls.push_back("exited"); }), "v@:@");
  class_addMethod(klass, sel("prepareForDragOperation:"), toImp(+[](id, SEL, id) -> BOOL {
                    record().calls.push_back("prepare");
                    return YES;
                  }),
                  "c@:@");
  class_addMethod(klass, sel("performDragOperation:"), toImp(+[](id, SEL, id info) -> BOOL {
                    record().calls.push_back("perform");
                    readDroppedFiles(info);
                    return record().performAnswer ? YES : NO;
                  }),
                  "c@:@");
  class_addMethod(klass, sel("concludeDragOperation:"),
                  toImp(+[](id, SEL, id) { record().calls.push_back("conclude"); }), "v@:@");
  objc_registerClassPair(klass);
  return klass;
}

// A window of 400 by 300 points whose content view is a drop view
// registered for `dragTypes` (for none when empty), shown.
id makeDropWindow(const std::vector<const char*>& dragTypes) {
  id window = msgs(cls("NSWindow"), "alloc");
  window = msgs(window, "initWithContentRect:styleMask:backing:defer:", makeRect(200, 200, 400, 300),
                static_cast<NSUInteger>(15), static_cast<NSUInteger>(2), static_cast<BOOL>(NO));
  msgs<void>(window, "setReleasedWhenClosed:", static_cast<BOOL>(NO));
  id view =
      msgs(msgs(reinterpret_cast<id>(dropViewClass()), "alloc"), "initWithFrame:", makeRect(0, 0, 400, 300));
  if (!dragTypes.empty()) {
    id types = msgs(cls("NSMutableArray"), "array");
    for (const char* type : dragTypes) msgs<void>(types, "addObject:", str(type));
    msgs<void>(view, "registerForDraggedTypes:", types);
  }
  msgs<void>(window, "setContentView:", view);
  msgs<void>(view, "release");
  msgs<void>(window, "orderFront:", nil);
  pumpEvents(0.5);
  return window;
}

// The X window of `window`: [GSCurrentServer() windowDevice:windowNumber].
unsigned long xWindowOf(id window) {
  auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  if (!current) return 0;
  int number = static_cast<int>(msgs<NSInteger>(window, "windowNumber"));
  return reinterpret_cast<unsigned long>(msgs<void*>(current(), "windowDevice:", number));
}

// The version `xid` advertises in XdndAware; -1 when it has none.
long awareVersion(unsigned long xid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  long version = -1;
  if (XGetWindowProperty(display, xid, XInternAtom(display, "XdndAware", False), 0, 1, False, XA_ATOM, &type,
                         &format, &items, &remaining, &data) == Success &&
      data && type == XA_ATOM && format == 32 && items == 1)
    version = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  XCloseDisplay(display);
  return version;
}

// The centre of `window` in X root coordinates (y grows downwards there).
void rootCentreOf(id window, int* x, int* y) {
  NSRect frame = msgs<NSRect>(window, "frame");
  NSRect screen = msgs<NSRect>(msgs(window, "screen"), "frame");
  *x = static_cast<int>(frame.origin.x + frame.size.width / 2);
  *y = static_cast<int>(screen.size.height - (frame.origin.y + frame.size.height / 2));
}

// A run of xdnd_drop: started by startDrop, ended by finishDrop.
struct DropRun {
  pid_t pid = 0;
  std::string statusFile, errorFile;
  int status = -1;     // its exit status; -1 when it did not end
  std::string errors;  // what it wrote on stderr (with --verbose)
};

// Starts xdnd_drop --verbose with `args`. It runs under a shell that writes
// its exit status to a file, so the status survives GNUstep reaping this
// process's children.
DropRun startDrop(const std::string& dir, const std::vector<std::string>& args) {
  DropRun run;
  run.statusFile = dir + "/xdnd_drop.status";
  run.errorFile = dir + "/xdnd_drop.err";
  unlink(run.statusFile.c_str());
  setenv("XDND_DROP_ERRORS", run.errorFile.c_str(), 1);
  setenv("XDND_DROP_STATUS", run.statusFile.c_str(), 1);
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      "\"$0\" --verbose \"$@\" 2>\"$XDND_DROP_ERRORS\"; "
                                      "echo $? >\"$XDND_DROP_STATUS\"",
                                      BRIMLET_XDND_DROP};
  command.insert(command.end(), args.begin(), args.end());
  run.pid = spawnProgram(command);
  return run;
}

// Handles this process's events until the run ends, then what the drop
// started here runs to its end.
void finishDrop(DropRun& run) {
  if (!run.pid) return;
  waitPumping(run.pid, 60);
  pumpEvents(0.3);
  std::string status = readWholeFile(run.statusFile);
  if (!status.empty()) run.status = std::atoi(status.c_str());
  run.errors = readWholeFile(run.errorFile);
}

DropRun runDrop(const std::string& dir, const std::vector<std::string>& args) {
  DropRun run = startDrop(dir, args);
  finishDrop(run);
  return run;
}

// What the owner of XdndSelection gives for `target`, asked the way a drop
// target asks, on a connection of its own ("" when it gives nothing within
// `timeout` seconds). TARGETS comes back as the atoms' names, one a line.
std::string readDragSelection(const char* target, double timeout) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return "";
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom selection = XInternAtom(display, "XdndSelection", False);
  Atom property = XInternAtom(display, "BRIMLET_TEST_DROP_DATA", False);
  Atom targetAtom = XInternAtom(display, target, False);
  std::string bytes;
  if (XGetSelectionOwner(display, selection) != 0) {
    XConvertSelection(display, selection, targetAtom, property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    bool answered = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!answered && std::chrono::steady_clock::now() < end) {
      if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
        answered = true;
      } else {
        pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
      }
    }
    if (answered && event.xselection.property == property) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, remaining = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                         &remaining, &data);
      if (data && type == XA_ATOM && format == 32) {
        for (unsigned long i = 0; i < items; i++) {
          char* name = XGetAtomName(display, reinterpret_cast<Atom*>(data)[i]);
          bytes += std::string(name ? name : "?") + "\n";
          if (name) XFree(name);
        }
      } else if (data && type == targetAtom && format == 8) {
        bytes.assign(reinterpret_cast<char*>(data), items);
      }
      if (data) XFree(data);
    }
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return bytes;
}

// The child's set-up: a pasteboard server of its own (the drag pasteboard
// lives there) and the files to drop.
struct DropSession {
  ScratchDir dir;
  pid_t server = 0;
  std::string first, second;
  DropSession() {
    server = spawnProgram({"gpbs", "--no-fork"});
    pumpEvents(2.0);  // let it register before the first pasteboard call
    first = dir.path + "/bir.txt";
    second = dir.path + "/İki dosya ğüşöç.txt";
    writeWholeFile(first, "1\n");
    writeWholeFile(second, "2\n");
    record() = DropRecord();
  }
  ~DropSession() {
    if (server) {
      kill(server, SIGTERM);
      waitPumping(server, 5);
    }
  }
};

// The answers of the window's XdndStatus messages in xdnd_drop's trace, in
// order: "accepted" or "refused".
std::vector<std::string> statusAnswers(const DropRun& run) {
  std::vector<std::string> answers;
  size_t at = 0;
  while ((at = run.errors.find("XdndStatus from ", at)) != std::string::npos) {
    size_t colon = run.errors.find(": ", at);
    size_t comma = run.errors.find(',', colon);
    if (colon == std::string::npos || comma == std::string::npos) break;
    answers.push_back(run.errors.substr(colon + 2, comma - colon - 2));
    at = comma;
  }
  return answers;
}

// The drop went through at version 5 and the view read `paths`; the window
// accepted from the first position on.
void expectDropTaken(const DropRun& run, const std::vector<std::string>& paths) {
  EXPECT_EQ(run.status, 0) << "xdnd_drop said:\n" << run.errors;
  EXPECT_NE(run.errors.find("speaking 5"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("XdndFinished from"), std::string::npos) << run.errors;
  std::vector<std::string> answers = statusAnswers(run);
  EXPECT_FALSE(answers.empty()) << run.errors;
  for (const std::string& answer : answers) EXPECT_EQ(answer, "accepted") << run.errors;
  EXPECT_TRUE(wasSent("prepare")) << "the view was sent " << callsText();
  EXPECT_TRUE(wasSent("perform")) << "the view was sent " << callsText();
  EXPECT_EQ(record().paths, paths);
  EXPECT_TRUE(record().allFileUrls);
}

void expectDropTaken(const DropRun& run, const DropSession& session) {
  expectDropTaken(run, {session.first, session.second});
}

// `path` as a file URI's path: bytes outside the unreserved set (and "/")
// percent-encoded.
std::string encodedPath(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

TEST(GnustepXdndChild, OffersTheFilesAsPercentEncodedUris) {
  if (!isChild("xdnd-data")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  std::string third = session.dir.path + "/a%b #1?.txt";
  ASSERT_TRUE(writeWholeFile(third, "3\n"));
  id window = makeDropWindow({"public.file-url"});
  unsigned long xid = xWindowOf(window);
  ASSERT_NE(xid, 0u);

  // While this process handles no events the drop waits for the window's
  // answer, and the source keeps the data on offer.
  DropRun run = startDrop(session.dir.path, {"--timeout", "20", "--window", std::to_string(xid),
                                             session.first, session.second, third});
  ASSERT_NE(run.pid, 0);
  // It owns XdndSelection once it has found the window.
  std::string uris;
  for (int attempt = 0; attempt < 100 && uris.empty(); ++attempt) {
    uris = readDragSelection("text/uri-list", 5);
    if (uris.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string targets = readDragSelection("TARGETS", 5);
  finishDrop(run);

  const std::string dir = "file://" + session.dir.path;
  EXPECT_EQ(uris, dir + "/bir.txt\r\n" + dir + "/%C4%B0ki%20dosya%20%C4%9F%C3%BC%C5%9F%C3%B6%C3%A7.txt\r\n" +
                      dir + "/a%25b%20%231%3F.txt\r\n");
  EXPECT_EQ(targets, "TARGETS\ntext/uri-list\n");
  EXPECT_NE(run.status, -1) << "xdnd_drop did not end:\n" << run.errors;
  msgs<void>(window, "close");
}

TEST(GnustepXdndChild, WindowsThatTakeNoFilesRefuseTheDrop) {
  if (!isChild("xdnd-refused")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);

  // No view of this window is registered for drags: it is no drop target.
  id plain = makeDropWindow({});
  unsigned long xid = xWindowOf(plain);
  ASSERT_NE(xid, 0u);
  DropRun run = runDrop(session.dir.path, {"--window", std::to_string(xid), session.first, session.second});
  EXPECT_EQ(run.status, 1) << "xdnd_drop said:\n" << run.errors;
  EXPECT_NE(run.errors.find("does not take drops"), std::string::npos) << run.errors;
  msgs<void>(plain, "close");

  // A view registered only for text is offered files: the drop is refused.
  id text = makeDropWindow({"public.utf8-plain-text"});
  xid = xWindowOf(text);
  ASSERT_NE(xid, 0u);
  run = runDrop(session.dir.path, {"--window", std::to_string(xid), session.first, session.second});
  EXPECT_EQ(run.status, 1) << "xdnd_drop said:\n" << run.errors;
  EXPECT_NE(run.errors.find("refused the drop"), std::string::npos) << run.errors;
  msgs<void>(text, "close");

  EXPECT_FALSE(wasSent("perform")) << "the view was sent " << callsText();
  EXPECT_TRUE(record().paths.empty());
}

TEST(GnustepXdndChild, DropOnTheWindowGivesBothFilesAsUrls) {
  if (!isChild("xdnd-window")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  id window = makeDropWindow({"public.file-url"});
  unsigned long xid = xWindowOf(window);
  ASSERT_NE(xid, 0u);
  EXPECT_EQ(awareVersion(xid), 5);
  DropRun run = runDrop(session.dir.path, {"--window", std::to_string(xid), session.first, session.second});
  expectDropTaken(run, session);

  // A second drag is a drag of its own.
  record() = DropRecord();
  run = runDrop(session.dir.path, {"--window", std::to_string(xid), session.second});
  expectDropTaken(run, {session.second});
  msgs<void>(window, "close");
}

TEST(GnustepXdndChild, DropAtAPointOfTheWindowGivesBothFilesAsUrls) {
  if (!isChild("xdnd-point")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  id window = makeDropWindow({"public.file-url"});
  int x = 0, y = 0;
  rootCentreOf(window, &x, &y);
  DropRun run = runDrop(session.dir.path, {"--at", std::to_string(x), std::to_string(y), "--strict-time",
                                           session.first, session.second});
  expectDropTaken(run, session);
  msgs<void>(window, "close");
}

TEST(GnustepXdndChild, TakesOnlyTheFileUrisOfThisMachine) {
  if (!isChild("xdnd-list")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  std::string third = session.dir.path + "/üç #3.txt";
  ASSERT_TRUE(writeWholeFile(third, "3\n"));
  char host[256] = {0};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string dir = encodedPath(session.dir.path);
  const std::string lines[] = {
      "# a comment, then a web address\r\n",
      "http://example.com/bir.txt\r\n",
      "file://elsewhere.invalid" + encodedPath(session.first) + "\r\n",
      "file://localhost" + encodedPath(session.first) + "\r\n",  // taken
      "file://" + dir + "/a%00b.txt\r\n",
      "file://" + dir + "/bad%zz.txt\r\n",
      "file:bir.txt\r\n",
      "file://" + encodedPath(session.second) + "?line=2\r\n",
      "file:" + encodedPath(session.second) + "\n",                 // taken, with a bare line feed
      "FILE://" + std::string(host) + encodedPath(third) + "\r\n",  // taken
  };
  std::string list;
  for (const std::string& line : lines) list += line;
  list.push_back('\0');
  std::string listFile = session.dir.path + "/list";
  ASSERT_TRUE(writeWholeFile(listFile, list));
  id window = makeDropWindow({"public.file-url"});
  unsigned long xid = xWindowOf(window);
  ASSERT_NE(xid, 0u);
  DropRun run = runDrop(session.dir.path, {"--window", std::to_string(xid), "--uri-list", listFile});
  expectDropTaken(run, {session.first, session.second, third});
  msgs<void>(window, "close");
}

TEST(GnustepXdndChild, TakesAListSentInIncrPieces) {
  if (!isChild("xdnd-incr")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  id window = makeDropWindow({"public.file-url"});
  unsigned long xid = xWindowOf(window);
  ASSERT_NE(xid, 0u);
  DropRun run = runDrop(session.dir.path,
                        {"--window", std::to_string(xid), "--incr", "7", session.first, session.second});
  expectDropTaken(run, session);
  EXPECT_NE(run.errors.find("through INCR"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("INCR transfer to"), std::string::npos) << run.errors;
  msgs<void>(window, "close");
}

TEST(GnustepXdndChild, RefusesInTimeASourceThatServesOnlyTheDrop) {
  if (!isChild("xdnd-held")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  id window = makeDropWindow({"public.file-url"});
  unsigned long xid = xWindowOf(window);
  ASSERT_NE(xid, 0u);
  // Each answer must come within 4 seconds, the one to the position that
  // waited for the files included.
  DropRun run = runDrop(session.dir.path, {"--window", std::to_string(xid), "--hold-data", "--timeout", "4",
                                           session.first, session.second});
  EXPECT_EQ(run.status, 1) << "xdnd_drop said:\n" << run.errors;
  EXPECT_NE(run.errors.find("holding a request for text/uri-list"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("refused the drop"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("no XdndStatus"), std::string::npos) << run.errors;
  EXPECT_FALSE(wasSent("perform")) << "the view was sent " << callsText();
  EXPECT_TRUE(record().paths.empty());

  // The window takes the next drag from a source that serves it.
  record() = DropRecord();
  run = runDrop(session.dir.path, {"--window", std::to_string(xid), session.first, session.second});
  expectDropTaken(run, session);
  msgs<void>(window, "close");
}

TEST(GnustepXdndChild, TellsTheSourceWhenTheViewDidNotTakeTheDrop) {
  if (!isChild("xdnd-not-taken")) GTEST_SKIP() << "runs as a child of GnustepXdnd tests";
  DropSession session;
  ASSERT_NE(session.server, 0);
  record().performAnswer = false;
  id window = makeDropWindow({"public.file-url"});
  unsigned long xid = xWindowOf(window);
  ASSERT_NE(xid, 0u);
  DropRun run = runDrop(session.dir.path, {"--window", std::to_string(xid), session.first, session.second});
  EXPECT_EQ(run.status, 1) << "xdnd_drop said:\n" << run.errors;
  EXPECT_NE(run.errors.find("finished without taking the drop"), std::string::npos) << run.errors;
  EXPECT_TRUE(wasSent("perform")) << "the view was sent " << callsText();
  EXPECT_FALSE(wasSent("conclude")) << "the view was sent " << callsText();
  msgs<void>(window, "close");
}

namespace {

int runXdndChild(const char* test, const char* name) {
  ScratchDir dir;
  if (dir.path.empty()) return -2;
  return runChild(std::string("GnustepXdndChild.") + test, {},
                  {std::string(kChildVariable) + "=" + name, "TEMP=" + dir.path, "TMP=" + dir.path}, 180);
}

}  // namespace

TEST(GnustepXdnd, SourceOffersTheFilesAsAUriList) {
  EXPECT_EQ(runXdndChild("OffersTheFilesAsPercentEncodedUris", "xdnd-data"), 0)
      << "the child failed, hung or crashed";
}

TEST(GnustepXdnd, WindowsThatTakeNoFilesRefuseADropFromAnotherProgram) {
  EXPECT_EQ(runXdndChild("WindowsThatTakeNoFilesRefuseTheDrop", "xdnd-refused"), 0)
      << "the child failed, hung or crashed";
}

// GNUstep 0.29 alone refuses these drops (its dragging pasteboard for a
// drag from another program is the shared drag pasteboard, and nothing reads
// XdndSelection); src/platform/x11/gnustep_xdnd.cc fills a pasteboard of the
// drag's own from the source's text/uri-list.
TEST(GnustepXdnd, DropFromAnotherProgramOnTheWindowReachesTheView) {
  EXPECT_EQ(runXdndChild("DropOnTheWindowGivesBothFilesAsUrls", "xdnd-window"), 0)
      << "the child failed, hung or crashed";
}

TEST(GnustepXdnd, DropFromAnotherProgramAtAPointReachesTheView) {
  EXPECT_EQ(runXdndChild("DropAtAPointOfTheWindowGivesBothFilesAsUrls", "xdnd-point"), 0)
      << "the child failed, hung or crashed";
}

TEST(GnustepXdnd, DroppedUriListGivesOnlyThisMachinesFiles) {
  EXPECT_EQ(runXdndChild("TakesOnlyTheFileUrisOfThisMachine", "xdnd-list"), 0)
      << "the child failed, hung or crashed";
}

TEST(GnustepXdnd, DroppedUriListMayComeInIncrPieces) {
  EXPECT_EQ(runXdndChild("TakesAListSentInIncrPieces", "xdnd-incr"), 0)
      << "the child failed, hung or crashed";
}

TEST(GnustepXdnd, SourceThatServesOnlyTheDropIsRefusedInTime) {
  EXPECT_EQ(runXdndChild("RefusesInTimeASourceThatServesOnlyTheDrop", "xdnd-held"), 0)
      << "the child failed, hung or crashed";
}

TEST(GnustepXdnd, SourceLearnsThatTheViewDidNotTakeTheDrop) {
  EXPECT_EQ(runXdndChild("TellsTheSourceWhenTheViewDidNotTakeTheDrop", "xdnd-not-taken"), 0)
      << "the child failed, hung or crashed";
}
