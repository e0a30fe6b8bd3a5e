// A private X server (Xvfb) and a private GNUstep home for one test process.
#pragma once

#include <string>

// Starts Xvfb on a free display, points DISPLAY at it and gives GNUstep a
// fresh per-process home (defaults, library) under a temporary directory.
// `screen` is Xvfb's WIDTHxHEIGHTxDEPTH. Returns false with a message on stderr
// when Xvfb cannot start.
bool startPrivateDisplay(const char* screen = "1600x1200x24");
// Ends the X server started by startPrivateDisplay and removes the home.
void stopPrivateDisplay();
// The temporary home made by startPrivateDisplay ("" before it).
const std::string& privateHome();
