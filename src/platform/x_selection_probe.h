// Asking an X selection's owner whether it answers at all, before a paste
// waits on it. GNUstep's pasteboard server waits 20 seconds for each of three
// text forms of a selection whose owner never answers, and the program's
// request to that server gives up after 2 seconds with an exception; a probe
// of the owner over a connection of our own, with a short time limit, keeps
// a paste from ever reaching that wait.
#pragma once

// Seconds a selection's owner has to answer the probe.
inline constexpr double kSelectionTimeLimit = 1.0;

// True when the X selection `name` ("CLIPBOARD", "PRIMARY") has no owner or its owner
// answered a request for its targets within `seconds`; false when it did not, or when
// the display cannot be opened (errno is then not meaningful).
bool selectionOwnerAnswers(const char* name, double seconds);
