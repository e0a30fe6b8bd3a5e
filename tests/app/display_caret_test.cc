// The caret layer's frame and visibility, and the blink with the window's key state.
#include <gtest/gtest.h>

#include <string>

#include "display_fixture.h"
#include "text/selection.h"

namespace {

// The editor is one global, built once for the suite, so a test inherits what the one before it
// left. SetUp and TearDown go through showDocument, which also turns wrap off and clears the
// marked range.
class DisplayCaret : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override {
    showDocument("");
    // Phase 1 is the shown half of the blink. It is set after showDocument, so the layer takes it
    // up at the next updateCaret.
    editor.blinkPhase = 1;
  }
  void TearDown() override { showDocument(""); }
};

// Read from the layer itself, so it gives what the last update stored, which is an old position
// while the caret is hidden.
CGRect caretFrame() { return msgs<CGRect>(editor.caretLayer, "frame"); }
bool caretHidden() { return msgs<BOOL>(editor.caretLayer, "isHidden"); }

// Equal ends mean no selection. Writing the fields alone leaves the layer where it was, hence the
// updateCaret.
void placeCaret(uint64_t offset) {
  editor.caret = editor.anchor = offset;
  updateCaret();
}

TEST_F(DisplayCaret, CaretIsOneAndAHalfWideAndOneRowHigh) {
  showDocument("first line\nsecond \xC3\xA7\xF0\x9F\x98\x80 line\n");
  struct Case {
    uint64_t offset;
    uint64_t row;
  };
  // Row 1 starts at byte 11. There 18, 20 and 24 are the boundaries around the two-byte and the
  // four-byte character, 29 is the row's end, and 30 is the empty row after the last newline.
  const Case cases[] = {{0, 0}, {5, 0}, {10, 0}, {11, 1}, {18, 1}, {20, 1}, {24, 1}, {29, 1}, {30, 2}};
  for (const Case& c : cases) {
    placeCaret(c.offset);
    ASSERT_NE(editor.caretLayer, nullptr);
    CGRect frame = caretFrame();
    uint64_t start = rowStart(c.row);
    // The text starts 4 points in from the view's left edge, and prefixWidth takes bytes counted
    // from the row's start.
    EXPECT_DOUBLE_EQ(frame.origin.x, 4 + prefixWidth(start, c.offset - start)) << c.offset;
    EXPECT_DOUBLE_EQ(frame.origin.y, rowTop(c.row)) << c.offset;
    EXPECT_DOUBLE_EQ(frame.size.width, 1.5);
    EXPECT_DOUBLE_EQ(frame.size.height, editor.lineHeight);
    EXPECT_FALSE(caretHidden());
  }
}

// Widths of a row were summed in 32-bit units of 1/1024 point: past 2,097,152
// points (about 290,000 characters at 12 points) neither the text nor the
// caret at the row's end was drawn.
TEST_F(DisplayCaret, RowPastTwoMillionPointsShowsItsTextAndCaret) {
  const uint64_t n = 300000;
  showDocument(std::string(n, 'M') + "\nnext");
  // Guards the premise: with 300,000 letters the advance must exceed about 6.99 points, or the row
  // would not reach the limit under test.
  ASSERT_GT(static_cast<double>(n) * editor.advanceWidth, 2097152.0);
  uint32_t background = systemRgb("textBackgroundColor", 0xFFFFFF);
  for (uint64_t offset : {n / 2, n - 20, n}) {
    SCOPED_TRACE(offset);
    placeCaret(offset);
    double x = 4 + static_cast<double>(offset) * editor.advanceWidth;
    // Puts the caret about 300 points into the view. Scrolling may stop early near the row's end,
    // so the assertions below check that the sampled area is visible.
    msgs<void>(editor.documentView, "scrollPoint:", CGPoint{x - 300, 0});
    // The pixel counts read the bitmap of the last frame, so one must be drawn after the scroll.
    drawFrame();
    CGRect frame = caretFrame();
    EXPECT_FALSE(caretHidden());
    EXPECT_NEAR(frame.origin.x, x, 1e-3);
    CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
    ASSERT_GE(frame.origin.x, visible.origin.x + 100);
    ASSERT_LE(frame.origin.x + 2, visible.origin.x + visible.size.width);
    // Letters on both sides of the caret, up to the row's end.
    EXPECT_GT(countOtherPixels(frame.origin.x - 100, rowTop(0), 96, editor.lineHeight, background), 100);
    // At n nothing follows the caret. At n - 20 the remaining letters span over 139 points, enough
    // for the 98 sampled.
    if (offset < n) {
      EXPECT_GT(countOtherPixels(frame.origin.x + 2, rowTop(0), 96, editor.lineHeight, background), 100);
    }
  }
}

