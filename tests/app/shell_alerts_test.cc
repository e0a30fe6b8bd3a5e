// The shell's alerts on the real NSAlert, answered by the test binary's
// replacement of -[NSAlert runModal]: the message, the informative text, the
// buttons in order and the response of the one pressed, as one table; the
// error alert's single button in each language; an alert made for the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"

namespace {

class ShellAlerts : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
  }
  void TearDown() override { editor.turkish = false; }
};

}  // namespace

TEST_F(ShellAlerts, RunAlertShowsItsTextsAndButtonsAndReturnsThePressedOne) {
  struct Case {
    const char* message;
    const char* informative;           // may be null
    std::vector<const char*> buttons;  // 1 to 3
    long pressed;
  } cases[] = {
      {"Save changes?", "Your changes will be lost.", {"Save", "Don't Save", "Cancel"}, 1000},
      {"Save changes?", "Your changes will be lost.", {"Save", "Don't Save", "Cancel"}, 1001},
      {"Değişiklikler kaydedilsin mi?", "Kaydetmezseniz kaybolacak.", {"Kaydet", "Kaydetme", "Vazgeç"}, 1002},
      {"Ünicode mesaj", nullptr, {"Evet", "Hayır"}, 1001},
      {"One button", "", {"OK"}, 1000},
  };
  for (const Case& c : cases) {
    resetAlertCapture();
    scriptAlertAnswers({c.pressed});
    const char* second = c.buttons.size() > 1 ? c.buttons[1] : nullptr;
    const char* third = c.buttons.size() > 2 ? c.buttons[2] : nullptr;
    EXPECT_EQ(runAlert(c.message, c.informative, c.buttons[0], second, third), c.pressed) << c.message;
    ASSERT_EQ(capturedAlerts().size(), 1u);
    const CapturedAlert& alert = capturedAlerts()[0];
    EXPECT_EQ(alert.message, c.message);
    EXPECT_EQ(alert.informative, c.informative ? c.informative : "");
    EXPECT_EQ(alert.buttons, std::vector<std::string>(c.buttons.begin(), c.buttons.end())) << c.message;
  }
}

TEST_F(ShellAlerts, ShowErrorHasOneButtonInTheInterfaceLanguage) {
  for (bool turkish : {false, true}) {
    resetAlertCapture();
    editor.turkish = turkish;
    showError("Could not open file.", "a.txt: No such file or directory");
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, "Could not open file.");
    EXPECT_EQ(capturedAlerts()[0].informative, "a.txt: No such file or directory");
    EXPECT_EQ(capturedAlerts()[0].buttons, std::vector<std::string>({turkish ? "Tamam" : "OK"}));
  }
}

TEST_F(ShellAlerts, MakeAlertGivesTheCallerAnAlertWithItsButtonsInOrder) {
  id alert = makeAlert("Message", "First", "Second");
  ASSERT_NE(alert, nullptr);
  id buttons = msgs(alert, "buttons");
  ASSERT_EQ(msgs<NSUInteger>(buttons, "count"), 2u);
  scriptAlertAnswers({1001});
  EXPECT_EQ(msgs<NSInteger>(alert, "runModal"), 1001);
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].buttons, std::vector<std::string>({"First", "Second"}));
  msgs<void>(alert, "release");
}
