// Mouse selection on the real window: xdotool clicks, Shift-clicks, double
// and triple clicks and drags through the X server, checked through the
// caret, the anchor and the status bar; the word test of the double click;
// a drag past the bottom edge scrolling; a click during composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "display/line_layout.h"
#include "input/mouse.h"
#include "shell/delegate_class.h"
#include "shell_harness.h"

namespace {

// A place on the screen, named by the text under it: `bytes` into display row
// `row`, or right of that row's end (or of the row `row` rows before the
// last), or below the last row.
enum SpotKind { kInRow, kRightOfRow, kRightOfRowFromEnd, kBelowText, kLineStart };
struct Spot {
  SpotKind kind;
  uint64_t row;
  uint64_t bytes;
};
Spot at(uint64_t row, uint64_t bytes) { return {kInRow, row, bytes}; }
Spot rightOf(uint64_t row) { return {kRightOfRow, row, 0}; }
Spot rightOfRowFromEnd(uint64_t back) { return {kRightOfRowFromEnd, back, 0}; }
Spot below() { return {kBelowText, 0, 0}; }
Spot startOfLine(uint64_t line) { return {kLineStart, line, 0}; }

uint64_t rowOf(Spot spot) {
  if (spot.kind == kBelowText) return rowCount() - 1;
  if (spot.kind == kLineStart) return rowOfOffset(lineStart(spot.row));
  if (spot.kind == kRightOfRowFromEnd) return rowCount() - 1 - spot.row;
  return spot.row;
}

// The offset a click on `spot` must give.
uint64_t offsetOf(Spot spot) {
  if (spot.kind == kLineStart) return lineStart(spot.row);
  uint64_t row = rowOf(spot);
  uint64_t offset = rowStart(row) + (spot.kind == kInRow ? spot.bytes : rowLength(row));
  // Right of a CR LF line: the caret stands before the CR.
  if (spot.kind != kInRow && offset > rowStart(row) && offset < textLength() && byteAt(offset - 1) == '\r')
    --offset;
  return offset;
}

// The view point of `spot`: a quarter character right of the caret position
// aimed at (so that position is the nearest one), in the middle of the row.
CGPoint viewPointOf(Spot spot) {
  uint64_t row = rowOf(spot);
  double y = 4 + (static_cast<double>(row) + 0.5) * editor.lineHeight;
  if (spot.kind == kBelowText) y += 6 * editor.lineHeight;
  double x;
  if (spot.kind == kInRow) {
    x = 4 + prefixWidth(rowStart(row), spot.bytes) + editor.advanceWidth / 4;
  } else {
    CGRect visible = msg<CGRect>(editor.documentView, sel("visibleRect"));
    x = visible.origin.x + visible.size.width - 30;
  }
  return CGPoint{x, y};
}

std::vector<std::string> moveTo(Spot spot) {
  std::vector<std::string> xy = screenOf(viewPointOf(spot));
  return {"mousemove", xy[0], xy[1], "sleep", "0.05"};
}

// What the user does: one click, a Shift-click, a double or triple click, or
// a press on `spot` dragged to `to`, or a double click whose second press is dragged.
enum ActKind { kClick, kShiftClick, kDoubleClick, kTripleClick, kDrag, kDoubleDrag };
struct Act {
  ActKind kind;
  Spot spot;
  Spot to;  // kDrag and kDoubleDrag only
};

bool perform(const Act& act) {
  std::vector<std::string> args = moveTo(act.spot);
  auto add = [&args](std::initializer_list<const char*> more) {
    for (const char* a : more) args.push_back(a);
  };
  switch (act.kind) {
    case kClick:
      add({"click", "1"});
      break;
    case kShiftClick:
      add({"keydown", "shift", "click", "1", "keyup", "shift"});
      break;
    case kDoubleClick:
      add({"click", "--repeat", "2", "--delay", "60", "1"});
      break;
    case kTripleClick:
      add({"click", "--repeat", "3", "--delay", "60", "1"});
      break;
    case kDrag:
    case kDoubleDrag: {
      if (act.kind == kDoubleDrag) add({"click", "1", "sleep", "0.06"});
      add({"mousedown", "1", "sleep", "0.1"});
      std::vector<std::string> to = moveTo(act.to);
      args.insert(args.end(), to.begin(), to.end());
      add({"mouseup", "1"});
      break;
    }
  }
  // The next act comes after the 0.3 seconds xdotool() waits, longer than a
  // double click may take, or elsewhere.
  return xdotool(args);
}

std::string statusText() { return utf8(msg<id>(editor.statusLabel, sel("stringValue"))); }

class ShellMouse : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditorForXInput();
  }
  static void TearDownTestSuite() { xdotool({"mousemove", "0", "0"}); }
  void SetUp() override {
    if (editor.wordWrap) toggleWrap();
    setDocument("");
  }
  static void toggleWrap() {
    id item = msg<id>(msg<id>(cls("NSMenuItem"), sel("alloc")), sel("initWithTitle:action:keyEquivalent:"),
                      makeString("Word Wrap"), sel("wordWrapAction:"), makeString(""));
    msg<void>(brimletDelegate(), sel("wordWrapAction:"), item);
    msg<void>(item, sel("release"));
  }
};

