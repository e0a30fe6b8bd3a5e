// Typing and drawing with the real editor window: one keystroke with its
// frame in the middle of a large document, with word wrap off and on (on
// re-wraps the rows the key touched), beside the whole re-wrap every key cost
// before; turning word wrap on (the first frame, and the time until every line
// has its rows); one frame of 60 rows in a 1600 x 1200 view; and a key's and
// a one-row scroll's frame through GNUstep and the X server, partial beside
// the whole-window frame of before, and a caret move's frame with word wrap on
// beside the whole repaint it cost before; the frames with View > Line
// Numbers on beside the same frames with it off. Needs an X display:
// DISPLAY, or a private Xvfb started here. GNUstep's user defaults go to a
// temporary directory.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "display/display_rows.h"
#include "display/font.h"
#include "display/gutter.h"
#include "display/line_layout.h"
#include "display/render.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_text.h"
#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"
#include "shell/startup.h"
#include "support/private_display.h"
#include "text/gap_buffer.h"
#include "text/selection.h"
#include "text/text_change.h"
#include "text/undo.h"

// After the program's headers: Xlib's macros (None, Bool, ...) would change their text.
#include <X11/Xlib.h>

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

// About `bytes` of prose-like text in lines of 60 to 100 bytes, with Turkish letters.
std::string makeDocument(uint64_t bytes) {
  const char* words[] = {"ağaç ", "göz ",  "şehir ",  "ılık ",   "çiçek ", "kitap ",
                         "masa ", "üzüm ", "editor ", "buffer ", "line ",  "text "};
  std::string text;
  text.reserve(bytes + 128);
  uint64_t seed = 12345;
  size_t lineLength = 0;
  while (text.size() < bytes) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const char* w = words[(seed >> 33) % 12];
    text += w;
    lineLength += strlen(w);
    if (lineLength > 60 + (seed >> 40) % 40) {
      text.back() = '\n';
      lineLength = 0;
    }
  }
  return text;
}

void loadDocument(const std::string& text) {
  if (editor.wordWrap) {
    editor.wordWrap = false;
    rewrap(0);
  }
  clearUndoHistory();
  replaceAllText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  recomputeLongestLine();
  editor.caret = editor.anchor = 0;
  dropCachedRowsFrom(0);
  updateDocumentSize();
}

// Puts the caret on a line start near the middle and scrolls it into view.
void caretToMiddle() {
  uint64_t middle = lineStart(editor.lineCount / 2);
  editor.caret = editor.anchor = middle;
  scrollCaretVisible();
}

void drawFrame() { msgs<void>(editor.documentView, "updateLayer"); }

// View > Line Numbers on or off for one benchmark; off again when it ends.
struct LineNumbers {
  explicit LineNumbers(bool on) { setGutterShown(on); }
  ~LineNumbers() { setGutterShown(false); }
};

// How a key's rows are brought up to date: as now, or by re-wrapping the
// whole document as every key did before.
enum class Wrap { Off, Incremental, Whole };

void keystrokes(benchmark::State& state, Wrap wrap) {
  uint64_t size = static_cast<uint64_t>(state.range(0)) * kMegabyte;
  std::string text = makeDocument(size);
  loadDocument(text);
  text.clear();
  text.shrink_to_fit();
  if (wrap != Wrap::Off) {
    editor.wordWrap = true;
    rewrapToClipWidth();
    finishPendingWrap();
  }
  caretToMiddle();
  drawFrame();
  const uint8_t key = 'x';
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    if (wrap == Wrap::Whole) {
      insertBytes(editor.caret, &key, 1);
      editor.caret = editor.anchor = editor.caret + 1;
      rewrap(editor.wrapWidth);
      takeTextChange();
      invalidateAll();
    } else {
      insertAtCaret(&key, 1);
    }
    drawFrame();
    msgs<void>(pool, "drain");
  }
  state.counters["rows"] = static_cast<double>(rowCount());
  state.SetLabel(wrap == Wrap::Off           ? "word wrap off"
                 : wrap == Wrap::Incremental ? "word wrap on"
                                             : "whole re-wrap");
}

void BM_KeystrokeWithFrameWrapOff(benchmark::State& state) { keystrokes(state, Wrap::Off); }
BENCHMARK(BM_KeystrokeWithFrameWrapOff)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_KeystrokeWithFrameWrapOn(benchmark::State& state) { keystrokes(state, Wrap::Incremental); }
BENCHMARK(BM_KeystrokeWithFrameWrapOn)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The old way: every key re-wraps the whole document.
void BM_KeystrokeWithWholeRewrap(benchmark::State& state) { keystrokes(state, Wrap::Whole); }
BENCHMARK(BM_KeystrokeWithWholeRewrap)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeWithWholeRewrap)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// Word Wrap turned on with the view in the middle of the document: the time
// until the first frame is drawn, and (counter until_exact_s) until the last
// slice has given every line its rows, the slices run back to back.
void BM_WrapOnFirstFrame(benchmark::State& state) {
  loadDocument(makeDocument(static_cast<uint64_t>(state.range(0)) * kMegabyte));
  double untilExact = 0;
  for (auto _ : state) {
    state.PauseTiming();
    editor.wordWrap = false;
    rewrap(0);
    updateDocumentSize();
    caretToMiddle();
    drawFrame();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    editor.wordWrap = true;
    rewrapToClipWidth();
    drawFrame();
    state.PauseTiming();
    finishPendingWrap();
    untilExact += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["until_exact_s"] = untilExact / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rowCount());
  editor.wordWrap = false;
  rewrap(0);
}
BENCHMARK(BM_WrapOnFirstFrame)->Arg(100)->Iterations(2)->Unit(benchmark::kMillisecond);

