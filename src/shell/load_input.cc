// What the window does when a load that ran in the background ends.
#include "files/background_load.h"
#include "shell/journal_offer.h"
#include "shell/recent_files.h"
#include "shell/title_status.h"

void loadEnded(bool loaded) {
  if (loaded) {
    // A whole load has its caller add the file to the recent ones when loadFile
    // returns; a load that ran on is added once it holds the file.
    rememberRecentDocument();
    offerRecoveryForLoadedFile();
  }
  updateTitle();
  updateStatusBar();
}
