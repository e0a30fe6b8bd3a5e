#include "shell/new_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/background_load.h"
#include "files/load_file.h"
#include "files/save_file.h"
#include "platform/system/available_memory.h"
#include "platform/system/executable_path.h"
#include "shell/alerts.h"
#include "shell/bridging.h"
#include "shell/child_processes.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/load_input.h"
#include "shell/recent_files.h"
#include "shell/relay_file.h"
#include "shell/window.h"
#include "text/gap_buffer.h"
#include "text/utf8.h"

namespace {

constexpr NSUInteger kBookmarkWithSecurityScope = 0x800;
// Leaves room for the rest of the relay name in a path buffer of 4096 bytes: a directory of 3799
// bytes plus at most 40 for the file name and its slash still fits.
constexpr size_t kTemporaryDirectoryCapacity = 3800;
constexpr NSUInteger kDragOperationCopy = 1;

// A window whose file is still loading is not blank, though its text may be empty yet.
bool isBlankWindow() {
  return !editor.modified && !editor.hasPath && textLength() == 0 && !loadRunning() &&
         queuedInputCount() == 0;
}

id urlClassArray() { return msgs(cls("NSArray"), "arrayWithObject:", cls("NSURL")); }

// Whether openInNewProcess(path) would start a process.
bool wouldStartProcess(const char* path) {
  return !isBlankWindow() && !(editor.hasPath && strcmp(editor.path, path) == 0);
}

bool confirmOpeningMany(size_t count) {
  char message[160];
  snprintf(message, sizeof message,
           pick("%zu belge %zu pencerede açılsın mı?", "Open %zu documents in %zu windows?"), count, count);
  NSInteger answer = runAlert(message,
                              pick("Her belge kendi penceresinde, kendi Brimlet sürecinde açılır.",
                                   "Each document opens in a window and a Brimlet process of its own."),
                              pick("Aç", "Open"), pick("Vazgeç", "Cancel"), nullptr);
  return answer == kAlertFirstButton;
}

void reportLeftOver(size_t opened, size_t count) {
  char detail[200];
  snprintf(detail, sizeof detail,
           pick("%zu belgeden %zu tanesi açıldı, %zu tanesi açılmadı.",
                "%zu of the %zu documents were opened, %zu were not."),
           editor.turkish ? count : opened, editor.turkish ? opened : count, count - opened);
  showError(
      pick("Belgelerin hepsini açmaya bellek yetmiyor.", "Not enough memory to open all the documents."),
      detail);
}

bool dragCarriesUrl(id draggingInfo) {
  id pasteboard = msgs(draggingInfo, "draggingPasteboard");
  return msgs<BOOL>(pasteboard, "canReadObjectForClasses:options:", urlClassArray(),
                    static_cast<id>(nullptr));
}

}  // namespace

uint64_t processesForMemory(uint64_t availableBytes) {
  return availableBytes <= kMemoryReserve ? 0 : (availableBytes - kMemoryReserve) / kProcessMemory;
}

bool formRelayName(const char* directory, char* buffer, size_t capacity) {
  // After 2147483647 comes -2147483648, so a name can hold two dashes in a row.
  int32_t counter = editor.relayCounter;
  // Wraps instead of overflowing; with the process id the names stay unique
  // for far longer than any process lives.
  editor.relayCounter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
  int formatted = snprintf(buffer, capacity, "%s/brimlet-relay-%d-%d.bm", directory,
                           static_cast<int>(getpid()), static_cast<int>(counter));
  // snprintf returns the length it needed, so a result equal to `capacity` already means the name
  // was cut to fit the NUL.
  return formatted >= 1 && static_cast<size_t>(formatted) < capacity;
}

