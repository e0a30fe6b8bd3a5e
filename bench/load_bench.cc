// One load of a file in process, as the program loads it, timed: from the call
// of loadFile to its return (the first screen's text is in the store then) and
// to the end of the load (the whole file in the store, its lines indexed), the
// load's timer fired by the main run loop as in the program; and the peak
// resident memory above what the process had before the load (VmHWM less
// VmRSS before). With --whole the file is read whole before loadFile returns
// (loadWholeFile, the way every file loaded before the background load).
// No window: the load is what is timed. Run by bench/load_bench.sh.
// Usage: load_bench [--whole] FILE   (prints one line of key=value)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/background_load.h"
#include "files/load_file.h"
#include "platform/objc_msg.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "text/gap_buffer.h"

namespace {

double seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 when absent.
long statusKb(const char* field) {
  FILE* status = fopen("/proc/self/status", "re");
  if (!status) return 0;
  char line[256];
  long kb = 0;
  size_t length = strlen(field);
  while (fgets(line, sizeof line, status))
    if (strncmp(line, field, length) == 0 && line[length] == ':') kb = atol(line + length + 1);
  fclose(status);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = argc == 3 && strcmp(argv[1], "--whole") == 0;
  if (argc != 2 && !whole) {
    fprintf(stderr, "usage: load_bench [--whole] FILE\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  initEditorState();
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  id mode = makeString("NSDefaultRunLoopMode");
  long rssBefore = statusKb("VmRSS");

  double start = seconds();
  bool loaded = whole ? loadWholeFile(path) : loadFile(path);
  double first = seconds();
  uint64_t firstLength = textLength();
  while (loadRunning())
    msgs<BOOL>(loop, "runMode:beforeDate:", mode,
               msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.001));
  double end = seconds();
  long hwm = statusKb("VmHWM");
  if (!loaded || !editor.hasPath || editor.modified) {
    fprintf(stderr, "load_bench: %s did not load\n", path);
    return 1;
  }
  printf("first_ms=%.2f loaded_ms=%.2f first_bytes=%llu bytes=%llu lines=%llu over_mb=%.1f\n",
         (first - start) * 1e3, (end - start) * 1e3, static_cast<unsigned long long>(firstLength),
         static_cast<unsigned long long>(textLength()), static_cast<unsigned long long>(editor.lineCount),
         static_cast<double>(hwm - rssBefore) / 1024);
  msgs<void>(pool, "drain");
  return 0;
}
