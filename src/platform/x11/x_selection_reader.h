// src/platform/x11: the parts that speak to the X server directly, beside
// GNUstep's X back end: the selections (CLIPBOARD and PRIMARY, owned and
// read on a connection of our own), drag and drop (XDND), the input method
// (XIM) and the window manager's frame extents. Nothing here exists on macOS.
//
// Reading the text of an X selection (CLIPBOARD, PRIMARY) over the
// selection connection (x_selection_connection), without holding up the
// window: a read is started, goes on as the run loop hands it the owner's
// answer and pieces, and ends by calling its done function. Large texts come
// in pieces (INCR), a single property of any size in reads of 4 MB. A read
// ends without text when the owner sends nothing for the stall time (no
// answer, or no new piece), when the text would outgrow its byte limit, or
// when it is cancelled; nothing is kept of a partial text. One read at a
// time. The text is asked for as UTF8_STRING, else as Latin-1 STRING, which
// arrives converted to UTF-8.
//
// GNUstep's pasteboard server would carry the text through its own
// connection to this process, which moves about 25 MB a second, fails
// outright somewhere past 16 MB and waits 20 seconds on an owner that never
// answers: it is not used.
#pragma once

#include <cstdint>

// Seconds without an answer or a new piece after which a read is given up.
inline constexpr double kSelectionStallSeconds = 1.0;

// How a read ended.
enum class SelectionRead {
  kText,       // the text came whole
  kNoText,     // no owner, or the owner offers no text (an image only, say)
  kNoAnswer,   // the owner did not answer within the stall time
  kStalled,    // the owner stopped sending pieces for the stall time
  kTooLarge,   // the text outgrew the read's byte limit
  kCancelled,  // cancelSelectionRead
  kFailed,     // no display connection, a read already under way, or memory ran out
};

// Called once when a read ends: on kText `bytes` holds the text (malloc'd UTF-8, not
// validated, a 1-byte block for an empty text), which the function takes over;
// otherwise `bytes` is null and `length` 0.
typedef void (*SelectionReadDone)(SelectionRead result, uint8_t* bytes, uint64_t length);

// Starts reading the selection `name` with at most `maxBytes` of text; `done` is
// called from the run loop when it ends. False (and `done` never called) when the
// X server cannot be reached or a read is under way.
bool startSelectionRead(const char* name, uint64_t maxBytes, SelectionReadDone done);
// True while a read is under way.
bool selectionReadPending();
// Bytes of text received so far by the read under way.
uint64_t selectionReadReceived();
// Ends the read under way (its done function gets kCancelled); nothing when none.
void cancelSelectionRead();

// The same read, waited for here with the run loop held up, for at most
// `seconds` in all (then kStalled). On kText *bytes (malloc'd, the caller frees)
// and *length hold the text; otherwise null and 0.
SelectionRead readSelectionText(const char* name, double seconds, uint64_t maxBytes, uint8_t** bytes,
                                uint64_t* length);
