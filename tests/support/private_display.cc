#include "support/private_display.h"

#include <dirent.h>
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

#include "platform/objc_msg.h"

extern char** environ;

namespace {
pid_t xvfbPid = 0;
pid_t owner = 0;  // the process that started the display; a forked child must not end it
std::string home;

// Sends `signal` to the gdnc and gpbs processes whose environment holds
// TEMP=`temp`: GNUstep starts them detached, so they are no children of ours.
// Returns how many there were.
int signalHelpersOf(const std::string& temp, int signal) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  const std::string wanted = "TEMP=" + temp;
  int found = 0;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::string dir = std::string("/proc/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (comm != "gdnc" && comm != "gpbs") continue;
    std::ifstream environ(dir + "/environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == wanted) {
        kill(static_cast<pid_t>(pid), signal);
        found++;
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

// Ends those helpers. One still starting may start its daemon after a look
// (gdnc --auto starts gdnc --daemon, and a program may have launched it just
// before it ended), so the look is repeated until one a moment after the last
// finds none; after a second the ones left are killed outright.
void endGnustepHelpersOf(const std::string& temp) {
  for (int round = 0; round < 40; round++) {
    int found = signalHelpersOf(temp, round < 20 ? SIGTERM : SIGKILL);
    if (found == 0 && round > 0) return;
    usleep(50 * 1000);
  }
}

const std::string& privateHome() { return home; }

bool startPrivateDisplay(const char* screen) {
  char tmpl[] = "/tmp/brimlet-test-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  // Registered before GNUstep registers its own exit handlers, so it runs after
  // them: GNUstep still finds its X server and its temporary directory at exit.
  static bool registered = false;
  if (!registered) atexit(stopPrivateDisplay);
  registered = true;
  owner = getpid();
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
  // The program keeps its recovery journals under $XDG_STATE_HOME.
  setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
  // ... and the desktop's list of recently used files under $XDG_DATA_HOME.
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  // GNUstep takes $TEMP as its temporary directory when only this user may enter
  // it. A test whose child processes must reach one notification server names
  // the directory they share in kSharedTemporaryDirectoryVariable.
  const char* shared = getenv(kSharedTemporaryDirectoryVariable);
  if (shared && *shared) {
    setenv("TEMP", shared, 1);
  } else {
    std::filesystem::create_directories(home + "/tmp");
    std::filesystem::permissions(home + "/tmp", std::filesystem::perms::owner_all);
    setenv("TEMP", (home + "/tmp").c_str(), 1);
  }
  // Typing Turkish letters with xdotool, and every text the tests compare, need a
  // UTF-8 locale; the caller's environment may have none (or another language).
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "C.UTF-8", 1);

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

void giveGnustepThisEnvironment(int argc, char** argv) {
  msgs<void>(cls("NSProcessInfo"), "initializeWithArguments:count:environment:", argv, argc, environ);
}

void stopPrivateDisplay() {
  if (getpid() != owner) return;
  if (xvfbPid > 0) {
    kill(xvfbPid, SIGTERM);
    waitpid(xvfbPid, nullptr, 0);
    xvfbPid = 0;
  }
  if (!home.empty()) {
    endGnustepHelpersOf(home + "/tmp");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    home.clear();
  }
}
