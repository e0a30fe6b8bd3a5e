// Processes of the program started by this one, and their reaping.
//
// A started child runs on its own and is never waited for; when it exits it
// is reaped at once by a SIGCHLD handler, so a process that starts many
// children over a long session leaves no zombies behind. The handler reaps
// only the children recorded here (waitpid on each), never "any child", so
// the statuses of processes the platform starts for itself stay theirs to
// collect, and it hands the signal on to the handler that was installed
// before it. Up to kChildSlots children are recorded at a time; a child
// started while every slot is taken is not recorded, and is reaped only if
// the platform's own handler collects it.
#pragma once

#include <sys/types.h>

#include <cstddef>

inline constexpr size_t kChildSlots = 1024;

// posix_spawn of `executable` with `argv` (null-terminated, argv[0] first),
// no file actions or attributes, and the current environment; the child is
// recorded for reaping. True when posix_spawn returned 0 (the pid is stored in
// `pid` when not null); false otherwise, with errno the spawn's error.
bool startChildProcess(const char* executable, char* const* argv, pid_t* pid);
// Reaps every recorded child that has exited; returns how many are still recorded.
size_t reapExitedChildren();
