// Saving over a file another program changed since it was loaded or saved:
// Save asks before overwriting it, and only then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "file_fixture.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"

namespace {

// Ties a language setting to the exact wording expected under it, so a case picks both with one
// pointer.
struct Texts {
  bool turkish;
  const char* message;
  const char* informative;
  const char* overwrite;
  const char* cancel;
};

const Texts kEnglish = {false, "The file has been changed by another program.",
                        "If you save, the changes made there will be lost.", "Overwrite", "Cancel"};
const Texts kTurkish = {true, "Dosya başka bir program tarafından değiştirildi.",
                        "Kaydederseniz oradaki değişiklikler kaybolacak.", "Üzerine Yaz", "Vazgeç"};

struct stat statusOf(const std::string& path) {
  // Zeroed first because the failure check below does not stop the function: a missing file gives
  // a failed test and a status of zeros, not random values.
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets the modification time of `path` to `seconds` and `nanoseconds`.
void setMtime(const std::string& path, time_t seconds, long nanoseconds) {
  // UTIME_OMIT leaves the access time as it is; only the modification time, in the second slot,
  // changes.
  timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Another program writes `bytes` into the file and its modification time moves on.
void otherProgramWrites(const std::string& path, const std::string& bytes) {
  // The old time must be read before the write, which sets a new one. Adding seven seconds to it
  // makes the stamp differ even when load and write fall within one clock tick: a file loaded at
  // 100.5 s ends at 107.5 s. The file is rewritten in place, so its inode stays the same.
  struct stat before = statusOf(path);
  writeBytes(path, bytes);
  setMtime(path, before.st_mtim.tv_sec + 7, before.st_mtim.tv_nsec);
}

// Returns once a file written now gets a change time later than `then`: the
// file system's clock moves in ticks of a few milliseconds, and a change within
// the tick of the load would carry the load's change time.
void waitForTheFileClockToPass(const timespec& then, const std::string& probe) {
  for (;;) {
    writeBytes(probe, "tick");
    struct stat st = statusOf(probe);
    unlink(probe.c_str());
    if (st.st_ctim.tv_sec != then.tv_sec || st.st_ctim.tv_nsec != then.tv_nsec) return;
    usleep(1000);
  }
}

// Loads `path` holding `original` and edits the document to `ours`.
void loadAndEdit(const std::string& path, const std::string& original, const std::string& ours) {
  // The load must come before the edit, since it is the load that lets the editor remember the
  // file's state. The modified flag is raised by hand so that the tests can see whether a save
  // clears it.
  writeBytes(path, original);
  ASSERT_TRUE(loadFile(path.c_str()));
  setDocumentText(ours);
  editor.modified = true;
}

// Counts the alerts since the last reset, so it fits a test that has caused exactly one question.
// The sizes are asserted before indexing, which would otherwise read past the end.
void expectAsked(const Texts& texts) {
  ASSERT_EQ(capturedAlerts().size(), 1u);
  const CapturedAlert& alert = capturedAlerts()[0];
  EXPECT_EQ(alert.message, texts.message);
  EXPECT_EQ(alert.informative, texts.informative);
  ASSERT_EQ(alert.buttons.size(), 2u);
  EXPECT_EQ(alert.buttons[0], texts.overwrite);
  EXPECT_EQ(alert.buttons[1], texts.cancel);
}

}  // namespace

using ChangedOnDiskTest = FilesTest;

TEST_F(ChangedOnDiskTest, FileWrittenByAnotherProgramAsksAndTheAnswerDecides) {
  struct Case {
    const Texts* texts;
    long answer;
    bool saved;
    const char* onDisk;
  } cases[] = {
      {&kEnglish, kAlertSecondButton, false, "theirs, longer\n"},
      {&kEnglish, kAlertFirstButton, true, "ours\n"},
      {&kTurkish, kAlertSecondButton, false, "theirs, longer\n"},
      {&kTurkish, kAlertFirstButton, true, "ours\n"},
  };
  // All passes share one file name. Each starts afresh because loadAndEdit rewrites the file and
  // loads it again, which replaces what the editor remembered from the pass before.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.texts->overwrite) + " / " + std::to_string(c.answer));
    resetAlertCapture();
    editor.turkish = c.texts->turkish;
    std::string path = pathOf("changed.txt");
    loadAndEdit(path, "original\n", "ours\n");
    otherProgramWrites(path, "theirs, longer\n");
    scriptAlertAnswers({c.answer});
    EXPECT_EQ(saveDocument(false), c.saved);
    expectAsked(*c.texts);
    // A refusal must leave three things alone: their bytes on disk, our text in the editor and the
    // modified flag. An accepted overwrite changes the disk and clears the flag. The directory
    // listing shows that neither way leaves a temporary file behind.
    EXPECT_EQ(readBytes(path), c.onDisk);
    EXPECT_EQ(documentText(), "ours\n");
    EXPECT_EQ(editor.modified, !c.saved);
    EXPECT_EQ(listDirectory(dir), std::vector<std::string>{"changed.txt"});
  }
}

TEST_F(ChangedOnDiskTest, CancelledSaveAsksAgainNextTime) {
  std::string path = pathOf("again.txt");
  loadAndEdit(path, "original\n", "ours\n");
  otherProgramWrites(path, "theirs\n");
  // Answers are used up in order: Cancel for the first save, Overwrite for the second. If a
  // refused save took the changed file as the known one, the second save would overwrite it
  // without asking and only one alert would be captured.
  scriptAlertAnswers({kAlertSecondButton, kAlertFirstButton});
  EXPECT_FALSE(saveDocument(false));
  EXPECT_TRUE(saveDocument(false));
  EXPECT_EQ(capturedAlerts().size(), 2u);
  EXPECT_EQ(readBytes(path), "ours\n");
  EXPECT_FALSE(editor.modified);
}

TEST_F(ChangedOnDiskTest, FileReplacedByRenameWithTheSameTimeAndSizeAsks) {
  std::string path = pathOf("replaced.txt");
  loadAndEdit(path, "original\n", "ours\n");
  struct stat loaded = statusOf(path);
  std::string other = pathOf("other.txt");
  writeBytes(other, "replaced\n");  // as long as "original\n"
  // Copies the loaded file's time onto the replacement before the rename, which keeps it.
  setMtime(other, loaded.st_mtim.tv_sec, loaded.st_mtim.tv_nsec);
  ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
  struct stat replaced = statusOf(path);
  // Both files existed at once, so their inodes differ, while size (9 bytes each) and time are
  // equal. These assertions prove the setup: a comparison of size and time alone would find no
  // change here.
  ASSERT_NE(replaced.st_ino, loaded.st_ino);
  ASSERT_EQ(replaced.st_size, loaded.st_size);
  ASSERT_EQ(replaced.st_mtim.tv_sec, loaded.st_mtim.tv_sec);
  ASSERT_EQ(replaced.st_mtim.tv_nsec, loaded.st_mtim.tv_nsec);

  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(false));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(path), "replaced\n");
  EXPECT_TRUE(editor.modified);
}