const char kAscii[] = "foo_bar42 a.b\nsecond line  x\nend";
const char kTurkish[] = "çalışkan öğrenci, iyi.\nİğdır—Şile ü";
const char kCrLf[] = "abc\r\ndef\r\n";
const char kSymbols[] = "a \u2014 5 \u20ac b";
// Long enough to wrap in the 800-point window several times.
std::string wrappedText() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "kelime" + std::to_string(i) + " ";
  return text + "\nkısa satır\nson";
}

struct Case {
  const char* name;
  std::string text;
  bool wrap;
  std::vector<Act> acts;
  Spot wantCaret, wantAnchor;
  const char* wantStatus;  // null: "Line 1, Col c+1" from the caret's row
};

}  // namespace

TEST_F(ShellMouse, ClicksDoubleClicksAndDragsAsATable) {
  std::string wrapped = wrappedText();
  const Case cases[] = {
      // A click places the caret and clears the selection; Shift-click extends from it.
      {"click", kAscii, false, {{kClick, at(0, 5), {}}}, at(0, 5), at(0, 5), "Line 1, Col 6 · UTF-8 · LF"},
      {"click second line",
       kAscii,
       false,
       {{kClick, at(1, 3), {}}},
       at(1, 3),
       at(1, 3),
       "Line 2, Col 4 · UTF-8 · LF"},
      {"shift-click",
       kAscii,
       false,
       {{kClick, at(0, 2), {}}, {kShiftClick, at(1, 4), {}}},
       at(1, 4),
       at(0, 2),
       "Line 2, Col 5 · UTF-8 · LF"},
      {"shift-click backwards",
       kAscii,
       false,
       {{kClick, at(1, 4), {}}, {kShiftClick, at(0, 1), {}}},
       at(0, 1),
       at(1, 4),
       "Line 1, Col 2 · UTF-8 · LF"},
      {"click clears a selection",
       kAscii,
       false,
       {{kClick, at(0, 2), {}}, {kShiftClick, at(1, 4), {}}, {kClick, at(0, 7), {}}},
       at(0, 7),
       at(0, 7),
       "Line 1, Col 8 · UTF-8 · LF"},
      // Off the text: right of a line's end, below the last line.
      {"right of a line",
       kAscii,
       false,
       {{kClick, rightOf(1), {}}},
       rightOf(1),
       rightOf(1),
       "Line 2, Col 15 · UTF-8 · LF"},
      {"below the last line",
       kAscii,
       false,
       {{kClick, below(), {}}},
       below(),
       below(),
       "Line 3, Col 4 · UTF-8 · LF"},
      // Double clicks: the word of word bytes, else the one character.
      {"double click word",
       kAscii,
       false,
       {{kDoubleClick, at(0, 4), {}}},
       at(0, 9),
       at(0, 0),
       "Line 1, Col 10 · UTF-8 · LF"},
      {"double click dot", kAscii, false, {{kDoubleClick, at(0, 11), {}}}, at(0, 12), at(0, 11), nullptr},
      {"double click space",
       kAscii,
       false,
       {{kDoubleClick, at(1, 12), {}}},
       at(1, 13),
       at(1, 12),
       "Line 2, Col 14 · UTF-8 · LF"},
      {"double click right of a line: its newline",
       kAscii,
       false,
       {{kDoubleClick, rightOf(0), {}}},
       at(1, 0),
       rightOf(0),
       "Line 2, Col 1 · UTF-8 · LF"},
      {"double click below the text: the last word",
       kAscii,
       false,
       {{kDoubleClick, below(), {}}},
       below(),
       at(2, 0),
       "Line 3, Col 4 · UTF-8 · LF"},
      // Triple clicks: the whole text line with its line end.
      {"triple click: the line and its newline",
       kAscii,
       false,
       {{kTripleClick, at(1, 2), {}}},
       at(2, 0),
       at(1, 0),
       "Line 3, Col 1 · UTF-8 · LF"},
      {"triple click on the last line: to the end",
       kAscii,
       false,
       {{kTripleClick, at(2, 1), {}}},
       at(2, 3),
       at(2, 0),
       nullptr},
      {"triple click on a CR LF line",
       kCrLf,
       false,
       {{kTripleClick, at(0, 1), {}}},
       at(1, 0),
       at(0, 0),
       "Line 2, Col 1 · UTF-8 · CRLF"},
      {"wrapped triple click: the text line, not the row",
       wrapped,
       true,
       {{kTripleClick, at(1, 2), {}}},
       startOfLine(1),
       at(0, 0),
       nullptr},
      // CR LF: a click right of the line stops before the CR, a double click there takes both bytes.
      {"right of a CR LF line",
       kCrLf,
       false,
       {{kClick, rightOf(0), {}}},
       at(0, 3),
       at(0, 3),
       "Line 1, Col 4 · UTF-8 · CRLF"},
      {"double click right of a CR LF line",
       kCrLf,
       false,
       {{kDoubleClick, rightOf(0), {}}},
       at(1, 0),
       at(0, 3),
       "Line 2, Col 1 · UTF-8 · CRLF"},
      {"drag to right of a CR LF line",
       kCrLf,
       false,
       {{kDrag, at(1, 1), rightOf(0)}},
       at(0, 3),
       at(1, 1),
       "Line 1, Col 4 · UTF-8 · CRLF"},
      // A non-word character of several bytes is selected whole.
      {"double click an em dash",
       kSymbols,
       false,
       {{kDoubleClick, at(0, 2), {}}},
       at(0, 5),
       at(0, 2),
       nullptr},
      {"double click a euro sign",
       kSymbols,
       false,
       {{kDoubleClick, at(0, 8), {}}},
       at(0, 11),
       at(0, 8),
       nullptr},
      {"shift makes no difference to a double click",
       kAscii,
       false,
       {{kClick, at(2, 1), {}}, {kShiftClick, at(1, 2), {}}, {kDoubleClick, at(0, 4), {}}},
       at(0, 9),
       at(0, 0),
       nullptr},
      // Dragging extends from where the mouse went down, by characters.
      {"drag",
       kAscii,
       false,
       {{kDrag, at(0, 1), at(1, 5)}},
       at(1, 5),
       at(0, 1),
       "Line 2, Col 6 · UTF-8 · LF"},
      {"drag upwards",
       kAscii,
       false,
       {{kDrag, at(1, 5), at(0, 2)}},
       at(0, 2),
       at(1, 5),
       "Line 1, Col 3 · UTF-8 · LF"},
      {"shift-click after a double click extends from the word's start",
       kAscii,
       false,
       {{kDoubleClick, at(1, 8), {}}, {kShiftClick, at(2, 1), {}}},
       at(2, 1),
       at(1, 7),
       nullptr},
      {"dragging after a double click extends from the word's start by characters",
       kAscii,
       false,
       {{kDoubleDrag, at(1, 8), at(0, 3)}},
       at(0, 3),
       at(1, 7),
       "Line 1, Col 4 · UTF-8 · LF"},
      // Turkish: positions fall on whole characters; the whole word of non-ASCII bytes.
      {"turkish click",
       kTurkish,
       false,
       {{kClick, at(0, 6), {}}},
       at(0, 6),
       at(0, 6),
       "Line 1, Col 5 · UTF-8 · LF"},
      {"turkish click second line",
       kTurkish,
       false,
       {{kClick, at(1, 4), {}}},
       at(1, 4),
       at(1, 4),
       "Line 2, Col 3 · UTF-8 · LF"},
      {"turkish double click", kTurkish, false, {{kDoubleClick, at(0, 3), {}}}, at(0, 11), at(0, 0), nullptr},
      {"em dash inside a word",
       kTurkish,
       false,
       {{kDoubleClick, at(1, 2), {}}},
       at(1, 16),
       at(1, 0),
       nullptr},
      {"turkish drag",
       kTurkish,
       false,
       {{kDrag, at(0, 12), at(1, 4)}},
       at(1, 4),
       at(0, 12),
       "Line 2, Col 3 · UTF-8 · LF"},
      // Wrapped text: rows are pieces of the line.
      {"wrapped click", wrapped, true, {{kClick, at(1, 3), {}}}, at(1, 3), at(1, 3), nullptr},
      {"wrapped right of a short row",
       wrapped,
       true,
       {{kClick, rightOfRowFromEnd(1), {}}},
       rightOfRowFromEnd(1),
       rightOfRowFromEnd(1),
       nullptr},
      {"wrapped drag", wrapped, true, {{kDrag, at(0, 2), at(2, 1)}}, at(2, 1), at(0, 2), nullptr},
      {"wrapped shift-click",
       wrapped,
       true,
       {{kClick, at(2, 2), {}}, {kShiftClick, at(1, 0), {}}},
       at(1, 0),
       at(2, 2),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (editor.wordWrap != c.wrap) toggleWrap();
    setDocument(c.text);
    pumpEvents(0.2);
    if (c.wrap) {
      ASSERT_GT(rowCount(), 3u) << "the wrapped text does not wrap";
    }
    for (const Act& act : c.acts) ASSERT_TRUE(perform(act));
    EXPECT_EQ(editor.caret, offsetOf(c.wantCaret));
    EXPECT_EQ(editor.anchor, offsetOf(c.wantAnchor));
    if (c.wantStatus) {
      EXPECT_EQ(statusText(), c.wantStatus);
    } else {
      uint64_t line = lineOfOffset(editor.caret);
      uint64_t column = 1 + countCharacters(lineStart(line), editor.caret - lineStart(line));
      EXPECT_EQ(statusText(), "Line " + std::to_string(line + 1) + ", Col " + std::to_string(column) +
                                  " · UTF-8 · " + (c.text == kCrLf ? "CRLF" : "LF"));
    }
    EXPECT_FALSE(editor.modified);
  }
}

// The double click's word as its own table, also for texts no click reaches
// exactly (the empty text, the end of the text).
TEST_F(ShellMouse, SelectWordAtTable) {
  struct WordCase {
    const char* text;
    uint64_t offset;
    uint64_t start, end;
  } cases[] = {
      {"foo_bar42", 3, 0, 9},
      {"çalışkan", 2, 0, 11},
      {"a.b", 1, 1, 2},
      {"a\xe2\x80\x94"
       "b",
       0, 0, 5},  // em dash: all three characters
      {"a b", 1, 1, 2},
      {"ab\ncd", 2, 2, 3},            // the newline alone
      {"ab cd", 5, 3, 5},             // at the end: the last word
      {"ab.", 3, 2, 3},               // at the end: the last character
      {"x \xc4\x9f", 4, 2, 4},        // at the end inside no character: the last one, whole
      {"a \xe2\x80\x94 b", 2, 2, 5},  // an em dash between spaces: the whole dash
      {"5 \xe2\x82\xac", 2, 2, 5},    // a euro sign
      {"x\r\ny", 1, 1, 3},            // a CR LF: both bytes
      {"x\r\n", 1, 1, 3},
      {"x\ry", 1, 1, 2},  // a CR alone: itself
      {"", 0, 0, 0},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.text);
    setDocument(c.text);
    selectWordAt(c.offset);
    EXPECT_EQ(editor.anchor, c.start);
    EXPECT_EQ(editor.caret, c.end);
  }
}

