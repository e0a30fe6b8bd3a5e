// Pasting a huge text (50 MB) against inserting the same bytes at the caret,
// in one run, on the real window:
//   InsertAtCaret       the floor: insertAtCaret of the bytes, as typing takes them;
//   PasteFromXclip      paste: of a text another X program (xclip) holds, which
//                       crosses the X server first (in pieces: INCR);
//   ReadSelectionFromXclip  that crossing alone;
//   StringRoundTrip     what a platform string in between would add (the bytes
//                       to a string and back to UTF-8), which paste avoids.
// Each paste must leave the whole text and one undo step. The text is lines of
// Turkish and ASCII words, 50 MB in all (PASTE_MB=N for N MB). A paste goes
// on while the run loop runs; each iteration runs it until the text is in.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "input/clipboard.h"
#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "platform/x11/x_selection_reader.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/startup.h"
#include "support/private_display.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"

extern char** environ;

namespace {

const uint64_t kSize =
    getenv("PASTE_MB") ? strtoull(getenv("PASTE_MB"), nullptr, 10) * 1000 * 1000 : 50 * 1000 * 1000;

const std::string& hugeText() {
  static std::string text;
  if (!text.empty()) return text;
  static const char* kWords[] = {"çalışkan ", "öğrenci ", "şimdi ", "lorem ", "ipsum ", "ığdır ", "dolor "};
  text.reserve(kSize + 64);
  uint64_t n = 0;
  while (text.size() < kSize) {
    text += kWords[n % 7];
    if (++n % 9 == 0) text += '\n';
  }
  return text;
}

void emptyDocument() {
  replaceAllText(nullptr, 0);
  recomputeLongestLine();
  clearUndoHistory();
  editor.caret = editor.anchor = 0;
  editor.modified = false;
}

void pumpEvents(double seconds) {
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id until = msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds);
  for (;;) {
    id event = msgs(app, "nextEventMatchingMask:untilDate:inMode:dequeue:", ~static_cast<NSUInteger>(0),
                    until, makeString("NSDefaultRunLoopMode"), static_cast<BOOL>(YES));
    if (!event) break;
    msgs<void>(app, "sendEvent:", event);
  }
}

// Runs `paste:` on an empty document per iteration; fails the benchmark unless
// the whole text arrived as one undo step.
void pasteEachIteration(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    emptyDocument();
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    state.ResumeTiming();
    msgs<void>(editor.documentView, "paste:", static_cast<id>(nullptr));
    while (pasteInProgress()) pumpEvents(0.001);
    state.PauseTiming();
    msgs<void>(pool, "drain");  // the pasted string and its data, not counted
    bool whole = textLength() == hugeText().size() && editor.undoStack.count == 1;
    state.ResumeTiming();
    if (!whole) {
      static char why[160];
      snprintf(why, sizeof why, "the paste brought %llu of %zu bytes in %llu undo steps",
               static_cast<unsigned long long>(textLength()), hugeText().size(),
               static_cast<unsigned long long>(editor.undoStack.count));
      state.SkipWithError(why);
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hugeText().size()));
}

void InsertAtCaret(benchmark::State& state) {
  const std::string& text = hugeText();
  for (auto _ : state) {
    state.PauseTiming();
    emptyDocument();
    state.ResumeTiming();
    insertAtCaret(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// xclip holding the huge text on the clipboard; its process id, or 0 (the benchmark skipped).
pid_t startXclip(benchmark::State& state) {
  std::string path = privateHome() + "/huge.txt";
  std::ofstream(path, std::ios::binary) << hugeText();
  char* argv[] = {const_cast<char*>("xclip"),
                  const_cast<char*>("-i"),
                  const_cast<char*>("-quiet"),
                  const_cast<char*>("-selection"),
                  const_cast<char*>("clipboard"),
                  path.data(),
                  nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t owner = 0;
  bool started = posix_spawnp(&owner, "xclip", &files, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&files);
  if (!started) {
    state.SkipWithError("xclip did not start");
    return 0;
  }
  pumpEvents(1.0);  // until it owns the clipboard
  return owner;
}

void PasteFromXclip(benchmark::State& state) {
  pid_t owner = startXclip(state);
  if (!owner) return;
  pasteEachIteration(state);
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
}

// The two parts of a paste from another program: the X transfer alone, and the
// round trip of its bytes through a platform string and back to UTF-8.
void ReadSelectionFromXclip(benchmark::State& state) {
  pid_t owner = startXclip(state);
  if (!owner) return;
  for (auto _ : state) {
    uint8_t* bytes = nullptr;
    uint64_t length = 0;
    SelectionRead read = readSelectionText("CLIPBOARD", 60, UINT64_MAX, &bytes, &length);
    free(bytes);
    if (read != SelectionRead::kText || length != hugeText().size()) {
      state.SkipWithError("the X read did not bring the whole text");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hugeText().size()));
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
}

void StringRoundTrip(benchmark::State& state) {
  const std::string& text = hugeText();
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    id string = makeStringFromBytes(text.data(), text.size());
    size_t length = 0;
    char* copy = copyUtf8(string, &length);
    free(copy);
    msgs<void>(pool, "drain");
    if (length != text.size()) {
      state.SkipWithError("the round trip changed the text");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(InsertAtCaret)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(PasteFromXclip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ReadSelectionFromXclip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StringRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // A private X server, GNUstep home and pasteboard server: the user's clipboard is not touched.
  if (!startPrivateDisplay()) return 1;
  giveGnustepThisEnvironment(argc, argv);
  installPlatformLayer();
  char name[] = "brimlet";
  char* args[] = {name, nullptr};
  buildEditor(1, args);
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  hugeText();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  msgs<void>(pool, "drain");
  stopPrivateDisplay();
  return 0;
}
