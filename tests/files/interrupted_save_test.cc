// A save killed while it rewrote a file in place: the former bytes were kept aside
// in the state folder, and the next open of the file offers them back.
#include "files/interrupted_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "platform/system/file_birth_time.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"

namespace {

const std::string kFormer = "the former text of a shared file, longer than what replaces it\n";
const std::string kNew = "the new text\n";

struct Texts {
  bool turkish;
  const char* message;
  const char* informative;
  const char* restore;
  const char* keep;
};

const Texts kEnglish = {
    false, "The last save of this file was interrupted.",
    "A copy of the file from before that save was kept. Restore puts it back; Keep leaves the "
    "file as it is now.",
    "Restore", "Keep"};
const Texts kTurkish = {
    true, "Bu dosyanın son kaydı yarıda kesildi.",
    "Dosyanın o kayıttan önceki hâlinin bir kopyası saklandı. Geri Yükle onu geri koyar; Koru "
    "dosyayı şimdiki hâliyle bırakır.",
    "Geri Yükle", "Koru"};

}  // namespace

class InterruptedSaveTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    path = pathOf("shared.txt");
    other = pathOf("other-name.txt");
  }
  // A file with a second hard link (so a save rewrites it in place) holding kFormer.
  void makeSharedFile() {
    unlink(path.c_str());
    unlink(other.c_str());
    writeBytes(path, kFormer);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  }
  // A child saves kNew over the file and dies when the rewrite, written but not yet cut
  // to its length, would be truncated: the file then holds the new text over the start
  // of the former one.
  void killSaveBeforeTheTruncation() {
    std::string answer = runInChild([&] {
      makeDocument(path, kNew, Utf8);
      if (!dieOnSystemCall(SYS_ftruncate)) return std::string("<unavailable>");
      return describeSave(saveDocument(false));
    });
    if (answer == "<unavailable>") GTEST_SKIP() << "no system-call filters here";
    ASSERT_EQ(answer, "<crashed>");
  }
  std::string path, other;
};

// kill -9 during the in-place rewrite of a hard-linked file left it holding part of the
// new text and part of the old, the old text gone for good.
TEST_F(InterruptedSaveTest, RegressionKillDuringTheInPlaceRewriteLostTheFormerText) {
  const std::string cut = kNew + kFormer.substr(kNew.size());
  struct Case {
    const Texts* texts;
    long answer;
    std::string after;
  } cases[] = {
      {&kEnglish, kAlertFirstButton, kFormer},
      {&kEnglish, kAlertSecondButton, cut},
      {&kTurkish, kAlertFirstButton, kFormer},
      {&kTurkish, kAlertSecondButton, cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.texts->restore) + " / " + std::to_string(c.answer));
    makeSharedFile();
    killSaveBeforeTheTruncation();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(readBytes(path), cut) << "the kill did not land inside the rewrite";
    std::vector<std::string> kept = stateFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("interrupted-save-", 0), 0u) << kept[0];
    EXPECT_EQ(modeOf(stateHome + "/brimlet/" + kept[0]), 0600u);
    EXPECT_EQ(modeOf(stateHome + "/brimlet"), 0700u);

    resetAlertCapture();
    editor.turkish = c.texts->turkish;
    scriptAlertAnswers({c.answer});
    ASSERT_TRUE(loadFile(path.c_str()));
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, c.texts->message);
    EXPECT_EQ(capturedAlerts()[0].informative, c.texts->informative);
    EXPECT_EQ(capturedAlerts()[0].buttons, std::vector<std::string>({c.texts->restore, c.texts->keep}));
    EXPECT_EQ(readBytes(path), c.after);
    EXPECT_EQ(readBytes(other), c.after) << "every hard link sees the same file";
    EXPECT_EQ(documentText(), c.after);
    EXPECT_FALSE(editor.modified);
    EXPECT_TRUE(stateFiles().empty());
    // Asked once: the next open finds nothing.
    resetAlertCapture();
    ASSERT_TRUE(loadFile(other.c_str()));
    EXPECT_TRUE(capturedAlerts().empty());
  }
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"other-name.txt", "shared.txt"}));
}

