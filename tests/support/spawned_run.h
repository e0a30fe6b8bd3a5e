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
//
// The starting test answers -[NSFileManager temporaryDirectory] with a directory
// of its own, where the relay files go; a new process does not inherit that, so
// the test names the directory in kSpawnTemporaryDirectoryVariable and the
// recording process answers with it too (the relay file is read only there).
#pragma once

inline constexpr const char* kSpawnReportVariable = "BRIMLET_TEST_SPAWN_REPORT";
inline constexpr const char* kSpawnTemporaryDirectoryVariable = "BRIMLET_TEST_SPAWN_TEMPORARY_DIRECTORY";

// Records this run as above; returns the process's exit status (0, or 1 when the
// report cannot be written).
int recordSpawnedRun(const char* reportDirectory, int argc, char** argv);
