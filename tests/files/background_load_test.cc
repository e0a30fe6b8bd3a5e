// The load of a large file in the background, against the whole load of the
// same file: real files, the real piece threads and the real timer on the run
// loop; reads are held or failed at an offset by the test binary's own pread
// (support/read_hold) to catch a load in the middle.
#include "files/background_load.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "files/load_file.h"
#include "files/piece_threads.h"
#include "files/read_whole.h"
#include "platform/objc_msg.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "support/read_hold.h"
#include "text/gap_buffer.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace {

// Everything of the document a load sets or must leave alone.
struct DocumentState {
  std::string text;
  std::vector<uint64_t> starts;
  uint64_t longestLine;
  TextEncoding encoding;
  uint64_t caret, anchor, markedStart, markedLength;
  bool modified, hasPath;
  std::string path;
  uint64_t undoCount, redoCount, savedUndoCount;
};

DocumentState captureDocument() {
  DocumentState s;
  s.text = documentText();
  for (uint64_t i = 0; i < editor.lineCount; i++) s.starts.push_back(lineStart(i));
  s.longestLine = editor.longestLine;
  s.encoding = editor.encoding;
  s.caret = editor.caret;
  s.anchor = editor.anchor;
  s.markedStart = editor.markedStart;
  s.markedLength = editor.markedLength;
  s.modified = editor.modified;
  s.hasPath = editor.hasPath;
  s.path = editor.path;
  s.undoCount = editor.undoStack.count;
  s.redoCount = editor.redoStack.count;
  s.savedUndoCount = editor.savedUndoCount;
  return s;
}

// The first offset where two texts differ, for the message.
uint64_t firstDifference(const std::string& a, const std::string& b) {
  uint64_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  return i;
}

void expectSameDocument(const DocumentState& got, const DocumentState& want, const std::string& what) {
  EXPECT_EQ(got.text.size(), want.text.size()) << what;
  EXPECT_TRUE(got.text == want.text) << what << ": the texts differ from byte "
                                     << firstDifference(got.text, want.text);
  EXPECT_EQ(got.starts.size(), want.starts.size()) << what;
  EXPECT_TRUE(got.starts == want.starts) << what << ": the line starts differ";
  EXPECT_EQ(got.longestLine, want.longestLine) << what;
  EXPECT_EQ(got.encoding, want.encoding) << what;
  EXPECT_EQ(got.caret, want.caret) << what;
  EXPECT_EQ(got.anchor, want.anchor) << what;
  EXPECT_EQ(got.markedStart, want.markedStart) << what;
  EXPECT_EQ(got.markedLength, want.markedLength) << what;
  EXPECT_EQ(got.modified, want.modified) << what;
  EXPECT_EQ(got.hasPath, want.hasPath) << what;
  EXPECT_EQ(got.path, want.path) << what;
  EXPECT_EQ(got.undoCount, want.undoCount) << what;
  EXPECT_EQ(got.redoCount, want.redoCount) << what;
  EXPECT_EQ(got.savedUndoCount, want.savedUndoCount) << what;
}

double seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the main run loop, where the load's timer fires, until the load has
// ended or `limit` seconds have passed; true when it ended.
bool runUntilLoaded(double limit = 60) {
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  id mode = makeString("NSDefaultRunLoopMode");
  double end = seconds() + limit;
  while (loadRunning() && seconds() < end)
    msgs<BOOL>(loop, "runMode:beforeDate:", mode, msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.01));
  return !loadRunning();
}

// Threads of this process.
int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') count++;
    closedir(tasks);
  }
  return count;
}

// Where the load cuts the file: the first stretch, then the pieces of the rest,
// each read a stretch of kTextReadBlock at a time.
std::vector<uint64_t> loadCuts(uint64_t size) {
  std::vector<uint64_t> cuts;
  uint64_t rest = size - kFirstStretch;
  unsigned pieces = pieceCountFor(rest);
  for (unsigned k = 0; k < pieces; k++) {
    uint64_t begin = kFirstStretch + pieceStart(rest, pieces, k),
             end = kFirstStretch + pieceStart(rest, pieces, k + 1);
    for (uint64_t at = begin; at < end; at += kTextReadBlock) cuts.push_back(at);
  }
  return cuts;
}

