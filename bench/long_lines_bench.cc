// One long line with the real editor window: opening it (the first frame),
// End, a key at the end and a frame, on single lines of 1, 10 and 50 MB, and
// word wrap over such a line (turning it on, a key with it on),
// beside the whole-line layout that rows of up to 4096 bytes still get,
// timed in the same run where it can still run (not at 50 MB, where it took
// 8 GB). Counters give the resident and peak memory; the peak is that of
// the whole process, so run one filter per process for a figure of its own:
//   long_lines_bench --benchmark_filter='BM_OpenLongLine/10$'
// Needs an X display: DISPLAY, or a private Xvfb started here.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/display_rows.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "platform/frameworks/core_graphics.h"
#include "platform/frameworks/core_text.h"
#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "shell/editor_state.h"
#include "shell/startup.h"
#include "support/private_display.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/undo.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

// One line of about `bytes` of prose with Turkish letters, and no newline.
std::string makeLine(uint64_t bytes) {
  const char* words[] = {"ağaç ", "göz ",  "şehir ",  "ılık ",   "çiçek ", "kitap ",
                         "masa ", "üzüm ", "editor ", "buffer ", "line ",  "text "};
  std::string text;
  text.reserve(bytes + 16);
  uint64_t seed = 12345;
  while (text.size() < bytes) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    text += words[(seed >> 33) % 12];
  }
  return text;
}

double residentMegabytes() {
  FILE* statm = fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (statm) {
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void countMemory(benchmark::State& state) {
  state.counters["rss_MB"] = residentMegabytes();
  state.counters["peak_MB"] = peakMegabytes();
}

void loadText(const std::string& text) {
  clearUndoHistory();
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  recomputeLongestLine();
  editor.caret = editor.anchor = 0;
  dropCachedRowsFrom(0);
  updateDocumentSize();
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 0});
}

void drawFrame() { msgs<void>(editor.documentView, "updateLayer"); }

// What a frame and the caret cost when the row is laid out whole (as every
// row was before): the row's line, the caret's x on it, and the line drawn.
void wholeRowFrame(uint64_t caret) {
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  CTLineRef line = layoutRow(0);
  CFIndex units = 0;
  for (uint64_t i = 0; i < caret; ++i) {
    uint8_t b = byteAt(i);
    if ((b & 0xC0) != 0x80) units += (b & 0xF8) == 0xF0 ? 2 : 1;
  }
  benchmark::DoNotOptimize(CTLineGetOffsetForStringIndex(line, units, nullptr));
  const FrameBuffer& frame = editor.frame;
  if (frame.context) {
    CGContextSaveGState(frame.context);
    CGContextSetTextMatrix(frame.context, CGAffineTransformMakeScale(1, -1));
    CGContextSetTextPosition(frame.context, 4, 20);
    CTLineDraw(line, frame.context);
    CGContextRestoreGState(frame.context);
  }
  msgs<void>(pool, "drain");
}

std::string& lineOf(int64_t megabytes) {
  static std::string lines[3];
  std::string& line = lines[megabytes == 1 ? 0 : megabytes == 10 ? 1 : 2];
  if (line.empty()) line = makeLine(static_cast<uint64_t>(megabytes) * kMegabyte);
  return line;
}

