// The program's command line: "--bench", "--relay" FILE and a document path.
//
// `CommandLine` points into the argument vector it was parsed from; it owns
// nothing and lives as long as that vector. Arguments are read from left to
// right: the last "--relay" that has an argument after it names the relay
// file; the first other argument (also one that begins with a dash, and a
// final "--relay") is the document path; later candidates are ignored.
#pragma once

struct CommandLine {
  bool bench;                // "--bench" was given
  const char* relayPath;     // the file after the last "--relay", or null
  const char* documentPath;  // the first path candidate, or null
};

// Parses argv[1 .. argc-1] into `out` (zeroed first). Never fails.
void parseCommandLine(int argc, char** argv, CommandLine* out);
