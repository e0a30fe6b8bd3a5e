// The About panel: the program's name and version (as --version writes it)
// and its credits, in the interface language. The tree states no licence,
// so none is shown.
#pragma once

#include "platform/objc_msg.h"

// The panel's title line, "Brimlet 0.1.0", into `buffer` (`capacity` bytes).
void formatAboutTitle(char* buffer, unsigned long capacity);
// The credits line: "The Brimlet developers" or "Brimlet geliştiricileri".
const char* aboutCredits();
// -[BrimletDelegate orderFrontStandardAboutPanel:]: the "About Brimlet" item
// sends it without a target, and the window's delegate answers before the
// application's own panel (which showed "Release: Unknown"). Shows the panel
// as a modal alert with one button.
void delegateShowAbout(id self, SEL cmd, id sender);