// One re-wrap of the whole document (what every edit costs with word wrap on).
void BM_RewrapWholeDocument(benchmark::State& state) {
  loadDocument(makeDocument(static_cast<uint64_t>(state.range(0)) * kMegabyte));
  editor.wordWrap = true;
  for (auto _ : state) rewrap(editor.wrapWidth > 0 ? editor.wrapWidth : 800);
  state.counters["rows"] = static_cast<double>(rowCount());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) *
                          static_cast<int64_t>(kMegabyte));
}
BENCHMARK(BM_RewrapWholeDocument)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewrapWholeDocument)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// 60 rows of about 150 bytes filling a 1600 x 1200 view.
void frameOf60Rows(benchmark::State& state, bool cold, bool numbers = false) {
  std::string text;
  for (int r = 0; r < 60; ++r) {
    std::string line;
    while (line.size() < 150) line += "şehir ağaç editor göz ";
    line.resize(150);
    while (line.size() > 0 && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
    while (line.size() > 0 && static_cast<unsigned char>(line.back()) >= 0xC0) line.pop_back();
    text += line + "\n";
  }
  // A font whose rows are 20 points high: 60 rows fill the 1200-point view.
  CTFontRef font = CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString("Menlo")), 17, nullptr);
  applyFont(font);
  CFRelease(font);
  loadDocument(text);
  LineNumbers lineNumbers(numbers);
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  drawFrame();
  drawFrame();
  for (auto _ : state) {
    if (cold) dropCachedRowsFrom(0);
    // The whole frame: the kept pixels are given up, as after a resize.
    editor.frame.valid = false;
    drawFrame();
    if (numbers) msgs<void>(editor.gutter.view, "updateLayer");
  }
  state.SetLabel(numbers ? "line numbers on" : "line numbers off");
  state.counters["rows_visible"] = (visible.size.height - 4) / editor.lineHeight;
  state.counters["width"] = visible.size.width;
  state.counters["height"] = visible.size.height;
  state.counters["line_height"] = editor.lineHeight;
}
void BM_Frame60RowsLaidOutAnew(benchmark::State& state) { frameOf60Rows(state, true); }
void BM_Frame60RowsCached(benchmark::State& state) { frameOf60Rows(state, false); }
BENCHMARK(BM_Frame60RowsLaidOutAnew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame60RowsCached)->Unit(benchmark::kMillisecond);
// The same whole frame with the line numbers beside it, drawn too.
void BM_Frame60RowsCachedWithLineNumbers(benchmark::State& state) { frameOf60Rows(state, false, true); }
BENCHMARK(BM_Frame60RowsCachedWithLineNumbers)->Unit(benchmark::kMillisecond);

// The line numbers of that view alone: 60 numbers drawn into the ruler's bitmap.
void BM_LineNumbersOf60Rows(benchmark::State& state) {
  std::string text;
  for (int r = 0; r < 600; ++r) text += "şehir ağaç editor göz\n";
  CTFontRef font = CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString("Menlo")), 17, nullptr);
  applyFont(font);
  CFRelease(font);
  loadDocument(text);
  LineNumbers lineNumbers(true);
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 200 * editor.lineHeight});
  for (auto _ : state) msgs<void>(editor.gutter.view, "updateLayer");
  state.counters["width"] = gutterWidth();
}
BENCHMARK(BM_LineNumbersOf60Rows)->Unit(benchmark::kMicrosecond);

// GNUstep's connection to the X server: a frame counts until the server has
// taken the pixels it was sent.
void syncWithServer() {
  static auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  Display* display = current ? static_cast<Display*>(msgs<void*>(current(), "serverDevice")) : nullptr;
  if (display) XSync(display, False);
}

// One window display pass as the event loop runs it, through X.
void displayWindow() {
  msgs<void>(editor.window, "displayIfNeeded");
  syncWithServer();
}

