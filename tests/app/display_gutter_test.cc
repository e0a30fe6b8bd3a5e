// The line numbers on the real window: hidden by default with today's
// geometry, the View menu's check and the stored choice, the numbers drawn
// at the rows that begin lines (compared with a rendering of the expected
// numbers), the width that follows the line count's digits, the text area,
// wrap width, hit testing and caret moved right by exactly the ruler's
// width, the scrollers, the find bar, the colours of both looks, and the
// mouse in the ruler through the X server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "display/gutter.h"
#include "display_fixture.h"
#include "files/background_load.h"
#include "files/load_file.h"
#include "platform/gnustep/gnustep_theme.h"
#include "search/find_bar.h"
#include "text/selection.h"

namespace {

void forgetLineNumbers() {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  msgs<void>(defaults, "removeObjectForKey:", makeString(kLineNumbersKey));
}

id storedLineNumbers() {
  return msgs(msgs(cls("NSUserDefaults"), "standardUserDefaults"),
              "objectForKey:", makeString(kLineNumbersKey));
}

id viewMenu() {
  id mainMenu = msgs(msgs(cls("NSApplication"), "sharedApplication"), "mainMenu");
  return msgs(msgs(mainMenu, "itemWithTitle:", makeString(editor.turkish ? "Görünüm" : "View")), "submenu");
}

NSInteger lineNumbersIndex() {
  id menu = viewMenu();
  for (NSInteger i = 0; i < msgs<NSInteger>(menu, "numberOfItems"); ++i)
    if (msgs<SEL>(msgs(menu, "itemAtIndex:", i), "action") == sel("lineNumbersAction:")) return i;
  return -1;
}

id lineNumbersItem() { return msgs(viewMenu(), "itemAtIndex:", lineNumbersIndex()); }

// What choosing View > Line Numbers does.
void chooseLineNumbers() { msgs<void>(viewMenu(), "performActionForItemAtIndex:", lineNumbersIndex()); }

void drawGutter() { msgs<void>(editor.gutter.view, "updateLayer"); }

CGRect clipFrame() { return msgs<CGRect>(msgs(editor.scrollView, "contentView"), "frame"); }

// A document-view rectangle in the window's content view.
CGRect windowRectOf(CGRect rect) {
  return msgs<CGRect>(editor.documentView, "convertRect:toView:", rect, msgs(editor.window, "contentView"));
}

// The 0xRRGGBB pixel at (px, py) of the ruler's last bitmap.
uint32_t gutterPixel(uint64_t px, uint64_t py) {
  const Gutter& g = editor.gutter;
  auto* base = static_cast<const uint8_t*>(CGBitmapContextGetData(g.context));
  size_t stride = CGBitmapContextGetBytesPerRow(g.context);
  return *reinterpret_cast<const uint32_t*>(base + py * stride + px * 4) & 0xFFFFFFu;
}

// The number the row must show, found in the text itself: the count of line
// ends before the row's start, plus one, when the row starts a line.
uint64_t expectedNumber(const std::string& text, uint64_t row) {
  uint64_t start = rowStart(row);
  if (start > 0 && text[start - 1] != '\n') return 0;
  uint64_t ends = 0;
  for (uint64_t i = 0; i < start; ++i) ends += text[i] == '\n';
  return ends + 1;
}

// Draws what the ruler must show: its background, and each visible row's
// expected number right-aligned kGutterRightPad points from its right edge on
// the row's baseline, the caret's line in the text colour and the others in
// the secondary label colour. Returns the number of pixels of the ruler's
// bitmap that differ; `inked` counts the pixels of numbers drawn.
int differenceFromExpected(const std::string& text, int* inked) {
  const Gutter& g = editor.gutter;
  CGRect bounds = msgs<CGRect>(g.view, "bounds");
  CGContextRef expected =
      CGBitmapContextCreate(nullptr, g.pixelWidth, g.pixelHeight, 8, 0, editor.colorSpace, 0x2006);
  auto color = [](const char* name) { return msgs<CGColorRef>(msgs(cls("NSColor"), name), "CGColor"); };
  CGContextTranslateCTM(expected, 0, static_cast<double>(g.pixelHeight));
  CGContextScaleCTM(expected, 1, -1);
  CGContextSetFillColorWithColor(expected, color("windowBackgroundColor"));
  CGContextFillRect(expected, bounds);
  CGContextSetTextMatrix(expected, CGAffineTransformMakeScale(1, -1));
  double top = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").origin.y;
  uint64_t caretNumber = 1;
  for (uint64_t i = 0; i < editor.caret; ++i) caretNumber += text[i] == '\n';
  uint64_t background = rgbOf(color("windowBackgroundColor"));
  for (uint64_t r = rowAtY(top); r < rowCount() && rowTop(r) < top + bounds.size.height; ++r) {
    uint64_t n = expectedNumber(text, r);
    if (n == 0) continue;
    CFAttributedStringRef attributed = CFAttributedStringCreate(
        nullptr, reinterpret_cast<CFStringRef>(makeString(std::to_string(n).c_str())), editor.textAttributes);
    CTLineRef line = CTLineCreateWithAttributedString(attributed);
    double width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
    CGContextSetFillColorWithColor(expected, color(n == caretNumber ? "textColor" : "secondaryLabelColor"));
    CGContextSetTextPosition(expected, bounds.size.width - kGutterRightPad - width,
                             rowTop(r) - top + editor.baselineOffset);
    CTLineDraw(line, expected);
    CFRelease(line);
    CFRelease(attributed);
  }
  auto* want = static_cast<const uint8_t*>(CGBitmapContextGetData(expected));
  size_t stride = CGBitmapContextGetBytesPerRow(expected);
  int differing = 0;
  *inked = 0;
  for (uint64_t y = 0; y < g.pixelHeight; ++y)
    for (uint64_t x = 0; x < g.pixelWidth; ++x) {
      uint32_t w = *reinterpret_cast<const uint32_t*>(want + y * stride + x * 4) & 0xFFFFFFu;
      differing += w != gutterPixel(x, y);
      *inked += w != background;
    }
  CGContextRelease(expected);
  return differing;
}

// The middle of the ruler beside display row `row`.
std::vector<std::string> numberOfRow(uint64_t row) {
  double top = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").origin.y;
  return screenOf(editor.gutter.view,
                  CGPoint{editor.gutter.width / 2, rowTop(row) + editor.lineHeight / 2 - top});
}

// Enough words for two or three rows in a window of 480 to 800 points.
constexpr const char* kWrappingWords =
    " and then a good many words more, so many that the line wraps into a second row and in narrow"
    " windows into a third one too";

std::string numberedLines(int count, const std::string& words = "") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + words + (i < count ? "\n" : "");
  return text;
}

