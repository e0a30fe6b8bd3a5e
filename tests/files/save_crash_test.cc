// A save killed at any moment: a child saves a large document over and over
// and is killed with SIGKILL after a random delay, a few hundred times. The
// target must always hold one whole version, old or new, and whatever
// temporary file a kill leaves behind must be readable by its owner only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "file_fixture.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "shell/alerts.h"
#include "shell/editor_state.h"

namespace {

// One version of the document: `size` bytes of `fill` with a tag at both ends, so
// that a prefix, a mix or a tail of two versions is told apart from a whole one.
std::string version(char fill, size_t size) {
  std::string text(size, fill);
  text.replace(0, 6, "begin" + std::string(1, fill));
  text.replace(size - 4, 4, std::string(1, fill) + "end");
  return text;
}

}  // namespace

using SaveCrashTest = FilesTest;

TEST_F(SaveCrashTest, KillingASaveAtAnyMomentLeavesTheTargetWholeAndNoTemporaryFileOthersCanRead) {
  const std::string versions[] = {version('o', 384 << 10), version('a', 512 << 10), version('b', 640 << 10)};
  std::string path = pathOf("big.txt");
  writeBytes(path, versions[0]);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);  // a private document
  std::mt19937 random(20261222);
  const int kKills = 300;
  int changed = 0, leftovers = 0;
  std::string last;
  for (int kill = 0; kill < kKills; kill++) {
    int starts[2];
    ASSERT_EQ(pipe(starts), 0);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves until killed, alternating between two new versions, telling the
      // parent as each save begins.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(starts[0]);
      for (int round = 0;; round++) {
        makeDocument(path, versions[1 + round % 2], Utf8);
        if (write(starts[1], "s", 1) != 1 || !saveDocument(false)) _exit(1);
      }
    }
    close(starts[1]);
    // The kill comes a random time into the first or the second save, so that the
    // short writing phase is hit as often as the long sync and rename.
    for (unsigned waitFor = 1 + random() % 2; waitFor > 0; waitFor--) {
      char mark;
      ASSERT_EQ(read(starts[0], &mark, 1), 1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    close(starts[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;

    std::string before = kill == 0 ? versions[0] : last;
    std::string now = readBytes(path);
    last = now;
    ASSERT_TRUE(now == versions[0] || now == versions[1] || now == versions[2])
        << "after kill " << kill << " the target holds " << now.size() << " bytes that are no whole version";
    ASSERT_EQ(modeOf(path), 0600u) << "after kill " << kill;
    if (now != before) changed++;
    for (const std::string& name : listDirectory(dir)) {
      if (name == "big.txt") continue;
      ASSERT_NE(name.find(".brimlet-tmp-"), std::string::npos) << name;
      struct stat st;
      ASSERT_EQ(lstat(pathOf(name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(st.st_mode & 077, 0u) << name << " is open to others: " << std::oct << (st.st_mode & 07777);
      leftovers++;
      unlink(pathOf(name).c_str());
    }
  }
  // The kills must have landed both inside saves and after finished ones, or the
  // test would say nothing.
  EXPECT_GT(leftovers, 0) << "no kill landed inside a save";
  EXPECT_GT(changed, 0) << "no save ever finished before its kill";
  std::cout << "[ " << kKills << " kills: " << leftovers << " left a temporary file, " << changed
            << " came after the child had replaced the target ]\n";
}

// 300 saves of 4.69 MB over a 100 KB file with a second hard link (so rewritten in
// place), each killed 0 to 20 ms in: 19 of them left the target holding part of the
// new text with the old text gone. Now every target is whole, old or new, or the next
// open offers the old text back and restores it.
TEST_F(SaveCrashTest, RegressionKillingAnInPlaceRewriteLeftAPartialTarget) {
  const std::string former = version('o', 100 << 10);
  const std::string saved = version('n', 4690 << 10);
  std::string path = pathOf("linked.txt");
  std::string other = pathOf("second-link.txt");
  writeBytes(path, former);
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  std::mt19937 random(20270102);
  const int kKills = 300;
  int wholeOld = 0, wholeNew = 0, restored = 0;
  for (int kill = 0; kill < kKills; kill++) {
    int starts[2];
    ASSERT_EQ(pipe(starts), 0);
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(starts[0]);
      makeDocument(path, saved, Utf8);
      if (write(starts[1], "s", 1) != 1) _exit(1);
      _exit(saveDocument(false) ? 0 : 1);
    }
    close(starts[1]);
    char mark;
    ASSERT_EQ(read(starts[0], &mark, 1), 1);
    close(starts[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20001));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "the save failed, status " << status;

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_nlink, 2u) << "after kill " << kill << " the names no longer share the file";
    std::string now = readBytes(path);
    bool whole = now == former || now == saved;
    resetAlertCapture();
    scriptAlertAnswers({kAlertFirstButton});
    ASSERT_TRUE(loadFile(path.c_str()));
    if (whole) {
      ASSERT_TRUE(capturedAlerts().empty()) << "after kill " << kill << " a whole file was offered back";
      (now == former ? wholeOld : wholeNew)++;
    } else {
      ASSERT_EQ(capturedAlerts().size(), 1u)
          << "after kill " << kill << " the target holds " << now.size() << " bytes of no whole version, and "
          << "nothing was offered back";
      ASSERT_EQ(readBytes(path), former) << "after kill " << kill;
      restored++;
    }
    ASSERT_EQ(readBytes(other), readBytes(path));
    ASSERT_TRUE(stateFiles().empty()) << "after kill " << kill;
    ASSERT_EQ(listDirectory(dir), std::vector<std::string>({"linked.txt", "second-link.txt"}));
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);  // back to the former text, in place
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, former.data(), former.size()), static_cast<ssize_t>(former.size()));
    close(fd);
  }
  // The kills must have landed inside rewrites, and some after finished saves.
  EXPECT_GT(restored, 0) << "no kill landed inside a rewrite";
  EXPECT_GT(wholeNew, 0) << "no save ever finished before its kill";
  std::cout << "[ " << kKills << " kills of in-place rewrites: " << wholeOld << " left the old text, "
            << wholeNew << " the new, " << restored << " a partial text restored at the next open ]\n";
}
