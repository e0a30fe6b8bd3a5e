#include "shell/startup.h"

#include <signal.h>

#include <cstdio>

#include "display/font.h"
#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "shell/application_icon.h"
#include "shell/command_line.h"
#include "shell/delegate_class.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/journal_offer.h"
#include "shell/load_input.h"
#include "shell/menus.h"
#include "shell/open_paths.h"
#include "shell/quit_signals.h"
#include "shell/relay_file.h"
#include "shell/title_status.h"
#include "shell/view_class.h"
#include "shell/window.h"

namespace {

// The document path handed over in a relay file, which replaces the command
// line's path when it resolves.
char relayedPath[kPathCapacity];

}  // namespace

void buildEditor(int argc, char** argv, bool quitSignals) {
  // A write past the file-size limit (RLIMIT_FSIZE) must fail with EFBIG, which a save
  // reports and recovers from, instead of ending the editor by SIGXFSZ mid-save.
  signal(SIGXFSZ, SIG_IGN);
  initEditorState();

  CommandLine commandLine;
  parseCommandLine(argc, argv, &commandLine);
  editor.bench = commandLine.bench;
  // The relayed path replaces the first path, which the sender always passes as well.
  const char* relayed = nullptr;
  if (commandLine.relayPath && readRelayFile(commandLine.relayPath, relayedPath, sizeof relayedPath))
    relayed = relayedPath;

  id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
  editor.turkish = decideTurkishInterface();

  // Before the application object exists: its first window already takes the icon.
  installApplicationIcon();
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  msg<BOOL>(app, sel("setActivationPolicy:"), static_cast<NSInteger>(0));
  msg<void>(cls("NSWindow"), sel("setAllowsAutomaticWindowTabbing:"), static_cast<BOOL>(NO));

  buildMainMenu();
  createWindowAndScrollView();
  loadSavedFont();
  buildDocumentView();
  buildDelegate();
  // After the shared application exists, whose back end installs handlers of
  // its own, and before the window shows: a SIGTERM sent once the window is
  // there (or while a path's alert is up) must find ours.
  if (quitSignals) installQuitSignals();
  updateTitle();
  showWindow();
  addDelegateCommands();
  makeDelegateWindowDelegate();
  addFileMenu();
  addFindMethods();
  addFindMenuItems();
  addFormatViewAndContextMenus();
  addDropMethods();
  addStatusLabel();
  // Before a path opens: its load may run in the background.
  installLoadInputGuards();
  updateStatusBar();
  updateTitle();

  if (relayed && commandLine.pathCount > 0) commandLine.paths[0] = relayed;
  if (relayed && commandLine.pathCount == 0)
    openCommandLinePaths(&relayed, 1);
  else
    openCommandLinePaths(commandLine.paths, commandLine.pathCount);
  if (!relayed && commandLine.pathCount == 0) offerRecoveryAtStart();
  releaseCommandLine(&commandLine);
  updateTitle();
  msg<void>(pool, sel("drain"));
}

namespace {

// --help, --version and a usage error: a text on the terminal, no window.
int answerWithoutWindow(const CommandLine& commandLine) {
  if (commandLine.action == CommandLineAction::Version) {
    writeVersion();
    return 0;
  }
  id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
  bool turkish = decideTurkishInterface();
  msg<void>(pool, sel("drain"));
  if (commandLine.action == CommandLineAction::Help) {
    writeUsage(stdout, turkish);
    return 0;
  }
  writeUsageError(commandLine, turkish);
  return 2;
}

}  // namespace

int runBrimlet(int argc, char** argv) {
  CommandLine commandLine;
  parseCommandLine(argc, argv, &commandLine);
  CommandLineAction action = commandLine.action;
  installPlatformLayer();
  if (action != CommandLineAction::Edit) {
    int status = answerWithoutWindow(commandLine);
    releaseCommandLine(&commandLine);
    return status;
  }
  releaseCommandLine(&commandLine);
  buildEditor(argc, argv, true);
  msg<void>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("run"));
  return 0;
}
