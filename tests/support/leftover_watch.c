// Runs a command and notices what it leaves running. It makes itself a child
// subreaper, so the processes the command starts that outlive their parents
// (daemons that detach, such as GNUstep's gdnc and gpbs, or a server a test
// forgot) become its children instead of init's. When the command has ended
// it waits a moment for them to end on their own, then writes one line for
// each still running (pid and command line) to REPORT, ends them (TERM, then
// KILL) and exits with the command's own status.
//
//   leftover_watch REPORT COMMAND [ARG...]
//
// Linux only (PR_SET_CHILD_SUBREAPER). Exit status 125 when it cannot start.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Reaps the children that have ended, then calls `each` (when not null) with
// every child still running; returns how many there are.
static int forEachChild(void (*each)(long pid, FILE* report), FILE* report) {
  while (waitpid(-1, NULL, WNOHANG) > 0) {
  }
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  struct dirent* entry;
  while ((entry = readdir(proc))) {
    char* end;
    long pid = strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    char path[64], stat[512];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = fopen(path, "re");
    if (!f) continue;
    size_t n = fread(stat, 1, sizeof stat - 1, f);
    fclose(f);
    stat[n] = 0;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    char* close = strrchr(stat, ')');
    char state;
    long ppid;
    if (!close || sscanf(close + 1, " %c %ld", &state, &ppid) != 2 || ppid != getpid() || state == 'Z') continue;
    count++;
    if (each) each(pid, report);
  }
  closedir(proc);
  return count;
}

static void describe(long pid, FILE* report) {
  char path[64], line[2048];
  snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
  FILE* f = fopen(path, "re");
  size_t n = f ? fread(line, 1, sizeof line - 1, f) : 0;
  if (f) fclose(f);
  for (size_t i = 0; i < n; i++)
    if (line[i] == 0) line[i] = ' ';
  while (n > 0 && line[n - 1] == ' ') n--;
  line[n] = 0;
  fprintf(report, "pid %ld: %s\n", pid, n ? line : "(no command line)");
}

static void terminate(long pid, FILE* report) {
  (void)report;
  kill((pid_t)pid, SIGTERM);
}

static void killHard(long pid, FILE* report) {
  (void)report;
  kill((pid_t)pid, SIGKILL);
}

static void sleepMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: leftover_watch REPORT COMMAND [ARG...]\n");
    return 125;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    perror("leftover_watch: PR_SET_CHILD_SUBREAPER");
    return 125;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("leftover_watch: fork");
    return 125;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "leftover_watch: cannot run %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  // The terminal's Ctrl+C reaches the command; this process waits for it.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  // A process being ended by its test may take a moment to go.
  for (int i = 0; i < 30 && forEachChild(NULL, NULL) > 0; i++) sleepMs(100);
  if (forEachChild(NULL, NULL) > 0) {
    FILE* report = fopen(argv[1], "ae");
    if (!report) report = stderr;
    forEachChild(describe, report);
    if (report != stderr) fclose(report);
    forEachChild(terminate, NULL);
    for (int i = 0; i < 20 && forEachChild(NULL, NULL) > 0; i++) sleepMs(100);
    forEachChild(killHard, NULL);
    for (int i = 0; i < 20 && forEachChild(NULL, NULL) > 0; i++) sleepMs(100);
  }
  return code;
}
