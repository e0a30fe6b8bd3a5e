// Real key presses through the X server into a window: the platform's key
// bindings give the keyboard command table's selectors, Ctrl is the menus'
// Command key, and Alt is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

// Kept at namespace scope because the action methods below are captureless lambdas converted to
// plain function pointers, so they have nowhere else to count. The counts last for the whole
// process, so a test zeroes those it checks before it presses keys.
int menuActions = 0, shiftedActions = 0;

// Builds the menu items' target class at run time and keeps it in a static, since more than one
// test asks for it and the runtime refuses a second class pair under a registered name. The type
// string "v@:@" stands for a void method taking self, the selector and one object, the sender.
Class menuTargetClass() {
  static Class klass = nullptr;
  if (klass) return klass;
  klass = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestMenuTarget", 0);
  class_addMethod(klass, sel("menuAction:"), toImp(+[](id, SEL, id) { ++menuActions; }), "v@:@");
  class_addMethod(klass, sel("shiftedAction:"), toImp(+[](id, SEL, id) { ++shiftedActions; }), "v@:@");
  objc_registerClassPair(klass);
  return klass;
}

}  // namespace

// Table-driven: each key goes through the X server, and what the view recorded for it is compared
// with a single expected entry.
TEST(GnustepKeyBindings, StandardKeysGiveTheCommandTableSelectors) {
  id view = nil;
  id window = makeRecorderWindow(&view);
  ASSERT_EQ(msgs(window, "firstResponder"), view);
  // Synthetic keys go to whichever window holds the X focus, so pressing one before the focus
  // arrives would lose it or send it elsewhere.
  ASSERT_TRUE(waitForKeyboardFocus());
  struct Case {
    const char* key;  // xdotool key name
    // The expected record: "cmd:" and a selector for a key bound to a command, "text:" and the
    // characters for a key that types. So "shift+a" has to give "text:A", while "Tab" has to give
    // a command and no text.
    const char* want;
  } cases[] = {
      {"Left", "cmd:moveLeft:"},
      {"Right", "cmd:moveRight:"},
      {"Up", "cmd:moveUp:"},
      {"Down", "cmd:moveDown:"},
      {"shift+Left", "cmd:moveLeftAndModifySelection:"},
      {"shift+Right", "cmd:moveRightAndModifySelection:"},
      {"shift+Up", "cmd:moveUpAndModifySelection:"},
      {"shift+Down", "cmd:moveDownAndModifySelection:"},
      {"Home", "cmd:moveToBeginningOfLine:"},
      {"End", "cmd:moveToEndOfLine:"},
      {"shift+Home", "cmd:moveToBeginningOfLineAndModifySelection:"},
      {"shift+End", "cmd:moveToEndOfLineAndModifySelection:"},
      {"ctrl+Home", "cmd:moveToBeginningOfDocument:"},
      {"ctrl+End", "cmd:moveToEndOfDocument:"},
      {"ctrl+shift+Home", "cmd:moveToBeginningOfDocumentAndModifySelection:"},
      {"ctrl+shift+End", "cmd:moveToEndOfDocumentAndModifySelection:"},
      {"ctrl+Left", "cmd:moveWordLeft:"},
      {"ctrl+Right", "cmd:moveWordRight:"},
      {"ctrl+shift+Left", "cmd:moveWordLeftAndModifySelection:"},
      {"ctrl+shift+Right", "cmd:moveWordRightAndModifySelection:"},
      {"ctrl+BackSpace", "cmd:deleteWordBackward:"},
      {"ctrl+Delete", "cmd:deleteWordForward:"},
      {"Prior", "cmd:pageUp:"},
      {"Next", "cmd:pageDown:"},
      {"shift+Prior", "cmd:pageUpAndModifySelection:"},
      {"shift+Next", "cmd:pageDownAndModifySelection:"},
      {"BackSpace", "cmd:deleteBackward:"},
      {"Delete", "cmd:deleteForward:"},
      {"Return", "cmd:insertNewline:"},
      {"Tab", "cmd:insertTab:"},
      {"Escape", "cmd:cancelOperation:"},
      {"a", "text:a"},
      {"shift+a", "text:A"},
  };
  for (const Case& c : cases) {
    recorded().clear();
    ASSERT_TRUE(xdotool({"key", "--delay", "40", c.key})) << c.key;
    // Exactly one entry is required, so a key that gives both a command and text fails too. This
    // has to be an ASSERT, because the next check indexes entry 0, which an empty record does not
    // have.
    ASSERT_EQ(recorded().size(), 1u) << c.key
                                     << (recorded().empty() ? " gave nothing" : " gave " + recorded()[0]);
    EXPECT_EQ(recorded()[0], c.want) << c.key;
  }
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}

