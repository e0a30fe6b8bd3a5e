/*
 * Builds the title, picks the credits by interface language and shows both in a modal alert.
 */
#include "shell/about_panel.h"

#include <cstdio>

#include "shell/alerts.h"
#include "shell/command_line.h"
#include "shell/editor_state.h"

void formatAboutTitle(char* buffer, unsigned long capacity) {
  // snprintf cuts a title that does not fit and still terminates it.
  snprintf(buffer, capacity, "Brimlet %s", programVersion());
}

const char* aboutCredits() { return editor.turkish ? "Brimlet geliştiricileri" : "The Brimlet developers"; }

void delegateShowAbout(id, SEL, id) {
  char title[64];
  formatAboutTitle(title, sizeof title);
  runAlert(title, aboutCredits(), editor.turkish ? "Tamam" : "OK", nullptr, nullptr);
}
