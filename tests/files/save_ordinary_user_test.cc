// Saving as an ordinary user. CI runs the tests as root, who may write any
// file, keeps special mode bits on writes and ignores permissions; what a
// user's own save does is seen only from a child that is no longer root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "file_fixture.h"
#include "files/save_file.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"

namespace {

// Writes `bytes` as this process (not through the test's assertions: this runs in the child).
bool plantFile(const std::string& path, const std::string& bytes, mode_t mode) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok && chmod(path.c_str(), mode) == 0;
}

}  // namespace

using SaveOrdinaryUserTest = FilesTest;

TEST_F(SaveOrdinaryUserTest, OwnFilesKeepTheirModeIncludingReadOnlyAndSpecialBits) {
  std::string own = ordinaryUserDirectory("own");
  const mode_t modes[] = {0600, 0640, 0755, 0444, 0400, 02750, 04755, 01644};
  std::string answer = runAsOrdinaryUser([&] {
    std::ostringstream out;
    for (mode_t mode : modes) {
      std::string path = own + "/mode.txt";
      if (!plantFile(path, "before", mode)) return "<cannot plant " + std::string(strerror(errno)) + ">";
      resetAlertCapture();
      makeDocument(path, "after", Utf8);
      std::string result = describeSave(saveDocument(false));
      out << std::oct << mode << ":" << result << ":" << readBytes(path) << ":" << modeOf(path) << "\n";
    }
    return out.str();
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  std::ostringstream expected;
  // Those the owner may not write are asked about first (and answered with Save Anyway).
  for (mode_t mode : modes)
    expected << std::oct << mode << ":saved"
             << ((mode & 0200)
                     ? ""
                     : "|The file is read-only.|Its permissions do not allow changes. Save it anyway?")
             << ":after:" << mode << "\n";
  EXPECT_EQ(answer, expected.str());
  EXPECT_EQ(listDirectory(own), std::vector<std::string>({"mode.txt"}));
}

TEST_F(SaveOrdinaryUserTest, LinksAttributesAndNewFilesAsAnOrdinaryUser) {
  std::string own = ordinaryUserDirectory("own");
  std::string answer = runAsOrdinaryUser([&] {
    std::ostringstream out;
    // Through a relative symbolic link.
    if (mkdir((own + "/repo").c_str(), 0755) != 0) return std::string("<mkdir>");
    plantFile(own + "/repo/conf", "old conf", 0644);
    symlink("repo/conf", (own + "/conf").c_str());
    makeDocument(own + "/conf", "new conf", Utf8);
    out << "link:" << describeSave(saveDocument(false)) << ":" << readBytes(own + "/repo/conf") << "\n";
    // Two hard links.
    plantFile(own + "/one", "old shared", 0644);
    link((own + "/one").c_str(), (own + "/two").c_str());
    makeDocument(own + "/one", "new shared", Utf8);
    out << "hard link:" << describeSave(saveDocument(false)) << ":" << readBytes(own + "/two") << "\n";
    // A user attribute.
    plantFile(own + "/tagged", "old", 0644);
    bool tagged = setxattr((own + "/tagged").c_str(), "user.mark", "kept", 4, 0) == 0;
    makeDocument(own + "/tagged", "new", Utf8);
    out << "attribute:" << describeSave(saveDocument(false)) << ":";
    char value[16] = {};
    out << (!tagged                                                                      ? "unsupported"
            : getxattr((own + "/tagged").c_str(), "user.mark", value, sizeof value) == 4 ? value
                                                                                         : "lost")
        << "\n";
    // A new file under a strict creation mask.
    umask(077);
    makeDocument(own + "/fresh", "fresh", Utf8);
    out << "new:" << describeSave(saveDocument(false)) << ":" << std::oct << modeOf(own + "/fresh") << "\n";
    return out.str();
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  std::string attribute =
      answer.find("attribute:saved:unsupported") != std::string::npos ? "unsupported" : "kept";
  EXPECT_EQ(answer, "link:saved:new conf\nhard link:saved:new shared\nattribute:saved:" + attribute +
                        "\nnew:saved:600\n");
  std::string left = "";
  for (const std::string& name : listDirectory(own)) left += name + " ";
  EXPECT_EQ(left, "conf fresh one repo tagged two ");
}

// A user's own 0444 file was replaced on Save without a word (the rename needs only the
// directory). Now "The file is read-only." asks first, in the interface's language.
TEST_F(SaveOrdinaryUserTest, RegressionOwnReadOnlyFileWasReplacedWithoutAWord) {
  std::string own = ordinaryUserDirectory("own");
  struct Case {
    bool turkish;
    long answer;
    bool saved;
  } cases[] = {{false, kAlertSecondButton, false},
               {false, kAlertFirstButton, true},
               {true, kAlertSecondButton, false},
               {true, kAlertFirstButton, true}};
  std::string answer = runAsOrdinaryUser([&] {
    std::ostringstream out;
    for (const Case& c : cases) {
      std::string path = own + "/locked.txt";
      if (!plantFile(path, "kept safe", 0444)) return "<cannot plant " + std::string(strerror(errno)) + ">";
      resetAlertCapture();
      editor.turkish = c.turkish;
      makeDocument(path, "edited", Utf8);
      scriptAlertAnswers({c.answer});
      bool saved = saveDocument(false);
      out << saved << ":" << readBytes(path) << ":" << std::oct << modeOf(path) << ":" << editor.modified;
      for (const CapturedAlert& alert : capturedAlerts()) {
        out << "|" << alert.message << "|" << alert.informative;
        for (const std::string& button : alert.buttons) out << "|" << button;
      }
      out << "\n";
    }
    // A file the user may write, and a new one, are saved without a question.
    editor.turkish = false;
    for (const char* name : {"writable.txt", "new.txt"}) {
      std::string path = own + "/" + name;
      if (std::string(name) == "writable.txt") plantFile(path, "before", 0644);
      resetAlertCapture();
      makeDocument(path, "edited", Utf8);
      out << name << ":" << describeSave(saveDocument(false)) << "\n";
    }
    return out.str();
  });
  if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
  const std::string english =
      "|The file is read-only.|Its permissions do not allow changes. Save it anyway?|Save Anyway|Cancel\n";
  const std::string turkish =
      "|Dosya salt okunur.|Dosyanın izinleri değişikliğe izin vermiyor. Yine de kaydedilsin mi?|Yine de "
      "Kaydet|Vazgeç\n";
  EXPECT_EQ(answer, "0:kept safe:444:1" + english + "1:edited:444:0" + english + "0:kept safe:444:1" +
                        turkish + "1:edited:444:0" + turkish + "writable.txt:saved\nnew.txt:saved\n");
}

// Root may write any file, yet one without a write bit for anyone (/etc/shadow) is
// read-only to root too; another user's file an ordinary user may not write asks as well.
TEST_F(SaveOrdinaryUserTest, FilesWithoutWritePermissionForTheSaverAsk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  std::string own = ordinaryUserDirectory("own");
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool asRoot;
    bool asks;
  } cases[] = {
      {"root, 0444", 0444, 0, true, true},
      {"root, 0400", 0400, 0, true, true},
      {"root, 0644 of nobody", 0644, kNobodyId, true, false},
      {"root, 0200", 0200, 0, true, false},
      {"nobody, root's 0644 in nobody's directory", 0644, 0, false, true},
      {"nobody, root's 0666 in nobody's directory", 0666, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = own + "/file.txt";
    unlink(path.c_str());
    writeBytes(path, "before");
    ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    auto save = [&] {
      resetAlertCapture();
      makeDocument(path, "after", Utf8);
      scriptAlertAnswers({kAlertSecondButton});
      return describeSave(saveDocument(false));
    };
    std::string answer = c.asRoot ? save() : runAsOrdinaryUser(save);
    if (answer == "<cannot drop privileges>") GTEST_SKIP() << "cannot switch to the user nobody";
    EXPECT_EQ(answer,
              c.asks ? "failed|The file is read-only.|Its permissions do not allow changes. Save it anyway?"
                     : "saved");
    EXPECT_EQ(readBytes(path), c.asks ? "before" : "after");
  }
}
