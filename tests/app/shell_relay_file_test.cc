// Reading a relay file: only a file directly in the private temporary
// directory, with a relay file's name, a regular file of the running user
// reached without following a link, is read; it is deleted after the read.
// Anything else is ignored like an unreadable file and left as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/alert_capture.h"
#include "shell/editor_state.h"
#include "shell/relay_file.h"
#include "shell_harness.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The bookmark bytes another process of the program writes for `path`.
std::string bookmarkFor(const std::string& path) {
  id url = msg<id>(cls("NSURL"), sel("fileURLWithPath:"), makeString(path.c_str()));
  id error = nullptr;
  id data = msg<id>(url, sel("bookmarkDataWithOptions:includingResourceValuesForKeys:relativeToURL:error:"),
                    NSUInteger{0x800}, static_cast<id>(nullptr), static_cast<id>(nullptr), &error);
  if (!data) return "";
  return std::string(static_cast<const char*>(msg<const void*>(data, sel("bytes"))),
                     msg<NSUInteger>(data, sel("length")));
}

std::string privateDirectory;  // what -[NSFileManager temporaryDirectory] answers here; nil when empty

id testTemporaryDirectory(id, SEL) {
  if (privateDirectory.empty()) return nullptr;
  return msgs(cls("NSURL"), "fileURLWithPath:isDirectory:", makeString(privateDirectory.c_str()),
              static_cast<BOOL>(YES));
}

// Each test has a scratch directory with the private temporary directory in it
// ("<scratch>/private", 0700), which -[NSFileManager temporaryDirectory] answers
// for the test's length.
class ShellRelayFile : public testing::Test {
 protected:
  void SetUp() override {
    privateDirectory = scratch.path() + "/private";
    ASSERT_EQ(mkdir(privateDirectory.c_str(), 0700), 0);
    Method m = class_getInstanceMethod(objc_getClass("NSFileManager"), sel("temporaryDirectory"));
    ASSERT_NE(m, nullptr);
    former = method_setImplementation(m, toImp(testTemporaryDirectory));
  }
  void TearDown() override {
    method_setImplementation(
        class_getInstanceMethod(objc_getClass("NSFileManager"), sel("temporaryDirectory")), former);
    privateDirectory.clear();
  }

  // A file of `bytes` named `name` in the private directory.
  std::string relay(const std::string& name, const std::string& bytes) const {
    std::string path = privateDirectory + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  ScratchDir scratch;
  IMP former = nullptr;
};

}  // namespace

TEST_F(ShellRelayFile, OurRegularFileIsReadWholeOnceAndDeleted) {
  std::string bytes = "bookmark\x01\x02\xff";
  std::string path = relay("brimlet-relay-1-1.bm", bytes);
  char buffer[kRelayReadLimit];
  ssize_t got = readRelayBytes(path.c_str(), buffer, sizeof buffer);
  ASSERT_EQ(got, static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(std::string(buffer, got), bytes);
  EXPECT_FALSE(exists(path));
}

TEST_F(ShellRelayFile, AtMostTheLimitIsReadFromALongFile) {
  std::string bytes(kRelayReadLimit + 100, 'x');
  bytes[kRelayReadLimit - 1] = 'y';
  std::string path = relay("brimlet-relay-2-0.bm", bytes);
  char buffer[kRelayReadLimit];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), static_cast<ssize_t>(kRelayReadLimit));
  EXPECT_EQ(buffer[kRelayReadLimit - 1], 'y');
  EXPECT_FALSE(exists(path));
}