// One item, "k" with the Command mask, is offered three key presses: ctrl+k must fire it, while
// alt+k and ctrl+j must leave it alone.
TEST(GnustepKeyBindings, CtrlIsTheMenusCommandKeyAndAltIsNot) {
  id view = nil;
  id window = makeRecorderWindow(&view);
  id target = msgs(reinterpret_cast<id>(menuTargetClass()), "new");
  id mainMenu = msgs(cls("NSMenu"), "new");
  // The item with the key sits one level down, as in a real menu bar: the main menu holds this
  // item, whose submenu holds "Do". The key equivalent must therefore be found through the
  // submenu.
  id holder = msgs(msgs(cls("NSMenuItem"), "alloc"), "init");
  id menu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str("Test"));
  id item = msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", str("Do"),
                 sel("menuAction:"), str("k"));
  msgs<void>(item, "setKeyEquivalentModifierMask:", NSUInteger{0x100000});
  msgs<void>(item, "setTarget:", target);
  msgs<void>(menu, "addItem:", item);
  msgs<void>(holder, "setSubmenu:", menu);
  msgs<void>(mainMenu, "addItem:", holder);
  msgs<void>(app(), "setMainMenu:", mainMenu);
  msgs<BOOL>(window, "makeFirstResponder:", view);
  ASSERT_TRUE(waitForKeyboardFocus());

  menuActions = 0;
  recorded().clear();
  ASSERT_TRUE(xdotool({"key", "--delay", "40", "ctrl+k"}));
  EXPECT_EQ(menuActions, 1);
  // The key must be consumed by the menu and not also reach the view. The message's recorded()[0]
  // is evaluated only when the check fails, that is, when there is an entry to show.
  EXPECT_TRUE(recorded().empty()) << "the view also got " << recorded()[0];

  menuActions = 0;
  recorded().clear();
  ASSERT_TRUE(xdotool({"key", "--delay", "40", "alt+k"}));
  EXPECT_EQ(menuActions, 0);

  // Ctrl with a letter no menu claims types nothing.
  recorded().clear();
  ASSERT_TRUE(xdotool({"key", "--delay", "40", "ctrl+j"}));
  EXPECT_EQ(menuActions, 0);
  // A command from the binding table is acceptable here, only typed text is not. rfind with
  // position 0 matches at the start alone: "text:j" gives 0 and fails, "cmd:..." gives npos and
  // passes.
  for (const std::string& r : recorded()) EXPECT_NE(r.rfind("text:", 0), 0u) << r;

  // The application outlives the test, so the menu is taken out to keep these key equivalents from
  // catching keys pressed by later tests.
  msgs<void>(app(), "setMainMenu:", nil);
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}

// Regression: GNUstep ignores Shift for letter keys and compares the
// character, so Ctrl+Shift+Z ("Z") never reached Redo ("z" with Command and
// Shift) beside Undo ("z" with Command).
TEST(GnustepKeyBindings, CtrlShiftLetterReachesTheShiftedItemAndNotItsNeighbour) {
  id view = nil;
  id window = makeRecorderWindow(&view);
  id target = msgs(reinterpret_cast<id>(menuTargetClass()), "new");
  id mainMenu = msgs(cls("NSMenu"), "new");
  id holder = msgs(msgs(cls("NSMenuItem"), "alloc"), "init");
  id menu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str("Edit"));
  struct {
    const char* title;
    const char* action;
    // 0x100000 is Command alone; 0x120000 adds the Shift bit, 0x20000. Both items share the letter
    // "z", so the mask is the only thing that tells them apart.
    NSUInteger mask;
  } items[] = {{"Undo", "menuAction:", 0x100000}, {"Redo", "shiftedAction:", 0x120000}};
  for (auto& i : items) {
    id item = msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", str(i.title),
                   sel(i.action), str("z"));
    msgs<void>(item, "setKeyEquivalentModifierMask:", i.mask);
    msgs<void>(item, "setTarget:", target);
    msgs<void>(menu, "addItem:", item);
  }
  msgs<void>(holder, "setSubmenu:", menu);
  msgs<void>(mainMenu, "addItem:", holder);
  msgs<void>(app(), "setMainMenu:", mainMenu);
  msgs<BOOL>(window, "makeFirstResponder:", view);
  ASSERT_TRUE(waitForKeyboardFocus());

  menuActions = shiftedActions = 0;
  ASSERT_TRUE(xdotool({"key", "--delay", "40", "ctrl+shift+z"}));
  EXPECT_EQ(shiftedActions, 1);
  EXPECT_EQ(menuActions, 0);
  // The counters are deliberately not reset between the presses: shiftedActions staying at 1 while
  // menuActions goes from 0 to 1 shows that plain ctrl+z reached Undo and not Redo.
  ASSERT_TRUE(xdotool({"key", "--delay", "40", "ctrl+z"}));
  EXPECT_EQ(shiftedActions, 1);
  EXPECT_EQ(menuActions, 1);

  msgs<void>(app(), "setMainMenu:", nil);
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}

