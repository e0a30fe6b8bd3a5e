// The X primary selection: the text a user selected, which other programs
// paste with a middle click. While offered, the text is asked of the source
// function only when another program pastes it, so a large selection costs
// nothing until then, and each paste gets the selection as it is then. The
// offer is made on the X server directly, over a connection of our own
// watched by the run loop: offering never waits on GNUstep's pasteboard
// server (whose first use starts it, which takes seconds). A platform
// without a primary selection offers nothing and reads nil.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// Gives the text to paste: malloc'd UTF-8 bytes the caller frees, their count in
// *length; null for none.
typedef uint8_t* (*PrimaryTextSource)(uint64_t* length);

// Makes `source` the primary selection's owner; false when the X server cannot be reached.
bool offerPrimarySelection(PrimaryTextSource source);
// Takes the offer back, unless another program has taken the primary selection since.
void withdrawPrimarySelection();
// True while this process's offer holds the primary selection.
bool holdsPrimarySelection();
// The primary selection's text as UTF-8 data (autoreleased); nil when there is none, it
// holds no text, or its owner does not answer within the selection time limit.
id readPrimarySelection();