TEST_F(ChangedOnDiskTest, UntouchedFileAndOurOwnSavesDoNotAskButALaterChangeDoes) {
  std::string path = pathOf("untouched.txt");
  loadAndEdit(path, "original\n", "ours\n");
  // A save changes the file on disk too, so the editor must remember the state it has just
  // written; otherwise the next save would take our own bytes for another program's.
  ASSERT_TRUE(saveDocument(false));
  setDocumentText("ours again\n");
  editor.modified = true;
  ASSERT_TRUE(saveDocument(false));  // right after our own save, within the same clock tick too
  ASSERT_TRUE(saveDocument(false));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(path), "ours again\n");

  // Shows that the silence above came from an unchanged file and not from a check that stopped
  // working after the first save.
  otherProgramWrites(path, "theirs\n");
  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(false));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(path), "theirs\n");
}

TEST_F(ChangedOnDiskTest, DeletedFileIsWrittenAgainWithoutAQuestion) {
  std::string path = pathOf("deleted.txt");
  loadAndEdit(path, "original\n", "ours\n");
  // With the file gone there is nothing of another program's to lose, so the save creates it anew
  // without asking.
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_TRUE(saveDocument(false));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(path), "ours\n");

  // The re-created file is the one remembered now.
  otherProgramWrites(path, "theirs\n");
  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(false));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(path), "theirs\n");
}