class DisplayGutter : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    forgetLineNumbers();
    startDisplayEditor();
    msgs<void>(editor.window, "makeKeyAndOrderFront:", static_cast<id>(nullptr));
  }
  static void TearDownTestSuite() { forgetLineNumbers(); }
  void TearDown() override {
    if (editor.gutter.shown) chooseLineNumbers();
    forgetLineNumbers();
    setClipWidth(800);
    pumpEvents(0.2);
    showDocument("");
  }
};

// Hidden, nothing of the window differs from the layout without line numbers:
// the scroll view over the status strip, the clip view at its left edge as
// wide as it, the text inset 4 points in the document view, the wrap width
// the clip view's.
TEST_F(DisplayGutter, HiddenByDefaultWithTodaysGeometry) {
  ASSERT_EQ(storedLineNumbers(), nullptr);
  startDisplayEditor();
  EXPECT_FALSE(editor.gutter.shown);
  EXPECT_EQ(gutterWidth(), 0);
  EXPECT_EQ(msgs<NSInteger>(lineNumbersItem(), "state"), 0);
  EXPECT_FALSE(msgs<BOOL>(editor.scrollView, "rulersVisible"));
  ASSERT_NE(editor.gutter.view, nullptr);
  EXPECT_EQ(msgs(editor.gutter.view, "superview"), nullptr);

  CGRect scroll = msgs<CGRect>(editor.scrollView, "frame");
  EXPECT_EQ(scroll.origin.x, 0);
  EXPECT_EQ(scroll.origin.y, 20);
  EXPECT_EQ(scroll.size.width, 800);
  EXPECT_EQ(scroll.size.height, 580);
  CGRect clip = clipFrame();
  EXPECT_EQ(clip.origin.x, 0);
  EXPECT_EQ(clip.size.width, 800);
  EXPECT_EQ(documentSize().width, 800);

  showDocument("abc\ndefgh\nij");
  editor.caret = editor.anchor = 7;  // after "def" on the second row
  updateCaret();
  CGRect caret = msgs<CGRect>(editor.caretLayer, "frame");
  EXPECT_EQ(caret.origin.x, 4 + prefixWidth(4, 3));
  EXPECT_EQ(caret.origin.y, 4 + editor.lineHeight);
  EXPECT_EQ(windowRectOf(caret).origin.x, caret.origin.x);  // the document view starts at the window's left
  EXPECT_EQ(offsetForPoint(4 + prefixWidth(4, 3) + 1, 4 + 1.5 * editor.lineHeight), 7u);

  wrapAtClipWidth();
  EXPECT_EQ(editor.wrapWidth, 800);
}

