// The private state folder: where it is, that it is made safely, that a folder
// or file planted or loosened by someone else is refused, and that new files
// are private from their first moment.
#include "files/state_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "file_fixture.h"

namespace {

// Sets or clears an environment variable for one test and puts it back after.
class ScopedVariable {
 public:
  // A null `value` removes the variable, while "" sets it to an empty string; the tests need both,
  // since they are different inputs to the code that reads the environment.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    // Copied rather than kept as a pointer, because a later setenv or unsetenv may invalidate what
    // getenv returned. The separate flag lets the destructor tell a variable that was unset from
    // one that was set but empty.
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

class StateDirectoryTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // Needs `dir`, so the base SetUp runs first. With HOME pointing into the test's directory, the
    // fallback path never reaches the real home of whoever runs the tests.
    home = std::make_unique<ScopedVariable>("HOME", (dir + "/home").c_str());
    mkdir((dir + "/home").c_str(), 0700);
  }
  void TearDown() override {
    state.reset();
    home.reset();
    FilesTest::TearDown();
  }
  void setStateHome(const char* value) {
    // Without this reset, the new object would be built first and record the previous case's value
    // as the old one. The assignment would then destroy the previous object, whose destructor
    // would overwrite the value just set.
    state.reset();  // puts the old value back before the new one is set
    state = std::make_unique<ScopedVariable>("XDG_STATE_HOME", value);
  }
  std::unique_ptr<ScopedVariable> home, state;
};

// Asks the kernel which path a descriptor really refers to, with symbolic links already resolved.
// readlink adds no terminating zero, so the string is built from the returned length; a failure
// gives an empty string, which matches no expected path.
std::string openedPath(int fd) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t got = readlink(link, target, sizeof target - 1);
  return got < 0 ? "" : std::string(target, static_cast<size_t>(got));
}

TEST_F(StateDirectoryTest, FolderIsUnderTheStateHomeOrTheHomeDirectory) {
  struct Case {
    const char* stateHome;  // relative to the test's directory when it starts with '@'
    std::string expected;
  };
  // Unset, empty and relative values must all fall back to the home directory; only an absolute
  // value is used. The first three cases share one folder, so the first creates it and the next
  // two must accept it as it already exists.
  const Case cases[] = {
      {nullptr, dir + "/home/.local/state/brimlet"},
      {"", dir + "/home/.local/state/brimlet"},
      {"relative/state", dir + "/home/.local/state/brimlet"},
      {"@/xdg/state", dir + "/xdg/state/brimlet"},
  };
  for (const Case& c : cases) {
    // Skipping the '@' leaves the slash: with `dir` as /tmp/t, "@/xdg/state" becomes
    // /tmp/t/xdg/state.
    std::string value = c.stateHome && c.stateHome[0] == '@' ? dir + (c.stateHome + 1) : "";
    setStateHome(c.stateHome && c.stateHome[0] == '@' ? value.c_str() : c.stateHome);
    char path[4096];
    ASSERT_TRUE(stateDirectoryPath(path, sizeof path));
    EXPECT_EQ(path, c.expected);
    int fd = openStateDirectory();
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(openedPath(fd), c.expected);
    EXPECT_EQ(modeOf(c.expected), 0700u);
    close(fd);
  }
  // The folders made above it are private too.
  EXPECT_EQ(modeOf(dir + "/home/.local"), 0700u);
  EXPECT_EQ(modeOf(dir + "/home/.local/state"), 0700u);
  EXPECT_EQ(modeOf(dir + "/xdg/state"), 0700u);
}

TEST_F(StateDirectoryTest, FolderIsPrivateWhateverTheCreationMask) {
  setStateHome((dir + "/state").c_str());
  // This mask strips every permission bit from whatever mkdir or open is asked for, so the modes
  // checked below can't come from the creation mode alone. It applies to the whole process, so it
  // is restored before the first ASSERT, which could leave the test early.
  mode_t old = umask(0777);
  int fd = openStateDirectory();
  // Saved at once, because the calls before the assertion may change errno.
  int error = errno;
  int file = fd >= 0 ? createPrivateFile(fd, "a") : -1;
  umask(old);
  ASSERT_GE(fd, 0) << strerror(error);
  ASSERT_GE(file, 0);
  // Made under that mask, the folders above it would have no bits at all, and
  // an ordinary user could not even enter them.
  EXPECT_EQ(modeOf(dir + "/state"), 0700u);
  EXPECT_EQ(modeOf(dir + "/state/brimlet"), 0700u);
  EXPECT_EQ(modeOf(dir + "/state/brimlet/a"), 0600u);
  close(file);
  close(fd);
}

