// Moving the text's gap to the caret while the program is idle. After a load
// the gap sits at the end of the text and the caret at its start, and after a
// jump the caret is far from the last edit: the next key would first move
// every byte between the two (100 ms and more in a 1 GB text). Instead the
// gaps follow the caret in slices of a few megabytes on the main run loop,
// between events, so that the key finds them in place. Only the gaps move;
// the text, the lines and every offset stay as they are.
#pragma once

#include "platform/objc_msg.h"

// Schedules slices when the gaps are far from the start of the selection;
// nothing without a document view or when a slice is scheduled already.
void scheduleIdleGapMove();
// -[BrimletView moveGapSlice:]: moves the gaps one slice toward the selection's
// start and schedules the next slice until they are there.
void viewMoveGapSlice(id self, SEL cmd, id argument);
