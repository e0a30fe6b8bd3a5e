// Watching the syncs a piece of code makes: a seccomp filter holds every fsync
// and fdatasync of the calling thread (and of threads it starts afterwards)
// until a supervisor thread has told a callback what the descriptor names.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

// The fsync and fdatasync calls of the calling thread, each held until `onSync` has
// been told the descriptor's path (as /proc names it) and then let through. Only
// for a forked child: the filter cannot be removed again.
class SyncWatch {
 public:
  explicit SyncWatch(std::function<void(const std::string&)> onSync) : onSync_(std::move(onSync)) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
    listener_ = static_cast<int>(
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener_ < 0) return;
    supervisor_ = std::thread([this] { supervise(); });
  }
  ~SyncWatch() {
    stop_ = true;
    if (supervisor_.joinable()) supervisor_.join();
    if (listener_ >= 0) close(listener_);
  }
  bool ready() const { return listener_ >= 0; }

 private:
  void supervise() {
    while (!stop_) {
      pollfd p = {listener_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      seccomp_notif request = {};
      if (ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) continue;
      char link[64], target[4096];
      snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(request.data.args[0]));
      ssize_t got = readlink(link, target, sizeof target - 1);
      onSync_(got < 0 ? std::string("<unknown>") : std::string(target, static_cast<size_t>(got)));
      seccomp_notif_resp response = {};
      response.id = request.id;
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }

  std::function<void(const std::string&)> onSync_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread supervisor_;
};
