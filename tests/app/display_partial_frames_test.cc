// Partial frames on the real window: after edits, caret moves, selections,
// marked text, scrolls, word wrap, a font change and resizes, what the X
// server shows equals a full redraw of the same state; a key repaints only
// its row's band, and a scroll moves the kept pixels and paints only what
// came into view.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "shell/bridging.h"
#include "text/selection.h"

// After the test headers: Xlib's macros (None, Bool, ...) would change their text.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

id currentServer() {
  static auto current = reinterpret_cast<id (*)()>(dlsym(RTLD_DEFAULT, "GSCurrentServer"));
  return current ? current() : nil;
}
Display* gnustepDisplay() { return static_cast<Display*>(msgs<void*>(currentServer(), "serverDevice")); }
Window xWindowOf(id window) {
  int number = static_cast<int>(msgs<NSInteger>(window, "windowNumber"));
  return reinterpret_cast<Window>(msgs<void*>(currentServer(), "windowDevice:", number));
}

// The window's pixels as the X server has them (0xRRGGBB).
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

Shot capture() {
  Shot shot;
  Display* display = gnustepDisplay();
  Window window = xWindowOf(editor.window);
  if (!display || !window) return shot;
  XSync(display, False);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return shot;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = attributes.width;
  shot.height = attributes.height;
  shot.pixels.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height));
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)] =
          static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return shot;
}

// "" when equal, otherwise how many pixels differ and the first of them.
std::string difference(const Shot& a, const Shot& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty())
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  size_t count = 0, first = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i] && count++ == 0) first = i;
  if (count == 0) return "";
  char values[64];
  snprintf(values, sizeof values, ": %06x instead of %06x", a.pixels[first], b.pixels[first]);
  return std::to_string(count) + " pixels differ, the first at (" +
         std::to_string(first % static_cast<size_t>(a.width)) + ", " +
         std::to_string(first / static_cast<size_t>(a.width)) + ")" + values;
}

// What GNUstep's display pass of the window shows after the steps so far.
Shot partialShot() {
  msgs<void>(editor.window, "displayIfNeeded");
  return capture();
}

// The whole view shown again from the kept bitmap, as after an expose: what
// a partial frame left wrong in the bitmap outside what it sent comes out.
Shot exposedShot() {
  msgs<void>(editor.documentView, "setNeedsDisplay:", static_cast<BOOL>(YES));
  msgs<void>(editor.window, "displayIfNeeded");
  return capture();
}

// The same state redrawn from nothing.
Shot fullShot() {
  invalidateAll();
  msgs<void>(editor.window, "display");
  return capture();
}

void command(const char* name) { msgs<void>(editor.documentView, "doCommandBySelector:", sel(name)); }
void type(const char* text) { msgs<void>(editor.documentView, "insertText:", makeString(text)); }

void scrollTo(double y) {
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{visible.origin.x, std::max(0.0, y)});
}
double visibleTop() { return msgs<CGRect>(editor.documentView, "visibleRect").origin.y; }

void setFontSize(double size) {
  CTFontRef font =
      makeFont(msgs(reinterpret_cast<id>(const_cast<__CTFont*>(editor.currentFont)), "fontName"), size);
  ASSERT_NE(font, nullptr);
  applyFont(font);
  CFRelease(font);
}

std::string sampleText(std::mt19937& random) {
  static const char* words[] = {"the", "quick", "brown", "fox",  "şeker", "ığdır", "İzmir",
                                "çöp", "jumps", "ğü",    "lazy", "dog",   "\t",    "x"};
  std::string text;
  for (int line = 0; line < 300; ++line) {
    int count = static_cast<int>(random() % 12);
    if (line % 17 == 5) count = 60;  // lines that wrap
    for (int w = 0; w < count; ++w) {
      text += words[random() % (sizeof words / sizeof *words)];
      text += ' ';
    }
    text += '\n';
  }
  return text;
}

enum class Check { EveryStep, AtTheEnd };

struct Sequence {
  const char* name;
  unsigned seed;
  bool wrap;
  int steps;
  Check check;
  bool mouse = false;  // clicks, shift-clicks, double clicks and drags among the steps
};

constexpr NSUInteger kLeftMouseDown = 1, kLeftMouseDragged = 6, kShiftMask = 0x20000;