// Dragging below the visible part scrolls the view and extends the selection
// beyond what was visible.
TEST_F(ShellMouse, DragPastTheBottomEdgeScrolls) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "satır " + std::to_string(i) + "\n";
  setDocument(text);
  pumpEvents(0.3);
  id clip = msg<id>(editor.scrollView, sel("contentView"));
  ASSERT_EQ(msg<CGRect>(clip, sel("bounds")).origin.y, 0);
  CGRect visible = msg<CGRect>(editor.documentView, sel("visibleRect"));
  uint64_t lastVisibleRow = static_cast<uint64_t>((visible.size.height - 4) / editor.lineHeight) - 1;
  std::vector<std::string> down = screenOf(viewPointOf(at(2, 3)));
  // 40 points under the scroll view's bottom edge, over the status bar.
  std::vector<std::string> under = screenOf(CGPoint{60, visible.origin.y + visible.size.height + 40});
  ASSERT_TRUE(xdotool({"mousemove",
                       down[0],
                       down[1],
                       "sleep",
                       "0.15",
                       "mousedown",
                       "1",
                       "sleep",
                       "0.1",
                       "mousemove",
                       under[0],
                       under[1],
                       "sleep",
                       "0.15",
                       "mousemove",
                       under[0],
                       std::to_string(std::stol(under[1]) + 3),
                       "sleep",
                       "0.15",
                       "mouseup",
                       "1",
                       "sleep",
                       "0.3"}));
  EXPECT_GT(msg<CGRect>(clip, sel("bounds")).origin.y, 0) << "the view did not scroll";
  EXPECT_EQ(editor.anchor, rowStart(2) + 3);
  EXPECT_GT(rowOfOffset(editor.caret), lastVisibleRow);
}

