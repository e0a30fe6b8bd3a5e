// The program's command line: "--help", "--version", "--bench", "--relay" FILE
// and the paths of the documents to edit.
//
// Arguments are read from left to right. The first of "--help" (or "-h"),
// "--version" and an unusable argument decides the action and ends the
// reading. "--relay" needs an argument; the last one counts. GNUstep's
// workspace starts a program with "-GSFilePath" FILE (also "-GSTempPath" or
// "-NSOpen" FILE): that FILE is a path; its "-autolaunch" VALUE is passed
// over. After "--" every argument is a path, and "-" on its own is one; any
// other argument that begins with a dash is an unknown option. `CommandLine` points into the argument vector
// it was parsed from, which must outlive it; it owns only its `paths` array.
#pragma once

#include <cstdio>

enum class CommandLineAction { Edit, Help, Version, UsageError };

struct CommandLine {
  CommandLineAction action;
  bool bench;             // "--bench" was given
  const char* relayPath;  // the file after the last "--relay", or null
  const char** paths;     // the path arguments in order (owned, pathCount entries), or null
  int pathCount;
  const char* badArgument;  // for UsageError: the option that is unknown or lacks its argument
};

// Parses argv[1 .. argc-1] into `out`. Never fails; release `out` with releaseCommandLine.
void parseCommandLine(int argc, char** argv, CommandLine* out);
// Frees the paths array; `line` then holds no paths.
void releaseCommandLine(CommandLine* line);
// The first path (the document this process edits), or null.
const char* documentPath(const CommandLine& line);
// Writes the usage text in the interface language (`turkish`) to `stream`.
void writeUsage(FILE* stream, bool turkish);
// Writes the line naming the unusable argument of a UsageError and then the usage to stderr.
void writeUsageError(const CommandLine& line, bool turkish);
// Writes "Brimlet VERSION" and a newline to stdout.
void writeVersion();
// The program's version as --version writes it ("0.1.0"), a static string.
const char* programVersion();
