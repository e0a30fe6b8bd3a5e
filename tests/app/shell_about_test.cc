// The About panel: "About Brimlet" in the application menu shows the name
// and version exactly as --version prints them and the credits, in the
// interface language, with one button.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/alert_capture.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell_harness.h"

namespace {

class ShellAbout : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    startEditor();
  }
  void TearDown() override {
    unsetenv("LANGUAGE");
    setenv("LANG", "C.UTF-8", 1);
    startEditor();
  }
};

// What the real program prints for --version, without its newline.
std::string versionLine() {
  FILE* pipe = popen(BRIMLET_PROGRAM " --version", "r");
  if (!pipe) return "";
  char line[256] = {};
  if (!fgets(line, sizeof line, pipe)) line[0] = '\0';
  pclose(pipe);
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The application menu's first item, the one the menu bar offers as "About Brimlet".
id aboutItem() {
  id mainMenu = msgs(msgs(cls("NSApplication"), "sharedApplication"), "mainMenu");
  id appMenu = msgs(msgs(mainMenu, "itemAtIndex:", NSInteger{0}), "submenu");
  return msgs(appMenu, "itemAtIndex:", NSInteger{0});
}

}  // namespace

// RegressionAboutPanelShowedUnknownReleaseAndAuthor: GNUstep's own panel
// answered the item with "Release: Unknown" and "Author: Unknown".
TEST_F(ShellAbout, TheItemShowsTheVersionOfVersionAndTheCreditsInBothLanguages) {
  std::string version = versionLine();
  ASSERT_EQ(version.rfind("Brimlet ", 0), 0u) << "--version printed '" << version << "'";
  struct Case {
    bool turkish;
    const char* itemTitle;
    const char* credits;
    const char* button;
  } cases[] = {
      {false, "About Brimlet", "The Brimlet developers", "OK"},
      {true, "Brimlet Hakkında", "Brimlet geliştiricileri", "Tamam"},
  };
  for (const Case& c : cases) {
    resetAlertCapture();
    // The language is chosen, and the menus built in it, at start-up.
    setenv("LANGUAGE", c.turkish ? "tr" : "en", 1);
    setenv("LANG", c.turkish ? "tr_TR.UTF-8" : "C.UTF-8", 1);
    startEditor();
    ASSERT_EQ(editor.turkish, c.turkish);
    id item = aboutItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(utf8(msgs(item, "title")), c.itemTitle);
    // As the menu sends it: the item's action with no target, along the responder chain.
    id app = msgs(cls("NSApplication"), "sharedApplication");
    ASSERT_TRUE(
        msgs<BOOL>(app, "sendAction:to:from:", msgs<SEL>(item, "action"), static_cast<id>(nullptr), item))
        << c.itemTitle;
    ASSERT_EQ(capturedAlerts().size(), 1u) << c.itemTitle << ": no panel of ours";
    const CapturedAlert& panel = capturedAlerts()[0];
    EXPECT_EQ(panel.message, version) << c.itemTitle;
    EXPECT_EQ(panel.informative, c.credits) << c.itemTitle;
    ASSERT_EQ(panel.buttons.size(), 1u) << c.itemTitle;
    EXPECT_EQ(panel.buttons[0], c.button) << c.itemTitle;
  }
}