TEST_F(DisplayCaret, CaretLayerSitsAboveTheContentLayer) {
  showDocument("x");
  drawFrame();
  updateCaret();
  id viewLayer = msgs(editor.documentView, "layer");
  EXPECT_EQ(msgs(editor.caretLayer, "superlayer"), viewLayer);
  EXPECT_DOUBLE_EQ(msgs<double>(editor.caretLayer, "zPosition"), 1.0);
  EXPECT_DOUBLE_EQ(msgs<double>(editor.contentLayer, "zPosition"), 0.0);
  EXPECT_TRUE(msgs<BOOL>(editor.caretLayer, "isOpaque"));
  id actions = msgs(editor.caretLayer, "actions");
  // NSNull for a key stops Core Animation from animating that change, so the caret jumps and
  // blinks without sliding or fading.
  for (const char* key : {"position", "bounds", "hidden", "onOrderIn", "onOrderOut"})
    EXPECT_EQ(msgs(actions, "objectForKey:", makeString(key)), msgs(cls("NSNull"), "null")) << key;
  // Its colour is the text colour, set again by every frame.
  uint32_t text = systemRgb("textColor", 0x000000);
  EXPECT_EQ(rgbOf(msgs<CGColorRef>(editor.caretLayer, "backgroundColor")), text);
}

TEST_F(DisplayCaret, SelectionHidesTheCaretAndCollapsingShowsItAtTheCaret) {
  showDocument("select some words");
  placeCaret(3);
  CGRect before = caretFrame();
  editor.anchor = 3;
  editor.caret = 11;
  updateCaret();
  EXPECT_TRUE(caretHidden());
  EXPECT_EQ(caretFrame().origin.x, before.origin.x);  // not moved while hidden
  // With a selection the caret stays hidden in either blink phase.
  editor.blinkPhase = 0;
  updateCaret();
  EXPECT_TRUE(caretHidden());
  editor.blinkPhase = 1;
  // Anchor joins caret at 11, so the next update must both show the layer and move it from 3.
  editor.anchor = 11;
  updateCaret();
  EXPECT_FALSE(caretHidden());
  EXPECT_DOUBLE_EQ(caretFrame().origin.x, 4 + prefixWidth(0, 11));
}

TEST_F(DisplayCaret, TypingShowsTheCaretAtOnceBehindTheNewText) {
  showDocument("ab");
  placeCaret(2);
  editor.blinkPhase = 0;
  updateCaret();
  ASSERT_TRUE(caretHidden());
  const uint8_t c = 'c';
  // No updateCaret follows: the insertion itself has to bring the caret back from the hidden phase
  // and move it to byte 3.
  insertAtCaret(&c, 1);
  EXPECT_FALSE(caretHidden());
  EXPECT_DOUBLE_EQ(caretFrame().origin.x, 4 + prefixWidth(0, 3));
}

// The marked range covers bytes 2 to 5 with the caret at its end. Caret and anchor are equal, so
// it does not count as a selection.
TEST_F(DisplayCaret, MarkedTextDoesNotHideTheCaret) {
  showDocument("marked");
  editor.markedStart = 2;
  editor.markedLength = 3;
  placeCaret(5);
  EXPECT_FALSE(caretHidden());
}

TEST_F(DisplayCaret, CaretAtAWrappedRowStartIsDrawnAtThatRowsStart) {
  // The text has no newline, so a second row can come from wrapping alone.
  showDocument(repeated("wrap here ", 90));
  wrapAtClipWidth();
  ASSERT_GE(rowCount(), 2u);
  // This offset is both the end of row 0 and the start of row 1; the later row wins. One byte less
  // belongs to row 0.
  placeCaret(rowStart(1));
  EXPECT_DOUBLE_EQ(caretFrame().origin.x, 4);
  EXPECT_DOUBLE_EQ(caretFrame().origin.y, rowTop(1));
  placeCaret(rowStart(1) - 1);
  EXPECT_DOUBLE_EQ(caretFrame().origin.y, rowTop(0));
}

TEST_F(DisplayCaret, HiddenPhaseHidesAndLeavesTheFrame) {
  showDocument("abc\ndef");
  placeCaret(2);
  CGRect frame = caretFrame();
  editor.blinkPhase = 0;
  // Byte 6 is in row 1, yet the hidden layer keeps its row 0 frame until a tick shows it again.
  editor.caret = editor.anchor = 6;
  updateCaret();
  EXPECT_TRUE(caretHidden());
  EXPECT_EQ(caretFrame().origin.y, frame.origin.y);
  viewBlinkTick(editor.documentView, sel("blinkTick:"), nullptr);
  EXPECT_EQ(editor.blinkPhase, 1);
  EXPECT_FALSE(caretHidden());
  EXPECT_DOUBLE_EQ(caretFrame().origin.y, rowTop(1));
  viewBlinkTick(editor.documentView, sel("blinkTick:"), nullptr);
  EXPECT_EQ(editor.blinkPhase, 0);
  EXPECT_TRUE(caretHidden());
}