namespace {

// Whether a perform the run loop would run at once ran before the action.
bool laterRan = false;
int orderedActions = 0;
// The value of laterRan copied at the moment the action runs; laterRan itself goes on changing
// afterwards.
bool laterBeforeAction = false;

Class orderTargetClass() {
  static Class klass = nullptr;
  if (klass) return klass;
  klass = objc_allocateClassPair(objc_getClass("NSObject"), "GnustepTestOrderTarget", 0);
  class_addMethod(klass, sel("act:"), toImp(+[](id, SEL, id) {
                    ++orderedActions;
                    laterBeforeAction = laterRan;
                  }),
                  "v@:@");
  class_addMethod(klass, sel("later"), toImp(+[](id, SEL) { laterRan = true; }), "v@:");
  objc_registerClassPair(klass);
  return klass;
}

// Arms one measurement. A delay of 0.0 does not call the method here but queues it for the next
// turn of the run loop, so laterRan becomes true only if something runs the loop. The flags are
// cleared first, and an earlier perform must already have run, or it would set laterRan for this
// round.
void scheduleLater(id target) {
  laterRan = laterBeforeAction = false;
  orderedActions = 0;
  msgs<void>(target, "performSelector:withObject:afterDelay:", sel("later"), nil, 0.0);
}

}  // namespace

// Regression: GNUstep ran the run loop for 0.1 s between the highlight of a
// menu's key equivalent and its action, and between the highlight of a button
// clicked from the keyboard (Return on an alert's default button) and its
// action, so every shortcut and every alert answered with Return waited that
// long: a perform due at once ran before the action.
TEST(GnustepKeyBindings, RegressionAKeyEquivalentWaitedATenthOfASecondBeforeItsAction) {
  id view = nil;
  id window = makeRecorderWindow(&view);
  id target = msgs(reinterpret_cast<id>(orderTargetClass()), "new");

  id mainMenu = msgs(cls("NSMenu"), "new");
  id holder = msgs(msgs(cls("NSMenuItem"), "alloc"), "init");
  id menu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str("Search"));
  id item = msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", str("Find Next"),
                 sel("act:"), str("g"));
  msgs<void>(item, "setKeyEquivalentModifierMask:", static_cast<NSUInteger>(0x100000));
  msgs<void>(item, "setTarget:", target);
  msgs<void>(menu, "addItem:", item);
  msgs<void>(holder, "setSubmenu:", menu);
  msgs<void>(mainMenu, "addItem:", holder);
  msgs<void>(app(), "setMainMenu:", mainMenu);
  pumpEvents(0.2);

  scheduleLater(target);
  // The event is built by hand and given straight to the menu. Sending a key through X would need
  // the run loop to deliver it, and that alone would run the queued perform before the action.
  id event = msgs(cls("NSEvent"),
                  "keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:"
                  "charactersIgnoringModifiers:isARepeat:keyCode:",
                  static_cast<NSUInteger>(10), NSPoint{0, 0}, static_cast<NSUInteger>(0x100000), 0.0,
                  msgs<NSInteger>(window, "windowNumber"), nil, str("g"), str("g"), static_cast<BOOL>(NO),
                  static_cast<unsigned short>(42));
  EXPECT_TRUE(msgs<BOOL>(mainMenu, "performKeyEquivalent:", event));
  EXPECT_EQ(orderedActions, 1);
  EXPECT_FALSE(laterBeforeAction);
  // Stricter than the check above: the loop must not have turned after the action either, before
  // the call returned.
  EXPECT_FALSE(laterRan);
  pumpEvents(0.1);
  // Shows that the perform really was pending. Without this, the two negative checks would also
  // pass if it had never been queued.
  EXPECT_TRUE(laterRan);

  // A button on screen, clicked as Return clicks an alert's default button.
  id button = msgs(msgs(cls("NSButton"), "alloc"), "initWithFrame:", makeRect(10, 10, 120, 24));
  msgs<void>(button, "setTitle:", str("Go"));
  msgs<void>(button, "setTarget:", target);
  msgs<void>(button, "setAction:", sel("act:"));
  msgs<void>(view, "addSubview:", button);
  msgs<void>(window, "display");
  pumpEvents(0.2);
  // The wait sat after the button's highlight, so the button has to be drawable for this half to
  // test anything.
  ASSERT_TRUE(msgs<BOOL>(button, "canDraw"));
  scheduleLater(target);
  msgs<void>(button, "performClick:", nil);
  EXPECT_EQ(orderedActions, 1);
  EXPECT_FALSE(laterBeforeAction);
  EXPECT_FALSE(laterRan);
  pumpEvents(0.1);
  EXPECT_TRUE(laterRan);

  // The superview holds its own reference to the button, so removing it drops that one and the
  // release below drops the one from alloc.
  msgs<void>(button, "removeFromSuperview");
  msgs<void>(button, "release");
  msgs<void>(app(), "setMainMenu:", nil);
  msgs<void>(window, "orderOut:", nil);
  msgs<void>(window, "release");
}
