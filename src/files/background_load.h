// The load of a large file while the window goes on: the first stretch is read,
// checked and shown on the main thread, the rest is read, checked for NUL and
// UTF-8 and scanned for its lines on the piece threads, straight into the block
// that becomes the text store, and a tick on the main run loop appends what is
// ready in file order.
//
// While a load runs (loadRunning()) the text store holds the part loaded so far,
// exact UTF-8 text of the file (or, for a file whose first stretch is not UTF-8,
// that stretch converted), with the gap after it where the threads write; nothing
// but the load's tick changes the store, and the document's path, encoding and
// stamp are already the new file's, its undo history empty, its caret at 0. The
// document it replaces (text store, path, encoding, stamp, undo history, caret,
// selection, marked text, modified flag, journal spans) is kept aside and comes
// back whole when the load is refused or cancelled; it is freed only when the
// load succeeds. When the load ends the document is exactly what a whole load of
// the file would have made (files/load_file), or the one before it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

// The first stretch, read and shown before loadFile returns: one screen needs far
// less, and reading it costs well under a millisecond.
inline constexpr uint64_t kFirstStretch = 1u << 20;
// A file of fewer bytes loads whole on the main thread: it takes no longer than
// starting the threads would save.
inline constexpr uint64_t kProgressiveMinimum = 16u << 20;

// Starts the load of the regular file open as `fd` (blocking reads, taken over and
// closed by the load) at `path` (< kPathCapacity bytes), of `status` (st_size >=
// kProgressiveMinimum, checked to fit in memory). True when the document shows the
// first stretch and the load runs, or has already ended with the document holding
// the file; false after an alert, the document unchanged.
bool startBackgroundLoad(const char* path, int fd, const struct stat& status);

// True while a file's load runs on the helper threads. The document then holds the
// part loaded so far (exact UTF-8 text, never edited), the window draws and scrolls it.
bool loadRunning();
// Bytes of the file loaded so far and its size, for the progress shown (both 0 when
// no load runs).
void loadProgress(uint64_t* loadedBytes, uint64_t* totalBytes);
// Stops a running load at once (its threads told to stop and joined); the document
// returns to what it held before the load began, then loadEnded(false). Nothing
// without a load. For Quit, close and a new Open.
void cancelLoad();
// Waits for a running load to end and ends it as its tick would (alert included):
// true when the document now holds the whole file; false when it was refused (the
// document as before) or when no load ran. For what needs the whole text at once.
bool finishLoad();
// One step of the load on the main thread, as its timer runs it: appends what the
// threads have ready, for at most a few milliseconds, and ends the load when they are
// done. Nothing without a load.
void loadTick();

// Called by the load on the main thread when it has ended: `loaded` true when the
// document now holds the whole file (as a whole load would leave it), false when
// it was refused after its alert (late NUL, read error) or cancelled, the
// document then as before the load. Implemented in src/shell.
void loadEnded(bool loaded);
