/*
 * Turns the argument vector into one CommandLine record and supplies the texts for help, version
 * and usage errors. Parsing is a single pass that either reaches the end with the action still at
 * Edit, or stops early through one helper that records the reason. Nothing is printed while
 * parsing; the caller is left to look at the action, pick the matching writer and release the
 * record afterwards.
 */
#include "shell/command_line.h"

#include <cstdlib>
#include <cstring>

#include "text/gap_buffer.h"

#ifndef BRIMLET_VERSION
#error "BRIMLET_VERSION comes from the build (the project's version)"
#endif

namespace {

bool equals(const char* a, const char* b) { return strcmp(a, b) == 0; }

// GNUstep's workspace names the file to open after one of these.
bool isWorkspaceOpenFlag(const char* argument) {
  return equals(argument, "-GSFilePath") || equals(argument, "-GSTempPath") || equals(argument, "-NSOpen");
}

// Paths and flags gathered before the stop stay in `out`, so its array still has to be released
// after Help, Version or UsageError.
void stop(CommandLine* out, CommandLineAction action, const char* argument) {
  out->action = action;
  out->badArgument = action == CommandLineAction::UsageError ? argument : nullptr;
}

}  // namespace

void parseCommandLine(int argc, char** argv, CommandLine* out) {
  *out = CommandLine{CommandLineAction::Edit, false, nullptr, nullptr, 0, nullptr};
  // An argument adds at most one path, so argc - 1 slots suffice without growing: `brimlet -- a b`
  // has argc 4, gets three slots and fills two. Without arguments the array stays null.
  if (argc > 1) out->paths = static_cast<const char**>(allocOrDie(sizeof(const char*) * (argc - 1)));
  bool onlyPaths = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    bool hasNext = i + 1 < argc;
    // Tested before the options, so that after "--" even "--help" is a path. An empty argument
    // lands here too, as its first character is the terminator and not a dash.
    if (onlyPaths || argument[0] != '-' || equals(argument, "-")) {
      out->paths[out->pathCount++] = argument;
    } else if (equals(argument, "--")) {
      onlyPaths = true;
    } else if (equals(argument, "--help") || equals(argument, "-h")) {
      return stop(out, CommandLineAction::Help, argument);
    } else if (equals(argument, "--version")) {
      return stop(out, CommandLineAction::Version, argument);
    } else if (equals(argument, "--bench")) {
      out->bench = true;
    } else if (equals(argument, "--relay") && hasNext) {
      // The value is taken whatever it looks like: `--relay --help` stores "--help" and shows no
      // help. With nothing after it, the option falls through to the usage error.
      out->relayPath = argv[++i];
    } else if (isWorkspaceOpenFlag(argument) && hasNext) {
      out->paths[out->pathCount++] = argv[++i];
    } else if (equals(argument, "-autolaunch") && hasNext) {
      ++i;  // the workspace's launch at login says so; nothing to do here
    } else {
      return stop(out, CommandLineAction::UsageError, argument);
    }
  }
}

void releaseCommandLine(CommandLine* line) {
  // A null array is fine for free, and clearing the pointer makes a second release harmless.
  free(line->paths);
  line->paths = nullptr;
  line->pathCount = 0;
}

const char* documentPath(const CommandLine& line) { return line.pathCount > 0 ? line.paths[0] : nullptr; }

void writeUsage(FILE* stream, bool turkish) {
  if (turkish)
    fputs(
        "Kullanım: brimlet [--bench] [--] [DOSYA...]\n"
        "         brimlet --help | --version\n"
        "\n"
        "Her DOSYA kendi penceresinde düzenlenir: ilki bu süreçte, sonrakilerin her\n"
        "biri yeni bir Brimlet sürecinde. Henüz var olmayan bir DOSYA boş bir belge\n"
        "olarak açılır; Kaydet onu oluşturur.\n"
        "\n"
        "  --bench     ilk kare çizilince çık (açılış süresini ölçmek için)\n"
        "  --help      bu yardımı göster ve çık\n"
        "  --version   sürümü göster ve çık\n"
        "  --          sonraki her bağımsız değişken bir dosyadır\n",
        stream);
  else
    fputs(
        "Usage: brimlet [--bench] [--] [FILE...]\n"
        "       brimlet --help | --version\n"
        "\n"
        "Edits each FILE in a window of its own: the first in this process, each\n"
        "further one in a new Brimlet process. A FILE that does not exist yet opens\n"
        "as an empty document; Save creates it.\n"
        "\n"
        "  --bench     exit once the first frame is drawn (for measuring start-up)\n"
        "  --help      show this help and exit\n"
        "  --version   show the version and exit\n"
        "  --          every further argument is a file\n",
        stream);
}

void writeUsageError(const CommandLine& line, bool turkish) {
  const char* argument = line.badArgument ? line.badArgument : "";
  // These options end in a usage error just when they come last, so the name alone tells a missing
  // value from an unknown option.
  bool missingValue = equals(argument, "--relay") || isWorkspaceOpenFlag(argument);
  if (turkish)
    fprintf(stderr, missingValue ? "Brimlet: %s bir dosya adı ister\n" : "Brimlet: bilinmeyen seçenek %s\n",
            argument);
  else
    fprintf(stderr, missingValue ? "Brimlet: %s needs a file name\n" : "Brimlet: unknown option %s\n",
            argument);
  writeUsage(stderr, turkish);
}

void writeVersion() { fprintf(stdout, "Brimlet %s\n", programVersion()); }

const char* programVersion() { return BRIMLET_VERSION; }
