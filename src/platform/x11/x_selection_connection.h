// The display connection over which this process owns and reads the X
// selections (CLIPBOARD, PRIMARY): one of our own beside GNUstep's, opened
// on first use on $DISPLAY (the display the window is on) and kept for the
// life of the process, with one small window that is the selections' owner
// and the requestor of every read. The run loop watches it in the default,
// modal and tracking modes, so requests are answered and reads go on while
// menus, panels and alerts run; every event read from it goes to the owner
// (selection_owner) and the reader (x_selection_reader). X errors on it (a
// requestor window that went away) are noted and dropped, never fatal.
// While either side has something under way, a tick every quarter second
// lets it end transfers that stopped moving.
#pragma once

#if !defined(__APPLE__)

#include <X11/Xlib.h>

// The connection and its window; false when the X server cannot be reached.
bool openSelectionConnection();
Display* selectionDisplay();
Window selectionWindow();
// An atom of the connection by name (interned once, then kept).
Atom selectionAtom(const char* name);
// A server timestamp taken now (a round trip through a property of our window).
Time selectionServerTime();
// Reads and hands out every event waiting on the connection, then flushes it.
void dispatchSelectionEvents();
// Waits up to `seconds` for the connection to have something to read (or for the
// next tick to be due), then dispatches what came and runs a tick when due. For
// callers that wait on the selections with the run loop held up (at exit).
void waitOnSelectionConnection(double seconds);
// Asks for ticks; they go on while ownerTick or readerTick wants them.
void scheduleSelectionTick();
// Monotonic seconds.
double selectionClock();

// Handlers called from dispatch (owner, reader); each takes its own events and
// returns whether it did. The ticks return whether they still want ticks.
bool ownerHandleEvent(const XEvent& event);
bool readerHandleEvent(const XEvent& event);
bool ownerTick(double now);
bool readerTick(double now);

#endif
