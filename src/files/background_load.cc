#include "files/background_load.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/caret.h"
#include "display/display_rows.h"
#include "display/render.h"
#include "files/encodings.h"
#include "files/journal.h"
#include "files/load_file.h"
#include "files/piece_threads.h"
#include "files/read_whole.h"
#include "platform/objc_msg.h"
#include "shell/editor_state.h"
#include "shell/journal_offer.h"
#include "shell/title_status.h"
#include "text/gap_buffer.h"
#include "text/text_change.h"
#include "text/undo.h"
#include "text/utf8.h"

namespace {

// A thread reads, checks and scans this much at once: the stretches the tick appends.
constexpr uint64_t kStretch = kTextReadBlock;
// The tick runs this often while the load runs, and appends for at most
// kTickBudget before it lets the run loop handle events again.
constexpr double kTickInterval = 0.004;
constexpr double kTickBudget = 0.008;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One stretch of the file, [begin, end) (kStretch bytes but the last), read,
// checked and scanned by one thread: the threads take every `threads`-th stretch
// in turn, so that the stretches come in nearly in file order and the tick
// appends them as they come (few wait, with their scans, for the ones before).
// The thread sets `done` (release) when it is through with it; the other fields
// are read only after that.
struct Stretch {
  uint64_t begin, end;
  // The stretch's first character starts at `head` (its first bytes may end the
  // character the stretch before began); the scan covers [head, cut), and the
  // bytes after cut wait for the next stretch's head (the seam).
  uint64_t head, cut;
  uint64_t got;  // bytes read from begin on (less than end - begin: the file ended here)
  LineScan scan;
  int error;       // of the read, or ENOMEM for the scan's table
  bool hasNul;     // a NUL among the bytes read
  bool notUtf8;    // bytes of [head, begin + got) that are no UTF-8
  bool unchecked;  // not checked or scanned (the file is no UTF-8, or the load stopped)
  std::atomic<bool> done;
};

// The document a load replaces, kept until the load ends.
constexpr size_t kStoreBegin = offsetof(EditorState, storage);
constexpr size_t kStoreBytes = offsetof(EditorState, caret) - kStoreBegin;
struct KeptDocument {
  // The text store's fields, whatever they are: the group from `storage` to the
  // selection, copied as it stands, is the store with its line index.
  unsigned char store[kStoreBytes];
  uint64_t caret, anchor;
  double goalX;
  uint64_t markedStart, markedLength;
  char path[kPathCapacity];
  bool hasPath, modified;
  TextEncoding encoding;
  FileStamp diskStamp;
  ChangedSpans unjournaled;
  UndoHistory undoStack, redoStack;
  bool undoCoalescing;
  uint64_t savedUndoCount;
  bool savedUndoLost;
};

struct Load {
  bool running;
  int fd;
  char path[kPathCapacity];
  struct stat status;
  uint64_t size;                  // bytes the file had when the load began; the block holds this many
  uint8_t* block;                 // malloc'd, size + kTextBlockSpare bytes: the bytes at their file offsets
  bool storeIsBlock;              // the text store is the block (else a converted copy of the first stretch)
  uint64_t firstEnd;              // the main thread read [0, firstEnd)
  std::atomic<bool> stop{false};  // the threads stop at their next stretch
  std::atomic<bool> singleByte{false};  // bytes that are no UTF-8 were found: no more checks or scans
  unsigned threadCount;
  BackgroundPieces* threads;
  Stretch* stretches;  // malloc'd, stretchCount of them from firstEnd on
  uint64_t stretchCount;
  std::atomic<uint64_t> readBytes[kMaxPieces];  // by each thread so far (progress)
  // What the tick has appended: the store holds [0, appendedEnd) of the file,
  // the stretches before `nextStretch`.
  uint64_t appendedEnd;
  uint64_t nextStretch;
  bool appendingOver;  // nothing more to append: the text ends, or is no UTF-8
  KeptDocument kept;
  bool succeeded;  // the last load that ended holds the whole file
};

Load load;
bool atExitInstalled = false;
id ticker = nullptr;     // the object the tick is sent to (retained for the process's life)
id tickTimer = nullptr;  // the load's repeating timer, retained while a load runs

void stopTicking() {
  if (!tickTimer) return;
  msgs<void>(tickTimer, "invalidate");
  msgs<void>(tickTimer, "release");
  tickTimer = nullptr;
}

// The load is over: nothing of it runs on.
void endRunning() {
  load.running = false;
  stopTicking();
}

// The start of the character that [from, at) ends inside of, or `at` when its
// last character is whole (or cannot be, so that the check finds it).
uint64_t characterCut(const uint8_t* block, uint64_t from, uint64_t at) {
  uint64_t q = at;
  while (q > from && at - q < 3 && isContinuationByte(block[q - 1])) q--;
  if (q == from) return at;
  uint8_t lead = block[q - 1];
  uint64_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead < 0xC0 || lead >= 0xF8) return at;
  return at - (q - 1) < length ? q - 1 : at;
}

