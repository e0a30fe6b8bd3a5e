// src/platform/x11: the parts that speak to the X server directly, beside
// GNUstep's X back end: the selections (CLIPBOARD read, PRIMARY owned), drag
// and drop (XDND), the input method (XIM) and the window manager's frame
// extents. Nothing here exists on macOS.
//
// Reading the text of an X selection (CLIPBOARD, PRIMARY) over a display
// connection of our own, with a time limit on every wait. GNUstep's
// pasteboard server would carry the text through its own connection to this
// process, which moves about 25 MB a second, fails outright somewhere past
// 16 MB, gives up on a reply after 2 seconds, and waits 20 seconds for each
// of three text forms from an owner that never answers. Read here, a text
// of any size comes in at the X server's pace, large ones in pieces (the
// INCR protocol), and an owner that stops answering costs one time limit.
#pragma once

#include <cstdint>

// Seconds the selection's owner has to answer each request or send each piece.
inline constexpr double kSelectionTimeLimit = 1.0;

// What a read found.
enum class SelectionRead {
  kText,      // *bytes holds the text: malloc'd UTF-8 (not validated), freed by the caller
  kNoText,    // no owner, or the owner offers no text (an image only, say)
  kTimedOut,  // the owner did not answer in time; nothing is kept of a partial text
  kFailed,    // no display connection, or memory ran out
};

// Reads the text of the X selection `name` as UTF8_STRING, else as Latin-1
// STRING converted to UTF-8. On kText, *bytes and *length hold it (a text of
// length 0 has a 1-byte block); otherwise *bytes is null and *length 0.
SelectionRead readSelectionText(const char* name, double seconds, uint8_t** bytes, uint64_t* length);
