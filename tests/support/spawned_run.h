// A test binary standing in for the program when a test makes the program
// start another process of itself (the new process runs the same executable
// as the one that started it, here the test binary).
//
// When kSpawnReportVariable names a directory, main() hands the process to
// recordSpawnedRun instead of running tests: it writes what it was given,
// "<dir>/<pid>.report", and exits. One line per fact:
//   arg <argument>            each argument after the program name, in order
//   relay-mode <octal>        the relay file's mode and owner, seen before it is read
//   relay-owner <uid>
//   resolved <path>           the path the relay file's bookmark resolved to
//   relay-left <0|1>          whether the relay file still exists after reading
// The report appears whole (written aside and renamed).
#pragma once

inline constexpr const char* kSpawnReportVariable = "BRIMLET_TEST_SPAWN_REPORT";

// Records this run as above; returns the process's exit status (0, or 1 when the
// report cannot be written).
int recordSpawnedRun(const char* reportDirectory, int argc, char** argv);