// Clicks and drags across flags, a skin tone, a family and a letter with its
// accent land on cluster boundaries only, and a double click takes them whole.
TEST_F(ShellMouse, ClicksAndDragsOverClustersStopOnlyAtTheirBoundaries) {
  const std::string clusters[] = {"a", "\U0001F1F9\U0001F1F7",
                                  "b", "\U0001F44D\U0001F3FD",
                                  "c", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                  "d", "e\u0301",
                                  "f"};
  std::string text;
  std::vector<uint64_t> stops{0};
  for (const std::string& c : clusters) {
    text += c;
    stops.push_back(text.size());
  }
  setDocument(text);
  pumpEvents(0.2);
  auto isStop = [&](uint64_t offset) { return std::find(stops.begin(), stops.end(), offset) != stops.end(); };
  double width = prefixWidth(0, text.size());
  std::vector<uint64_t> seen;
  for (double x = 4 + 1; x < 4 + width; x += editor.advanceWidth / 2) {
    std::vector<std::string> xy = screenOf(CGPoint{x, 4 + editor.lineHeight / 2});
    ASSERT_TRUE(xdotool({"mousemove", xy[0], xy[1], "sleep", "0.05", "click", "1"}));
    EXPECT_TRUE(isStop(editor.caret)) << "a click at x " << x << " put the caret at " << editor.caret;
    seen.push_back(editor.caret);
  }
  // Every boundary inside the row was reached by some click.
  for (size_t i = 1; i + 1 < stops.size(); ++i)
    EXPECT_NE(std::find(seen.begin(), seen.end(), stops[i]), seen.end()) << stops[i];
  // A drag from the start to the middle of the family ends on a boundary.
  double family = 4 + prefixWidth(0, stops[5]) + (prefixWidth(0, stops[6]) - prefixWidth(0, stops[5])) * 0.4;
  std::vector<std::string> from = screenOf(CGPoint{5, 4 + editor.lineHeight / 2});
  std::vector<std::string> to = screenOf(CGPoint{family, 4 + editor.lineHeight / 2});
  ASSERT_TRUE(xdotool({"mousemove", from[0], from[1], "sleep", "0.05", "mousedown", "1", "sleep", "0.1",
                       "mousemove", to[0], to[1], "sleep", "0.1", "mouseup", "1"}));
  EXPECT_TRUE(editor.caret == stops[5] || editor.caret == stops[6]) << editor.caret;
  EXPECT_EQ(editor.anchor, 0u);
  // A double click on the family: a word of non-ASCII bytes with its letters around it.
  ASSERT_TRUE(
      xdotool({"mousemove", to[0], to[1], "sleep", "0.05", "click", "--repeat", "2", "--delay", "60", "1"}));
  EXPECT_EQ(editor.anchor, 0u);
  EXPECT_EQ(editor.caret, text.size());
}