// The View menu's item shows and hides the numbers, checks itself, and the
// choice is stored and comes back at the next start.
TEST_F(DisplayGutter, MenuItemTogglesAndTheChoiceIsKept) {
  showDocument(numberedLines(5));
  chooseLineNumbers();
  EXPECT_TRUE(editor.gutter.shown);
  EXPECT_EQ(msgs<NSInteger>(lineNumbersItem(), "state"), 1);
  ASSERT_NE(storedLineNumbers(), nullptr);
  EXPECT_TRUE(msgs<BOOL>(storedLineNumbers(), "boolValue"));
  EXPECT_TRUE(msgs<BOOL>(editor.scrollView, "rulersVisible"));
  EXPECT_EQ(msgs(editor.gutter.view, "superview"), editor.scrollView);
  EXPECT_EQ(msgs(editor.gutter.view, "window"), editor.window);

  startDisplayEditor();
  EXPECT_TRUE(editor.gutter.shown);
  EXPECT_GT(gutterWidth(), 0);
  EXPECT_EQ(msgs<NSInteger>(lineNumbersItem(), "state"), 1);
  EXPECT_EQ(clipFrame().origin.x, gutterWidth());

  chooseLineNumbers();
  EXPECT_FALSE(editor.gutter.shown);
  EXPECT_EQ(msgs<NSInteger>(lineNumbersItem(), "state"), 0);
  ASSERT_NE(storedLineNumbers(), nullptr);
  EXPECT_FALSE(msgs<BOOL>(storedLineNumbers(), "boolValue"));
  startDisplayEditor();
  EXPECT_FALSE(editor.gutter.shown);
  EXPECT_EQ(clipFrame().origin.x, 0);
  EXPECT_EQ(msgs<NSInteger>(lineNumbersItem(), "state"), 0);
}

TEST(GutterDigits, CountsTheLineCountsDigitsAtLeastTwo) {
  struct Case {
    uint64_t lines;
    uint32_t digits;
  } cases[] = {{0, 2},          {1, 2},           {9, 2},           {10, 2},
               {99, 2},         {100, 3},         {999, 3},         {1000, 4},
               {999999999, 9},  {1000000000, 10}, {4294967296, 10}, {10000000000ull, 11},
               {UINT64_MAX, 20}};
  for (const Case& c : cases) EXPECT_EQ(gutterDigits(c.lines), c.digits) << c.lines;
}