// A kill before the first byte was rewritten, or after the last was synced, left the file
// whole: nothing to offer, and the copy goes without a question. So does a copy that was
// cut short (the save never reached the file); another user's or a readable one is no
// copy of ours and is left alone.
TEST_F(InterruptedSaveTest, CopyOfAWholeFileOrACopyCutShortGoesWithoutAQuestion) {
  struct Case {
    const char* name;
    std::string fileHolds;  // written over the file after the kill
    int cutCopyTo;          // bytes the copy is cut to, or -1
    mode_t copyMode;
    bool copyStays;
  } cases[] = {
      {"the former text", kFormer, -1, 0600, false},
      {"the new text", kNew, -1, 0600, false},
      {"a copy cut short in its header", "", 20, 0600, false},
      {"a copy cut short in its bytes", "", 60, 0600, false},
      {"a copy others may read", "", -1, 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeSharedFile();
    killSaveBeforeTheTruncation();
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<std::string> kept = stateFiles();
    ASSERT_EQ(kept.size(), 1u);
    std::string copy = stateHome + "/brimlet/" + kept[0];
    if (!c.fileHolds.empty()) {
      int fd = open(path.c_str(), O_WRONLY | O_TRUNC);  // in place: the same inode
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, c.fileHolds.data(), c.fileHolds.size()), static_cast<ssize_t>(c.fileHolds.size()));
      close(fd);
    }
    if (c.cutCopyTo >= 0) {
      ASSERT_EQ(truncate(copy.c_str(), c.cutCopyTo), 0);
    }
    ASSERT_EQ(chmod(copy.c_str(), c.copyMode), 0);
    std::string before = readBytes(path);

    resetAlertCapture();
    ASSERT_TRUE(loadFile(path.c_str()));
    EXPECT_TRUE(capturedAlerts().empty());
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(stateFiles().size(), c.copyStays ? 1u : 0u);
    unlink(copy.c_str());
  }
}

// A restore that cannot write the file says so and keeps the copy for the next open.
TEST_F(InterruptedSaveTest, RestoreThatCannotWriteTheFileKeepsTheCopy) {
  makeSharedFile();
  killSaveBeforeTheTruncation();
  if (HasFatalFailure() || IsSkipped()) return;
  std::string cut = readBytes(path);
  if (!setImmutable(path, true)) {
    GTEST_SKIP() << "this file system has no immutable attribute";
  }
  scriptAlertAnswers({kAlertFirstButton});
  bool loaded = loadFile(path.c_str());
  setImmutable(path, false);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(capturedAlerts().size(), 2u);
  EXPECT_EQ(capturedAlerts()[0].message, kEnglish.message);
  EXPECT_EQ(capturedAlerts()[1].message, "Could not save file.");
  EXPECT_EQ(capturedAlerts()[1].informative, strerror(EPERM));
  EXPECT_EQ(readBytes(path), cut);
  EXPECT_EQ(documentText(), cut);
  EXPECT_EQ(stateFiles().size(), 1u);

  // Offered again, and restored now that the file may be written.
  resetAlertCapture();
  scriptAlertAnswers({kAlertFirstButton});
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(readBytes(path), kFormer);
  EXPECT_TRUE(stateFiles().empty());
}

// Saves that finish, and saves that fail and put the former bytes back, leave no copy.
TEST_F(InterruptedSaveTest, FinishedAndFailedRewritesLeaveNoCopy) {
  makeSharedFile();
  makeDocument(path, kNew, Utf8);
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(readBytes(other), kNew);
  EXPECT_TRUE(stateFiles().empty());

  // A file size limit stops the rewrite part-way; the former bytes go back in.
  makeSharedFile();
  std::string answer = runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlim_t bytes = kFormer.size() + 100;  // room for the copy, not for the new text
    rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    makeDocument(path, std::string(4096, 'n'), Utf8);
    return describeSave(saveDocument(false));
  });
  EXPECT_EQ(answer, "failed|Could not save file.|" + std::string(strerror(EFBIG)));
  EXPECT_EQ(readBytes(path), kFormer);
  EXPECT_EQ(readBytes(other), kFormer);
  EXPECT_TRUE(stateFiles().empty());
}