TEST_F(StateDirectoryTest, UntrustedFolderIsRefusedAndLeftAlone) {
  setStateHome((dir + "/state").c_str());
  mkdir((dir + "/state").c_str(), 0700);
  mkdir((dir + "/elsewhere").c_str(), 0700);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    int error;
  };
  const Case cases[] = {
      {"link to a folder of ours",
       [&](const std::string& p) { symlink((dir + "/elsewhere").c_str(), p.c_str()); }, ELOOP},
      {"dangling link", [&](const std::string& p) { symlink((dir + "/nowhere").c_str(), p.c_str()); }, ELOOP},
      {"regular file", [](const std::string& p) { writeBytes(p, "x"); }, ENOTDIR},
      {"folder others may enter",
       [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0755); }, EACCES},
      {"folder others may write",
       [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0733); }, EACCES},
      {"another user's folder",
       [](const std::string& p) { mkdir(p.c_str(), 0700), chown(p.c_str(), kNobodyId, kNobodyId); }, EPERM},
  };
  std::string folder = dir + "/state/brimlet";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error == EPERM && geteuid() != 0) continue;  // only root can give a folder away
    c.plant(folder);
    // lstat describes a planted link itself, not its target, so the comparison afterwards notices
    // if the link was replaced or its mode or owner altered.
    struct stat before;
    ASSERT_EQ(lstat(folder.c_str(), &before), 0);
    errno = 0;
    EXPECT_EQ(openStateDirectory(), -1);
    EXPECT_EQ(errno, c.error) << strerror(errno);
    struct stat after;
    ASSERT_EQ(lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    // Neither link may have been followed: nothing was created inside the folder one points to,
    // and the missing target of the other is still missing.
    EXPECT_EQ(listDirectory(dir + "/elsewhere").size(), 0u);
    EXPECT_EQ(readBytes(dir + "/nowhere"), "<missing>");
    // Every case plants at the same path, so it must be free again for the next one. unlink
    // removes a link without touching its target.
    if (S_ISDIR(after.st_mode))
      rmdir(folder.c_str());
    else
      unlink(folder.c_str());
  }
}

TEST_F(StateDirectoryTest, NewFilesAreExclusiveAndNeverFollowANamePlantedThere) {
  setStateHome((dir + "/state").c_str());
  int folder = openStateDirectory();
  ASSERT_GE(folder, 0);
  std::string base = dir + "/state/brimlet/";
  writeBytes(dir + "/victim", "keep");
  symlink((dir + "/victim").c_str(), (base + "link").c_str());
  symlink((dir + "/absent").c_str(), (base + "dangling").c_str());
  writeBytes(base + "taken", "old");
  mkfifo((base + "fifo").c_str(), 0600);
  for (const char* name : {"link", "dangling", "taken", "fifo"}) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(createPrivateFile(folder, name), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(readBytes(dir + "/victim"), "keep");
  EXPECT_EQ(readBytes(dir + "/absent"), "<missing>");
  EXPECT_EQ(readBytes(base + "taken"), "old");
  // None of these is a plain file name. "../escape" would land in the state folder one level up,
  // which is checked after the loop.
  for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
    errno = 0;
    EXPECT_EQ(createPrivateFile(folder, name), -1) << name;
    EXPECT_EQ(errno, EINVAL) << name;
  }
  EXPECT_EQ(readBytes(dir + "/state/escape"), "<missing>");

  int fd = createPrivateFile(folder, "fresh");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);
  EXPECT_EQ(modeOf(base + "fresh"), 0600u);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_EQ(readBytes(base + "fresh"), "abc");
  close(folder);
}

TEST_F(StateDirectoryTest, OnlyOurOwnPrivateRegularFilesOpen) {
  setStateHome((dir + "/state").c_str());
  int folder = openStateDirectory();
  ASSERT_GE(folder, 0);
  std::string base = dir + "/state/brimlet/";
  int own = createPrivateFile(folder, "own");
  ASSERT_GE(own, 0);
  close(own);
  writeBytes(dir + "/victim", "keep");
  symlink((dir + "/victim").c_str(), (base + "link").c_str());
  mkfifo((base + "fifo").c_str(), 0600);
  writeBytes(base + "loose", "x");
  chmod((base + "loose").c_str(), 0644);
  writeBytes(base + "foreign", "x");
  // With mode 0600 the owner is the only thing wrong with this file, so the EPERM expected below
  // can't be due to loose permissions.
  chmod((base + "foreign").c_str(), 0600);
  bool root = geteuid() == 0;
  if (root) chown((base + "foreign").c_str(), kNobodyId, kNobodyId);
  mkdir((base + "sub").c_str(), 0700);
  struct Case {
    const char* name;
    int error;  // 0: opens
  };
  // "../victim" would resolve to state/victim, which doesn't exist; EINVAL instead of ENOENT shows
  // the name itself was refused.
  const Case cases[] = {{"own", 0},      {"link", ELOOP},     {"fifo", EINVAL},     {"loose", EACCES},
                        {"sub", EINVAL}, {"missing", ENOENT}, {"../victim", EINVAL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    int fd = openPrivateFile(folder, c.name, O_RDWR);
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << strerror(errno);
      // If the open used O_NONBLOCK, so as not to hang on a fifo, the flag must be gone from the
      // descriptor handed back.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      // A directory opened for writing fails in the open itself.
      if (strcmp(c.name, "sub") == 0)
        EXPECT_TRUE(errno == EINVAL || errno == EISDIR) << strerror(errno);
      else
        EXPECT_EQ(errno, c.error) << strerror(errno);
    }
  }
  // Root may open another user's 0600 file, so the refusal has to come from an explicit ownership
  // check, not from the kernel's permission check.
  if (root) {
    errno = 0;
    EXPECT_EQ(openPrivateFile(folder, "foreign", O_RDONLY), -1);
    EXPECT_EQ(errno, EPERM);
  }
  EXPECT_EQ(readBytes(dir + "/victim"), "keep");
  close(folder);
}

}  // namespace