// The ruler is as wide as the line count's digits ask, and the text's area,
// the wrap width, the caret and hit testing move right by exactly that width.
TEST_F(DisplayGutter, TextMovesRightByExactlyTheRulersWidth) {
  std::string text = numberedLines(40, " some words to wrap");
  showDocument(text);
  wrapAtClipWidth();
  double wrapOff = editor.wrapWidth;
  double clipOff = clipFrame().size.width;
  editor.caret = editor.anchor = lineStart(3) + 5;
  updateCaret();
  CGRect caretOff = windowRectOf(msgs<CGRect>(editor.caretLayer, "frame"));

  chooseLineNumbers();
  double width = gutterWidth();
  EXPECT_EQ(width, std::ceil(kGutterLeftPad + 2 * editor.gutter.digitWidth + kGutterRightPad));
  EXPECT_GE(editor.gutter.digitWidth, editor.advanceWidth * 0.5);
  EXPECT_EQ(clipFrame().origin.x, width);
  EXPECT_EQ(clipFrame().size.width, clipOff - width);
  EXPECT_EQ(editor.wrapWidth, wrapOff - width);
  finishPendingWrap();
  CGRect ruler = msgs<CGRect>(editor.gutter.view, "frame");
  EXPECT_EQ(ruler.origin.x, 0);
  EXPECT_EQ(ruler.size.width, width);

  updateCaret();
  CGRect caretOn = windowRectOf(msgs<CGRect>(editor.caretLayer, "frame"));
  EXPECT_EQ(caretOn.origin.x, caretOff.origin.x + width);
  EXPECT_EQ(caretOn.origin.y, caretOff.origin.y);

  // A click where the text now is lands where the same click without the ruler did.
  uint64_t target = lineStart(7) + 3;
  uint64_t row = rowOfOffset(target);
  CGPoint point{4 + prefixWidth(rowStart(row), target - rowStart(row)) + editor.advanceWidth / 4,
                rowTop(row) + editor.lineHeight / 2};
  std::vector<std::string> xy = screenOf(editor.documentView, point);
  ASSERT_TRUE(xdotool({"mousemove", xy[0], xy[1], "sleep", "0.05", "click", "1"}));
  EXPECT_EQ(editor.caret, target);
  EXPECT_EQ(editor.anchor, target);

  chooseLineNumbers();
  EXPECT_EQ(clipFrame().origin.x, 0);
  EXPECT_EQ(clipFrame().size.width, clipOff);
  EXPECT_EQ(editor.wrapWidth, wrapOff);
}

// The numbers stand at the first row of each line, in the rows the layout
// has, wrapped or not, scrolled or not; 9 -> 10 lines keeps the width, 99 ->
// 100 makes room for a third digit at once.
TEST_F(DisplayGutter, NumbersStandAtTheFirstRowOfEachLine) {
  chooseLineNumbers();
  struct Case {
    int lines;
    bool wrap;
    double clip;
  } cases[] = {{9, false, 800}, {9, true, 520}, {99, false, 800}, {99, true, 600}, {151, true, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, wrap " << c.wrap);
    setClipWidth(c.clip);
    pumpEvents(0.2);
    std::string text = numberedLines(c.lines, c.lines % 2 ? kWrappingWords : "");
    showDocument(text);
    if (c.wrap) {
      wrapAtClipWidth();
      finishPendingWrap();
      ASSERT_GT(rowCount(), static_cast<uint64_t>(c.lines));
    }
    for (double scroll : {0.0, 12.5 * editor.lineHeight + 3}) {
      msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, scroll});
      drawGutter();
      int inked = 0;
      EXPECT_EQ(differenceFromExpected(text, &inked), 0) << "scrolled " << scroll;
      EXPECT_GT(inked, 40);
    }
    msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 0});
    double before = gutterWidth();
    EXPECT_EQ(editor.gutter.digits, gutterDigits(static_cast<uint64_t>(c.lines)));

    // One line more, typed at the end.
    setCaret(textLength(), false);
    insertAtCaret(reinterpret_cast<const uint8_t*>("\n"), 1);
    text += "\n";
    if (c.wrap) finishPendingWrap();
    EXPECT_EQ(editor.gutter.digits, gutterDigits(static_cast<uint64_t>(c.lines) + 1));
    double after = gutterWidth();
    if (c.lines == 99) {
      EXPECT_EQ(after, std::ceil(kGutterLeftPad + 3 * editor.gutter.digitWidth + kGutterRightPad));
      EXPECT_GT(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_EQ(clipFrame().origin.x, after);
    if (c.wrap) {
      EXPECT_EQ(editor.wrapWidth, clipFrame().size.width);
    }
    msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, 1e9});
    drawGutter();
    int inked = 0;
    EXPECT_EQ(differenceFromExpected(text, &inked), 0) << "at the end";
    EXPECT_GT(inked, 20);
    editor.wordWrap = false;
    rewrap(0);
  }
}