// The copy tells a finished rewrite by the hash of the new bytes, taken over the text
// store's two pieces at the save and over the file's one at the open.
TEST(InterruptedSaveHash, SameBytesHashAlikeHoweverTheyAreCutAndOneChangedByteDoesNot) {
  std::string bytes;
  for (int i = 0; i < 1000; i++) bytes.push_back(static_cast<char>(i * 7 + i / 13));
  auto hashOf = [&](const std::vector<size_t>& cuts, const std::string& text) {
    std::vector<const uint8_t*> pieces;
    std::vector<uint64_t> lengths;
    size_t at = 0;
    for (size_t cut : cuts) {
      pieces.push_back(reinterpret_cast<const uint8_t*>(text.data()) + at);
      lengths.push_back(cut - at);
      at = cut;
    }
    pieces.push_back(reinterpret_cast<const uint8_t*>(text.data()) + at);
    lengths.push_back(text.size() - at);
    return hashPieces(pieces.data(), lengths.data(), pieces.size());
  };
  uint64_t whole = hashOf({}, bytes);
  const std::vector<std::vector<size_t>> cuts = {
      {0},        {1}, {3}, {7}, {8}, {9}, {500}, {999}, {1000}, {1, 2, 3, 4, 5}, {3, 5, 6, 20, 21, 999},
      {8, 16, 17}};
  for (const auto& cut : cuts) EXPECT_EQ(hashOf(cut, bytes), whole) << cut.size() << " cuts from " << cut[0];
  for (size_t at : {0u, 5u, 511u, 996u, 999u}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    EXPECT_NE(hashOf({}, changed), whole) << at;
    EXPECT_NE(hashOf({3, 5}, changed), whole) << at;
  }
  EXPECT_NE(hashOf({}, bytes + '\0'), whole) << "a longer text with a zero byte at its end";
  EXPECT_NE(hashOf({}, bytes.substr(0, 999)), whole);
}

// Looking for a copy at every open must not leave a state folder behind where none was.
TEST_F(InterruptedSaveTest, OpeningAFileMakesNoStateFolder) {
  writeBytes(path, kFormer);
  ASSERT_TRUE(loadFile(path.c_str()));
  EXPECT_EQ(listDirectory(stateHome), std::vector<std::string>{});
  // A save that writes through the rename needs none either.
  makeDocument(path, kNew, Utf8);
  ASSERT_TRUE(saveDocument(false));
  EXPECT_EQ(listDirectory(stateHome), std::vector<std::string>{});
}