// Reads [at, at + want) of the file into the block, repeating short reads; the
// count read (less only at the file's end), or -1 with errno.
int64_t readStretch(int fd, uint8_t* block, uint64_t at, uint64_t want) {
  uint64_t got = 0;
  while (got < want) {
    ssize_t n = pread(fd, block + at + got, want - got, static_cast<off_t>(at + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(got);
}

// Reads, checks and scans one stretch.
void loadStretch(Load& l, Stretch& t) {
  uint64_t want = t.end - t.begin;
  int64_t n = readStretch(l.fd, l.block, t.begin, want);
  if (n < 0) {
    t.error = errno;
    l.stop.store(true, std::memory_order_relaxed);
    return;
  }
  t.got = static_cast<uint64_t>(n);
  uint64_t at = t.begin + t.got;
  if (memchr(l.block + t.begin, 0, t.got)) {
    t.hasNul = true;
    l.stop.store(true, std::memory_order_relaxed);
    return;
  }
  // At most three continuation bytes end the character before the stretch.
  uint64_t head = t.begin;
  while (head < at && head - t.begin < 3 && isContinuationByte(l.block[head])) head++;
  t.head = t.cut = head;
  if (head < at && isContinuationByte(l.block[head])) {
    t.notUtf8 = true;
    l.singleByte.store(true, std::memory_order_relaxed);
    return;
  }
  if (l.singleByte.load(std::memory_order_relaxed)) {
    t.unchecked = true;
    return;
  }
  // The text's last bytes are checked whole; elsewhere a character cut by the
  // stretch's end waits for the seam.
  uint64_t cut = t.got < want || at == l.size ? at : characterCut(l.block, head, at);
  if (!isValidUtf8(l.block + head, cut - head)) {
    t.notUtf8 = true;
    l.singleByte.store(true, std::memory_order_relaxed);
    return;
  }
  if (!scanLines(l.block, head, cut, &t.scan)) {
    t.error = ENOMEM;
    l.stop.store(true, std::memory_order_relaxed);
    return;
  }
  t.cut = cut;
}

// The job of thread k: stretches k, k + threads, k + 2 threads ...; once the
// load stops, the rest are only marked done.
void loadStretches(void* context, unsigned k, uint64_t, uint64_t) {
  Load& l = *static_cast<Load*>(context);
  for (uint64_t i = k; i < l.stretchCount; i += l.threadCount) {
    Stretch& t = l.stretches[i];
    if (l.stop.load(std::memory_order_relaxed))
      t.unchecked = true;
    else
      loadStretch(l, t);
    l.readBytes[k].fetch_add(t.got, std::memory_order_relaxed);
    t.done.store(true, std::memory_order_release);
  }
}

// Appends `scan` (of [appendedEnd, scan->end)) to the store.
void appendScan(LineScan* scan) {
  load.appendedEnd = scan->end;
  appendScannedText(scan);
}

// Checks, scans and appends [appendedEnd, to) on this thread; false when those
// bytes are no UTF-8 or their scan has no memory (nothing appended then).
bool appendChecked(uint64_t to) {
  if (to <= load.appendedEnd) return true;
  if (!isValidUtf8(load.block + load.appendedEnd, to - load.appendedEnd)) return false;
  LineScan scan{};
  if (!scanLines(load.block, load.appendedEnd, to, &scan)) return false;
  appendScan(&scan);
  return true;
}

// Appends what the threads have ready, in file order, until `deadline` (seconds of
// now()). True when something was appended.
bool appendReady(double deadline) {
  bool appended = false;
  while (!load.appendingOver && load.nextStretch < load.stretchCount) {
    if (load.singleByte.load(std::memory_order_relaxed) || !load.storeIsBlock) {
      load.appendingOver = true;
      break;
    }
    Stretch& t = load.stretches[load.nextStretch];
    if (!t.done.load(std::memory_order_acquire)) break;
    if (t.error || t.hasNul || t.notUtf8 || t.unchecked) {
      load.appendingOver = true;  // the end of the load decides
      break;
    }
    // The seam: the character the stretch before cut, ended by this one's first bytes.
    if (!appendChecked(t.head)) {
      load.singleByte.store(true, std::memory_order_relaxed);
      load.appendingOver = true;
      break;
    }
    if (t.cut > t.head) appendScan(&t.scan);
    load.nextStretch++;
    appended = true;
    if (t.got < t.end - t.begin) {
      load.appendingOver = true;  // the text ends here: the file shrank while read
      break;
    }
    if (now() >= deadline) break;
  }
  return appended;
}

// True when nothing more is to be appended: the threads are through, and the
// stretches are all in the store or one of them ended the appending.
bool appendingDone() {
  if (load.appendingOver || load.nextStretch >= load.stretchCount) return true;
  return false;
}

bool allStretchesDone() {
  for (uint64_t i = load.nextStretch; i < load.stretchCount; i++)
    if (!load.stretches[i].done.load(std::memory_order_acquire)) return false;
  return true;
}

void releaseStretches() {
  if (!load.stretches) return;
  for (uint64_t i = 0; i < load.stretchCount; i++) releaseLineScan(&load.stretches[i].scan);
  free(load.stretches);
  load.stretches = nullptr;
}

// Stops the threads at their next stretch and waits for them.
void stopThreads() {
  if (!load.threads) return;
  load.stop.store(true, std::memory_order_relaxed);
  joinBackgroundPieces(load.threads);
  load.threads = nullptr;
}

void stopAtExit() {
  if (load.running) stopThreads();
}

// Moves the document aside: the store's fields, the file's identity, the undo
// history and the selection, leaving an empty store and no history.
void keepDocument(KeptDocument& k) {
  memcpy(k.store, reinterpret_cast<unsigned char*>(&editor) + kStoreBegin, kStoreBytes);
  bool slice = editor.gapSliceScheduled;
  memset(reinterpret_cast<unsigned char*>(&editor) + kStoreBegin, 0, kStoreBytes);
  editor.gapSliceScheduled = slice;
  k.caret = editor.caret;
  k.anchor = editor.anchor;
  k.goalX = editor.goalX;
  k.markedStart = editor.markedStart;
  k.markedLength = editor.markedLength;
  memcpy(k.path, editor.path, sizeof k.path);
  k.hasPath = editor.hasPath;
  k.modified = editor.modified;
  k.encoding = editor.encoding;
  k.diskStamp = editor.diskStamp;
  k.unjournaled = editor.unjournaled;
  k.undoStack = editor.undoStack;
  k.redoStack = editor.redoStack;
  k.undoCoalescing = editor.undoCoalescing;
  k.savedUndoCount = editor.savedUndoCount;
  k.savedUndoLost = editor.savedUndoLost;
  editor.undoStack = UndoHistory{};
  editor.redoStack = UndoHistory{};
}

// Puts the kept document back in place of the load's store and history (freed).
void restoreDocument(KeptDocument& k) {
  releaseText();
  clearUndoHistory();
  bool slice = editor.gapSliceScheduled;
  memcpy(reinterpret_cast<unsigned char*>(&editor) + kStoreBegin, k.store, kStoreBytes);
  editor.gapSliceScheduled = slice;
  editor.caret = k.caret;
  editor.anchor = k.anchor;
  editor.goalX = k.goalX;
  editor.markedStart = k.markedStart;
  editor.markedLength = k.markedLength;
  memcpy(editor.path, k.path, sizeof k.path);
  editor.hasPath = k.hasPath;
  editor.modified = k.modified;
  editor.encoding = k.encoding;
  editor.diskStamp = k.diskStamp;
  editor.undoStack = k.undoStack;
  editor.redoStack = k.redoStack;
  editor.undoCoalescing = k.undoCoalescing;
  editor.savedUndoCount = k.savedUndoCount;
  editor.savedUndoLost = k.savedUndoLost;
  // The rows and the drawing start again from the text; the journal goes on
  // from where it was.
  noteTextReplaced();
  editor.unjournaled = k.unjournaled;
}

// Frees the kept document's store and history (the load succeeded).
void freeKeptDocument(KeptDocument& k) {
  // The store is released as the store: swapped in for the moment.
  unsigned char current[kStoreBytes];
  unsigned char* fields = reinterpret_cast<unsigned char*>(&editor) + kStoreBegin;
  bool slice = editor.gapSliceScheduled;
  memcpy(current, fields, kStoreBytes);
  memcpy(fields, k.store, kStoreBytes);
  releaseText();
  memcpy(fields, current, kStoreBytes);
  editor.gapSliceScheduled = slice;
  UndoHistory undo = editor.undoStack, redo = editor.redoStack;
  uint64_t savedCount = editor.savedUndoCount;
  bool coalescing = editor.undoCoalescing, savedLost = editor.savedUndoLost;
  editor.undoStack = k.undoStack;
  editor.redoStack = k.redoStack;
  clearUndoHistory();
  editor.undoStack = undo;
  editor.redoStack = redo;
  editor.savedUndoCount = savedCount;
  editor.undoCoalescing = coalescing;
  editor.savedUndoLost = savedLost;
}

void refreshDocument() {
  updateDocumentSize();
  invalidateAll();
  updateCaret();
  updateTitle();
  updateStatusBar();
}

void closeFile() {
  if (load.fd >= 0) close(load.fd);
  load.fd = -1;
}

// Ends a load that will not succeed: the threads stopped, the previous document back.
void abandon() {
  stopThreads();
  releaseStretches();
  closeFile();
  bool storeIsBlock = load.storeIsBlock;
  restoreDocument(load.kept);  // releases the store: the block itself when it is the store
  if (!storeIsBlock) free(load.block);
  load.block = nullptr;
  endRunning();
  refreshDocument();
}

// The threads have all stopped: ends the load as a whole read of the file would.
void finish() {
  stopThreads();
  // What the stretches hold, as a read from the start would have it: the first
  // (in file order) with an error or a NUL decides; without one, the text ends
  // with the first stretch that came up short.
  int error = 0;
  bool hasNul = false;
  for (uint64_t i = 0; i < load.stretchCount && !error && !hasNul; i++) {
    error = load.stretches[i].error;
    hasNul = load.stretches[i].hasNul;
  }
  uint64_t length = load.firstEnd;
  bool knownNotUtf8 = !load.storeIsBlock;
  for (uint64_t i = 0; i < load.stretchCount; i++) {
    const Stretch& t = load.stretches[i];
    length += t.got;
    if (t.notUtf8) knownNotUtf8 = true;
    if (t.got < t.end - t.begin) break;
  }
  if (error || hasNul) {
    char path[kPathCapacity];
    memcpy(path, load.path, sizeof path);
    abandon();
    if (error)
      failOpen(path, error);
    else
      failNotText(path);
    loadEnded(false);
    return;
  }
  appendReady(1e300);
  releaseStretches();
  closeFile();
  TextEncoding encoding = Utf8;
  bool utf8 = false;
  if (!knownNotUtf8 && load.storeIsBlock) {
    // What the threads did not check (after bytes that are no UTF-8 were found
    // past the file's end, as it shrank) is checked here.
    utf8 = load.appendedEnd == length || appendChecked(length);
  }
  if (!utf8) {
    // Converted as a whole load converts, with a new index over the converted text.
    uint8_t* block = load.block;
    load.block = nullptr;
    // The block is taken back from the store (which then frees only its index),
    // or the converted first stretch goes.
    if (load.storeIsBlock) editor.storage = nullptr;
    releaseText();
    if (!adoptFileText(block, length, true, &encoding)) {
      restoreDocument(load.kept);
      endRunning();
      refreshDocument();
      loadEnded(false);
      return;
    }
    editor.caret = editor.anchor = 0;
  }
  load.block = nullptr;
  endRunning();
  load.succeeded = true;
  // The document is now the file's; the one it replaced goes.
  freeKeptDocument(load.kept);
  editor.encoding = encoding;
  editor.unjournaled = ChangedSpans{};
  editor.unjournaled.whole = true;
  refreshDocument();
  removeJournal();  // of the document this one replaced
  loadEnded(true);
}

// -[BrimletLoadTicker loadTick:], from the timer.
void tickerTick(id, SEL, id) { loadTick(); }

bool makeTicker() {
  if (ticker) return true;
  Class base = objc_getClass("NSObject");
  if (!base) return false;
  Class klass = objc_getClass("BrimletLoadTicker");
  if (!klass) {
    klass = objc_allocateClassPair(base, "BrimletLoadTicker", 0);
    if (!klass) return false;
    class_addMethod(klass, sel("loadTick:"), toImp(tickerTick), "v@:@");
    objc_registerClassPair(klass);
  }
  ticker = msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
  return ticker != nullptr;
}

// One repeating timer for the load, on the main run loop also while an alert or
// panel runs and while the scroller is dragged.
void startTicking() {
  stopTicking();
  tickTimer = msgs(cls("NSTimer"), "timerWithTimeInterval:target:selector:userInfo:repeats:", kTickInterval,
                   ticker, sel("loadTick:"), static_cast<id>(nullptr), static_cast<BOOL>(YES));
  msgs<id>(tickTimer, "retain");
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  for (const char* mode : {"NSDefaultRunLoopMode", "NSModalPanelRunLoopMode", "NSEventTrackingRunLoopMode"})
    msgs<void>(loop, "addTimer:forMode:", tickTimer, msgs(cls("NSString"), "stringWithUTF8String:", mode));
}

}  // namespace

bool startBackgroundLoad(const char* path, int fd, const struct stat& status) {
  uint64_t size = static_cast<uint64_t>(status.st_size);
  uint8_t* block =
      size <= UINT64_MAX - kTextBlockSpare ? static_cast<uint8_t*>(malloc(size + kTextBlockSpare)) : nullptr;
  if (!block) {
    close(fd);
    return failOpen(path, ENOMEM);
  }
  // The first stretch on this thread: it is shown before this returns, and a
  // binary file shows its NUL there as a rule.
  uint64_t firstEnd = size < kFirstStretch ? size : kFirstStretch;
  int64_t n = readStretch(fd, block, 0, firstEnd);
  if (n < 0) {
    int error = errno;
    free(block);
    close(fd);
    return failOpen(path, error);
  }
  if (memchr(block, 0, static_cast<size_t>(n))) {
    free(block);
    close(fd);
    return failNotText(path);
  }
  if (static_cast<uint64_t>(n) < firstEnd) {
    // The file shrank before it was read: what there is loads whole, as loadFile
    // loads a small file.
    close(fd);
    TextEncoding encoding = Utf8;
    if (!adoptFileText(block, static_cast<uint64_t>(n), false, &encoding)) return false;
    takeLoadedFile(path, status, encoding);
    refreshDocument();
    removeJournal();
    offerRecoveryForLoadedFile();
    return true;
  }
  uint64_t firstCut = characterCut(block, 0, firstEnd);
  bool firstIsUtf8 = isValidUtf8(block, firstCut);
  LineScan scan{};
  if (firstIsUtf8 && !scanLines(block, 0, firstCut, &scan)) {
    free(block);
    close(fd);
    return failOpen(path, ENOMEM);
  }

  Load& l = load;
  l.succeeded = false;
  l.running = true;
  l.fd = fd;
  memcpy(l.path, path, strlen(path) + 1);
  l.status = status;
  l.size = size;
  l.block = block;
  l.firstEnd = firstEnd;
  l.stop.store(false);
  l.singleByte.store(false);
  l.appendingOver = false;
  l.threads = nullptr;

  keepDocument(l.kept);
  TextEncoding encoding = Utf8;
  if (firstIsUtf8) {
    // The block is the text store from now on; the rest is read into its gap.
    l.storeIsBlock = true;
    adoptScannedTextBlock(block, firstCut, size + kTextBlockSpare, &scan);
    l.appendedEnd = firstCut;
  } else {
    // Not UTF-8: the store shows the first stretch converted as the whole file
    // will be (unless a Latin-1 mark further on changes it), while the rest is
    // read into the block.
    l.storeIsBlock = false;
    l.singleByte.store(true);
    uint64_t convertedLength = 0;
    encoding = singleByteEncodingAndLength(block, firstEnd, &convertedLength);
    uint8_t* copy = static_cast<uint8_t*>(allocOrDie(static_cast<size_t>(convertedLength + kTextBlockSpare)));
    singleByteToUtf8(block, firstEnd, encoding, copy);
    adoptTextBlock(copy, convertedLength, convertedLength + kTextBlockSpare);
    l.appendedEnd = firstEnd;
  }
  takeLoadedFile(path, status, encoding);

  // The rest, in stretches taken in turn by a few threads of their own.
  uint64_t rest = size - firstEnd;
  l.threadCount = pieceCountFor(rest);
  l.stretchCount = (rest + kStretch - 1) / kStretch;
  l.stretches = static_cast<Stretch*>(allocOrDie(static_cast<size_t>(l.stretchCount) * sizeof(Stretch)));
  for (uint64_t i = 0; i < l.stretchCount; i++) {
    Stretch* t = new (&l.stretches[i]) Stretch{};
    t->begin = firstEnd + i * kStretch;
    t->end = t->begin + kStretch < size ? t->begin + kStretch : size;
    t->head = t->cut = t->begin;
  }
  for (unsigned k = 0; k < kMaxPieces; k++) l.readBytes[k].store(0);
  l.nextStretch = 0;
  if (!atExitInstalled) {
    atExitInstalled = true;
    atexit(stopAtExit);
  }
  l.threads = startPiecesInBackground(l.threadCount, l.threadCount, loadStretches, &l);

  refreshDocument();
  if (!makeTicker()) {
    // No run loop to tick on: the load ends here.
    return finishLoad();
  }
  startTicking();
  return true;
}

bool loadRunning() { return load.running; }

void loadProgress(uint64_t* loadedBytes, uint64_t* totalBytes) {
  if (!load.running) {
    *loadedBytes = *totalBytes = 0;
    return;
  }
  uint64_t loaded = load.firstEnd;
  for (unsigned k = 0; k < load.threadCount; k++) loaded += load.readBytes[k].load(std::memory_order_relaxed);
  *loadedBytes = loaded;
  *totalBytes = load.size;
}

void cancelLoad() {
  if (!load.running) return;
  abandon();
  loadEnded(false);
}

bool finishLoad() {
  if (!load.running) return false;
  joinBackgroundPieces(load.threads);
  load.threads = nullptr;
  finish();
  return load.succeeded;
}

void loadTick() {
  if (!load.running) return;
  bool appended = appendReady(now() + kTickBudget);
  if (appendingDone() && allStretchesDone()) {
    finish();
    return;
  }
  if (appended) {
    updateDocumentSize();
    updateStatusBar();
  }
}