// Open: the text becomes the document and the first frame is drawn.
void BM_OpenLongLine(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  for (auto _ : state) {
    loadText(line);
    drawFrame();
  }
  countMemory(state);
}
BENCHMARK(BM_OpenLongLine)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenLongLineWholeRow(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  for (auto _ : state) {
    loadText(line);
    drawFrame();
    wholeRowFrame(0);
  }
  countMemory(state);
}
BENCHMARK(BM_OpenLongLineWholeRow)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// End: the caret goes to the end of the line and the frame follows it there
// (every piece is measured once, then the end's x is known).
void BM_EndOfLongLine(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    loadText(line);
    drawFrame();
    state.ResumeTiming();
    setCaret(textLength(), false);
    drawFrame();
  }
  countMemory(state);
}
BENCHMARK(BM_EndOfLongLine)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EndOfLongLineWholeRow(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    loadText(line);
    drawFrame();
    state.ResumeTiming();
    setCaret(textLength(), false);
    drawFrame();
    wholeRowFrame(textLength());
  }
  countMemory(state);
}
BENCHMARK(BM_EndOfLongLineWholeRow)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// One key typed at the end, with its frame (after End).
void BM_KeyAtEndOfLongLine(benchmark::State& state, bool whole) {
  const std::string& line = lineOf(state.range(0));
  loadText(line);
  drawFrame();
  setCaret(textLength(), false);
  drawFrame();
  if (whole) wholeRowFrame(textLength());
  const uint8_t key = 'x';
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    insertAtCaret(&key, 1);
    drawFrame();
    if (whole) wholeRowFrame(editor.caret);
    msgs<void>(pool, "drain");
  }
  countMemory(state);
}
void BM_KeyAtEndOfLongLine(benchmark::State& state) { BM_KeyAtEndOfLongLine(state, false); }
void BM_KeyAtEndOfLongLineWholeRow(benchmark::State& state) { BM_KeyAtEndOfLongLine(state, true); }
BENCHMARK(BM_KeyAtEndOfLongLine)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyAtEndOfLongLineWholeRow)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// One key in the middle of the line: the pieces after it move, none is measured again.
void BM_KeyInMiddleOfLongLine(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  loadText(line);
  setCaret(textLength() / 2, false);
  drawFrame();
  const uint8_t key = 'x';
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    insertAtCaret(&key, 1);
    drawFrame();
    msgs<void>(pool, "drain");
  }
  countMemory(state);
}
BENCHMARK(BM_KeyInMiddleOfLongLine)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// A frame at the end of the line with nothing changed, and after its layout was dropped.
void BM_FrameAtEndOfLongLine(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  loadText(line);
  setCaret(textLength(), false);
  drawFrame();
  for (auto _ : state) {
    if (state.range(1)) dropCachedRowsFrom(0);
    drawFrame();
  }
  state.SetLabel(state.range(1) ? "laid out anew" : "cached");
  countMemory(state);
}
BENCHMARK(BM_FrameAtEndOfLongLine)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({10, 1})
    ->Args({50, 1})
    ->Unit(benchmark::kMillisecond);

// Word wrap turned on over one long line: the first frame (the rows that
// fill the view; the rest of the line waits for the slices), and the time
// until every row break is found (the slices' work done at once), beside
// the whole line wrapped before the first frame as it was (rewrap).
void BM_WrapLongLine(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  bool untilDone = state.range(1) == 1, whole = state.range(1) == 2;
  for (auto _ : state) {
    state.PauseTiming();
    loadText(line);
    drawFrame();
    state.ResumeTiming();
    editor.wordWrap = true;
    if (whole) {
      rewrap(msg<CGRect>(msgs(editor.scrollView, "contentView"), sel("bounds")).size.width);
      updateDocumentSize();
    } else {
      rewrapToClipWidth();
    }
    drawFrame();
    if (untilDone) finishPendingWrap();
    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(editor.wrap.count);
    editor.wordWrap = false;
    rewrap(0);
    state.ResumeTiming();
  }
  state.SetLabel(untilDone ? "until every row" : whole ? "whole line before the first frame" : "first frame");
  countMemory(state);
}
BENCHMARK(BM_WrapLongLine)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({10, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_KeyInLongLineWrapOn(benchmark::State& state) {
  const std::string& line = lineOf(state.range(0));
  loadText(line);
  editor.wordWrap = true;
  rewrapToClipWidth();
  finishPendingWrap();
  setCaret(textLength() / 2, false);
  drawFrame();
  const uint8_t key = 'x';
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    insertAtCaret(&key, 1);
    drawFrame();
    msgs<void>(pool, "drain");
  }
  editor.wordWrap = false;
  rewrap(0);
  state.counters["rows"] = static_cast<double>(editor.wrap.count);
  countMemory(state);
}
BENCHMARK(BM_KeyInLongLineWrapOn)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

// 36 visible rows of 1 MB lines: open and draw.
void BM_OpenScreenOfMegabyteLines(benchmark::State& state) {
  std::string text;
  std::string one = makeLine(kMegabyte);
  for (int i = 0; i < 36; ++i) text += one + "\n";
  for (auto _ : state) {
    loadText(text);
    drawFrame();
  }
  countMemory(state);
}
BENCHMARK(BM_OpenScreenOfMegabyteLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20 lines of a million tabs each: open and draw, then the end of the first.
void BM_TwentyLinesOfAMillionTabs(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += std::string(1000000, '\t') + "x\n";
  for (auto _ : state) {
    loadText(text);
    drawFrame();
    setCaret(lineLength(0), false);
    drawFrame();
  }
  countMemory(state);
}
BENCHMARK(BM_TwentyLinesOfAMillionTabs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (!startPrivateDisplay("1800x1400x24")) return 1;
  installPlatformLayer();
  char name[] = "brimlet";
  char* args[] = {name, nullptr};
  buildEditor(1, args);
  // An 800 x 600 clip view, the window's size at start-up, with 36 rows of the default font.
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  msgs<void>(pool, "drain");
  stopPrivateDisplay();
  return 0;
}