// A key in the middle of 10 MB (word wrap off) and its frame through GNUstep
// and the X server: now only the key's row is repainted and sent; `whole` is
// the old way, where every frame repainted and sent the whole window. The
// keys alternate between typing a letter and deleting it, so the line stays
// as long as it was and the view does not scroll.
void keyFrame(benchmark::State& state, bool whole, bool numbers = false) {
  loadDocument(makeDocument(10 * kMegabyte));
  LineNumbers lineNumbers(numbers);
  caretToMiddle();
  invalidateAll();
  displayWindow();
  id letter = makeString("x");
  bool typed = false;
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    if (typed)
      msgs<void>(editor.documentView, "doCommandBySelector:", sel("deleteBackward:"));
    else
      msgs<void>(editor.documentView, "insertText:", letter);
    typed = !typed;
    if (whole) invalidateAll();
    displayWindow();
    msgs<void>(pool, "drain");
  }
  state.SetLabel(whole ? "whole window" : numbers ? "the key's row, line numbers on" : "the key's row");
}
void BM_KeyFramePartial(benchmark::State& state) { keyFrame(state, false); }
void BM_KeyFrameWhole(benchmark::State& state) { keyFrame(state, true); }
void BM_KeyFramePartialWithLineNumbers(benchmark::State& state) { keyFrame(state, false, true); }
BENCHMARK(BM_KeyFramePartial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFramePartialWithLineNumbers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFrameWhole)->Unit(benchmark::kMicrosecond);

// A caret move (right, then back left) in the middle of 10 MB with word wrap
// on, and its frame through GNUstep and the X server: now only the rows of the
// caret's line are dropped and repainted; `whole` drops every laid-out row and
// repaints the whole window as every caret move with word wrap on did before.
void caretMoveFrameWrapOn(benchmark::State& state, bool whole, bool numbers = false) {
  loadDocument(makeDocument(10 * kMegabyte));
  LineNumbers lineNumbers(numbers);
  editor.wordWrap = true;
  rewrapToClipWidth();
  finishPendingWrap();
  caretToMiddle();
  invalidateAll();
  displayWindow();
  bool right = true;
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    msgs<void>(editor.documentView, "doCommandBySelector:", sel(right ? "moveRight:" : "moveLeft:"));
    right = !right;
    if (whole) invalidateAll();
    displayWindow();
    msgs<void>(pool, "drain");
  }
  state.SetLabel(whole     ? "whole window"
                 : numbers ? "the caret line's rows, line numbers on"
                           : "the caret line's rows");
  editor.wordWrap = false;
  rewrap(0);
}
void BM_CaretMoveFrameWrapOnPartial(benchmark::State& state) { caretMoveFrameWrapOn(state, false); }
void BM_CaretMoveFrameWrapOnWhole(benchmark::State& state) { caretMoveFrameWrapOn(state, true); }
void BM_CaretMoveFrameWrapOnPartialWithLineNumbers(benchmark::State& state) {
  caretMoveFrameWrapOn(state, false, true);
}
BENCHMARK(BM_CaretMoveFrameWrapOnPartial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaretMoveFrameWrapOnPartialWithLineNumbers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaretMoveFrameWrapOnWhole)->Unit(benchmark::kMicrosecond);

// A scroll by one row (down, then back up) and its frame through GNUstep and
// the X server: now the kept pixels move and one row is painted and sent;
// `whole` repaints and sends the whole window as every scroll did before.
void scrollFrame(benchmark::State& state, bool whole, bool numbers = false) {
  loadDocument(makeDocument(10 * kMegabyte));
  LineNumbers lineNumbers(numbers);
  caretToMiddle();
  invalidateAll();
  displayWindow();
  double row = std::round(editor.lineHeight);
  double sign = 1;
  for (auto _ : state) {
    id pool = msgs(cls("NSAutoreleasePool"), "new");
    CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
    msgs<void>(editor.documentView, "scrollPoint:", CGPoint{visible.origin.x, visible.origin.y + sign * row});
    sign = -sign;
    if (whole) invalidateAll();
    displayWindow();
    msgs<void>(pool, "drain");
  }
  state.SetLabel(whole ? "whole window" : numbers ? "one row, line numbers on" : "one row");
}
void BM_ScrollRowFramePartial(benchmark::State& state) { scrollFrame(state, false); }
void BM_ScrollRowFrameWhole(benchmark::State& state) { scrollFrame(state, true); }
void BM_ScrollRowFramePartialWithLineNumbers(benchmark::State& state) { scrollFrame(state, false, true); }
BENCHMARK(BM_ScrollRowFramePartial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollRowFramePartialWithLineNumbers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollRowFrameWhole)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A private X server and GNUstep home, so the user's saved font is not touched; the
  // screen is larger than the 1600 x 1220 window.
  if (!startPrivateDisplay("1800x1400x24")) return 1;
  installPlatformLayer();
  char name[] = "brimlet";
  char* args[] = {name, nullptr};
  buildEditor(1, args);
  // A 1600 x 1200 clip view: the scroll view sits over a 20-point status strip.
  msgs<void>(editor.window, "setContentSize:", CGSize{1600, 1220});
  id pool = msgs(cls("NSAutoreleasePool"), "new");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  msgs<void>(pool, "drain");
  stopPrivateDisplay();
  return 0;
}
