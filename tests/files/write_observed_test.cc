// Watching a successful save while it writes: the bytes to be written lie in
// pages that are not there yet (userfaultfd), so the kernel's copy inside
// write() waits for this test's handler thread, which looks at the directory
// and only then supplies the page. And watching its syncs: every fsync the save
// makes is held by a seccomp filter until this test's supervisor thread has
// noted what the descriptor names and what the directory holds at that moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "files/save_file.h"
#include "shell/editor_state.h"
#include "sync_watch.h"

namespace {

// Pages whose first touch waits until `onFault` has run; each is then filled with `fill`.
class LazyPages {
 public:
  LazyPages(size_t pages, char fill)
      : size_(pages * static_cast<size_t>(sysconf(_SC_PAGESIZE))), fill_(fill) {
    fd_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
    if (fd_ < 0) return;
    uffdio_api api = {};
    api.api = UFFD_API;
    if (ioctl(fd_, UFFDIO_API, &api) != 0) return;
    void* area = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return;
    area_ = static_cast<uint8_t*>(area);
    uffdio_register reg = {};
    reg.range.start = reinterpret_cast<uint64_t>(area_);
    reg.range.len = size_;
    reg.mode = UFFDIO_REGISTER_MODE_MISSING;
    ready_ = ioctl(fd_, UFFDIO_REGISTER, &reg) == 0;
  }
  ~LazyPages() {
    stop_ = true;
    if (handler_.joinable()) handler_.join();
    if (area_) munmap(area_, size_);
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return ready_; }
  const uint8_t* bytes() const { return area_; }
  size_t size() const { return size_; }
  int faults() const { return faults_; }

  void serve(std::function<void()> onFault) {
    handler_ = std::thread([this, onFault] {
      size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      std::vector<char> source(page, fill_);
      while (!stop_) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uffd_msg message;
        if (read(fd_, &message, sizeof message) != sizeof message) continue;
        if (message.event != UFFD_EVENT_PAGEFAULT) continue;
        onFault();
        faults_++;
        uffdio_copy copy = {};
        copy.dst = message.arg.pagefault.address & ~static_cast<uint64_t>(page - 1);
        copy.src = reinterpret_cast<uint64_t>(source.data());
        copy.len = page;
        ioctl(fd_, UFFDIO_COPY, &copy);
      }
    });
  }

 private:
  size_t size_;
  char fill_;
  int fd_ = -1;
  uint8_t* area_ = nullptr;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> faults_{0};
  std::thread handler_;
};

}  // namespace

using WriteObservedTest = FilesTest;

TEST_F(WriteObservedTest, TemporaryFileExistsWhileASuccessfulSaveWritesAndIsGoneAfter) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "former");
  setDocumentPath(path);
  std::string temporary = path + ".brimlet-tmp-" + std::to_string(getpid());

  LazyPages pages(3, 'u');
  if (!pages.ready()) GTEST_SKIP() << "userfaultfd is not available here: " << strerror(errno);
  std::atomic<int> seen{0}, missing{0};
  std::atomic<bool> targetFormer{true};
  pages.serve([&] {
    (access(temporary.c_str(), F_OK) == 0 ? seen : missing)++;
    if (readBytes(path) != "former") targetFormer = false;
  });

  const uint8_t* pieces[2] = {reinterpret_cast<const uint8_t*>("head:"), pages.bytes()};
  uint64_t lengths[2] = {5, pages.size()};
  ASSERT_TRUE(writeFileAtomically(pieces, lengths, 2)) << strerror(errno);

  EXPECT_EQ(pages.faults(), 3);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(targetFormer) << "the target changed before the rename";
  EXPECT_EQ(access(temporary.c_str(), F_OK), -1);
  EXPECT_EQ(readBytes(path), "head:" + std::string(pages.size(), 'u'));
  EXPECT_EQ(listDirectory(dir), std::vector<std::string>({"doc.txt"}));
}

// The temporary file used to be created 0644 and narrowed afterwards, so another user
// could open it while it was written and read all that came later; it is 0600 until
// the data is written, and takes the target's mode only then.
TEST_F(WriteObservedTest, TemporaryFileIsPrivateWhileTheDataIsWritten) {
  std::string path = pathOf("doc.txt");
  writeBytes(path, "former");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  setDocumentPath(path);
  std::string temporary = path + ".brimlet-tmp-" + std::to_string(getpid());

  LazyPages pages(2, 'p');
  if (!pages.ready()) GTEST_SKIP() << "userfaultfd is not available here: " << strerror(errno);
  std::atomic<int> private_{0}, other{0};
  pages.serve([&] {
    struct stat st;
    bool isPrivate = lstat(temporary.c_str(), &st) == 0 && (st.st_mode & 07777) == 0600;
    (isPrivate ? private_ : other)++;
  });

  const uint8_t* pieces[2] = {reinterpret_cast<const uint8_t*>("head:"), pages.bytes()};
  uint64_t lengths[2] = {5, pages.size()};
  ASSERT_TRUE(writeFileAtomically(pieces, lengths, 2)) << strerror(errno);

  EXPECT_EQ(pages.faults(), 2);
  EXPECT_EQ(private_, 2);
  EXPECT_EQ(other, 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(readBytes(path), "head:" + std::string(pages.size(), 'p'));
}

// The directory must be synced after the rename, or a crash can forget the rename
// and bring back the old file (or none) even though the save said it was done. It
// is the directory of the file the links lead to, where the rename happened.
TEST_F(WriteObservedTest, DirectoryOfTheReplacedFileIsSyncedAfterTheRename) {
  struct Case {
    const char* name;
    bool throughLink;
  } cases[] = {{"plain path", false}, {"through a link into another directory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string repo = pathOf(c.throughLink ? "repo" : "plain");
    ASSERT_EQ(mkdir(repo.c_str(), 0755), 0);
    std::string file = repo + "/doc.txt";
    writeBytes(file, "former");
    std::string documentPath = file;
    if (c.throughLink) {
      ASSERT_EQ(mkdir(pathOf("home").c_str(), 0755), 0);
      documentPath = pathOf("home/doc.txt");
      ASSERT_EQ(symlink("../repo/doc.txt", documentPath.c_str()), 0);
    }
    std::string answer = runInChild([&] {
      std::string log;
      std::mutex logLock;
      SyncWatch watch([&](const std::string& synced) {
        // What the directory holds when the sync is asked for: the new text yet?
        std::string seen = synced == repo                                      ? "directory"
                           : synced.find(".brimlet-tmp-") != std::string::npos ? "temporary"
                                                                               : synced;
        std::lock_guard<std::mutex> hold(logLock);
        log += seen + (readBytes(file) == "new text" ? "(replaced) " : "(former) ");
      });
      if (!watch.ready()) return std::string("<unavailable>");
      makeDocument(documentPath, "new text", Utf8);
      bool saved = saveDocument(false);
      std::lock_guard<std::mutex> hold(logLock);
      return log + describeSave(saved);
    });
    if (answer == "<unavailable>") GTEST_SKIP() << "seccomp user notification is not available here";
    EXPECT_EQ(answer, "temporary(former) directory(replaced) saved");
    EXPECT_EQ(readBytes(file), "new text");
  }
}