// Holding the pointer still below the view during a drag scrolls on, on a
// timer, until the button goes up: only the motion events scrolled before,
// and holding still stopped it. The farther the pointer is, the faster.
TEST_F(ShellMouse, RegressionAutoscrollStoppedWhileThePointerHeldStillOutsideTheView) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "satır " + std::to_string(i) + "\n";
  id clip = msg<id>(editor.scrollView, sel("contentView"));
  auto hold = [&](double below, double seconds) {
    setDocument(text);
    msg<void>(clip, sel("scrollToPoint:"), CGPoint{0, 0});
    msg<void>(editor.scrollView, sel("reflectScrolledClipView:"), clip);
    pumpEvents(0.3);
    CGRect visible = msg<CGRect>(editor.documentView, sel("visibleRect"));
    std::vector<std::string> down = screenOf(viewPointOf(at(2, 3)));
    std::vector<std::string> under = screenOf(CGPoint{60, visible.origin.y + visible.size.height + below});
    // One motion out of the view, then nothing but the held button.
    EXPECT_TRUE(xdotool({"mousemove", down[0], down[1], "sleep", "0.15", "mousedown", "1", "sleep", "0.1",
                         "mousemove", under[0], under[1], "sleep", std::to_string(seconds)}));
    double during = msg<CGRect>(clip, sel("bounds")).origin.y;
    EXPECT_TRUE(xdotool({"mouseup", "1"}));
    double released = msg<CGRect>(clip, sel("bounds")).origin.y;
    pumpEvents(0.5);
    EXPECT_EQ(msg<CGRect>(clip, sel("bounds")).origin.y, released) << "it scrolled on after the release";
    // The caret follows the pointer into the rows scrolled in.
    CGRect now = msg<CGRect>(editor.documentView, sel("visibleRect"));
    EXPECT_GE(4 + static_cast<double>(rowOfOffset(editor.caret) + 1) * editor.lineHeight,
              now.origin.y + now.size.height - editor.lineHeight);
    EXPECT_EQ(editor.anchor, rowStart(2) + 3);
    return during / editor.lineHeight;
  };
  double nearRows = hold(8, 1.0);
  double farRows = hold(120, 1.0);
  // The view shows some 28 rows; a second of holding goes well beyond them.
  EXPECT_GT(nearRows, 30) << "rows scrolled while the pointer was held 8 points below";
  EXPECT_GT(farRows, 3 * nearRows) << "rows scrolled 120 points below";
  EXPECT_LT(autoscrollStep(0), autoscrollStep(1));
  EXPECT_LT(autoscrollStep(10), autoscrollStep(100));
  EXPECT_EQ(autoscrollStep(-50), autoscrollStep(50));
}

