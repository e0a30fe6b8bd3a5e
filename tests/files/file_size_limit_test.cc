// A file-size limit met while saving. SIGXFSZ used to keep its default action, so a
// write past RLIMIT_FSIZE ended the editor mid-save (exit by signal 25); start-up
// ignores it, so the write fails with EFBIG, the save reports "File too large" and
// the target keeps its former bytes. The children here inherit only what start-up
// set: they do not touch the signal themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "files/save_file.h"
#include "platform/objc_msg.h"
#include "shell/editor_state.h"
#include "shell/startup.h"

namespace {

class FileSizeLimitTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    sigaction(SIGXFSZ, nullptr, &former_);
    signal(SIGXFSZ, SIG_DFL);
  }
  void TearDown() override {
    sigaction(SIGXFSZ, &former_, nullptr);
    FilesTest::TearDown();
  }
  // Runs the real start-up sequence, then puts its window away and starts from a
  // fresh editor state again, so that children forked later send nothing to the display.
  void startUp() {
    std::string program = "brimlet";
    char* argv[] = {program.data(), nullptr};
    buildEditor(1, argv);
    if (editor.window) {
      msg<void>(editor.window, sel("setDelegate:"), static_cast<id>(nullptr));
      msg<void>(editor.window, sel("orderOut:"), static_cast<id>(nullptr));
    }
    releaseEditorState();
    initEditorState();
    resetAlertCapture();
  }

 private:
  struct sigaction former_ = {};
};

// In a child: limits files to `bytes`, saves `text` to `path` and reports the result,
// errno and the alert.
std::string saveUnderLimit(const std::string& path, const std::string& text, rlim_t bytes) {
  rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "<no limit>";
  setDocumentText(text);
  setDocumentPath(path);
  editor.modified = true;
  errno = 0;
  bool saved = saveDocument(false);
  int error = errno;
  std::string result = saved ? "saved" : "failed";
  result += error == EFBIG ? "|EFBIG" : "|errno " + std::to_string(error);
  for (const CapturedAlert& alert : capturedAlerts()) result += "|" + alert.message + "|" + alert.informative;
  result += editor.modified ? "|modified" : "|clear";
  return result;
}

}  // namespace

TEST_F(FileSizeLimitTest, StartUpIgnoresTheFileSizeSignal) {
  startUp();
  struct sigaction now = {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

TEST_F(FileSizeLimitTest, SavePastTheLimitFailsWithFileTooLargeAndTheEditorLives) {
  startUp();
  std::string path = pathOf("doc.txt");
  std::string former;
  for (int i = 0; i < 2500; i++) former.push_back(static_cast<char>('a' + i % 26));
  writeBytes(path, former);
  std::string answer = runInChild([&] { return saveUnderLimit(path, std::string(40000, 'x'), 8192); });
  EXPECT_EQ(answer, std::string("failed|EFBIG|Could not save file.|") + strerror(EFBIG) + "|modified");
  std::string now = readBytes(path);
  EXPECT_TRUE(now == former) << "the target holds " << now.size() << " bytes starting \"" << now.substr(0, 16)
                             << "\" instead of its former " << former.size();
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
}

// The in-place rewrite writes over the target itself: killed part-way it left the
// former contents as a prefix of the new text.
TEST_F(FileSizeLimitTest, InPlaceRewritePastTheLimitKeepsTheFormerContents) {
  startUp();
  std::string path = pathOf("doc.txt");
  std::string former;
  for (int i = 0; i < 1500; i++) former.push_back(static_cast<char>('A' + i % 23));
  writeBytes(path, former);
  std::string answer = runInChild([&] {
    if (!failSystemCall(SYS_openat, EPERM, 2, O_CREAT | O_EXCL)) return std::string("<no seccomp>");
    return saveUnderLimit(path, std::string(20000, 'b'), 4096);
  });
  if (answer == "<no seccomp>") GTEST_SKIP() << "seccomp filters are not available here";
  EXPECT_EQ(answer, std::string("failed|EFBIG|Could not save file.|") + strerror(EFBIG) + "|modified");
  std::string now = readBytes(path);
  EXPECT_TRUE(now == former) << "the target holds " << now.size() << " bytes starting \"" << now.substr(0, 16)
                             << "\" instead of its former " << former.size();
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
}
