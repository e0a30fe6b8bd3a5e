/*
 * Gives each file test an isolated setting and a way to run risky steps in a child process.
 * FilesTest::SetUp arms a time limit, renews the editor state and points XDG_STATE_HOME at a
 * temporary directory; TearDown undoes this and removes both trees. The free helpers act on files
 * by path or on the global document, so they need the state SetUp made. Privilege drops and
 * system-call filters cannot be taken back, so they belong inside a scenario given to runInChild,
 * whose only result is a string sent over a pipe.
 */
#include "file_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "files/background_load.h"
#include "files/load_file.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

// Removes the entry `name` of the directory `parent` and, for a directory, all it holds.
// Works relative to descriptors, so trees deeper than a path can name are removed too.
void removeEntryAt(int parent, const char* name) {
  struct stat st;
  // A symbolic link is examined and removed as itself, so cleaning up never reaches what it points
  // to. An entry that is already gone is no error.
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent, name, 0);
    return;
  }
  // A test may leave a directory read-only; its owner may open it up again.
  fchmodat(parent, name, 0700, 0);
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd >= 0) {
    int flags = 0;
    // An immutable directory refuses to have its entries removed, so the attribute has to go
    // before the children do.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    // From here the stream owns the descriptor and closedir closes it; only a failed fdopendir
    // leaves it to be closed by hand.
    if (DIR* d = fdopendir(fd)) {
      // The names are collected first so that the directory does not change while readdir is
      // walking it.
      std::vector<std::string> names;
      while (dirent* entry = readdir(d)) {
        std::string child = entry->d_name;
        if (child != "." && child != "..") names.push_back(child);
      }
      for (const std::string& child : names) removeEntryAt(dirfd(d), child.c_str());
      closedir(d);
    } else {
      close(fd);
    }
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

void removeTree(const std::string& path) { removeEntryAt(AT_FDCWD, path.c_str()); }

// Every test of this suite has a time limit of its own: one that would wait for
// ever (an alert or panel that is run for real instead of answered, a child
// that never reports) is ended then, naming itself, instead of hanging the
// suite. The slowest test takes a few seconds; the sanitizers slow them down.
constexpr unsigned kTestLimitSeconds = 90;
// Filled in before the alarm is set, so the signal handler has the name ready without allocating
// or asking the test framework.
char runningTest[512];

// Runs as a signal handler at any point of a test, perhaps inside malloc or stdio, so it keeps to
// write, strlen and _exit.
void onTestLimit(int) {
  static const char before[] = "files suite: ";
  static const char after[] = " ran past its time limit\n";
  ssize_t ignored = write(STDERR_FILENO, before, sizeof before - 1);
  ignored = write(STDERR_FILENO, runningTest, strlen(runningTest));
  ignored = write(STDERR_FILENO, after, sizeof after - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

void FilesTest::SetUp() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  snprintf(runningTest, sizeof runningTest, "%s.%s", test->test_suite_name(), test->name());
  signal(SIGALRM, onTestLimit);
  alarm(kTestLimitSeconds);
  releaseEditorState();
  initEditorState();
  installAlertCapture();
  resetAlertCapture();
  char templ[] = "/tmp/brimlet-files-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir = templ;
  // mkdtemp makes the directory 0700; a child that has become nobody must be able to pass through
  // it to reach its files.
  chmod(dir.c_str(), 0755);
  const char* former = getenv("XDG_STATE_HOME");
  // Remembered apart from the value, so that TearDown can tell a variable that was unset from one
  // that was empty.
  hadStateHome = former != nullptr;
  formerStateHome = former ? former : "";
  char stateTempl[] = "/tmp/brimlet-state-XXXXXX";
  ASSERT_NE(mkdtemp(stateTempl), nullptr);
  stateHome = stateTempl;
  setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
}

std::vector<std::string> FilesTest::stateFiles() const { return listDirectory(stateHome + "/brimlet"); }

void FilesTest::TearDown() {
  alarm(0);
  removeTree(dir);
  removeTree(stateHome);
  if (hadStateHome)
    setenv("XDG_STATE_HOME", formerStateHome.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  releaseEditorState();
  initEditorState();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string readBytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "<missing>";
  std::string result;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
  close(fd);
  return result;
}

bool loadFileAndWait(const std::string& path) {
  bool loaded = loadFile(path.c_str());
  // A true result from loadFile may only mean that a background load has begun; the result of
  // finishLoad then replaces it.
  if (loaded && loadRunning()) loaded = finishLoad();
  return loaded;
}

std::string documentText() {
  std::string result(textLength(), '\0');
  copyOut(0, textLength(), reinterpret_cast<uint8_t*>(result.data()));
  return result;
}

void setDocumentText(const std::string& bytes) {
  replaceAllText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void setDocumentPath(const std::string& path) {
  snprintf(editor.path, kPathCapacity, "%s", path.c_str());
  editor.hasPath = true;
  editor.diskStamp = FileStamp{};
}

void makeDocument(const std::string& path, const std::string& text, TextEncoding encoding) {
  setDocumentText(text);
  setDocumentPath(path);
  editor.encoding = encoding;
  editor.modified = true;
}

std::string describeSave(bool saved) {
  // Taken before anything else, since building the strings below may change errno.
  int error = errno;
  std::string result = saved ? "saved" : "failed";
  for (const CapturedAlert& alert : capturedAlerts()) result += "|" + alert.message + "|" + alert.informative;
  if (!saved && capturedAlerts().empty()) result += "|errno " + std::string(strerror(error));
  return result;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  // The mask drops the file type but keeps set-id and sticky bits. The largest real answer is
  // 07777, so 0xFFFF cannot be mistaken for one.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> listDirectory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A missing directory gives the same empty list as an empty one; tests that care list its
  // parent.
  if (!d) return names;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The child works on a copy of the memory: what the scenario changes in the editor, the captured
// alerts or variables held by reference is not seen by the caller. Files on disk are shared.
std::string runInChild(const std::function<std::string()>& scenario, int seconds) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe failed>";
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return "<fork failed>";
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test process that hit its limit
    close(fds[0]);
    // The child must never return into the test runner, whatever the scenario does.
    std::string answer;
    try {
      answer = scenario();
    } catch (...) {
      answer = "<exception>";
    }
    size_t done = 0;
    // A pipe may take only part of a long answer at a time, so the rest is sent in further rounds
    // while the parent reads.
    while (done < answer.size()) {
      ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent's own write end must be closed, or read would never report the end of the answer.
  close(fds[1]);
  std::string answer;
  bool timedOut = false;
  for (;;) {
    pollfd p = {fds[0], POLLIN, 0};
    // The wait starts anew for each piece, so the limit is on silence, not on the whole run. A
    // child that exits or dies closes the pipe, which wakes poll, and read then returns 0.
    int ready = poll(&p, 1, seconds * 1000);
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    char buffer[4096];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Must come before waitpid, which would otherwise wait for a child that is stuck.
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (timedOut) return "<timeout>";
  // Death by a signal discards even a partial answer; this is how a dieOnSystemCall kill shows up.
  if (!WIFEXITED(status)) return "<crashed>";
  return answer;
}

bool dropToNobody() {
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  if (setgroups(0, nullptr) != 0) return false;
  if (setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) return false;
  return geteuid() == kNobodyId && getegid() == kNobodyId;
}

bool dropToNobodyKeepingGroup(unsigned group) {
  gid_t groups[1] = {static_cast<gid_t>(group)};
  if (setgroups(1, groups) != 0) return false;
  if (setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) return false;
  return geteuid() == kNobodyId && getegid() == kNobodyId;
}

std::string FilesTest::ordinaryUserDirectory(const std::string& name) const {
  std::string path = pathOf(name);
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
  // Only root can give the directory away. Otherwise the user running the tests already owns it,
  // and runAsOrdinaryUser stays that user.
  if (geteuid() == 0) {
    EXPECT_EQ(chown(path.c_str(), kNobodyId, kNobodyId), 0) << strerror(errno);
  }
  return path;
}

std::string runAsOrdinaryUser(const std::function<std::string()>& scenario, int seconds) {
  return runInChild(
      [&] {
        if (geteuid() == 0 && !dropToNobody()) return std::string("<cannot drop privileges>");
        return scenario();
      },
      seconds);
}

namespace {

// Installs a filter that answers the system call `number` with `action` (all other calls
// pass); when `argument` >= 0, only calls whose argument of that index has all bits of
// `mask` set. False when unavailable.
bool filterSystemCall(long number, unsigned action, int argument, unsigned mask) {
#if defined(__x86_64__)
  const unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  const unsigned arch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  unsigned argIndex = argument >= 0 ? static_cast<unsigned>(argument) : 0;
  // Without an argument the mask is 0, and any value AND 0 equals 0, so every call of that number
  // matches. With O_CREAT | O_EXCL, a call that passes O_CREAT alone leaves a different value and
  // is let through.
  unsigned effectiveMask = argument >= 0 ? mask : 0;
  // Jump offsets count instructions to skip. The first two tests skip their ALLOW on a match; the
  // last falls into `action` on a match and skips it otherwise. The architecture is checked first
  // because call numbers differ between architectures. Argument 2 is loaded from offset 16 + 2 * 8
  // = 32.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // Low 32 bits of the argument (little-endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               static_cast<unsigned>(offsetof(seccomp_data, args) + argIndex * sizeof(uint64_t))),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, effectiveMask),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, effectiveMask, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, action),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Lets a process without root install a filter, so this also works after dropToNobody.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool failSystemCall(long number, int error, int argument, unsigned mask) {
  return filterSystemCall(number, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA),
                          argument, mask);
}

bool dieOnSystemCall(long number) { return filterSystemCall(number, SECCOMP_RET_KILL_PROCESS, -1, 0); }

bool setImmutable(const std::string& path, bool on) {
  // Read-only access is enough to change the attributes, and it still opens a file that is already
  // immutable, as well as a directory.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Changes the one bit in the flags just read, so the other attributes stay as they were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}