// The view's mouse method given a real event at document-view point (x, y).
void mouseAt(const char* method, NSUInteger type, double x, double y, NSUInteger flags, NSInteger clicks) {
  CGPoint inWindow = msgs<CGPoint>(editor.documentView, "convertPoint:toView:", CGPoint{x, y}, nil);
  id event = msgs(cls("NSEvent"),
                  "mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:"
                  "clickCount:pressure:",
                  type, inWindow, flags, 0.0, msgs<NSInteger>(editor.window, "windowNumber"), nil,
                  NSInteger{0}, clicks, 1.0f);
  msgs<void>(editor.documentView, method, event);
}

// A random point of the visible text, or up to 40 points past its top or bottom edge.
CGPoint randomPoint(std::mt19937& random, bool pastTheEdge) {
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  double x = visible.origin.x + static_cast<double>(random() % 400);
  double y = visible.origin.y + static_cast<double>(random() % static_cast<unsigned>(visible.size.height));
  if (pastTheEdge)
    y = random() % 2 ? visible.origin.y - 1 - static_cast<double>(random() % 40)
                     : visible.origin.y + visible.size.height + 1 + static_cast<double>(random() % 40);
  return CGPoint{x, y};
}

// One mouse step: a click, a shift-click, a double click or a drag (sometimes past an edge, which
// autoscrolls).
void randomMouseStep(std::mt19937& random, std::string* what) {
  CGPoint p = randomPoint(random, false);
  switch (random() % 4) {
    case 0:
      *what = "click";
      mouseAt("mouseDown:", kLeftMouseDown, p.x, p.y, 0, 1);
      break;
    case 1:
      *what = "shift-click";
      mouseAt("mouseDown:", kLeftMouseDown, p.x, p.y, kShiftMask, 1);
      break;
    case 2:
      *what = "double click";
      mouseAt("mouseDown:", kLeftMouseDown, p.x, p.y, 0, 2);
      break;
    default: {
      bool past = random() % 3 == 0;
      *what = past ? "drag past an edge" : "drag";
      mouseAt("mouseDown:", kLeftMouseDown, p.x, p.y, 0, 1);
      for (int i = 0; i < 3; ++i) {
        CGPoint q = randomPoint(random, past && i == 2);
        mouseAt("mouseDragged:", kLeftMouseDragged, q.x, q.y, 0, 1);
      }
      break;
    }
  }
}

// One random step; `what` says which, for the failure message.
void randomStep(std::mt19937& random, std::string* what, bool mouse) {
  if (mouse && random() % 3 == 0) {
    randomMouseStep(random, what);
    return;
  }
  double lh = editor.lineHeight;
  static const char* moves[] = {
      "moveDown:", "moveUp:", "moveRight:", "moveLeft:", "moveToEndOfLine:", "moveToBeginningOfLine:",
      "pageDown:", "pageUp:"};
  static const char* selections[] = {
      "moveDownAndModifySelection:", "moveRightAndModifySelection:", "moveUpAndModifySelection:",
      "moveLeftAndModifySelection:", "moveToEndOfLineAndModifySelection:"};
  static const char* letters[] = {"a", "ş", "M", " ", "İ", "ğ", "x"};
  switch (random() % 16) {
    case 0:
    case 1:
    case 2:
      *what = "type";
      type(letters[random() % (sizeof letters / sizeof *letters)]);
      break;
    case 3:
      *what = "newline";
      command("insertNewline:");
      break;
    case 4:
      *what = "backspace";
      command("deleteBackward:");
      break;
    case 5:
    case 6:
      *what = moves[random() % (sizeof moves / sizeof *moves)];
      command(what->c_str());
      break;
    case 7:
      *what = selections[random() % (sizeof selections / sizeof *selections)];
      command(what->c_str());
      break;
    case 8: {
      *what = "marked text";
      const char* texts[] = {"v", "vi", "việ", ""};
      msgs<void>(editor.documentView,
                 "setMarkedText:selectedRange:replacementRange:", makeString(texts[random() % 4]),
                 NSRange{1, 0}, NSRange{NSNotFound, 0});
      break;
    }
    case 9:
      *what = "unmark";
      msgs<void>(editor.documentView, "unmarkText");
      break;
    case 10:
    case 11: {
      int rows = static_cast<int>(random() % 5) - 2;
      double by = rows != 0 ? std::round(rows * lh) : static_cast<double>(random() % 7) - 3;
      *what = "scroll by " + std::to_string(by);
      scrollTo(visibleTop() + by);
      break;
    }
    case 12: {
      double y = static_cast<double>(random() % 4000);
      *what = "jump to " + std::to_string(y);
      scrollTo(y);
      break;
    }
    case 13:
      *what = "click-like selection change";
      msgs<void>(editor.documentView,
                 "doCommandBySelector:", sel("moveToBeginningOfDocumentAndModifySelection:"));
      break;
    case 14:
      *what = "word wrap";
      editor.wordWrap = !editor.wordWrap;
      rewrapToClipWidth();
      updateCaret();
      break;
    default:
      *what = "collapse selection";
      command("moveRight:");
      break;
  }
}