TEST_F(ShellRelayFile, EmptyFileOfOursGivesNothingAndIsDeleted) {
  std::string path = relay("brimlet-relay-3-0.bm", "");
  char buffer[16];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), 0);
  EXPECT_FALSE(exists(path));
  char out[kPathCapacity] = "unchanged";
  std::string again = relay("brimlet-relay-3-1.bm", "");
  EXPECT_FALSE(readRelayFile(again.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_FALSE(exists(again));
}

TEST_F(ShellRelayFile, GarbageOfOursIsDeletedAndResolvesToNothing) {
  std::string path = relay("brimlet-relay-4-0.bm", "this is not a bookmark at all");
  char out[kPathCapacity] = "unchanged";
  EXPECT_FALSE(readRelayFile(path.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_FALSE(exists(path));
}

TEST_F(ShellRelayFile, MissingFileIsIgnored) {
  char buffer[16];
  EXPECT_EQ(readRelayBytes((privateDirectory + "/brimlet-relay-5-0.bm").c_str(), buffer, sizeof buffer), -1);
}

// A link planted under the relay name must neither be followed (the target is
// never read) nor removed; the file it points to stays as it was.
TEST_F(ShellRelayFile, SymbolicLinkIsNotFollowedReadOrDeleted) {
  std::string target = scratch.file("target.txt", "secret");
  std::string link = privateDirectory + "/brimlet-relay-6-0.bm";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(link.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(link));
  EXPECT_EQ(contentsOf(target), "secret");
  char out[kPathCapacity] = "unchanged";
  EXPECT_FALSE(readRelayFile(link.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_TRUE(exists(link));
}

// At start-up, a bookmark planted behind a link under the relay name is not
// honoured: the plain path opens and the link and its target stay.
TEST_F(ShellRelayFile, RelayBookmarkBehindASymbolicLinkIsIgnoredAtStartUp) {
  installAlertCapture();
  std::string q = scratch.file("q.txt", "planted\n");
  std::string p = scratch.file("p.txt", "the plain path\n");
  std::string target = scratch.file("target.bm", bookmarkFor(q));
  std::string link = privateDirectory + "/brimlet-relay-9-1.bm";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  startEditor({"--relay", link, p});
  EXPECT_EQ(documentText(), "the plain path\n");
  EXPECT_TRUE(exists(link));
  EXPECT_TRUE(exists(target));
}

// Another user's file is not trusted, and the program has no business deleting it.
TEST_F(ShellRelayFile, FileOfAnotherUserIsIgnoredAndKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  std::string path = relay("brimlet-relay-7-0.bm", "their bytes");
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(path));
}

// Opening a FIFO for reading would wait for a writer without O_NONBLOCK; it is
// not a regular file, so it is ignored, and not being read it is not deleted.
TEST_F(ShellRelayFile, FifoDoesNotBlockAndIsIgnoredAndKept) {
  std::string path = privateDirectory + "/brimlet-relay-8-0.bm";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(path));
}

TEST_F(ShellRelayFile, FifoOfAnotherUserIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  std::string path = privateDirectory + "/brimlet-relay-8-1.bm";
  ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(path));
}

TEST_F(ShellRelayFile, DirectoryIsIgnored) {
  std::string path = privateDirectory + "/brimlet-relay-9-0.bm";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  char buffer[64];
  EXPECT_EQ(readRelayBytes(path.c_str(), buffer, sizeof buffer), -1);
  EXPECT_TRUE(exists(path));
}

TEST(ShellRelayFileName, OnlyTheFormOfTheNamesTheProgramGivesIsARelayName) {
  struct Case {
    const char* name;
    bool relay;
  } cases[] = {
      {"brimlet-relay-1-0.bm", true},
      {"brimlet-relay-4194304-2147483647.bm", true},
      {"brimlet-relay-12-2147483648.bm", true},
      {"brimlet-relay-12--2147483648.bm", true},  // the counter wrapped
      {"brimlet-relay-12--1.bm", true},
      {"brimlet-relay--12-1.bm", false},  // a process id is never negative
      {"brimlet-relay-12---1.bm", false},
      {"brimlet-relay-12-1.bm.bak", false},
      {"brimlet-relay-12-1.bmx", false},
      {"brimlet-relay-12-1.txt", false},
      {"brimlet-relay-12-1", false},
      {"brimlet-relay-12.bm", false},
      {"brimlet-relay--.bm", false},
      {"brimlet-relay-1x-1.bm", false},
      {"brimlet-relay-1-1x.bm", false},
      {"brimlet-relay-+1-1.bm", false},
      {"brimlet-relay-12345678901-1.bm", false},  // more digits than any number it writes
      {"Brimlet-relay-12-1.bm", false},
      {"xbrimlet-relay-12-1.bm", false},
      {"brimlet-relay-12-1.bm/", false},
      {"notes.txt", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRelayFileName(c.name), c.relay) << c.name;
}

// "--relay PATH" used to delete any regular file of the user, wherever it was
// and whatever it held ("brimlet --relay ~/notes.txt other.txt" deleted the
// notes). A file outside the private directory is neither read nor deleted,
// even one named like a relay file and holding a bookmark; the path opens.
TEST_F(ShellRelayFile, RelaySwitchNamingAFileElsewhereLeavesItAloneAndThePathOpens) {
  installAlertCapture();
  std::string decoy = scratch.file("decoy.txt", "never opened\n");
  std::string other = scratch.file("other.txt", "the document\n");
  ASSERT_EQ(mkdir((scratch.path() + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((privateDirectory + "/sub").c_str(), 0700), 0);
  std::string bookmark = bookmarkFor(decoy);
  ASSERT_FALSE(bookmark.empty());
  const std::string candidates[] = {
      scratch.file("notes.txt", "my notes\n"),
      scratch.file("notes-bookmark.txt", bookmark),
      scratch.file("brimlet-relay-1-0.bm", bookmark),
      scratch.file("elsewhere/brimlet-relay-1-1.bm", bookmark),
      relay("sub/brimlet-relay-1-2.bm", bookmark),  // below the private directory, not in it
  };
  for (const std::string& path : candidates) {
    std::string before = contentsOf(path);
    resetAlertCapture();
    startEditor({"--relay", path, other});
    EXPECT_EQ(documentText(), "the document\n") << path;
    EXPECT_STREQ(editor.path, other.c_str()) << path;
    EXPECT_TRUE(exists(path)) << path;
    EXPECT_EQ(contentsOf(path), before) << path;
    EXPECT_TRUE(capturedAlerts().empty()) << path;
  }
}

// The relay file the sender writes, in the private directory under a relay
// name, replaces the path argument and is gone afterwards.
TEST_F(ShellRelayFile, RelayFileInThePrivateDirectoryIsReadAndDeleted) {
  installAlertCapture();
  resetAlertCapture();
  std::string q = scratch.file("handed over.txt", "from the relay\n");
  std::string p = scratch.file("p.txt", "the plain path\n");
  std::string bookmark = bookmarkFor(q);
  ASSERT_FALSE(bookmark.empty());
  for (const char* name : {"brimlet-relay-9-0.bm", "brimlet-relay-9--7.bm"}) {
    std::string path = relay(name, bookmark);
    startEditor({"--relay", path, p});
    EXPECT_EQ(documentText(), "from the relay\n") << name;
    EXPECT_STREQ(editor.path, q.c_str()) << name;
    EXPECT_FALSE(exists(path)) << name;
  }
  EXPECT_TRUE(capturedAlerts().empty());
}

// A relay file that resolves to nothing is still deleted once read; the path opens.
TEST_F(ShellRelayFile, UnresolvableRelayFileFallsBackToThePathAndIsDeleted) {
  installAlertCapture();
  resetAlertCapture();
  std::string path = relay("brimlet-relay-7-0.bm", "not a bookmark");
  std::string p = scratch.file("p.txt", "the plain path\n");
  startEditor({"--relay", path, p});
  EXPECT_EQ(documentText(), "the plain path\n");
  EXPECT_STREQ(editor.path, p.c_str());
  EXPECT_FALSE(exists(path));
  EXPECT_TRUE(capturedAlerts().empty());
}

// In the private directory, a file whose name is not of the relay form is
// neither read nor deleted, even when it holds a bookmark.
TEST_F(ShellRelayFile, AnotherNameInThePrivateDirectoryIsLeftAlone) {
  installAlertCapture();
  std::string decoy = scratch.file("decoy.txt", "never opened\n");
  std::string p = scratch.file("p.txt", "the plain path\n");
  std::string bookmark = bookmarkFor(decoy);
  ASSERT_FALSE(bookmark.empty());
  for (const char* name :
       {"notes.txt", "brimlet-relay-9-0.bm.bak", "brimlet-relay-x-0.bm", "brimlet-relay-9.bm"}) {
    std::string path = relay(name, bookmark);
    char out[kPathCapacity] = "unchanged";
    EXPECT_FALSE(readRelayFile(path.c_str(), out, sizeof out)) << name;
    EXPECT_STREQ(out, "unchanged") << name;
    EXPECT_EQ(contentsOf(path), bookmark) << name;
    startEditor({"--relay", path, p});
    EXPECT_STREQ(editor.path, p.c_str()) << name;
    EXPECT_EQ(contentsOf(path), bookmark) << name;
  }
}

// The same name given another way than the directory the sender uses (a
// relative path, a doubled slash) is not honoured either.
TEST_F(ShellRelayFile, OnlyThePrivateDirectoryAsTheSenderNamesItCounts) {
  std::string decoy = scratch.file("decoy.txt", "never opened\n");
  std::string path = relay("brimlet-relay-9-0.bm", bookmarkFor(decoy));
  std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(privateDirectory.c_str()), 0);
  for (const std::string& given : {std::string("brimlet-relay-9-0.bm"), std::string("./brimlet-relay-9-0.bm"),
                                   privateDirectory + "//brimlet-relay-9-0.bm"}) {
    char out[kPathCapacity] = "unchanged";
    EXPECT_FALSE(readRelayFile(given.c_str(), out, sizeof out)) << given;
    EXPECT_TRUE(exists(path)) << given;
  }
  ASSERT_EQ(chdir(before.c_str()), 0);
  // Without a private directory nothing is a relay file.
  privateDirectory.clear();
  char out[kPathCapacity] = "unchanged";
  EXPECT_FALSE(readRelayFile(path.c_str(), out, sizeof out));
  EXPECT_TRUE(exists(path));
}