TEST_F(ChangedOnDiskTest, SaveAsToAnotherPathDoesNotAskAndRemembersTheNewFile) {
  std::string loaded = pathOf("loaded.txt");
  std::string fresh = pathOf("fresh.txt");
  loadAndEdit(loaded, "original\n", "ours\n");
  otherProgramWrites(loaded, "theirs\n");
  // The panel answers 1, the OK response, with the new path. The file that was loaded has changed,
  // but it is not the target, so its change must neither raise a question nor be overwritten.
  scriptSavePanel(1, fresh);
  EXPECT_TRUE(saveDocument(true));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(fresh), "ours\n");
  EXPECT_EQ(readBytes(loaded), "theirs\n");

  // A plain save now goes to the new path without a panel, and it is that file's remembered state
  // which decides about the question.
  otherProgramWrites(fresh, "theirs too\n");
  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(false));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(fresh), "theirs too\n");
}

TEST_F(ChangedOnDiskTest, SaveAsToTheSamePathAsks) {
  std::string path = pathOf("same.txt");
  loadAndEdit(path, "original\n", "ours\n");
  otherProgramWrites(path, "theirs\n");
  // The same command as in the test before, but the chosen path is the loaded file. The question
  // depends on the target, not on whether Save or Save As led there.
  scriptSavePanel(1, path);
  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(true));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(path), "theirs\n");
  EXPECT_TRUE(editor.modified);
}

// `cp -p F ref; printf 'OTHER text' > F; touch -r ref F` between load and save: size and
// modification time were those of the loaded file, and Save overwrote it without asking.
TEST_F(ChangedOnDiskTest, RegressionSameSizeRewriteWithItsModificationTimePutBackWasOverwritten) {
  std::string path = pathOf("put_back.txt");
  loadAndEdit(path, "original text\n", "ours\n");
  struct stat loaded = statusOf(path);
  waitForTheFileClockToPass(loaded.st_ctim, pathOf("probe"));
  writeBytes(path, "OTHER program\n");  // as long as "original text\n"
  setMtime(path, loaded.st_mtim.tv_sec, loaded.st_mtim.tv_nsec);
  struct stat now = statusOf(path);
  ASSERT_EQ(now.st_ino, loaded.st_ino);
  ASSERT_EQ(now.st_size, loaded.st_size);
  ASSERT_EQ(now.st_mtim.tv_sec, loaded.st_mtim.tv_sec);
  ASSERT_EQ(now.st_mtim.tv_nsec, loaded.st_mtim.tv_nsec);

  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(false));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(path), "OTHER program\n");
  EXPECT_TRUE(editor.modified);
}

// Another program rewrites the file with as many bytes within the second of the load:
// only the nanoseconds of the modification time (and of the change time) tell.
TEST_F(ChangedOnDiskTest, SameSizeRewriteWithinTheSecondOfTheLoadAsks) {
  std::string path = pathOf("same_second.txt");
  loadAndEdit(path, "original\n", "ours\n");
  struct stat loaded = statusOf(path);
  writeBytes(path, "ORIGINAL\n");
  long nanoseconds =
      loaded.st_mtim.tv_nsec >= 500000000 ? loaded.st_mtim.tv_nsec - 1000 : loaded.st_mtim.tv_nsec + 1000;
  setMtime(path, loaded.st_mtim.tv_sec, nanoseconds);
  struct stat now = statusOf(path);
  ASSERT_EQ(now.st_size, loaded.st_size);
  ASSERT_EQ(now.st_mtim.tv_sec, loaded.st_mtim.tv_sec);

  scriptAlertAnswers({kAlertSecondButton});
  EXPECT_FALSE(saveDocument(false));
  expectAsked(kEnglish);
  EXPECT_EQ(readBytes(path), "ORIGINAL\n");
}
