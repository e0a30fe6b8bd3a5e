// A text of N gigabytes in 60-character lines taken over by the text store as a
// load hands it over, its line index checked start by start, the memory the
// index costs (resident, and the peak while it is built), line queries, and the
// first edits a user makes after such a load: a key at the start, a key at the
// end and a paste of 1 MB at the start, each with its time and the resident
// memory it adds. Only the program's public text functions are used, so the same
// source built against another version of the store measures that version
// beside this one.
//
//   large_text_bench [--stretches] GIGABYTES [GIGABYTES ...]   (e.g. 1 4 10; 0.1 works too)
//
// With --stretches the text is taken over as a background load does it, a
// scanned stretch at a time (a store without scans measures only the whole).
//
// Texts past 3 GB need their memory alone: run under flock /work/notes/bigmem.lock.
// Exit status 1 when a line start is wrong.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/undo.h"

namespace {

constexpr uint64_t kLine = 61;  // 60 characters and the newline

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// VmRSS or VmHWM of this process in bytes.
uint64_t statusBytes(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kb = 0;
  size_t n = strlen(key);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, key, n) == 0) kb = strtoull(line + n + 1, nullptr, 10);
  fclose(f);
  return kb * 1024;
}

uint64_t residentBytes() { return statusBytes("VmRSS"); }
uint64_t peakBytes() { return statusBytes("VmHWM"); }

// Starts a new peak from the resident memory now.
void resetPeak() {
  FILE* f = fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  fputs("5", f);
  fclose(f);
}

double mb(uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }
double mbDelta(uint64_t after, uint64_t before) { return (static_cast<double>(after) - before) / (1 << 20); }

// A malloc'd block of `length` bytes of 60-character lines and `spare` more,
// written page by page as a read would.
uint8_t* makeText(uint64_t length, uint64_t spare) {
  uint8_t* block = static_cast<uint8_t*>(malloc(length + spare));
  if (!block) {
    fprintf(stderr, "no memory for %llu bytes\n", static_cast<unsigned long long>(length));
    exit(2);
  }
  const uint64_t kChunk = kLine * 16384;  // about 1 MB, whole lines
  uint8_t* chunk = static_cast<uint8_t*>(malloc(kChunk));
  for (uint64_t i = 0; i < kChunk; ++i)
    chunk[i] = i % kLine == kLine - 1 ? '\n' : static_cast<uint8_t>('a' + (i / kLine + i) % 26);
  for (uint64_t at = 0; at < length; at += kChunk) memcpy(block + at, chunk, std::min(kChunk, length - at));
  free(chunk);
  return block;
}

// Checks every line start against the newlines of the text; false on the first wrong one.
bool startsMatchText() {
  uint64_t length = textLength(), line = 1, at = 0;
  if (lineStart(0) != 0) return false;
  while (at < length) {
    uint64_t chunk = std::min<uint64_t>(64 << 20, length - at);
    uint8_t* bytes = copyRangeToNewBuffer(at, chunk);
    for (const uint8_t* p = bytes; (p = static_cast<const uint8_t*>(memchr(p, '\n', bytes + chunk - p)));) {
      uint64_t start = at + static_cast<uint64_t>(p - bytes) + 1;
      if (line >= editor.lineCount || lineStart(line) != start) {
        fprintf(stderr, "line %llu starts at %llu, not %llu\n", static_cast<unsigned long long>(line),
                static_cast<unsigned long long>(line < editor.lineCount ? lineStart(line) : 0),
                static_cast<unsigned long long>(start));
        free(bytes);
        return false;
      }
      ++line;
      ++p;
    }
    free(bytes);
    at += chunk;
  }
  return line == editor.lineCount;
}

