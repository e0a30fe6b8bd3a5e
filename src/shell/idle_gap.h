// Moving the text's gap to the caret while the program is idle. After a load
// the gap sits at the end of the text and the caret at its start, and after a
// jump the caret is far from the last edit: the next key would first move
// every byte between the two (100 ms and more in a 1 GB text). Instead the
// gaps follow the caret in slices of a few megabytes on the main run loop,
// between events, so that the key finds them in place. Only the gaps move;
// the text, the lines and every offset stay as they are.
#pragma once

#include <cstdint>

#include "platform/objc_msg.h"

// A slice moves at most this much: about a millisecond of copying, which is
// all a key arriving meanwhile waits.
inline constexpr uint64_t kIdleGapSliceBytes = 4 << 20;
inline constexpr uint64_t kIdleGapSliceLines = 256 << 10;

// The gap the slices give a text of `length` bytes before moving it, when it
// still sits at the end of the text where widening moves nothing: after a
// load the gap is 64 bytes, and the insertion that outgrows it at the start
// would move the whole text once more and double the block. 1/64 of the text,
// nothing below 4 MB (a gap of 64 KB), where that costs next to nothing.
inline uint64_t idleGapWidth(uint64_t length) { return length >= (4u << 20) ? length / 64 : 0; }

// Schedules slices when the gaps are far from the start of the selection;
// nothing without a document view or when a slice is scheduled already.
void scheduleIdleGapMove();
// -[BrimletView moveGapSlice:]: moves the gaps one slice toward the selection's
// start and schedules the next slice until they are there.
void viewMoveGapSlice(id self, SEL cmd, id argument);