// The other two ways into the in-place rewrite keep the copy too: a directory the user
// may not write (EACCES, an ordinary user) and one the file system refuses new entries
// in (EPERM, an immutable directory).
TEST_F(InterruptedSaveTest, KillDuringTheRewriteInADirectoryThatRefusesTheTemporaryFileIsOfferedBack) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to another user and lock directories";
  const std::string cut = kNew + kFormer.substr(kNew.size());
  // EACCES: the user nobody's file in nobody's directory, made 0555.
  std::string locked = ordinaryUserDirectory("locked");
  std::string userState = ordinaryUserDirectory("nobody-state");
  std::string file = locked + "/doc.txt";
  writeBytes(file, kFormer);
  ASSERT_EQ(chown(file.c_str(), kNobodyId, kNobodyId), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  auto asNobody = [&](const std::function<std::string()>& scenario) {
    return runInChild([&] {
      if (!dropToNobody()) return std::string("<cannot drop privileges>");
      setenv("XDG_STATE_HOME", userState.c_str(), 1);
      return scenario();
    });
  };
  std::string killed = asNobody([&] {
    makeDocument(file, kNew, Utf8);
    if (!dieOnSystemCall(SYS_ftruncate)) return std::string("<unavailable>");
    return describeSave(saveDocument(false));
  });
  if (killed == "<cannot drop privileges>" || killed == "<unavailable>") GTEST_SKIP() << killed;
  EXPECT_EQ(killed, "<crashed>");
  EXPECT_EQ(readBytes(file), cut);
  std::string offered = asNobody([&] {
    scriptAlertAnswers({kAlertFirstButton});
    bool loaded = loadFile(file.c_str());
    return std::string(loaded ? "loaded" : "failed") + ":" + std::to_string(capturedAlerts().size()) + ":" +
           (capturedAlerts().empty() ? "" : capturedAlerts()[0].message) + ":" + documentText();
  });
  EXPECT_EQ(offered, "loaded:1:" + std::string(kEnglish.message) + ":" + kFormer);
  EXPECT_EQ(readBytes(file), kFormer);
  EXPECT_EQ(listDirectory(userState + "/brimlet"), std::vector<std::string>{});
  EXPECT_EQ(listDirectory(locked), std::vector<std::string>({"doc.txt"}));

  // EPERM: an immutable directory.
  std::string frozen = pathOf("frozen");
  ASSERT_EQ(mkdir(frozen.c_str(), 0755), 0);
  std::string inFrozen = frozen + "/doc.txt";
  writeBytes(inFrozen, kFormer);
  if (!setImmutable(frozen, true)) {
    GTEST_SKIP() << "this file system has no immutable attribute";
  }
  killed = runInChild([&] {
    makeDocument(inFrozen, kNew, Utf8);
    if (!dieOnSystemCall(SYS_ftruncate)) return std::string("<unavailable>");
    return describeSave(saveDocument(false));
  });
  std::string now = readBytes(inFrozen);
  resetAlertCapture();
  scriptAlertAnswers({kAlertFirstButton});
  bool loaded = loadFile(inFrozen.c_str());
  setImmutable(frozen, false);
  EXPECT_EQ(killed, "<crashed>");
  EXPECT_EQ(now, cut);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(capturedAlerts().size(), 1u);
  EXPECT_EQ(readBytes(inFrozen), kFormer);
  EXPECT_TRUE(stateFiles().empty());
}

// The file system hands a deleted file's inode number to the next new file: a copy left
// for the deleted one must not be offered for it, or Restore would write the deleted
// file's old text over an unrelated one.
TEST_F(InterruptedSaveTest, CopyOfADeletedFileIsNotOfferedForANewFileWithItsInode) {
  makeSharedFile();
  ino_t inode = inodeOf(path);
  killSaveBeforeTheTruncation();
  if (HasFatalFailure() || IsSkipped()) return;
  ASSERT_EQ(stateFiles().size(), 1u);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(unlink(other.c_str()), 0);
  // New files until one gets the inode (ext4 gives it to the next one or soon after).
  std::string unrelated;
  for (int i = 0; i < 200 && unrelated.empty(); i++) {
    std::string name = pathOf("unrelated-" + std::to_string(i) + ".txt");
    writeBytes(name, "another file altogether\n");
    if (inodeOf(name) == inode) unrelated = name;
  }
  if (unrelated.empty()) GTEST_SKIP() << "the file system gave no new file the inode";
  int fd = open(unrelated.c_str(), O_RDONLY);
  uint64_t birth = fileBirthTime(fd);
  close(fd);
  if (birth == 0) GTEST_SKIP() << "this file system keeps no birth times";

  scriptAlertAnswers({kAlertFirstButton});
  ASSERT_TRUE(loadFile(unrelated.c_str()));
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_EQ(readBytes(unrelated), "another file altogether\n");
  EXPECT_TRUE(stateFiles().empty());
}
