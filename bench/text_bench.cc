// Cost of typing, moving far and undoing in large documents, and of the line
// index beside the index it replaced (every edit shifted all later starts),
// kept here as OldLineIndex for the comparison.
//
// Documents are plain text of lines of 61 to 63 bytes plus the newline, so
// 100 MB holds 1.6 million lines. Keystrokes go through insertAtCaret, the
// path every typed character takes; without a window the refresh operations
// return at once, so the figures are the text engine's own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "shell/editor_state.h"
#include "shell/idle_gap.h"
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

// Like loadDocument, but the text is made, loaded and let go, so that a 1 GB
// document is not kept twice.
void loadLargeDocument(uint64_t bytes) {
  if (bytes <= 100 * kMegabyte) return loadDocument(bytes);
  static uint64_t loaded = 0;
  clearUndoHistory();
  if (loaded != bytes || textLength() != bytes) {
    std::string text;
    text.reserve(bytes + 64);
    static const char kWords[] = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod ";
    for (uint64_t line = 0; text.size() < bytes; ++line) {
      uint64_t width = 61 + (line % 4 == 0 ? 0 : line % 4 == 3 ? 2 : 1);
      for (uint64_t i = 0; i < width; ++i) text += kWords[(line * 7 + i) % (sizeof kWords - 1)];
      text += '\n';
    }
    text.resize(bytes);
    replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    loaded = bytes;
  } else {
    moveGap(textLength());
  }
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

// The line index as it was: one sorted array, and every edit adds its length
// to each start after it.
struct OldLineIndex {
  uint64_t* starts = nullptr;
  uint64_t count = 0;
  uint64_t capacity = 0;

  void build() {
    count = editor.lineCount;
    capacity = 8;
    while (capacity < count) capacity *= 2;
    starts = static_cast<uint64_t*>(malloc(capacity * sizeof(uint64_t)));
    for (uint64_t i = 0; i < count; ++i) starts[i] = lineStart(i);
  }
  ~OldLineIndex() { free(starts); }
  uint64_t firstLineAfter(uint64_t offset) const {
    uint64_t lo = 0, hi = count;
    while (hi > lo) {
      uint64_t mid = lo + (hi - lo) / 2;
      if (starts[mid] > offset)
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }
  void insert(uint64_t offset, const uint8_t* bytes, uint64_t length) {
    uint64_t added = 0;
    for (uint64_t i = 0; i < length; ++i) added += bytes[i] == '\n';
    uint64_t first = firstLineAfter(offset);
    for (uint64_t i = first; i < count; ++i) starts[i] += length;
    if (added == 0) return;
    while (capacity < count + added) capacity *= 2;
    starts = static_cast<uint64_t*>(realloc(starts, capacity * sizeof(uint64_t)));
    memmove(starts + first + added, starts + first, (count - first) * sizeof(uint64_t));
    uint64_t* out = starts + first;
    for (uint64_t i = 0; i < length; ++i)
      if (bytes[i] == '\n') *out++ = offset + i + 1;
    count += added;
  }
  void remove(uint64_t offset, uint64_t length) {
    uint64_t first = firstLineAfter(offset);
    uint64_t gone = 0;
    while (first + gone < count && starts[first + gone] <= offset + length) ++gone;
    memmove(starts + first, starts + first + gone, (count - first - gone) * sizeof(uint64_t));
    count -= gone;
    for (uint64_t i = first; i < count; ++i) starts[i] -= length;
  }
};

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
  loadLargeDocument(bytes);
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

// The same 10,000 keystrokes' work in the old line index alone.
void BM_Type10000WithOldIndex(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  loadDocument(bytes);
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    OldLineIndex index;
    index.build();
    uint64_t at = offsetOf(state.range(1));
    state.ResumeTiming();
    for (uint64_t i = 0; i < kTypedRun; ++i) {
      uint8_t b = keystrokeByte(n++);
      index.insert(at++, &b, 1);
    }
  }
  state.SetLabel(std::string("old index alone, ") + nameOf(state.range(1)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTypedRun));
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

// One keystroke at the start, middle or end, steady (the gap already there),
// through the whole engine (range 2 = 0) or through the old line index alone
// (range 2 = 1), which is only part of what such a key cost before.
void BM_KeyAgainstOldIndex(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  bool old = state.range(2) != 0;
  loadLargeDocument(bytes);
  growBlockOnce();
  uint64_t at = offsetOf(state.range(1));
  OldLineIndex index;
  if (old) index.build();
  setCaret(at, false);
  uint8_t first = 'x';
  if (!old) insertAtCaret(&first, 1);  // brings both gaps here
  uint64_t n = 0;
  for (auto _ : state) {
    uint8_t b = keystrokeByte(n++);
    if (old) {
      index.insert(at++, &b, 1);
    } else {
      insertAtCaret(&b, 1);
    }
  }
  state.SetLabel(std::string(old ? "old index alone, " : "engine, ") + nameOf(state.range(1)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  clearUndoHistory();
}

// A Replace All done the plain way: for each match, from the first to the
// last, one removal and one insertion of a replacement of another length.
// The document has `matches` lines, each with one match; the old index runs
// only the first `oldMatches` of them (its cost per match grows with the lines
// after it), the engine runs all.
constexpr uint64_t kReplaceMatches = 1000 * 1000;
void BM_ReplaceLoop(benchmark::State& state) {
  bool old = state.range(0) != 0;
  uint64_t matches = old ? 2000 : kReplaceMatches;
  static std::string text;
  if (text.empty()) {
    for (uint64_t i = 0; i < kReplaceMatches; ++i) text += "some words around a needle in a line\n";
  }
  static const uint8_t kReplacement[] = "pin";  // 3 bytes for the 6 of "needle"
  const uint64_t kOffsetInLine = 20, kNeedle = 6, kLine = 37;
  for (auto _ : state) {
    state.PauseTiming();
    replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    OldLineIndex index;
    if (old) index.build();
    state.ResumeTiming();
    uint64_t shrink = 0;
    for (uint64_t i = 0; i < matches; ++i) {
      uint64_t at = i * kLine + kOffsetInLine - shrink;
      if (old) {
        index.remove(at, kNeedle);
        index.insert(at, kReplacement, 3);
      } else {
        removeBytes(at, kNeedle);
        insertBytes(at, kReplacement, 3);
      }
      shrink += kNeedle - 3;
    }
    benchmark::DoNotOptimize(old ? index.count : editor.lineCount);
  }
  state.SetLabel(old ? "old index alone, first 2,000 matches" : "engine, 1,000,000 matches");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * matches));
}

// The first keystroke at the start right after a load, which leaves the gap
// at the end: the old way the key moves the whole text and the line table
// (range 1 = 0); with the idle slices having moved both gaps to the caret
// first, untimed (range 1 = 1), the key moves nothing.
void BM_FirstKeyAtTheStartAfterLoad(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  bool idleSlices = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    loadLargeDocument(bytes);
    moveGapsToward(textLength(), UINT64_MAX, UINT64_MAX);  // both gaps at the end, as a load leaves them
    setCaret(0, false);
    if (idleSlices)
      while (!moveGapsToward(0, kIdleGapSliceBytes, kIdleGapSliceLines)) {
      }
    state.ResumeTiming();
    uint8_t b = 'x';
    insertAtCaret(&b, 1);
    state.PauseTiming();
    clearUndoHistory();
    state.ResumeTiming();
  }
  state.SetLabel(idleSlices ? "gaps moved by idle slices before" : "the key moves the gaps (old way)");
}

// Typing 100 characters at the start right after a load: the 65th outgrows
// the load's 64-byte gap. The old way (range 1 = 0) the gap was moved there
// as it was and the growth moves the whole text behind it again and doubles
// the block; with the idle slices (range 1 = 1) the gap was widened to 1/64
// of the text at the end before it was moved, untimed, and nothing grows.
void BM_Type100AtTheStartAfterLoad(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  bool idleSlices = state.range(1) != 0;
  uint64_t block = 0;
  for (auto _ : state) {
    state.PauseTiming();
    loadLargeDocument(bytes);
    moveGapsToward(textLength(), UINT64_MAX, UINT64_MAX);  // fresh text: 64 bytes of gap at its end
    if (idleSlices) widenGapAtEnd(idleGapWidth(textLength()));
    setCaret(0, false);
    while (!moveGapsToward(0, kIdleGapSliceBytes, kIdleGapSliceLines)) {
    }
    state.ResumeTiming();
    for (uint64_t i = 0; i < 100; ++i) {
      uint8_t b = keystrokeByte(i);
      insertAtCaret(&b, 1);
    }
    state.PauseTiming();
    block = editor.capacity;
    clearUndoHistory();
    state.ResumeTiming();
  }
  state.counters["block_MB"] = static_cast<double>(block) / kMegabyte;
  state.SetLabel(idleSlices ? "gap widened by the idle slices" : "the 65th key grows the block (old way)");
}

// One idle slice, the longest a key arriving during the slices waits: the
// gaps go back and forth between the end and the start of the text.
void BM_IdleGapSlice(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  loadLargeDocument(bytes);
  uint64_t target = 0;
  uint64_t slices = 0, passes = 0;
  for (auto _ : state) {
    if (moveGapsToward(target, kIdleGapSliceBytes, kIdleGapSliceLines)) {
      target = target == 0 ? textLength() : 0;
      ++passes;
    }
    ++slices;
  }
  state.SetLabel(std::to_string(kIdleGapSliceBytes >> 20) + " MB and " +
                 std::to_string(kIdleGapSliceLines >> 10) + "K line starts a slice, " +
                 std::to_string(passes ? slices / passes : slices) + " slices across the text");
  moveGap(textLength());
}

// Line queries as the display and the status bar make them, over a document
// of range 0 MB, with the table's gap at the end as a load leaves it (range 1 =
// 0) or in the middle after an edit there (range 1 = 1): range 2 picks the query,
// 0 the line of a random offset (lineOfOffset), 1 the start of a random line,
// 2 the start and length of 60 consecutive lines from a random one (a screen).
void BM_LineQuery(benchmark::State& state) {
  uint64_t bytes = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  loadLargeDocument(bytes);
  uint64_t middle = offsetOf(kMiddle);
  uint8_t x = 'x';
  if (state.range(1)) insertBytes(middle, &x, 1);
  uint64_t length = textLength(), lines = editor.lineCount;
  uint64_t seed = 88172645463325252ull, sum = 0;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int64_t query = state.range(2);
  for (auto _ : state) {
    if (query == 0) {
      sum += lineOfOffset(next() % length);
    } else if (query == 1) {
      sum += lineStart(next() % lines);
    } else {
      uint64_t first = next() % (lines - 60);
      for (uint64_t line = first; line < first + 60; ++line) sum += lineStart(line) + lineLength(line);
    }
  }
  benchmark::DoNotOptimize(sum);
  static const char* const kQueries[] = {"lineOfOffset", "lineStart", "60 lines' start and length"};
  state.SetLabel(std::string(kQueries[query]) +
                 (state.range(1) ? ", table gap in the middle" : ", table gap at the end") + ", " +
                 std::to_string(lines) + " lines");
  if (state.range(1)) removeBytes(middle, 1);  // the same text for the next run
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
BENCHMARK(BM_Type10000)
    ->Args({100, kMiddle})
    ->Args({100, kStart})
    ->Args({1000, kStart})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type10000WithOldIndex)->Args({100, kStart})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo10000)
    ->Args({0, kEnd, 0})
    ->Args({100, kEnd, 0})
    ->Args({100, kMiddle, 0})
    ->Args({100, kStart, 0})
    ->Args({100, kMiddle, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_KeyAgainstOldIndex)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int64_t mb : {100, 1000})
        for (int64_t p : {kStart, kMiddle, kEnd})
          for (int64_t old : {0, 1}) b->Args({mb, p, old});
    })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstKeyAtTheStartAfterLoad)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type100AtTheStartAfterLoad)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleGapSlice)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineQuery)->ArgsProduct({{100, 1000}, {0, 1}, {0, 1, 2}})->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ReplaceLoop)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  initEditorState();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  releaseEditorState();
  return 0;
}
