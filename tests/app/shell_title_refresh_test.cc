// The window's title follows a save and an Open without anything else
// refreshing it: start-up rebuilds the title after loading anyway, so only a
// load through the Open panel and a save show whether they refresh it
// themselves.
#include <gtest/gtest.h>

#include <string>

#include "../support/alert_capture.h"
#include "files/save_file.h"
#include "shell/delegate_class.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

std::string windowTitle() { return utf8(msg<id>(editor.window, sel("title"))); }

void typeText(const std::string& text) {
  insertAtCaret(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(ShellTitleRefresh, TitleFollowsASaveAndAnOpen) {
  installAlertCapture();
  resetAlertCapture();
  ScratchDir dir;
  std::string first = dir.file("first.txt", "bir\n");
  std::string second = dir.file("ikinci.txt", "iki\n");
  startEditor({first});
  ASSERT_EQ(windowTitle(), "first.txt — Brimlet");

  typeText("x");
  ASSERT_EQ(windowTitle(), "• first.txt — Brimlet");
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(windowTitle(), "first.txt — Brimlet") << "the save left the modified mark";

  scriptOpenPanel(1, second);
  msg<void>(brimletDelegate(), sel("doOpen:"), static_cast<id>(nullptr));
  ASSERT_EQ(openPanelRuns(), 1);
  ASSERT_STREQ(editor.path, second.c_str());
  EXPECT_EQ(windowTitle(), "ikinci.txt — Brimlet") << "the Open left the former file's name";

  // A modified document opened over with "Don't Save": the mark goes with the old text.
  typeText("y");
  ASSERT_EQ(windowTitle(), "• ikinci.txt — Brimlet");
  scriptAlertAnswers({1001});
  scriptOpenPanel(1, first);
  msg<void>(brimletDelegate(), sel("doOpen:"), static_cast<id>(nullptr));
  ASSERT_STREQ(editor.path, first.c_str());
  EXPECT_EQ(windowTitle(), "first.txt — Brimlet");
}
