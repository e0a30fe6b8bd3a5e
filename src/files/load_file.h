// Reading a file from disk into the document.
//
// A load either replaces the whole document (text, path, encoding, undo
// history, caret, marked text, modified flag) or, on failure, changes none
// of it and shows one alert (when the file cannot be opened or read, its detail
// is "<path>: <reason>"). Only regular files without a NUL byte load. Before
// the file is read, a copy an interrupted save left of it is offered back
// (files/interrupted_save). A file larger than the memory free for it is refused
// before it is read, the alert naming its size and the free memory. A file of
// kProgressiveMinimum bytes or more loads in the background (files/background_load):
// its first stretch is shown at once, and the document it ends with is the one
// a whole load makes.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "shell/editor_state.h"

// Loads the file at the NUL-terminated UTF-8 `path` (any length; 4096 bytes or more fail).
// True when the document now holds the file or its load is under way (loadRunning());
// false after an alert, document unchanged. A load under way is cancelled first.
bool loadFile(const char* path);
// As loadFile, with the whole file read and decoded before it returns, whatever its
// size: for what needs the whole text at once (a journal's base file).
bool loadWholeFile(const char* path);

// The parts of a load that the background load shares:
// The alert of a file that cannot be opened or read ("<path>: <strerror>"); false.
bool failOpen(const char* path, int error);
// The alert of a file with a NUL byte; false.
bool failNotText(const char* path);
// Makes the `length` bytes of the malloc'd `bytes` (with kTextBlockSpare more bytes,
// taken over) the text store: as they are when they are UTF-8 (known not to be when
// `knownNotUtf8`), else converted in place from the single-byte encoding detected
// (the block grown with realloc). *encoding says which. False after the alert of a
// failed conversion, `bytes` freed and the store untouched.
bool adoptFileText(uint8_t* bytes, uint64_t length, bool knownNotUtf8, TextEncoding* encoding);
// The document's fields for the file at `path` (< kPathCapacity bytes) of `status` just
// put in the store: ends a paste under way, clears the undo history, sets the encoding,
// path, stamp, an unmodified flag and caret, anchor and marked text at 0.
void takeLoadedFile(const char* path, const struct stat& status, TextEncoding encoding);