bool writeRelayFile(const char* path, char* relayPath) {
  // A platform string holds text: a name that is not UTF-8 would come back
  // as another path. The new process then opens the plain path it is given.
  if (!isValidUtf8(reinterpret_cast<const uint8_t*>(path), strlen(path))) return false;
  id url = msgs(cls("NSURL"), "fileURLWithPath:", makeString(path));
  id error = nullptr;
  id bookmark = msgs(url, "bookmarkDataWithOptions:includingResourceValuesForKeys:relativeToURL:error:",
                     kBookmarkWithSecurityScope, static_cast<id>(nullptr), static_cast<id>(nullptr), &error);
  const uint8_t* bytes = static_cast<const uint8_t*>(msgs<const void*>(bookmark, "bytes"));
  uint64_t length = msgs<NSUInteger>(bookmark, "length");
  if (!bytes || length == 0) return false;

  char directory[kTemporaryDirectoryCapacity];
  if (!copyRelayDirectory(directory, sizeof directory)) return false;
  if (!formRelayName(directory, relayPath, kPathCapacity)) return false;

  // Exclusive: a name someone planted (a file or a link) is never reused or
  // followed. 0600: only this user reads where the file is.
  int fd;
  do {
    fd = open(relayPath, O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const uint8_t* pieces[1] = {bytes};
  bool written = writeAll(fd, pieces, &length, 1);
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(relayPath);
    return false;
  }
  return true;
}

bool openInNewProcess(const char* path) {
  if (isBlankWindow()) {
    if (!loadFile(path)) return false;
    rememberRecentDocument();
    return true;
  }
  if (editor.hasPath && strcmp(editor.path, path) == 0) return true;

  char executable[kPathCapacity];
  if (!copyExecutablePath(executable, sizeof executable)) return false;

  // A relative name that begins with a dash would read as an option of the
  // new process ("--bench" would end it after its first frame).
  char safePath[kPathCapacity + 2];
  snprintf(safePath, sizeof safePath, "%s%s", path[0] == '-' ? "./" : "", path);

  char relayPath[kPathCapacity];
  bool relayed = writeRelayFile(path, relayPath);
  char relayFlag[] = "--relay";
  char* argv[5];
  size_t argc = 0;
  argv[argc++] = executable;
  if (relayed) {
    argv[argc++] = relayFlag;
    argv[argc++] = relayPath;
  }
  argv[argc++] = safePath;
  argv[argc] = nullptr;
  // The new window cascades from this one.
  bool cascading = offerCascadePoint();
  bool started = startChildProcess(executable, argv, nullptr);
  if (cascading) unsetenv(kCascadeVariable);
  if (started) return true;
  // No process will ever read it.
  if (relayed) unlink(relayPath);
  return false;
}

BOOL delegateApplicationOpenFile(id, SEL, id, id fileName) {
  char path[kPathCapacity];
  if (!copyPathString(fileName, path, sizeof path)) return NO;
  return openInNewProcess(path) ? YES : NO;
}

NSUInteger viewDraggingEntered(id, SEL, id draggingInfo) {
  return dragCarriesUrl(draggingInfo) ? kDragOperationCopy : 0;
}

BOOL viewPrepareForDragOperation(id, SEL, id draggingInfo) { return dragCarriesUrl(draggingInfo) ? YES : NO; }

BOOL viewPerformDragOperation(id, SEL, id draggingInfo) {
  id pasteboard = msgs(draggingInfo, "draggingPasteboard");
  id urls = msgs(pasteboard, "readObjectsForClasses:options:", urlClassArray(), static_cast<id>(nullptr));
  if (!urls) return NO;
  NSUInteger count = msgs<NSUInteger>(urls, "count");
  if (count > kDropsWithoutAsking && !confirmOpeningMany(count)) return NO;
  // Taken once for the whole drop: the processes just started have not
  // grown yet, so the memory they will take is not missing from it yet.
  uint64_t available = UINT64_MAX;
  uint64_t allowed = availableMemory(&available) ? processesForMemory(available) : UINT64_MAX;
  uint64_t started = 0;
  size_t leftOver = 0;
  bool opened = false;
  for (NSUInteger i = 0; i < count; i++) {
    char path[kPathCapacity];
    if (!copyPathString(msgs(msgs(urls, "objectAtIndex:", i), "path"), path, sizeof path)) continue;
    bool starts = wouldStartProcess(path);
    if (starts && started >= allowed) {
      leftOver++;
      continue;
    }
    if (openInNewProcess(path)) {
      opened = true;
      if (starts) started++;
    }
  }
  if (leftOver > 0) reportLeftOver(count - leftOver, count);
  return opened ? YES : NO;
}