// Lines of about 60 characters with Turkish letters, CRLF ends when asked; at
// every cut of the load a four-byte character across it (at each of its
// offsets in turn) inside a line of 300 bytes across it, and a line of 5000
// characters across the cut in the middle of the file.
std::string makeText(uint64_t size, bool crlf, bool finalNewline) {
  std::string text;
  text.reserve(size);
  const std::string line = "Ağaç gölgesinde şu ünlü ıhlamur çiçeği, öyle mi? 0123456789";
  while (text.size() < size) {
    text += line;
    text += crlf ? "\r\n" : "\n";
  }
  text.resize(size);
  // Fills [from, to) and the rest of the characters it cuts with `c`.
  auto fill = [&text](uint64_t from, uint64_t to, char c) {
    while (from > 0 && isContinuationByte(static_cast<uint8_t>(text[from]))) from--;
    while (to < text.size() && isContinuationByte(static_cast<uint8_t>(text[to]))) to++;
    for (uint64_t j = from; j < to; j++) text[j] = c;
  };
  fill(size - 8, size, 'z');
  std::vector<uint64_t> cuts = loadCuts(size);
  const std::string emoji = "\xF0\x9F\x98\x80";
  uint64_t middle = cuts[cuts.size() / 2];
  fill(middle - 2500, middle + 2500, 'y');
  for (size_t i = 0; i < cuts.size(); i++) {
    uint64_t cut = cuts[i];
    fill(cut - 150, cut + 150, 'x');
    text.replace(cut - i % 4, 4, emoji);
  }
  text.back() = finalNewline ? '\n' : 'z';
  return text;
}

// A document that a refused or cancelled load must leave exactly as it is: an
// edit to undo and one to redo, a selection, a path, an encoding, modified.
void makeEditedDocument() {
  clearUndoHistory();
  setDocumentText("önceki\nbelge\n");
  recordInsert(0, 4);
  recordInsert(4, 2);
  performUndo();
  setDocumentPath("/earlier/belge.txt");
  editor.encoding = Windows1254;
  editor.modified = true;
  editor.caret = 9;
  editor.anchor = 3;
  editor.markedStart = 8;
  editor.markedLength = 1;
}

class BackgroundLoadTest : public FilesTest {
 protected:
  void TearDown() override {
    releaseReads();
    failReadsFrom(0, 0);
    cancelLoad();
    FilesTest::TearDown();
  }

  // Loads `path` in the background to its end and then whole; true when both
  // ended the same way (both loaded or both refused), states in *background, *whole.
  void loadBothWays(const std::string& path, DocumentState* background, DocumentState* whole, bool* loaded,
                    std::vector<CapturedAlert>* alerts = nullptr) {
    makeEditedDocument();
    resetAlertCapture();
    bool started = loadFile(path.c_str());
    bool ran = loadRunning();
    ASSERT_TRUE(runUntilLoaded());
    *background = captureDocument();
    std::vector<CapturedAlert> backgroundAlerts = capturedAlerts();
    makeEditedDocument();
    resetAlertCapture();
    *loaded = loadWholeFile(path.c_str());
    *whole = captureDocument();
    ASSERT_EQ(started && ran, true) << path << " did not load in the background";
    ASSERT_EQ(backgroundAlerts.size(), capturedAlerts().size()) << path;
    for (size_t i = 0; i < backgroundAlerts.size(); i++) {
      EXPECT_EQ(backgroundAlerts[i].message, capturedAlerts()[i].message);
      EXPECT_EQ(backgroundAlerts[i].informative, capturedAlerts()[i].informative);
    }
    if (alerts) *alerts = backgroundAlerts;
  }
};

}  // namespace

