/*
 * Shows the insertion point as a Core Animation layer and blinks it with a repeating timer. The
 * timer starts when the window becomes key, or when the view arrives in a window that already is,
 * and stops when the window loses key. Each change of editor.blinkPhase here is followed by
 * updateCaret, which reads the phase, the selection and the rows from the shared editor state and
 * sets the layer to match.
 */
#include "display/caret.h"

#include "display/display_rows.h"
#include "display/font.h"
#include "display/gutter.h"
#include "display/line_layout.h"
#include "input/mouse.h"
#include "platform/frameworks/core_animation.h"
#include "platform/frameworks/core_foundation.h"
#include "platform/frameworks/core_graphics.h"
#include "shell/bridging.h"
#include "shell/editor_state.h"

namespace {

constexpr double kCaretWidth = 1.5;
constexpr double kBlinkInterval = 0.5;
// A tick may come up to this many seconds late, which lets the system group timer wakeups.
constexpr double kBlinkTolerance = 0.1;
constexpr NSUInteger kDeliverImmediately = 4;

void makeCaretLayer(id viewLayer) {
  id layer = msgs(msgs(cls("CALayer"), "alloc"), "init");
  // NSNull as a key's action ends Core Animation's search for one, so the caret jumps to its new
  // place instead of gliding or fading there.
  id null = msgs(cls("NSNull"), "null");
  const char* keys[] = {"position", "bounds", "hidden", "onOrderIn", "onOrderOut"};
  id actions = msgs(cls("NSMutableDictionary"), "dictionary");
  for (const char* key : keys) msgs<void>(actions, "setObject:forKey:", null, makeString(key));
  msgs<void>(layer, "setActions:", actions);
  if (!editor.colorSpace) editor.colorSpace = CGColorSpaceCreateDeviceRGB();
  id textColor = msgs(cls("NSColor"), "textColor");
  CGColorRef color = textColor ? msgs<CGColorRef>(textColor, "CGColor") : nullptr;
  if (color) {
    msgs<void>(layer, "setBackgroundColor:", color);
  } else {
    // The layer retains its background color, so the reference from the create call is released
    // here.
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
    msgs<void>(layer, "setBackgroundColor:", black);
    if (black) CGColorRelease(black);
  }
  msgs<void>(layer, "setZPosition:", 1.0);
  msgs<void>(layer, "setOpaque:", static_cast<BOOL>(YES));
  msgs<void>(viewLayer, "addSublayer:", layer);
  // The reference from alloc stays with this field, apart from the one the parent layer holds.
  editor.caretLayer = layer;
}

}  // namespace

void updateCaret() {
  if (!editor.documentView) return;
  refreshGutter(false);  // the caret's line number stands out
  if (!editor.caretLayer) {
    id viewLayer = msgs(editor.documentView, "layer");
    if (viewLayer) makeCaretLayer(viewLayer);
    if (!editor.caretLayer) return;
  }
  // One transaction makes the visibility and frame changes appear together, without implicit
  // animations.
  id transaction = cls("CATransaction");
  msgs<void>(transaction, "begin");
  msgs<void>(transaction, "setDisableActions:", static_cast<BOOL>(YES));
  if (editor.blinkPhase == 1) {
    bool empty = editor.caret == editor.anchor;
    msgs<void>(editor.caretLayer, "setHidden:", static_cast<BOOL>(empty ? NO : YES));
    // A hidden caret keeps its old frame; the row lookup and text measuring are done only when it
    // shows.
    if (empty) {
      uint64_t row = rowOfOffset(editor.caret);
      uint64_t start = rowStart(row);
      // With the caret at offset 25 in row 3 starting at 20, x is 4 plus the width of 5 bytes; at
      // a line height of 16, y is 4 + 48 = 52.
      double x = 4 + prefixWidth(start, editor.caret - start);
      double y = 4 + static_cast<double>(row) * editor.lineHeight;
      msgs<void>(editor.caretLayer, "setFrame:", makeRect(x, y, kCaretWidth, editor.lineHeight));
    }
  } else {
    msgs<void>(editor.caretLayer, "setHidden:", static_cast<BOOL>(YES));
  }
  msgs<void>(transaction, "commit");
}

void startBlink(id view) {
  // Both the move to a window and the key notification can call this; a second timer would flip
  // the phase twice as often.
  if (editor.blinkTimer) return;
  id timer =
      msgs(cls("NSTimer"), "scheduledTimerWithTimeInterval:target:selector:userInfo:repeats:", kBlinkInterval,
           view, sel("blinkTick:"), static_cast<id>(nullptr), static_cast<BOOL>(YES));
  msgs<void>(timer, "setTolerance:", kBlinkTolerance);
  // The run loop keeps a scheduled timer; the field holds its own reference.
  editor.blinkTimer = msgs(timer, "retain");
  // Starting at phase 1 shows the caret at once; the first tick hides it.
  editor.blinkPhase = 1;
  updateCaret();
}

void viewBlinkTick(id /*self*/, SEL /*cmd*/, id /*timer*/) {
  editor.blinkPhase = editor.blinkPhase == 1 ? 0 : 1;
  updateCaret();
}

void viewDidMoveToWindowImpl(id self, SEL /*cmd*/) {
  id window = msgs(self, "window");
  // AppKit also calls this when the view leaves its window, and then there is none.
  if (!window) return;
  // Registering twice would run each handler twice per notification.
  if (!editor.observersInstalled) {
    editor.observersInstalled = true;
    id center = msgs(cls("NSNotificationCenter"), "defaultCenter");
    msgs<void>(center, "addObserver:selector:name:object:", self, sel("windowBecameKey:"),
               makeString("NSWindowDidBecomeKeyNotification"), window);
    msgs<void>(center, "addObserver:selector:name:object:", self, sel("windowResignedKey:"),
               makeString("NSWindowDidResignKeyNotification"), window);
    id distributed = msgs(cls("NSDistributedNotificationCenter"), "defaultCenter");
    msgs<void>(distributed, "addObserver:selector:name:object:suspensionBehavior:", self,
               sel("fontRemoteChanged:"), makeString(fontChangedNotificationName()), static_cast<id>(nullptr),
               kDeliverImmediately);
  }
  // A window that is already key sends no notification for it, so the blink starts here.
  if (msgs<BOOL>(window, "isKeyWindow")) startBlink(self);
}

void viewWindowBecameKey(id self, SEL /*cmd*/, id /*notification*/) { startBlink(self); }

void viewWindowResignedKey(id /*self*/, SEL /*cmd*/, id /*notification*/) {
  if (editor.blinkTimer) {
    // Invalidating makes the run loop let go of the timer, and the timer of the view; the release
    // then drops the field's own reference. Clearing the field lets startBlink run again.
    msgs<void>(editor.blinkTimer, "invalidate");
    msgs<void>(editor.blinkTimer, "release");
    editor.blinkTimer = nullptr;
  }
  editor.blinkPhase = 0;
  updateCaret();
  // A drag's button-up may go to another window now: no autoscroll runs on unseen.
  endAutoscroll();
}