// An edit that keeps the count of digits lays nothing out again for the
// numbers: with word wrap off the rows before the edit keep their laid-out
// lines, with it on nothing waits to be wrapped again. Only the edit that
// gains a digit (99 -> 100 lines) wraps again, for the narrower text area.
TEST_F(DisplayGutter, OnlyANewDigitLaysTheTextOutAgain) {
  chooseLineNumbers();
  std::string words;
  while (words.size() < 3000) words += " words and more words";
  showDocument(numberedLines(98, words));
  double width = gutterWidth();
  setCaret(lineStart(20), false);
  drawFrame();
  CTLineRef kept = editor.lineCache.entries[10];
  ASSERT_NE(kept, nullptr);
  insertAtCaret(reinterpret_cast<const uint8_t*>("x\n"), 2);
  EXPECT_EQ(editor.lineCount, 99u);
  EXPECT_EQ(gutterWidth(), width);
  EXPECT_EQ(editor.lineCache.entries[10], kept);

  wrapAtClipWidth();
  finishPendingWrap();
  double wrapWidth = editor.wrapWidth;
  uint64_t row = rowOfOffset(lineStart(1));
  setCaret(lineStart(2), false);
  drawFrame();
  kept = editor.lineCache.entries[row];
  ASSERT_NE(kept, nullptr);
  insertAtCaret(reinterpret_cast<const uint8_t*>("y"), 1);
  EXPECT_FALSE(wrapIsPending());
  EXPECT_EQ(editor.wrapWidth, wrapWidth);
  EXPECT_EQ(editor.lineCache.entries[row], kept);
  insertAtCaret(reinterpret_cast<const uint8_t*>("\n"), 1);
  EXPECT_EQ(editor.lineCount, 100u);
  EXPECT_GT(gutterWidth(), width);
  EXPECT_EQ(editor.wrapWidth, wrapWidth - (gutterWidth() - width));
  EXPECT_EQ(editor.lineCache.entries[row], nullptr);  // wrapped again at the new width
  finishPendingWrap();
}

// A large file loading in the background gets the width of the lines it is
// guessed to have at once, not a digit more at each power of ten, and keeps
// it to the end.
TEST_F(DisplayGutter, ALoadingFileGetsItsWholeWidthAtOnce) {
  chooseLineNumbers();
  ScratchDir dir;
  std::string text;
  const uint64_t lines = 1300000;  // of 20 bytes: 26 MB, loaded in the background
  text.reserve(lines * 20);
  char line[32];
  for (uint64_t i = 0; i < lines; ++i) {
    snprintf(line, sizeof line, "line %07llu abcdefg\n", static_cast<unsigned long long>(i));
    text += line;
  }
  std::string path = dir.file("large.txt", text);
  text.clear();
  ASSERT_TRUE(loadFile(path.c_str()));
  ASSERT_TRUE(loadRunning());
  ASSERT_LT(editor.lineCount, 1000000u);
  EXPECT_EQ(editor.gutter.digits, 7u);
  double width = gutterWidth();
  EXPECT_EQ(clipFrame().origin.x, width);
  EXPECT_EQ(gutterNumberOfRow(0), 1u);
  for (int i = 0; i < 600 && loadRunning(); ++i) {
    pumpEvents(0.05);
    EXPECT_EQ(editor.gutter.digits, 7u) << editor.lineCount << " lines loaded";
  }
  ASSERT_FALSE(loadRunning());
  EXPECT_EQ(editor.lineCount, lines + 1);
  EXPECT_EQ(editor.gutter.digits, 7u);
  EXPECT_EQ(gutterWidth(), width);
  EXPECT_EQ(gutterNumberOfRow(lines - 1), lines);
}

// A line just too wide for the text area beside the ruler, though not for the
// window, gets the horizontal scroller, and scrolling shows its end.
TEST_F(DisplayGutter, HorizontalScrollingReachesPastTheRuler) {
  chooseLineNumbers();
  double room = clipFrame().size.width;
  auto characters = static_cast<size_t>((room + gutterWidth() / 2 - 8) / editor.advanceWidth);
  showDocument(std::string(characters, 'm'));
  pumpEvents(0.2);
  double textWidth = static_cast<double>(characters) * editor.advanceWidth + 8;
  ASSERT_GT(textWidth, room);
  ASSERT_LT(textWidth, room + gutterWidth());
  EXPECT_TRUE(msgs<BOOL>(editor.scrollView, "hasHorizontalScroller"));
  EXPECT_EQ(documentSize().width, textWidth);
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{1e6, 0});
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  EXPECT_NEAR(visible.origin.x + visible.size.width, textWidth, 1);
}