// After a load in the background the document is the one a whole load of the
// same file makes: text, every line start, longestLine, encoding, caret,
// selection, marked text, modified flag, undo history, path.
TEST_F(BackgroundLoadTest, EndsWithTheDocumentOfAWholeLoad) {
  const uint64_t size = (40u << 20) + 12345;
  ASSERT_GT(pieceCountFor(size - kFirstStretch), 1u) << "this machine loads in one piece";
  struct Case {
    std::string name;
    std::string bytes;
    TextEncoding encoding;
  };
  std::vector<Case> cases;
  std::string utf8 = makeText(size, false, true);
  cases.push_back({"UTF-8", utf8, Utf8});
  cases.push_back({"CRLF", makeText(size, true, true), Utf8});
  cases.push_back({"no final newline", makeText(size, false, false), Utf8});
  {
    std::string b = utf8;
    b[size - 1000] = '\xFD';  // ı in Windows-1254, a lone continuation in UTF-8
    cases.push_back({"a Windows-1254 byte far in", b, Windows1254});
  }
  {
    std::string b = utf8;
    b[size - 500] = '\x81';  // a mark of Latin-1
    b[size / 2] = '\xE7';
    cases.push_back({"a Latin-1 mark far in", b, Latin1});
  }
  {
    // A character whose lead ends one piece and whose continuation is missing in the next.
    std::vector<uint64_t> cuts = loadCuts(size);
    std::string b = utf8;
    uint64_t rest = size - kFirstStretch;
    uint64_t piece = kFirstStretch + pieceStart(rest, pieceCountFor(rest), 2);
    b[piece - 1] = '\xC4';
    b[piece] = 'a';
    cases.push_back({"a lead without its continuation across a piece's start", b, Windows1254});
    std::string c = utf8;
    c[piece] = '\x80';
    c[piece - 1] = 'a';
    cases.push_back({"a lone continuation at a piece's start", c, Windows1254});
    std::string d = utf8;
    d[kFirstStretch] = '\x80';
    d[kFirstStretch - 1] = 'a';
    cases.push_back({"a lone continuation after the first stretch", d, Windows1254});
  }
  {
    std::string b = utf8;
    b[10] = '\xFD';
    cases.push_back({"no UTF-8 from the first stretch on", b, Windows1254});
    std::string c = b;
    c[size - 3] = '\x9D';
    cases.push_back({"no UTF-8 in the first stretch, a Latin-1 mark at the end", c, Latin1});
  }
  {
    // One piece after the first stretch.
    uint64_t small = kProgressiveMinimum + 7;
    cases.push_back({"one piece", makeText(small, false, true), Utf8});
  }
  std::string path = pathOf("large.txt");
  for (const Case& c : cases) {
    writeBytes(path, c.bytes);
    DocumentState background, whole;
    bool loaded = false;
    loadBothWays(path, &background, &whole, &loaded);
    EXPECT_TRUE(loaded) << c.name;
    EXPECT_TRUE(capturedAlerts().empty()) << c.name;
    EXPECT_EQ(background.encoding, c.encoding) << c.name;
    if (c.encoding == Utf8) {
      EXPECT_TRUE(background.text == c.bytes) << c.name;
    }
    expectSameDocument(background, whole, c.name);
  }
}

// Files below the size loaded in the background load whole, as before: an
// empty file, a small one.
TEST_F(BackgroundLoadTest, SmallFilesLoadWholeAtOnce) {
  std::string path = pathOf("small.txt");
  for (const std::string& bytes :
       {std::string(), std::string("bir\nsatır\n"), makeText(kProgressiveMinimum - 1, false, false)}) {
    writeBytes(path, bytes);
    makeEditedDocument();
    ASSERT_TRUE(loadFile(path.c_str()));
    EXPECT_FALSE(loadRunning());
    DocumentState first = captureDocument();
    EXPECT_TRUE(first.text == bytes);
    makeEditedDocument();
    ASSERT_TRUE(loadWholeFile(path.c_str()));
    expectSameDocument(first, captureDocument(), "small file of " + std::to_string(bytes.size()) + " bytes");
  }
}

// A NUL far in (found by a thread long after the first screen), or a read that
// fails there: the alert a whole load shows, and the document before the load
// comes back exactly as it was, its undo history still working.
TEST_F(BackgroundLoadTest, LateNulOrReadErrorLeavesThePreviousDocumentExactly) {
  const uint64_t size = (40u << 20) + 99;
  std::string bytes = makeText(size, false, true);
  bytes[size - 7000] = '\0';
  std::string path = pathOf("binary.txt");
  writeBytes(path, bytes);
  makeEditedDocument();
  DocumentState before = captureDocument();
  DocumentState background, whole;
  bool loaded = true;
  std::vector<CapturedAlert> alerts;
  loadBothWays(path, &background, &whole, &loaded, &alerts);
  EXPECT_FALSE(loaded);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "File is not a text file.");
  expectSameDocument(background, before, "after a late NUL");
  expectSameDocument(whole, before, "after a whole load's NUL");
  // The history came back with the text it belongs to.
  performRedo();
  EXPECT_EQ(documentText(), "önceki\nbelge\n");

  bytes[size - 7000] = 'a';
  writeBytes(path, bytes);
  failReadsFrom(size - (3u << 20), EIO);
  loadBothWays(path, &background, &whole, &loaded, &alerts);
  EXPECT_FALSE(loaded);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Could not open file.");
  EXPECT_EQ(alerts[0].informative, path + ": " + strerror(EIO));
  expectSameDocument(background, before, "after a late read error");
  expectSameDocument(whole, before, "after a whole load's read error");
}

