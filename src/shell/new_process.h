// Files opened from outside: the platform's request to open a file and files
// dropped on the document view. A blank window (not modified, no path, no
// text) takes the file itself; the file that is already the document is left
// as it is; any other file opens in a new process of the program.
//
// The new process gets the file's path on its command line, and before it a
// relay file ("--relay" FILE): a bookmark of the file in the private
// temporary directory ("<dir>/brimlet-relay-<pid>-<counter>.bm"), created
// exclusively with mode 0600, which the new process reads and deletes. A
// relay file whose process could not be started is deleted again here.
//
// A drop of more than kDropsWithoutAsking files asks first ("Open 25
// documents in 25 windows?"), and a drop never starts more processes than
// the machine's available memory holds at kProcessMemory each, beyond
// kMemoryReserve kept for everything else; the files left over are named
// by count in an alert.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/objc_msg.h"

inline constexpr size_t kDropsWithoutAsking = 10;
inline constexpr uint64_t kProcessMemory = uint64_t{64}
                                           << 20;  // a document's process, with room (48 MB measured)
inline constexpr uint64_t kMemoryReserve = uint64_t{256} << 20;  // left to the rest of the machine

// How many new processes `availableBytes` of free memory holds by the rule above.
uint64_t processesForMemory(uint64_t availableBytes);

// Opens the NUL-terminated UTF-8 `path` (shorter than 4096 bytes) as above. True when it
// was loaded here, is the document already, or a new process was started for it.
bool openInNewProcess(const char* path);
// Forms the next relay file name in `directory` into `buffer` (`capacity` bytes) and
// advances the relay counter whether or not it fits. False when the name does not fit.
bool formRelayName(const char* directory, char* buffer, size_t capacity);
// Writes a relay file for the file at `path` (absolute) and puts its name into
// `relayPath` (4096 bytes). False, nothing left behind, when any step fails or the path
// is not UTF-8 (a platform string cannot carry it).
bool writeRelayFile(const char* path, char* relayPath);

// -[BrimletDelegate application:openFile:]: openInNewProcess with the file name; NO
// for a name that is empty or 4096 bytes or longer.
BOOL delegateApplicationOpenFile(id self, SEL cmd, id application, id fileName);
// -[BrimletView draggingEntered:]: 1 (copy) when the drag carries a file URL, else 0.
NSUInteger viewDraggingEntered(id self, SEL cmd, id draggingInfo);
// -[BrimletView prepareForDragOperation:]: YES when the drag carries a file URL.
BOOL viewPrepareForDragOperation(id self, SEL cmd, id draggingInfo);
// -[BrimletView performDragOperation:]: opens every dropped file in order (after asking, for
// many; as many as memory allows); YES when one was.
BOOL viewPerformDragOperation(id self, SEL cmd, id draggingInfo);
