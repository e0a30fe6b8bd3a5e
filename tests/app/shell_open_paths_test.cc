// The paths on the command line, through the real start-up: a path that does
// not exist yet in a directory that does opens as an empty document with that
// path, which Save creates; any other path that cannot be opened shows the
// open alert naming the file and leaves the empty, untitled document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "../support/alert_capture.h"
#include "files/save_file.h"
#include "shell/open_paths.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

// An unopenable file gives an empty string here, so a comparison with non-empty text fails instead
// of crashing.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at the name itself, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Read back from the live window, so the tests check the title really set, not one worked out from
// the editor's state.
std::string windowTitle() { return utf8(msg<id>(editor.window, sel("title"))); }

class ShellOpenPaths : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    // The captured alerts outlive a single test; without this, one left by an earlier test would
    // break the checks for none or exactly one.
    resetAlertCapture();
  }
  ScratchDir dir;
};

}  // namespace

TEST_F(ShellOpenPaths, WhichPathsAreNewFilesInAnExistingDirectory) {
  std::string existing = dir.file("here.txt", "x");
  // Nothing creates "gone", so the link dangles: lstat finds it, while following it fails with
  // ENOENT.
  ASSERT_EQ(symlink((dir.path() + "/gone").c_str(), (dir.path() + "/dangling").c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The relative cases resolve against the working directory, which the whole process shares, so
  // it has to be put back at the end.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  struct Case {
    std::string path;
    bool isNew;
  } cases[] = {
      {dir.path() + "/new.txt", true},
      {"relative-new.txt", true},
      {"./relative-new.txt", true},
      {dir.path() + "/dangling", true},  // Save creates the link's target
      {existing, false},                 // loads instead
      {dir.path(), false},               // a directory
      {dir.path() + "/missing/new.txt", false},
      {existing + "/below.txt", false},  // ENOTDIR
      {dir.path() + "/new-dir/", false},
      {"", false},
      {std::string(5000, 'a'), false},
  };
  // EXPECT rather than ASSERT: a failing case must not return before the chdir below. The
  // 5000-byte name is longer than a file system takes for one component.
  for (const Case& c : cases) EXPECT_EQ(isNewFileInExistingDirectory(c.path.c_str()), c.isNew) << c.path;
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ShellOpenPaths, ANewFileOpensAsAnEmptyUnmodifiedDocumentThatSaveCreates) {
  std::string path = dir.path() + "/yeni dosya.txt";
  startEditor({path});
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_TRUE(editor.hasPath);
  EXPECT_STREQ(editor.path, path.c_str());
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(windowTitle(), "yeni dosya.txt — Brimlet");
  EXPECT_FALSE(exists(path)) << "opening must not create the file";

  // The "ı" takes two bytes in UTF-8, so these 10 characters are 11 bytes; size() passes the byte
  // count, and the saved file must hold the same 11.
  const std::string text = "ilk satır\n";
  insertAtCaret(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(windowTitle(), "• yeni dosya.txt — Brimlet");
  EXPECT_TRUE(saveDocument(false));
  EXPECT_TRUE(capturedAlerts().empty());
  // The document has had its path since opening, so Save has nothing to ask.
  EXPECT_EQ(savePanelRuns(), 0);
  EXPECT_EQ(fileBytes(path), text);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(windowTitle(), "yeni dosya.txt — Brimlet");
}

TEST_F(ShellOpenPaths, APathThatCannotBeOpenedShowsTheAlertNamingTheFile) {
  std::string missingDirectory = dir.path() + "/missing/notes.txt";
  std::string directory = dir.path() + "/folder";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  // A path under a regular file names no directory: no new document there.
  std::string underFile = dir.file("somefile.txt", "x") + "/new.txt";
  struct Case {
    std::string path;
    std::string detail;
  } cases[] = {
      {missingDirectory, missingDirectory + ": " + strerror(ENOENT)},
      {directory, directory + ": " + strerror(EISDIR)},
      {underFile, underFile + ": " + strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
    resetAlertCapture();
    startEditor({c.path});
    ASSERT_EQ(capturedAlerts().size(), 1u) << c.path;
    EXPECT_EQ(capturedAlerts()[0].message, "Could not open file.");
    EXPECT_EQ(capturedAlerts()[0].informative, c.detail);
    EXPECT_FALSE(editor.hasPath);
    EXPECT_FALSE(editor.modified);
    EXPECT_EQ(windowTitle(), "Untitled — Brimlet");
    EXPECT_FALSE(exists(missingDirectory));
  }
}

// A path is bytes: a name that is not UTF-8 opens, its title shows each bad
// byte as U+FFFD, and Save writes to exactly the name it came with. The
// title's platform string was nil, which ended the program.
TEST_F(ShellOpenPaths, RegressionANameThatIsNotUtf8EndedTheProgram) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"caf\xe9.txt", "caf\uFFFD.txt"},
      {"\xff\xfe.txt", "\uFFFD\uFFFD.txt"},
      {"yar\xc4m.txt", "yar\uFFFDm.txt"},                            // a lead byte without its continuation
      {"\xc4\xb1\xed\xa0\x80.txt", "\u0131\uFFFD\uFFFD\uFFFD.txt"},  // a surrogate's bytes
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.name, "eski");
    resetAlertCapture();
    startEditor({path});
    EXPECT_TRUE(capturedAlerts().empty()) << c.shown;
    EXPECT_EQ(documentText(), "eski") << c.shown;
    EXPECT_EQ(windowTitle(), c.shown + " \u2014 Brimlet");
    EXPECT_EQ(editor.path, path);
    const std::string more = "yeni ";
    insertAtCaret(reinterpret_cast<const uint8_t*>(more.data()), more.size());
    EXPECT_EQ(windowTitle(), "\u2022 " + c.shown + " \u2014 Brimlet");
    EXPECT_TRUE(saveDocument(false)) << c.shown;
    EXPECT_EQ(savePanelRuns(), 0);
    EXPECT_EQ(fileBytes(path), "yeni eski") << c.shown;
    EXPECT_FALSE(editor.modified);
  }
}
