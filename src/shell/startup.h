// The program's start-up sequence: from a zeroed editor state to a shown
// window holding the document named on the command line (or handed over in a
// relay file), then the platform's event loop.
#pragma once

// Start-up without the event loop: zeroes `editor`, reads the command line and
// the relay file, decides the interface language, builds the menus, the window,
// the views, the font and the delegate, opens the first path (a new file as an
// empty document with that path; a failure shows its alert and leaves the
// empty document), starts a new process for each further path and drains the
// start-up pool. With `quitSignals`, SIGINT, SIGTERM and SIGHUP quit the program
// from before the first path opens on (an alert it shows answers them too).
// The platform layer must be installed first. Tests call it to get the real window.
void buildEditor(int argc, char** argv, bool quitSignals = false);

// Installs the platform layer; for --help and --version writes their text and returns 0, for an
// unusable argument the usage on stderr and returns 2, all without a window. Otherwise builds the
// editor, lets SIGINT, SIGTERM and SIGHUP quit it and runs the event loop; returns 0 if the loop
// ever returns.
int runBrimlet(int argc, char** argv);
