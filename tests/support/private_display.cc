#include "support/private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {
pid_t xvfbPid = 0;
std::string home;
}  // namespace

const std::string& privateHome() { return home; }

bool startPrivateDisplay(const char* screen) {
  char tmpl[] = "/tmp/brimlet-test-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  home = tmpl;
  std::filesystem::create_directories(home + "/Defaults");
  std::filesystem::create_directories(home + "/Library");
  {
    std::ofstream conf(home + "/GNUstep.conf");
    conf << "GNUSTEP_USER_CONFIG_FILE=\n"
         << "GNUSTEP_USER_DEFAULTS_DIR=" << home << "/Defaults\n"
         << "GNUSTEP_USER_DIR_LIBRARY=" << home << "/Library\n";
  }
  setenv("GNUSTEP_CONFIG_FILE", (home + "/GNUstep.conf").c_str(), 1);
  setenv("HOME", home.c_str(), 1);

  int fds[2];
  if (pipe(fds) != 0) return false;
  xvfbPid = fork();
  if (xvfbPid == 0) {
    // A test process that dies on an X error or a crash never reaches
    // stopPrivateDisplay; its server must not outlive it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    char fd[16];
    snprintf(fd, sizeof fd, "%d", fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[32] = {0};
  ssize_t n = 0, got = 0;
  while (got < static_cast<ssize_t>(sizeof buf) - 1 &&
         (n = read(fds[0], buf + got, sizeof buf - 1 - got)) > 0) {
    got += n;
    if (memchr(buf, '\n', got)) break;
  }
  close(fds[0]);
  if (got <= 0) {
    fprintf(stderr, "test: Xvfb did not start\n");
    return false;
  }
  buf[strcspn(buf, "\n")] = 0;
  std::string display = std::string(":") + buf;
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

void stopPrivateDisplay() {
  if (xvfbPid > 0) {
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
    xvfbPid = 0;
  }
  if (!home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
}
