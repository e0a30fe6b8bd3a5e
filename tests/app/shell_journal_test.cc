// The recovery journal in the running window: keys typed through the X server
// reach the journal on disk by the run loop's own write, and a start after a
// process that did not end properly asks, on the run loop's first pass, and
// recovers into the real window (title marked modified, the file untouched).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../support/alert_capture.h"
#include "files/journal_format.h"
#include "files/journal_writer.h"
#include "files/state_directory.h"
#include "shell/alerts.h"
#include "shell/delegate_class.h"
#include "shell/journal_timer.h"
#include "shell/title_status.h"
#include "shell_harness.h"

namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text the journal on disk gives back from the base `base`: its records replayed.
std::string journalText(const std::string& base) {
  char folder[4096];
  if (!stateDirectoryPath(folder, sizeof folder) || !currentJournalName()[0]) return "<no journal>";
  std::string bytes = fileBytes(std::string(folder) + "/" + currentJournalName());
  JournalHeader header;
  uint64_t headerLength = 0;
  if (!parseJournalHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header,
                          &headerLength))
    return "<bad header>";
  std::string text = base;
  JournalSink sink = {&text,
                      [](void* t, uint64_t offset, uint64_t removed, const uint8_t* b, uint64_t n) {
                        static_cast<std::string*>(t)->replace(offset, removed,
                                                              reinterpret_cast<const char*>(b), n);
                        return true;
                      },
                      [](void* t, const uint8_t* b, uint64_t n) {
                        static_cast<std::string*>(t)->assign(reinterpret_cast<const char*>(b), n);
                        return true;
                      }};
  replayJournal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), headerLength, header.id,
                base.size(), false, sink);
  return text;
}

std::string windowTitle() { return utf8(msgs(editor.window, "title")); }

}  // namespace

TEST(ShellJournal, TypedKeysReachTheJournalAndAStartAfterAKillRecoversThem) {
  installAlertCapture();
  resetAlertCapture();
  ScratchDir dir;
  std::string file = dir.file("notlar.txt", "ilk satır\n");
  startEditor({file});
  pumpEvents(0.3);
  ASSERT_TRUE(capturedAlerts().empty());

  ASSERT_TRUE(xdotool({"type", "--delay", "30", "Merhaba çğış "}));
  // The write waits kJournalDelay after the first key; the writer's sync follows at once.
  pumpEvents(kJournalDelay + 0.5);
  EXPECT_EQ(journalText("ilk satır\n"), "Merhaba çğış ilk satır\n");
  EXPECT_EQ(documentText(), "Merhaba çğış ilk satır\n");

  // The process ends as a kill ends it: the journal stays, its lock goes.
  drainJournalWriter();
  endJournalFile(false);
  drainJournalWriter();

  // A new start with the file asks once the run loop runs, and Recover gives the text back.
  resetAlertCapture();
  scriptAlertAnswers({kAlertFirstButton});
  startEditor({file});
  EXPECT_EQ(documentText(), "ilk satır\n");
  pumpEvents(0.3);
  ASSERT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(capturedAlerts()[0].message,
            "Brimlet was not closed properly. Recover the unsaved changes to notlar.txt?");
  EXPECT_EQ(capturedAlerts()[0].buttons, (std::vector<std::string>{"Recover", "Discard"}));
  EXPECT_EQ(documentText(), "Merhaba çğış ilk satır\n");
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(windowTitle(), "• notlar.txt — Brimlet");
  EXPECT_EQ(fileBytes(file), "ilk satır\n");

  // The recovered document goes on in the same journal; Save removes it.
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "son"}));
  pumpEvents(kJournalDelay + 0.5);
  EXPECT_EQ(journalText("ilk satır\n"), "sonMerhaba çğış ilk satır\n");
  std::string journal = currentJournalName();
  char folder[4096];
  ASSERT_TRUE(stateDirectoryPath(folder, sizeof folder));
  msgs<void>(brimletDelegate(), "doSave:", static_cast<id>(nullptr));
  drainJournalWriter();
  EXPECT_EQ(fileBytes(file), "sonMerhaba çğış ilk satır\n");
  struct stat st;
  EXPECT_NE(stat((std::string(folder) + "/" + journal).c_str(), &st), 0);
}