// While the rest is read the document holds the first stretch, exact, and the
// load runs; cancelled, it stops its threads and leaves the document before it
// exactly, and nothing of it runs on.
TEST_F(BackgroundLoadTest, ShowsTheFirstStretchAndCancelsToThePreviousDocument) {
  const uint64_t size = (40u << 20) + 5;
  std::string bytes = makeText(size, false, true);
  std::string path = pathOf("held.txt");
  writeBytes(path, bytes);
  makeEditedDocument();
  DocumentState before = captureDocument();
  int threadsBefore = threadCount();
  holdReadsFrom(kFirstStretch + 1);
  ASSERT_TRUE(loadFile(path.c_str()));
  ASSERT_TRUE(loadRunning());
  unsigned pieces = pieceCountFor(size - kFirstStretch);
  ASSERT_TRUE(waitForHeldReads(pieces, 10));
  // The first stretch, to its last whole character.
  EXPECT_GT(textLength(), kFirstStretch - 4);
  EXPECT_LE(textLength(), kFirstStretch);
  EXPECT_TRUE(documentText() == bytes.substr(0, textLength()));
  EXPECT_EQ(editor.path, path);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(editor.undoStack.count, 0u);
  uint64_t loaded = 0, total = 0;
  loadProgress(&loaded, &total);
  EXPECT_EQ(total, size);
  EXPECT_EQ(loaded, kFirstStretch);
  // The timer runs and finds nothing more while the reads wait.
  runUntilLoaded(0.1);
  EXPECT_TRUE(loadRunning());
  EXPECT_LE(textLength(), kFirstStretch);
  // Cancelled with the threads in their reads: they stop once let through.
  std::thread release([] {
    usleep(50000);
    releaseReads();
  });
  cancelLoad();
  release.join();
  EXPECT_FALSE(loadRunning());
  expectSameDocument(captureDocument(), before, "after the cancel");
  EXPECT_EQ(threadCount(), threadsBefore);
  loadProgress(&loaded, &total);
  EXPECT_EQ(total, 0u);
  // Nothing of it comes later.
  runUntilLoaded(0.05);
  expectSameDocument(captureDocument(), before, "a moment after the cancel");
}

// Opening a file while another loads: the first load is cancelled, the second
// ends as a whole load of its file.
TEST_F(BackgroundLoadTest, ANewLoadReplacesTheOneUnderWay) {
  std::string first = pathOf("first.txt"), second = pathOf("second.txt");
  writeBytes(first, makeText((30u << 20) + 1, false, true));
  std::string bytes = makeText((20u << 20) + 3, true, false);
  writeBytes(second, bytes);
  makeEditedDocument();
  holdReadsFrom(kFirstStretch + 1);
  ASSERT_TRUE(loadFile(first.c_str()));
  ASSERT_TRUE(waitForHeldReads(1, 10));
  std::thread release([] {
    usleep(20000);
    releaseReads();
  });
  ASSERT_TRUE(loadFile(second.c_str()));
  release.join();
  ASSERT_TRUE(runUntilLoaded());
  DocumentState background = captureDocument();
  EXPECT_TRUE(background.text == bytes);
  ASSERT_TRUE(loadWholeFile(second.c_str()));
  expectSameDocument(background, captureDocument(), "the second file");
}

// A file that shrinks or grows while it is read holds, loaded, what a read from
// its start found: up to where it ended, or its size when the load began.
TEST_F(BackgroundLoadTest, AFileThatShrinksOrGrowsWhileReadHoldsWhatTheReadFound) {
  const uint64_t size = (40u << 20) + 77;
  std::string bytes = makeText(size, false, true);
  std::string path = pathOf("changing.txt"), copy = pathOf("copy.txt");
  struct Change {
    const char* name;
    uint64_t length;  // the file's length after the change
  };
  // It shrinks to a character's start: it stays UTF-8.
  uint64_t shrunk = (25u << 20) + 1;
  while (isContinuationByte(static_cast<uint8_t>(bytes[shrunk]))) shrunk--;
  for (Change change : {Change{"shrinks", shrunk}, Change{"grows", size + (3u << 20)}}) {
    writeBytes(path, bytes);
    makeEditedDocument();
    holdReadsFrom(20u << 20);
    ASSERT_TRUE(loadFile(path.c_str())) << change.name;
    ASSERT_TRUE(waitForHeldReads(1, 10)) << change.name;
    std::string changed = bytes;
    changed.resize(change.length, 'g');
    if (change.length < size) {
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(change.length)), 0);
    } else {
      int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      std::string more(change.length - size, 'g');
      ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
      close(fd);
    }
    releaseReads();
    ASSERT_TRUE(runUntilLoaded()) << change.name;
    DocumentState background = captureDocument();
    std::string found = changed.substr(0, change.length < size ? change.length : size);
    EXPECT_EQ(background.encoding, Utf8) << change.name;
    EXPECT_TRUE(background.text == found) << change.name << ": " << background.text.size() << " bytes";
    writeBytes(copy, found);
    makeEditedDocument();
    ASSERT_TRUE(loadWholeFile(copy.c_str()));
    DocumentState whole = captureDocument();
    whole.path = path;
    expectSameDocument(background, whole, change.name);
  }
}