// The find bar takes its height from the ruler as from the text.
TEST_F(DisplayGutter, RulerFollowsTheFindBar) {
  chooseLineNumbers();
  showDocument(numberedLines(50));
  id contentView = msgs(editor.window, "contentView");
  auto inContent = [&](id view) {
    return msgs<CGRect>(contentView, "convertRect:fromView:", msgs<CGRect>(view, "frame"),
                        msgs(view, "superview"));
  };
  msgs<void>(editor.documentView, "findAction:", static_cast<id>(nullptr));
  pumpEvents(0.2);
  ASSERT_FALSE(msgs<BOOL>(editor.findBar.barView, "isHidden"));
  CGRect ruler = inContent(editor.gutter.view);
  CGRect clip = inContent(msgs(editor.scrollView, "contentView"));
  CGRect bar = inContent(editor.findBar.barView);
  EXPECT_EQ(ruler.origin.y, clip.origin.y);
  EXPECT_EQ(ruler.size.height, clip.size.height);
  EXPECT_LE(ruler.origin.y + ruler.size.height, bar.origin.y);
  msgs<void>(editor.documentView, "closeFindBarAction:", static_cast<id>(nullptr));
  pumpEvents(0.2);
  ruler = inContent(editor.gutter.view);
  clip = inContent(msgs(editor.scrollView, "contentView"));
  EXPECT_EQ(ruler.size.height, clip.size.height);
}

// The ruler's background and numbers follow the light and dark looks; the
// caret's line number is drawn in the text colour, the others in the
// secondary label colour.
TEST_F(DisplayGutter, ColoursFollowTheLookAndTheCaretsLine) {
  ASSERT_TRUE(gnustepThemeInstalled());
  chooseLineNumbers();
  showDocument(numberedLines(30));
  setCaret(lineStart(4), false);
  for (bool dark : {false, true, false}) {
    setGnustepThemeDark(dark);
    drawGutter();
    uint32_t background = systemRgb("windowBackgroundColor", 0);
    uint32_t text = systemRgb("textColor", 0);
    uint32_t secondary = systemRgb("secondaryLabelColor", 0);
    ASSERT_NE(background, text);
    EXPECT_EQ(gutterPixel(1, 1), background) << dark;
    auto countIn = [&](uint64_t row, uint32_t rgb) {
      int n = 0;
      for (auto y = static_cast<uint64_t>(rowTop(row)); y < static_cast<uint64_t>(rowTop(row + 1)); ++y)
        for (uint64_t x = 0; x < editor.gutter.pixelWidth; ++x) n += gutterPixel(x, y) == rgb;
      return n;
    };
    EXPECT_GT(countIn(4, text), 0) << dark;
    EXPECT_EQ(countIn(4, secondary), 0) << dark;
    EXPECT_GT(countIn(3, secondary), 0) << dark;
    EXPECT_EQ(countIn(3, text), 0) << dark;
  }
  // The caret's move to another line moves the highlight at the next frame.
  editor.gutter.shownHash = 0;
  setCaret(lineStart(3), false);
  EXPECT_TRUE(msgs<BOOL>(editor.gutter.view, "needsDisplay"));
}

