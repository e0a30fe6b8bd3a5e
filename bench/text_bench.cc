// Cost of typing, moving far and undoing in large documents.
//
// Documents are plain text of lines of 61 to 63 bytes plus the newline, so
// 100 MB holds 1.6 million lines. Keystrokes go through insertAtCaret, the
// path every typed character takes; without a window the refresh operations
// return at once, so the figures are the text engine's own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "shell/editor_state.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"

namespace {

constexpr uint64_t kMegabyte = 1000 * 1000;

// A document of about `bytes` bytes in lines averaging 62.5 bytes with their newline.
const std::string& documentOfSize(uint64_t bytes) {
  static std::map<uint64_t, std::string> made;
  std::string& text = made[bytes];
  if (!text.empty()) return text;
  text.reserve(bytes + 64);
  static const char kWords[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod ";
  uint64_t line = 0;
  while (text.size() < bytes) {
    uint64_t width = 61 + (line % 4 == 0 ? 0 : line % 4 == 3 ? 2 : 1);  // 61, 62, 62, 63
    for (uint64_t i = 0; i < width; ++i) text += kWords[(line * 7 + i) % (sizeof kWords - 1)];
    text += '\n';
    ++line;
  }
  text.resize(bytes);
  return text;
}

// Makes a fresh document of `bytes` bytes the text, with no history.
void loadDocument(uint64_t bytes) {
  clearUndoHistory();
  const std::string& text = documentOfSize(bytes);
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  recomputeLongestLine();
  editor.caret = editor.anchor = 0;
  editor.modified = false;
}

// Grows the block once (as the 65th typed byte would), so that steady typing measures no growth.
void growBlockOnce() {
  uint8_t filler[65] = {};
  uint64_t end = textLength();
  insertBytes(end, filler, sizeof filler);
  removeBytes(end, sizeof filler);
}

// One keystroke of realistic typing: 59 letters, then a newline.
uint8_t keystrokeByte(uint64_t n) { return n % 60 == 59 ? '\n' : static_cast<uint8_t>('a' + n % 26); }

enum Position : int64_t { kStart = 0, kMiddle = 1, kEnd = 2 };

uint64_t offsetOf(int64_t position) {
  uint64_t length = textLength();
  if (position == kStart) return 0;
  if (position == kMiddle) return lineStart(lineOfOffset(length / 2));
  return length;
}

const char* nameOf(int64_t position) {
  return position == kStart ? "start" : position == kMiddle ? "middle" : "end";
}

// Steady typing at one place: the gap is already there, each keystroke inserts one byte.
void BM_KeystrokeSteady(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  loadDocument(bytes);
  growBlockOnce();
  setCaret(offsetOf(state.range(1)), false);
  uint8_t first = 'x';
  insertAtCaret(&first, 1);  // brings the gap here
  uint64_t n = 0;
  for (auto _ : state) {
    uint8_t b = keystrokeByte(n++);
    insertAtCaret(&b, 1);
  }
  state.SetLabel(std::string(nameOf(state.range(1))) + ", " + std::to_string(editor.lineCount) + " lines");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  clearUndoHistory();
}

// The first keystroke after moving far: every iteration jumps between the far
// place and the end, so each keystroke moves the gap across the text between.
void BM_KeystrokeAfterFarMove(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  loadDocument(bytes);
  growBlockOnce();
  bool atFar = false;
  for (auto _ : state) {
    uint64_t target = atFar ? textLength() : offsetOf(state.range(1));
    atFar = !atFar;
    setCaret(target, false);
    uint8_t b = 'x';
    insertAtCaret(&b, 1);
  }
  state.SetLabel(std::string("end <-> ") + nameOf(state.range(1)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  clearUndoHistory();
}

// The keystroke that makes a freshly loaded document grow its block (the 65th byte).
void BM_KeystrokeThatGrowsTheBlock(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  uint8_t sixtyFour[64];
  for (int i = 0; i < 64; ++i) sixtyFour[i] = 'g';
  for (auto _ : state) {
    state.PauseTiming();
    loadDocument(bytes);
    setCaret(textLength(), false);
    insertAtCaret(sixtyFour, sizeof sixtyFour);  // fills the gap exactly
    state.ResumeTiming();
    uint8_t b = 'x';
    insertAtCaret(&b, 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  clearUndoHistory();
}

constexpr uint64_t kTypedRun = 10000;

// Typing 10,000 characters one keystroke at a time at one place.
void BM_Type10000(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  loadDocument(bytes);
  setCaret(offsetOf(state.range(1)), false);
  uint64_t n = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kTypedRun; ++i) {
      uint8_t b = keystrokeByte(n++);
      insertAtCaret(&b, 1);
    }
  }
  state.SetLabel(nameOf(state.range(1)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTypedRun));
  clearUndoHistory();
}

// Undo of one group of 10,000 typed characters (its first undo, which also
// copies the typed bytes out), and the Redo that puts them back.
void BM_Undo10000(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  bool redo = state.range(2) != 0;
  loadDocument(bytes);
  setCaret(offsetOf(state.range(1)), false);
  for (auto _ : state) {
    state.PauseTiming();
    clearUndoHistory();
    uint64_t at = editor.caret;
    // The state 10,000 keystrokes leave, reached with one text insertion:
    // each keystroke's record merges into the group as typing does.
    static uint8_t run[kTypedRun];
    for (uint64_t i = 0; i < kTypedRun; ++i) run[i] = keystrokeByte(i);
    insertBytes(at, run, kTypedRun);
    for (uint64_t i = 0; i < kTypedRun; ++i) recordInsert(at + i, 1);
    editor.caret = editor.anchor = at + kTypedRun;
    if (editor.undoStack.count != 1) state.SkipWithError("the typed run did not form one group");
    if (redo) performUndo();
    state.ResumeTiming();
    if (redo)
      performRedo();
    else
      performUndo();
    state.PauseTiming();
    if (!redo && editor.caret != at) state.SkipWithError("undo left the caret elsewhere");
    if (redo) performUndo();  // the next round types at the same place again
    setCaret(at, false);
    state.ResumeTiming();
  }
  state.SetLabel(std::string(redo ? "redo, " : "undo, ") + nameOf(state.range(1)));
  clearUndoHistory();
}

void positions(benchmark::internal::Benchmark* b, int64_t megabytes) {
  for (int64_t p : {kStart, kMiddle, kEnd}) b->Args({megabytes, p});
}

}  // namespace

BENCHMARK(BM_KeystrokeSteady)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int64_t mb : {1, 10, 100}) positions(b, mb);
    })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeAfterFarMove)
    ->Args({1, kStart})
    ->Args({10, kStart})
    ->Args({100, kStart})
    ->Args({100, kMiddle})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeThatGrowsTheBlock)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type10000)->Args({0, kEnd})->Args({100, kEnd})->Unit(benchmark::kMillisecond);
// Every keystroke far from the end shifts the starts of the lines after it, so these run once.
BENCHMARK(BM_Type10000)
    ->Args({100, kMiddle})
    ->Args({100, kStart})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo10000)
    ->Args({0, kEnd, 0})
    ->Args({100, kEnd, 0})
    ->Args({100, kMiddle, 0})
    ->Args({100, kStart, 0})
    ->Args({100, kMiddle, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  initEditorState();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  releaseEditorState();
  return 0;
}