class DisplayPartialFrames : public testing::TestWithParam<Sequence> {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void TearDown() override {
    msgs<void>(editor.documentView, "unmarkText");
    showDocument("");
  }
};

TEST_P(DisplayPartialFrames, WhatTheServerShowsEqualsAFullRedraw) {
  const Sequence& sequence = GetParam();
  std::mt19937 random(sequence.seed);
  showDocument(sampleText(random));
  if (sequence.wrap) wrapAtClipWidth();
  fullShot();
  std::string steps;
  for (int i = 0; i < sequence.steps; ++i) {
    std::string what;
    if (sequence.check == Check::AtTheEnd && i + 2 >= sequence.steps) {
      // End with partial frames, not with a step that repaints everything.
      what = i + 2 == sequence.steps ? "scroll by a row" : "type";
      if (i + 2 == sequence.steps)
        scrollTo(visibleTop() + std::round(editor.lineHeight));
      else
        type("x");
    } else {
      randomStep(random, &what, sequence.mouse);
    }
    steps += what + "; ";
    Shot partial = partialShot();
    if (sequence.check == Check::EveryStep || i + 1 == sequence.steps) {
      Shot exposed = exposedShot();
      Shot full = fullShot();
      ASSERT_EQ(difference(partial, full), "") << "after step " << i << ": " << steps;
      ASSERT_EQ(difference(exposed, full), "") << "shown again after step " << i << ": " << steps;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, DisplayPartialFrames,
                         testing::Values(Sequence{"unwrapped", 1, false, 40, Check::EveryStep},
                                         Sequence{"wrapped", 2, true, 40, Check::EveryStep},
                                         Sequence{"unwrappedKept", 3, false, 60, Check::AtTheEnd},
                                         Sequence{"wrappedKept", 4, true, 60, Check::AtTheEnd},
                                         Sequence{"mixed", 5, false, 40, Check::EveryStep},
                                         Sequence{"wrappedMouse", 6, true, 40, Check::EveryStep, true},
                                         Sequence{"unwrappedMouse", 7, false, 30, Check::EveryStep, true},
                                         Sequence{"wrappedMouseKept", 8, true, 60, Check::AtTheEnd, true}),
                         [](const testing::TestParamInfo<Sequence>& info) {
                           return std::string(info.param.name);
                         });

// A font change and resizes between partial frames, with word wrap on and off.
TEST_F(DisplayPartialFrames, FontChangesAndResizesMatchAFullRedraw) {
  std::mt19937 random(9);
  showDocument(sampleText(random));
  double size = msgs<double>(reinterpret_cast<id>(const_cast<__CTFont*>(editor.currentFont)), "pointSize");
  double width = clipWidth();
  fullShot();
  for (int round = 0; round < 2; ++round) {
    if (round == 1) wrapAtClipWidth();
    struct Step {
      const char* name;
      double fontSize, clip;
    } steps[] = {{"bigger font", size + 3, width},
                 {"narrower", size + 3, width - 57},
                 {"type", 0, 0},
                 {"wider", size, width},
                 {"scroll", 0, 0}};
    for (const Step& step : steps) {
      if (step.fontSize > 0) setFontSize(step.fontSize);
      if (step.clip > 0) {
        setClipWidth(step.clip);
        pumpEvents(0.2);
      }
      if (std::string(step.name) == "type") type("şx");
      if (std::string(step.name) == "scroll") scrollTo(visibleTop() + 3 * std::round(editor.lineHeight));
      Shot partial = partialShot();
      std::string diff = difference(partial, fullShot());
      EXPECT_EQ(diff, "") << step.name << ", round " << round;
      if (!diff.empty()) return;
    }
  }
  setFontSize(size);
  setClipWidth(width);
  pumpEvents(0.2);
}

// The find bar lies over the top of the text: scrolls and edits under it
// must leave it whole (GNUstep's clip view copies the window's pixels on
// scroll, and an opaque view redraws only itself).
TEST_F(DisplayPartialFrames, RegressionTheFindBarStaysWholeOverScrolledText) {
  std::mt19937 random(11);
  showDocument(sampleText(random));
  msgs<void>(editor.documentView, "findAction:", static_cast<id>(nullptr));
  msgs<void>(editor.findBar.findField, "setStringValue:", makeString("fox"));
  fullShot();
  double lh = std::round(editor.lineHeight);
  struct Step {
    const char* name;
    double scrollBy;
    const char* text;
  } steps[] = {{"down a row", lh, nullptr}, {"down three pixels", 3, nullptr},
               {"up a row", -lh, nullptr},  {"up two rows", -2 * lh, nullptr},
               {"type", 0, "şx"},           {"down five rows", 5 * lh, nullptr}};
  for (const Step& step : steps) {
    if (step.scrollBy != 0) scrollTo(visibleTop() + step.scrollBy);
    if (step.text) type(step.text);
    Shot partial = partialShot();
    EXPECT_EQ(difference(partial, fullShot()), "") << step.name;
  }
  msgs<void>(editor.findBar.barView, "setHidden:", static_cast<BOOL>(YES));
  fullShot();
}

// The rects handed to the document view's drawing, recorded on their way to
// the platform's drawRect: (GNU's runtime keeps a subclass's cached method when
// the superclass's changes, so the recorder is added to the view's own class).
std::vector<CGRect>* recordedRects;
IMP platformDrawRect;

void recordDrawRect(id self, SEL op, CGRect rect) {
  if (recordedRects && self == editor.documentView) recordedRects->push_back(rect);
  castFunction<void (*)(id, SEL, CGRect)>(platformDrawRect)(self, op, rect);
}

struct DrawRecorder {
  std::vector<CGRect> rects;
  DrawRecorder() {
    if (!platformDrawRect) {
      Method method = class_getInstanceMethod(objc_getClass("NSView"), sel("drawRect:"));
      platformDrawRect = method_getImplementation(method);
      class_addMethod(editor.viewClass, sel("drawRect:"), toImp(recordDrawRect),
                      method_getTypeEncoding(method));
    }
    recordedRects = &rects;
  }
  ~DrawRecorder() { recordedRects = nullptr; }
};

constexpr uint32_t kSentinel = 0xFF12AB34u;

// Writes the sentinel into pixel column 1 (in the left inset) of every row of the bitmap.
void plantSentinels() {
  auto* base = static_cast<uint8_t*>(CGBitmapContextGetData(editor.frame.context));
  size_t stride = CGBitmapContextGetBytesPerRow(editor.frame.context);
  for (uint64_t y = 0; y < editor.frame.pixelHeight; ++y)
    reinterpret_cast<uint32_t*>(base + y * stride)[1] = kSentinel;
}

// The bitmap rows whose sentinel was painted over.
std::vector<uint64_t> repaintedRows() {
  auto* base = static_cast<uint8_t*>(CGBitmapContextGetData(editor.frame.context));
  size_t stride = CGBitmapContextGetBytesPerRow(editor.frame.context);
  std::vector<uint64_t> rows;
  for (uint64_t y = 0; y < editor.frame.pixelHeight; ++y)
    if (reinterpret_cast<uint32_t*>(base + y * stride)[1] != kSentinel) rows.push_back(y);
  return rows;
}

TEST_F(DisplayPartialFrames, AKeyRepaintsOnlyItsRowsBand) {
  showDocument(repeated("a line of text\n", 200));
  fullShot();
  for (int i = 0; i < 5; ++i) command("moveDown:");
  command("moveToEndOfLine:");
  msgs<void>(editor.window, "displayIfNeeded");
  plantSentinels();
  DrawRecorder recorder;
  type("x");
  msgs<void>(editor.window, "displayIfNeeded");

  double lh = editor.lineHeight, top = rowTop(5);
  ASSERT_FALSE(recorder.rects.empty());
  for (const CGRect& r : recorder.rects) {
    // The row's band, and the caret in it (its edges widened to whole pixels).
    EXPECT_GE(r.origin.y, top - 1);
    EXPECT_LE(r.origin.y + r.size.height, top + lh + 1);
  }
  // In the bitmap: exactly the row's band is painted again.
  std::vector<uint64_t> rows = repaintedRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(static_cast<double>(rows.front()), std::floor(top));
  EXPECT_EQ(static_cast<double>(rows.back()), std::ceil(top + lh) - 1);
  EXPECT_EQ(static_cast<double>(rows.size()), std::ceil(top + lh) - std::floor(top));
  EXPECT_EQ(documentText().substr(5 * 15, 16), "a line of textx\n");
}

// With word wrap on, a selection change drops and repaints only the rows of
// the lines it touched: the other rows keep their laid-out lines and pixels.
TEST_F(DisplayPartialFrames, AWrappedSelectionChangeRepaintsOnlyTheTouchedLinesRows) {
  showDocument(repeated(repeated("wrapping words ", 20) + "\n", 60));
  wrapAtClipWidth();
  setCaret(lineStart(3), false);
  fullShot();
  uint64_t firstRow = rowOfOffset(lineStart(3)), endRow = rowOfOffset(lineStart(5));
  ASSERT_GE(endRow - firstRow, 4u) << "every line wraps";
  uint64_t lastVisible = rowAtY(visibleTop() + msgs<CGRect>(editor.documentView, "visibleRect").size.height);
  ASSERT_GT(lastVisible, endRow + 2);
  std::vector<CTLineRef> before(editor.lineCache.entries, editor.lineCache.entries + lastVisible);
  plantSentinels();

  setCaret(lineStart(4) + 20, true);
  msgs<void>(editor.window, "displayIfNeeded");

  for (uint64_t row = 0; row < lastVisible; ++row)
    if (row < firstRow || row >= endRow) {
      EXPECT_NE(before[row], nullptr) << "row " << row;
      EXPECT_EQ(editor.lineCache.entries[row], before[row]) << "row " << row << " was laid out again";
    }
  // Painted again: the rows whose selection part changed, from the first row
  // of line 3 to the first row of line 4, and nothing else.
  std::vector<uint64_t> rows = repaintedRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(static_cast<double>(rows.front()), std::floor(rowTop(firstRow)));
  EXPECT_EQ(static_cast<double>(rows.back()), std::ceil(rowTop(rowOfOffset(lineStart(4)) + 1)) - 1);
  EXPECT_EQ(difference(capture(), fullShot()), "");
  setCaret(0, false);
}

TEST_F(DisplayPartialFrames, AScrollOfOneRowPaintsOneRowOfNewText) {
  showDocument(repeated("a line of text\n", 400));
  scrollTo(200);
  fullShot();
  plantSentinels();
  auto* base = static_cast<uint8_t*>(CGBitmapContextGetData(editor.frame.context));
  size_t stride = CGBitmapContextGetBytesPerRow(editor.frame.context);
  uint64_t marked = editor.frame.pixelHeight / 2;
  reinterpret_cast<uint32_t*>(base + marked * stride)[2] = kSentinel;  // moves with the text

  double by = std::round(editor.lineHeight);
  DrawRecorder recorder;
  scrollTo(200 + by);
  msgs<void>(editor.window, "displayIfNeeded");
  ASSERT_EQ(visibleTop(), 200 + by);

  // The window shows the visible part again from the kept bitmap (a scroll
  // does not copy the window's pixels), which paints only the new row.
  double painted = 0;
  for (const CGRect& r : recorder.rects) painted += r.size.height;
  EXPECT_GT(painted, 0);
  auto shift = static_cast<uint64_t>(by);
  base = static_cast<uint8_t*>(CGBitmapContextGetData(editor.frame.context));
  EXPECT_EQ(reinterpret_cast<uint32_t*>(base + (marked - shift) * stride)[2], kSentinel);
  std::vector<uint64_t> rows = repaintedRows();
  ASSERT_EQ(rows.size(), shift);
  EXPECT_EQ(rows.front(), editor.frame.pixelHeight - shift);
  EXPECT_EQ(difference(capture(), fullShot()), "");
}

}  // namespace
