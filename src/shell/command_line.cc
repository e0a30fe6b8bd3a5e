#include "shell/command_line.h"

#include <cstring>

void parseCommandLine(int argc, char** argv, CommandLine* out) {
  out->bench = false;
  out->relayPath = nullptr;
  out->documentPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (strcmp(argument, "--bench") == 0) {
      out->bench = true;
    } else if (strcmp(argument, "--relay") == 0 && i + 1 < argc) {
      out->relayPath = argv[++i];
    } else if (!out->documentPath) {
      out->documentPath = argument;
    }
  }
}