// A drag's autoscrolling ends when its window stops being key (its button-up
// may then go elsewhere) as it does at the button-up.
TEST_F(ShellMouse, AutoscrollEndsWhenTheWindowStopsBeingKey) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
  setDocument(text);
  pumpEvents(0.2);
  CGRect visible = msg<CGRect>(editor.documentView, sel("visibleRect"));
  CGPoint below =
      msg<CGPoint>(editor.documentView, sel("convertPoint:toView:"),
                   CGPoint{40, visible.origin.y + visible.size.height + 50}, static_cast<id>(nullptr));
  for (const char* end : {"mouseUp:", "windowResignedKey:"}) {
    id drag =
        msg<id>(cls("NSEvent"),
                sel("mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:eventNumber:"
                    "clickCount:pressure:"),
                static_cast<NSUInteger>(6), below, static_cast<NSUInteger>(0), 0.0,
                msg<NSInteger>(editor.window, sel("windowNumber")), static_cast<id>(nullptr),
                static_cast<NSInteger>(0), static_cast<NSInteger>(1), 1.0f);
    msg<void>(editor.documentView, sel("mouseDragged:"), drag);
    ASSERT_NE(editor.autoscrollTimer, nullptr) << end;
    msg<void>(editor.documentView, sel(end), static_cast<id>(nullptr));
    EXPECT_EQ(editor.autoscrollTimer, nullptr) << end;
  }
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
}

// A click while an input method shows uncommitted text removes that text,
// leaves the history and the modified flag alone, and then places the caret.
TEST_F(ShellMouse, ClickDuringCompositionThrowsTheCompositionAway) {
  setDocument("ab\ncd");
  pumpEvents(0.2);
  // What the input method leaves while composing "ğ" after "a": marked bytes in the text.
  insertBytes(1, reinterpret_cast<const uint8_t*>("\xc4\x9f"), 2);
  editor.markedStart = 1;
  editor.markedLength = 2;
  editor.caret = editor.anchor = 3;
  invalidateAll();
  updateDocumentSize();
  ASSERT_TRUE(perform({kClick, at(1, 1), {}}));
  EXPECT_EQ(documentText(), "ab\ncd");
  EXPECT_EQ(editor.markedLength, 0u);
  EXPECT_EQ(editor.caret, 4u);
  EXPECT_EQ(editor.anchor, 4u);
  EXPECT_EQ(editor.undoStack.count, 0u);
  EXPECT_FALSE(editor.modified);
  EXPECT_EQ(statusText(), "Line 2, Col 2 · UTF-8 · LF");
}
