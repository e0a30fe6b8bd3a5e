// Reading a file from disk into the document.
//
// A load either replaces the whole document (text, path, encoding, undo
// history, caret, marked text, modified flag) or, on failure, changes none
// of it and shows one alert (when the file cannot be opened or read, its detail
// is "<path>: <reason>"). Only regular files without a NUL byte load. Before
// the file is read, a copy an interrupted save left of it is offered back
// (files/interrupted_save). A file larger than the memory free for it is refused
// before it is read, the alert naming its size and the free memory.
#pragma once

// Loads the file at the NUL-terminated UTF-8 `path` (any length; 4096 bytes or more fail).
// True when the document now holds the file; false after an alert, document unchanged.
bool loadFile(const char* path);