TEST_F(DisplayCaret, KeyStateStartsAndStopsTheBlink) {
  showDocument("blink");
  id view = editor.documentView;
  // Resigning first gives a known start, with no timer and phase 0, whatever state the window was
  // in.
  viewWindowResignedKey(view, sel("windowResignedKey:"), nullptr);
  EXPECT_EQ(editor.blinkTimer, nullptr);
  EXPECT_EQ(editor.blinkPhase, 0);
  EXPECT_TRUE(caretHidden());

  viewWindowBecameKey(view, sel("windowBecameKey:"), nullptr);
  id timer = editor.blinkTimer;
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(msgs<BOOL>(timer, "isValid"));
  EXPECT_DOUBLE_EQ(msgs<double>(timer, "timeInterval"), 0.5);
  EXPECT_EQ(editor.blinkPhase, 1);
  EXPECT_FALSE(caretHidden());

  // A second becoming key changes nothing: the same timer, the same phase.
  viewBlinkTick(view, sel("blinkTick:"), timer);
  ASSERT_EQ(editor.blinkPhase, 0);
  viewWindowBecameKey(view, sel("windowBecameKey:"), nullptr);
  EXPECT_EQ(editor.blinkTimer, timer);
  EXPECT_EQ(editor.blinkPhase, 0);

  viewWindowResignedKey(view, sel("windowResignedKey:"), nullptr);
  EXPECT_FALSE(msgs<BOOL>(timer, "isValid"));
  viewWindowBecameKey(view, sel("windowBecameKey:"), nullptr);
  EXPECT_NE(editor.blinkTimer, nullptr);
  EXPECT_EQ(editor.blinkPhase, 1);
}

TEST_F(DisplayCaret, TheTimerFlipsThePhaseOnTheRunLoop) {
  showDocument("tick");
  id view = editor.documentView;
  viewWindowResignedKey(view, sel("windowResignedKey:"), nullptr);
  // Losing and regaining key state starts a fresh timer at phase 1, so the first flip is a full
  // interval away.
  viewWindowBecameKey(view, sel("windowBecameKey:"), nullptr);
  ASSERT_EQ(editor.blinkPhase, 1);
  int flips = 0;
  uint8_t seen = editor.blinkPhase;
  id runLoop = msgs(cls("NSRunLoop"), "currentRunLoop");
  // Two flips at 0.5 seconds need about one second; 30 slices of 0.1 allow three. A slice is
  // shorter than the interval, so a flip is seen before the next one can undo it.
  for (int i = 0; i < 30 && flips < 2; ++i) {
    msgs<void>(runLoop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.1));
    if (editor.blinkPhase != seen) {
      ++flips;
      seen = editor.blinkPhase;
      EXPECT_EQ(caretHidden(), seen == 0);
    }
  }
  EXPECT_EQ(flips, 2);
}

TEST_F(DisplayCaret, WindowKeyNotificationsReachTheView) {
  showDocument("observed");
  ASSERT_TRUE(editor.observersInstalled);
  id center = msgs(cls("NSNotificationCenter"), "defaultCenter");
  // The centre calls its observers before the post returns, so the result can be checked at once.
  msgs<void>(center, "postNotificationName:object:", makeString("NSWindowDidResignKeyNotification"),
             editor.window);
  EXPECT_EQ(editor.blinkTimer, nullptr);
  EXPECT_EQ(editor.blinkPhase, 0);
  msgs<void>(center, "postNotificationName:object:", makeString("NSWindowDidBecomeKeyNotification"),
             editor.window);
  EXPECT_NE(editor.blinkTimer, nullptr);
  EXPECT_EQ(editor.blinkPhase, 1);
  // Another window's notifications are not observed.
  id other = msgs(msgs(cls("NSWindow"), "alloc"),
                  "initWithContentRect:styleMask:backing:defer:", makeRect(0, 0, 100, 100),
                  static_cast<NSUInteger>(15), static_cast<NSUInteger>(2), static_cast<BOOL>(NO));
  // If the observers were registered for any window, this would stop the blink and clear the
  // timer.
  msgs<void>(center, "postNotificationName:object:", makeString("NSWindowDidResignKeyNotification"), other);
  EXPECT_NE(editor.blinkTimer, nullptr);
  // Balances the alloc above; the window was never closed, so this reference is still held.
  msgs<void>(other, "release");
}

}  // namespace
