// Alerts built on the real NSAlert; runModal is answered by the alert capture.
#include "shell/alerts.h"

#include <gtest/gtest.h>

#include "file_fixture.h"
#include "shell/editor_state.h"

using AlertsTest = FilesTest;

// The case table pairs each language flag with the button label it must give, so a wrong flag or a
// wrong label fails at the last check.
TEST_F(AlertsTest, ShowErrorShowsMessageDetailAndOneButtonInEachLanguage) {
  struct Case {
    bool turkish;
    const char* button;
  } cases[] = {{false, "OK"}, {true, "Tamam"}};
  for (const Case& c : cases) {
    // Drops the alert captured for the previous language; without it the second pass would count
    // two.
    resetAlertCapture();
    editor.turkish = c.turkish;
    showError("Could not open file.", "No such file or directory");
    ASSERT_EQ(capturedAlerts().size(), 1u);
    const CapturedAlert& alert = capturedAlerts()[0];
    EXPECT_EQ(alert.message, "Could not open file.");
    EXPECT_EQ(alert.informative, "No such file or directory");
    EXPECT_EQ(alert.buttons, std::vector<std::string>({c.button}));
  }
}

TEST_F(AlertsTest, RunAlertReturnsTheResponseOfThePressedButtonWithButtonsInOrder) {
  // Cocoa numbers the buttons from 1000 in the order they were added, so pressing "Don't Save",
  // the second one, must return 1001.
  for (long pressed : {1000L, 1001L, 1002L}) {
    resetAlertCapture();
    scriptAlertAnswers({pressed});
    EXPECT_EQ(runAlert("Save changes?", "Your changes will be lost.", "Save", "Don't Save", "Cancel"),
              pressed);
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].buttons, std::vector<std::string>({"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(capturedAlerts()[0].informative, "Your changes will be lost.");
  }
}

TEST_F(AlertsTest, WithoutInformativeTextOnlyTheMessageShows) {
  // The null third label must add no button: two remain, and 1001 is the second, "Hayır". A null
  // informative text is captured as an empty string.
  scriptAlertAnswers({1001});
  EXPECT_EQ(runAlert("Ünicode mesaj", nullptr, "Evet", "Hayır", nullptr), 1001);
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message, "Ünicode mesaj");
  EXPECT_EQ(capturedAlerts()[0].informative, "");
  EXPECT_EQ(capturedAlerts()[0].buttons, std::vector<std::string>({"Evet", "Hayır"}));
}

TEST_F(AlertsTest, MakeAlertGivesAnAlertTheCallerRunsAndReleases) {
  id alert = makeAlert("Message", "First", nullptr);
  ASSERT_NE(alert, nullptr);
  // A null second label leaves a single button.
  EXPECT_EQ(msgs<NSUInteger>(msgs(alert, "buttons"), "count"), 1u);
  scriptAlertAnswers({1000});
  EXPECT_EQ(msgs<NSInteger>(alert, "runModal"), 1000);
  // Balances the ownership makeAlert hands over; the capture is read after this, so it must not
  // depend on the alert still living.
  msgs<void>(alert, "release");
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message, "Message");
}