// The mouse in the ruler: a click puts the caret at the start of that line
// (also from a wrapped row of it), a drag selects whole lines either way, a
// double click selects the line, Shift-click extends by whole lines.
TEST_F(DisplayGutter, ClicksAndDragsInTheRulerSelectLines) {
  chooseLineNumbers();
  setClipWidth(560);
  pumpEvents(0.3);
  std::string text = numberedLines(12, kWrappingWords);
  showDocument(text);
  wrapAtClipWidth();
  finishPendingWrap();
  pumpEvents(0.2);
  ASSERT_GT(rowCount(), 12u);
  auto rowOfLine = [](uint64_t line) { return rowOfOffset(lineStart(line)); };
  auto move = [](const std::vector<std::string>& xy) {
    return std::vector<std::string>{"mousemove", xy[0], xy[1], "sleep", "0.05"};
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  ASSERT_TRUE(xdotool(join(move(numberOfRow(rowOfLine(2))), {"click", "1"})));
  EXPECT_EQ(editor.caret, lineStart(2));
  EXPECT_EQ(editor.anchor, lineStart(2));

  ASSERT_TRUE(xdotool(join(move(numberOfRow(rowOfLine(4) + 1)), {"click", "1"})));  // line 4's second row
  EXPECT_EQ(editor.caret, lineStart(4));
  EXPECT_EQ(editor.anchor, lineStart(4));

  ASSERT_TRUE(xdotool(join(join(join(move(numberOfRow(rowOfLine(1))), {"mousedown", "1", "sleep", "0.1"}),
                                move(numberOfRow(rowOfLine(5) + 1))),
                           {"mouseup", "1"})));
  EXPECT_EQ(editor.anchor, lineStart(1));
  EXPECT_EQ(editor.caret, lineStart(6));

  ASSERT_TRUE(xdotool(join(join(join(move(numberOfRow(rowOfLine(6))), {"mousedown", "1", "sleep", "0.1"}),
                                move(numberOfRow(rowOfLine(3)))),
                           {"mouseup", "1"})));
  EXPECT_EQ(editor.anchor, lineStart(7));
  EXPECT_EQ(editor.caret, lineStart(3));

  ASSERT_TRUE(
      xdotool(join(move(numberOfRow(rowOfLine(8))), {"click", "--repeat", "2", "--delay", "60", "1"})));
  EXPECT_EQ(editor.anchor, lineStart(8));
  EXPECT_EQ(editor.caret, lineStart(9));

  ASSERT_TRUE(xdotool(join(move(numberOfRow(rowOfLine(2))), {"sleep", "0.6", "click", "1"})));
  ASSERT_TRUE(
      xdotool(join(move(numberOfRow(rowOfLine(10))), {"keydown", "shift", "click", "1", "keyup", "shift"})));
  EXPECT_EQ(editor.anchor, lineStart(2));
  EXPECT_EQ(editor.caret, lineStart(11));

  // The last line has no line end: its whole-line selection runs to the text's end.
  ASSERT_TRUE(xdotool(join(move(numberOfRow(rowOfLine(11))),
                           {"sleep", "0.6", "click", "--repeat", "2", "--delay", "60", "1"})));
  EXPECT_EQ(editor.anchor, lineStart(11));
  EXPECT_EQ(editor.caret, textLength());
  // The document view stays the one keys go to.
  EXPECT_EQ(msgs(editor.window, "firstResponder"), editor.documentView);
}

// A drag from the ruler held below the text scrolls on and selects whole
// lines as far as it went.
TEST_F(DisplayGutter, DragBelowTheTextScrollsOn) {
  chooseLineNumbers();
  std::string text = numberedLines(400);
  showDocument(text);
  pumpEvents(0.2);
  CGRect scroll = msgs<CGRect>(editor.scrollView, "frame");
  // Below the scroll view, over the status strip, in the ruler's column.
  std::vector<std::string> below =
      screenOf(msgs(editor.window, "contentView"), CGPoint{gutterWidth() / 2, scroll.origin.y - 10});
  std::vector<std::string> start = numberOfRow(2);
  ASSERT_TRUE(xdotool({"mousemove", start[0], start[1], "sleep", "0.05", "mousedown", "1", "sleep", "0.1",
                       "mousemove", below[0], below[1], "sleep", "1.5", "mouseup", "1"}));
  double top = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").origin.y;
  EXPECT_GT(top, 20 * editor.lineHeight);
  EXPECT_EQ(editor.anchor, lineStart(2));
  uint64_t caretLine = lineOfOffset(editor.caret);
  EXPECT_EQ(editor.caret, lineStart(caretLine));
  EXPECT_GT(caretLine, 40u);
}

// The wheel over the numbers scrolls the text, as over the text itself.
TEST_F(DisplayGutter, TheWheelOverTheNumbersScrollsTheText) {
  chooseLineNumbers();
  showDocument(numberedLines(300));
  pumpEvents(0.2);
  std::vector<std::string> xy = numberOfRow(5);
  ASSERT_TRUE(
      xdotool({"mousemove", xy[0], xy[1], "sleep", "0.05", "click", "--repeat", "3", "--delay", "50", "5"}));
  double top = msgs<CGRect>(msgs(editor.scrollView, "contentView"), "bounds").origin.y;
  EXPECT_GT(top, 2 * editor.lineHeight);
  drawGutter();
  int inked = 0;
  EXPECT_EQ(differenceFromExpected(documentText(), &inked), 0);
  EXPECT_GT(inked, 40);
}

}  // namespace
