#include "shell/startup.h"

#include <signal.h>

#include "display/font.h"
#include "files/load_file.h"
#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "shell/command_line.h"
#include "shell/delegate_class.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/menus.h"
#include "shell/relay_file.h"
#include "shell/title_status.h"
#include "shell/view_class.h"
#include "shell/window.h"

namespace {

// The document path handed over in a relay file, which replaces the command
// line's path when it resolves.
char relayedPath[kPathCapacity];

}  // namespace

void buildEditor(int argc, char** argv) {
  // A write past the file-size limit (RLIMIT_FSIZE) must fail with EFBIG, which a save
  // reports and recovers from, instead of ending the editor by SIGXFSZ mid-save.
  signal(SIGXFSZ, SIG_IGN);
  initEditorState();

  CommandLine commandLine;
  parseCommandLine(argc, argv, &commandLine);
  editor.bench = commandLine.bench;
  const char* documentPath = commandLine.documentPath;
  if (commandLine.relayPath && readRelayFile(commandLine.relayPath, relayedPath, sizeof relayedPath))
    documentPath = relayedPath;

  id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
  editor.turkish = decideTurkishInterface();

  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  msg<BOOL>(app, sel("setActivationPolicy:"), static_cast<NSInteger>(0));
  msg<void>(cls("NSWindow"), sel("setAllowsAutomaticWindowTabbing:"), static_cast<BOOL>(NO));

  buildMainMenu();
  createWindowAndScrollView();
  loadSavedFont();
  buildDocumentView();
  buildDelegate();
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
  updateStatusBar();
  updateTitle();

  if (documentPath) loadFile(documentPath);
  updateTitle();
  msg<void>(pool, sel("drain"));
}

int runBrimlet(int argc, char** argv) {
  installPlatformLayer();
  buildEditor(argc, argv);
  msg<void>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("run"));
  return 0;
}
