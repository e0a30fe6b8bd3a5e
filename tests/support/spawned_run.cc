/*
 * Turns a process's arguments and its relay file into a text report. The lines are gathered in
 * memory in a fixed order, because reading the relay file may change what can be seen of it: mode
 * and owner come before the read, the check for what is left after it. The process id in the
 * report's name lets several processes share one directory.
 */
#include "support/spawned_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "shell/command_line.h"
#include "shell/editor_state.h"
#include "shell/relay_file.h"

namespace {

// -[NSFileManager temporaryDirectory] as the starting test answers it.
id startersTemporaryDirectory(id, SEL) {
  // Not null here: the method is installed only when the variable is set and not empty.
  const char* directory = getenv(kSpawnTemporaryDirectoryVariable);
  return msgs(cls("NSURL"),
              "fileURLWithPath:isDirectory:", msgs(cls("NSString"), "stringWithUTF8String:", directory),
              static_cast<BOOL>(YES));
}

}  // namespace

int recordSpawnedRun(const char* reportDirectory, int argc, char** argv) {
  std::string report;
  for (int i = 1; i < argc; i++) report += std::string("arg ") + argv[i] + "\n";
  CommandLine line;
  parseCommandLine(argc, argv, &line);
  if (line.relayPath) {
    struct stat st;
    // lstat describes the path itself, not the target of a symbolic link. If it fails, the two
    // lines are left out and the read is still tried.
    if (lstat(line.relayPath, &st) == 0) {
      char mode[16];
      // The mask drops the file type: 0100600 is reported as 600.
      snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
      report += std::string("relay-mode ") + mode + "\n";
      report += "relay-owner " + std::to_string(st.st_uid) + "\n";
    }
    installPlatformLayer();
    if (getenv(kSpawnTemporaryDirectoryVariable) && *getenv(kSpawnTemporaryDirectoryVariable))
      method_setImplementation(
          class_getInstanceMethod(objc_getClass("NSFileManager"), sel("temporaryDirectory")),
          toImp(startersTemporaryDirectory));
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    char resolved[kPathCapacity];
    if (readRelayFile(line.relayPath, resolved, sizeof resolved))
      report += std::string("resolved ") + resolved + "\n";
    msgs<void>(pool, "drain");
    report += std::string("relay-left ") + (access(line.relayPath, F_OK) == 0 ? "1" : "0") + "\n";
  }
  std::string path = std::string(reportDirectory) + "/" + std::to_string(getpid()) + ".report";
  std::string aside = path + ".part";
  {
    // The enclosing block closes the stream, writing out its buffer, before the rename.
    std::ofstream out(aside, std::ios::binary);
    out << report;
    if (!out) return 1;
  }
  return rename(aside.c_str(), path.c_str()) == 0 ? 0 : 1;
}