uint64_t xorshift(uint64_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

// Nanoseconds per query over `count` random queries.
double queryNanoseconds(bool offsets, uint64_t count) {
  uint64_t seed = 88172645463325252ull, sum = 0, length = textLength(), lines = editor.lineCount;
  double t0 = nowSeconds();
  for (uint64_t i = 0; i < count; ++i)
    sum += offsets ? lineOfOffset(xorshift(seed) % length) : lineStart(xorshift(seed) % lines);
  double t1 = nowSeconds();
  if (sum == 42) puts("");  // keeps the loop
  return (t1 - t0) * 1e9 / count;
}

// One edit, timed, with the resident memory it added.
void timedEdit(const char* name, uint64_t offset, const uint8_t* bytes, uint64_t length) {
  uint64_t before = residentBytes();
  double t0 = nowSeconds();
  insertBytes(offset, bytes, length);
  double t1 = nowSeconds();
  printf("  %-28s %9.2f ms  resident %+9.1f MB  (text block %.0f MB, line table %llu slots)\n", name,
         (t1 - t0) * 1e3, mbDelta(residentBytes(), before), mb(editor.capacity),
         static_cast<unsigned long long>(editor.lineCapacity));
}

#if __has_include("text/line_index.h")
constexpr bool kStretches = true;
// Takes over the block as a background load does: the first stretch scanned and
// taken over, then each next one scanned and appended, 64 MB at a time.
void adoptInStretches(uint8_t* block, uint64_t length, uint64_t capacity) {
  const uint64_t kStretch = 64u << 20;
  LineScan scan = {};
  uint64_t end = std::min(kStretch, length);
  if (!scanLines(block, 0, end, &scan)) exit(2);
  adoptScannedTextBlock(block, end, capacity, &scan);
  for (uint64_t at = end; at < length; at = end) {
    end = std::min(at + kStretch, length);
    if (!scanLines(editor.storage, at, end, &scan)) exit(2);
    appendScannedText(&scan);
  }
}
#else
constexpr bool kStretches = false;
void adoptInStretches(uint8_t*, uint64_t, uint64_t) {}
#endif

bool run(double gigabytes, bool stretches) {
  uint64_t length = static_cast<uint64_t>(gigabytes * (1ull << 30));
  printf("%.2f GB text, %llu bytes, 60-character lines, %s\n", gigabytes,
         static_cast<unsigned long long>(length),
         stretches ? "taken over in stretches of 64 MB as a background load appends them"
                   : "taken over whole (adoptTextBlock)");
  uint64_t empty = residentBytes();
  uint8_t* block = makeText(length, 64);
  uint64_t withText = residentBytes();
  resetPeak();
  double t0 = nowSeconds();
  if (stretches)
    adoptInStretches(block, length, length + 64);
  else
    adoptTextBlock(block, length, length + 64);
  double t1 = nowSeconds();
  uint64_t loaded = residentBytes(), peak = peakBytes();
  uint64_t lines = editor.lineCount;
  printf("  taken over and indexed       %9.1f ms, %llu lines\n", (t1 - t0) * 1e3,
         static_cast<unsigned long long>(lines));
  printf(
      "  line index resident          %9.1f MB = %.2f bytes a line; peak while built %.1f MB = %.2f bytes a "
      "line\n",
      mbDelta(loaded, withText), (static_cast<double>(loaded) - withText) / lines, mbDelta(peak, withText),
      (static_cast<double>(peak) - withText) / lines);
  printf("  peak above the empty document %8.1f MB = %.3f x the text\n", mbDelta(peak, empty),
         (static_cast<double>(peak) - empty) / length);
  double t2 = nowSeconds();
  bool right = startsMatchText();
  printf("  every line start checked     %9.1f ms: %s\n", (nowSeconds() - t2) * 1e3,
         right ? "right" : "WRONG");
  printf("  lineOfOffset %.1f ns, lineStart %.1f ns (random, gap at the end)\n",
         queryNanoseconds(true, 4000000), queryNanoseconds(false, 4000000));

  // The first edits after the load.
  uint64_t beforeEdits = residentBytes();
  uint8_t key = 'x';
  timedEdit("key at the start", 0, &key, 1);
  timedEdit("key at the end", textLength(), &key, 1);
  uint64_t paste = 1 << 20;
  uint8_t* pasted = static_cast<uint8_t*>(malloc(paste));
  for (uint64_t i = 0; i < paste; ++i) pasted[i] = i % kLine == kLine - 1 ? '\n' : 'p';
  timedEdit("paste of 1 MB at the start", 0, pasted, paste);
  timedEdit("key at the end again", textLength(), &key, 1);
  free(pasted);
  printf(
      "  the first edits added        %9.1f MB resident; the whole run's peak %.1f MB above the empty "
      "document\n",
      mbDelta(residentBytes(), beforeEdits), mbDelta(peakBytes(), empty));
  printf("  lineOfOffset %.1f ns, lineStart %.1f ns (random, gap at the start)\n",
         queryNanoseconds(true, 4000000), queryNanoseconds(false, 4000000));
  right = right && startsMatchText();
  if (!right) printf("  line starts WRONG after the edits\n");
  replaceAllText(nullptr, 0);
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  bool stretches = argc > 1 && strcmp(argv[1], "--stretches") == 0;
  if (argc < 2 + stretches || (stretches && !kStretches)) {
    fprintf(stderr, "usage: %s [--stretches] GIGABYTES [GIGABYTES ...]\n", argv[0]);
    return 2;
  }
  initEditorState();
  bool right = true;
  for (int i = 1 + stretches; i < argc; ++i) right = run(strtod(argv[i], nullptr), stretches) && right;
  releaseEditorState();
  return right ? 0 : 1;
}
