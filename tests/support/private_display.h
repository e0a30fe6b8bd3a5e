// A private X server (Xvfb), a private GNUstep home and a private GNUstep
// temporary directory for one test process, and the locale the tests need.
//
// Everything GNUstep keeps per user goes there: the defaults and the library
// (services and application lists) through GNUSTEP_CONFIG_FILE, and through
// $TEMP the names under which its helpers answer (gdnc, the distributed
// notification server, and gpbs, the pasteboard server), so the helpers that
// GNUstep starts for this process and its children are private too and no
// notification or default reaches the user's own programs. The locale is
// C.UTF-8 whatever the caller's environment says.
#pragma once

#include <string>

// Names a temporary directory (mode 0700) that a test process started by
// another test uses instead of a new one of its own, so that both reach the
// same notification server.
inline constexpr const char* kSharedTemporaryDirectoryVariable = "BRIMLET_TEST_SHARED_TEMP";

// Starts Xvfb on a free display, points DISPLAY at it, gives GNUstep a fresh
// per-process home (defaults, library) and temporary directory ($TEMP) under a
// temporary directory, and sets LANG=C.UTF-8 without LANGUAGE, LC_ALL and
// LC_MESSAGES.
// `screen` is Xvfb's WIDTHxHEIGHTxDEPTH. Returns false with a message on stderr
// when Xvfb cannot start.
bool startPrivateDisplay(const char* screen = "1600x1200x24");
// GNUstep reads a process's environment once, from what the process started
// with, so the settings above would reach only the processes this one starts.
// Hands GNUstep the current environment (and `argv`); call it right after
// startPrivateDisplay, before any other GNUstep message.
void giveGnustepThisEnvironment(int argc, char** argv);
// Ends the X server started by startPrivateDisplay and the GNUstep helpers started
// for this home (found by their $TEMP), and removes the home. Runs by itself at
// exit, after GNUstep's own exit handlers; calling it earlier is allowed. Does
// nothing in a forked child of the process that started the display.
void stopPrivateDisplay();
// Ends the GNUstep helpers (gdnc, gpbs) whose $TEMP is `temp`, including one
// still starting, which may start its daemon a moment later.
void endGnustepHelpersOf(const std::string& temp);
// The temporary home made by startPrivateDisplay ("" before it).
const std::string& privateHome();
