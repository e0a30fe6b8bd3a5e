// Reading a relay file: only a regular file of the running user, reached
// without following a link, is read; it is deleted after the read. Other kinds
// of file are ignored like unreadable ones and deleted only when they are ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell/editor_state.h"
#include "shell/relay_file.h"
#include "shell_harness.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(ShellRelayFile, OurRegularFileIsReadWholeOnceAndDeleted) {
  ScratchDir dir;
  std::string bytes = "bookmark\x01\x02\xff";
  std::string path = dir.file("brimlet-relay-1-1.bm", bytes);
  char buffer[kRelayReadLimit];
  ssize_t got = readRelayBytes(path.c_str(), buffer, sizeof buffer);
  ASSERT_EQ(got, static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(std::string(buffer, got), bytes);
  EXPECT_FALSE(exists(path));
}

TEST(ShellRelayFile, AtMostTheLimitIsReadFromALongFile) {
  ScratchDir dir;
  std::string bytes(kRelayReadLimit + 100, 'x');
  bytes[kRelayReadLimit - 1] = 'y';
  std::string path = dir.file("long.bm", bytes);
  char buffer[kRelayReadLimit];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), static_cast<ssize_t>(kRelayReadLimit));
  EXPECT_EQ(buffer[kRelayReadLimit - 1], 'y');
  EXPECT_FALSE(exists(path));
}

TEST(ShellRelayFile, EmptyFileOfOursGivesNothingAndIsDeleted) {
  ScratchDir dir;
  std::string path = dir.file("empty.bm", "");
  char buffer[16];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), 0);
  EXPECT_FALSE(exists(path));
  char out[kPathCapacity] = "unchanged";
  std::string again = dir.file("empty2.bm", "");
  EXPECT_FALSE(readRelayFile(again.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_FALSE(exists(again));
}

TEST(ShellRelayFile, GarbageOfOursIsDeletedAndResolvesToNothing) {
  ScratchDir dir;
  std::string path = dir.file("garbage.bm", "this is not a bookmark at all");
  char out[kPathCapacity] = "unchanged";
  EXPECT_FALSE(readRelayFile(path.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_FALSE(exists(path));
}

TEST(ShellRelayFile, MissingFileIsIgnored) {
  ScratchDir dir;
  char buffer[16];
  EXPECT_EQ(readRelayBytes((dir.path() + "/none.bm").c_str(), buffer, sizeof buffer), -1);
}

// A link planted under the relay name must neither be followed (the target is
// never read) nor removed; the file it points to stays as it was.
TEST(ShellRelayFile, SymbolicLinkIsNotFollowedReadOrDeleted) {
  ScratchDir dir;
  std::string target = dir.file("target.txt", "secret");
  std::string link = dir.path() + "/link.bm";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(link.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(link));
  EXPECT_TRUE(exists(target));
  char out[kPathCapacity] = "unchanged";
  EXPECT_FALSE(readRelayFile(link.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_TRUE(exists(link));
}

// Another user's file is not trusted, and the program has no business deleting it.
TEST(ShellRelayFile, FileOfAnotherUserIsIgnoredAndKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ScratchDir dir;
  std::string path = dir.file("theirs.bm", "their bytes");
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(path));
}

// Opening a FIFO for reading would wait for a writer without O_NONBLOCK; it is
// not a regular file, so it is ignored, and being ours it is cleaned up.
TEST(ShellRelayFile, FifoOfOursDoesNotBlockIsIgnoredAndDeleted) {
  ScratchDir dir;
  std::string path = dir.path() + "/fifo.bm";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_FALSE(exists(path));
}

TEST(ShellRelayFile, FifoOfAnotherUserIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ScratchDir dir;
  std::string path = dir.path() + "/fifo.bm";
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(path));
}

TEST(ShellRelayFile, DirectoryIsIgnored) {
  ScratchDir dir;
  std::string path = dir.path() + "/dir.bm";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
}
