// Key events on their way to the menus and the key bindings. With Ctrl as the Command key
// (gnustep_defaults.cc) GNUstep marks a Ctrl press with the Command flag, and
// its input manager ignores the Command flag when it looks a key up: Ctrl+Home
// would be taken for Home, and Ctrl with a letter that no menu claims would
// type the letter. Menus have seen the event already by the time text input
// interprets it, so here, in -[NSResponder interpretKeyEvents:], a Command
// flag becomes the Control flag: Ctrl+Home finds "Control-Home" and
// Ctrl+letter is refused like any control keystroke.
// A menu's key equivalent, and a button's (Return on an alert's default
// button, Escape on Cancel), performs its action at once: GNUstep highlighted
// the menu's title or the button, ran the run loop for 0.1 s so that the
// highlight stayed on screen, and only then performed the action, so every
// shortcut (Ctrl+G, Ctrl+S, Ctrl+Z, ...) and every alert answered from the
// keyboard waited 100 ms. The highlight is drawn and flushed as before, without
// the wait.
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

constexpr NSUInteger kControlFlag = 1 << 18;
constexpr NSUInteger kCommandFlag = 1 << 20;
constexpr NSUInteger kKeyDown = 10;

IMP oldInterpretKeyEvents, oldMenuPerformKeyEquivalent;
constexpr NSUInteger kShiftFlag = 1 << 17;
constexpr NSUInteger kFunctionFlag = 1 << 23;

// The event with Command turned into Control, or the event itself when it
// has no Command flag or is no key-down event.
id withControlForCommand(id event) {
  if (msgs<NSUInteger>(event, "type") != kKeyDown) return event;
  NSUInteger flags = msgs<NSUInteger>(event, "modifierFlags");
  if (!(flags & kCommandFlag)) return event;
  flags = (flags & ~kCommandFlag) | kControlFlag;
  return msgs(cls("NSEvent"),
              "keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:"
              "charactersIgnoringModifiers:isARepeat:keyCode:",
              kKeyDown, msgs<NSPoint>(event, "locationInWindow"), flags, msgs<double>(event, "timestamp"),
              msgs<NSInteger>(event, "windowNumber"), msgs(event, "context"), msgs(event, "characters"),
              msgs(event, "charactersIgnoringModifiers"), msgs<BOOL>(event, "isARepeat"),
              msgs<unsigned short>(event, "keyCode"));
}

void responderInterpretKeyEvents(id self, SEL op, id events) {
  id translated = events;
  NSUInteger count = events ? msgs<NSUInteger>(events, "count") : 0;
  for (NSUInteger i = 0; i < count; i++) {
    id event = msgs(events, "objectAtIndex:", i);
    id changed = withControlForCommand(event);
    if (changed == event) continue;
    if (translated == events) translated = msgs(msgs(events, "mutableCopy"), "autorelease");
    msgs<void>(translated, "replaceObjectAtIndex:withObject:", i, changed);
  }
  if (ximHoldsKeyEvents(self, translated)) return;
  castFunction<void (*)(id, SEL, id)>(oldInterpretKeyEvents)(self, op, translated);
}

// -[NSMenu performKeyEquivalent:]. GNUstep compares a letter key's character
// with the item's key equivalent and ignores Shift, so Ctrl+Shift+Z (the
// character "Z") never reaches an item "z" whose mask holds Shift, as macOS
// matches it. When nothing took the event, it is offered once more with the
// lower-case character and Shift counted (GNUstep counts Shift for function
// keys), so that "z" with Command and Shift matches and "z" with Command
// alone (Undo beside Redo) does not.
BOOL menuPerformKeyEquivalent(id self, SEL op, id event) {
  auto original = castFunction<BOOL (*)(id, SEL, id)>(oldMenuPerformKeyEquivalent);
  if (original(self, op, event)) return YES;
  if (msgs<NSUInteger>(event, "type") != kKeyDown) return NO;
  NSUInteger flags = msgs<NSUInteger>(event, "modifierFlags");
  if (!(flags & kShiftFlag) || (flags & kFunctionFlag)) return NO;
  id characters = msgs(event, "charactersIgnoringModifiers");
  id lower = msgs(characters, "lowercaseString");
  if (!lower || msgs<BOOL>(lower, "isEqualToString:", characters)) return NO;
  id retry =
      msgs(cls("NSEvent"),
           "keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:"
           "charactersIgnoringModifiers:isARepeat:keyCode:",
           kKeyDown, msgs<NSPoint>(event, "locationInWindow"), flags | kFunctionFlag,
           msgs<double>(event, "timestamp"), msgs<NSInteger>(event, "windowNumber"), msgs(event, "context"),
           lower, lower, msgs<BOOL>(event, "isARepeat"), msgs<unsigned short>(event, "keyCode"));
  return original(self, op, retry);
}

// -[NSMenuView performActionWithHighlightingForItemAtIndex:], as GNUstep's but
// without its wait: the item highlighted is the one in the menu that is shown
// (the menu bar's title of a submenu), as there.
void menuViewPerformActionWithHighlighting(id self, SEL, NSInteger index) {
  id menu = msgs(self, "menu");
  id shown = menu;
  NSInteger highlight = index;
  for (;;) {
    id super = msgs(shown, "supermenu");
    if (!super || msgs<BOOL>(shown, "isAttached") || msgs<BOOL>(shown, "isTornOff")) break;
    highlight = msgs<NSInteger>(super, "indexOfItemWithSubmenu:", shown);
    shown = super;
  }
  id view = msgs(shown, "menuRepresentation");
  NSInteger before = view ? msgs<NSInteger>(view, "highlightedItemIndex") : -1;
  if (view) {
    msgs<void>(view, "setHighlightedItemIndex:", highlight);
    msgs<void>(view, "displayIfNeeded");
    id window = msgs(view, "window");
    if (window) msgs<void>(window, "flushWindow");
  }
  msgs<void>(menu, "performActionForItemAtIndex:", index);
  bool popUp =
      msgs<BOOL>(menu, "respondsToSelector:", sel("_ownedByPopUp")) && msgs<BOOL>(menu, "_ownedByPopUp");
  if (view && !popUp) msgs<void>(view, "setHighlightedItemIndex:", before);
}

// -[NSCell performClickWithFrame:inView:], as GNUstep's but without its wait.
void cellPerformClick(id self, SEL, NSRect frame, id view) {
  if (!msgs<BOOL>(self, "isEnabled")) return;
  msgs<void>(self, "setNextState");
  if (view && msgs<BOOL>(view, "canDraw")) {
    id window = msgs(view, "window");
    msgs<void>(view, "lockFocus");
    msgs<void>(self, "highlight:withFrame:inView:", static_cast<BOOL>(YES), frame, view);
    msgs<void>(window, "flushWindow");
    msgs<void>(self, "highlight:withFrame:inView:", static_cast<BOOL>(NO), frame, view);
    msgs<void>(window, "flushWindow");
    msgs<void>(view, "unlockFocus");
  }
  msgs<void>(self, "_sendActionFrom:", view);
}

}  // namespace

void installGnustepKeyEventAdditions() {
  Class cell = objc_getClass("NSCell");
  if (cell && class_getInstanceMethod(cell, sel("performClickWithFrame:inView:")) &&
      class_getInstanceMethod(cell, sel("_sendActionFrom:")))
    replaceInstanceMethod("NSCell", "performClickWithFrame:inView:", toImp(cellPerformClick),
                          "v@:{_NSRect={_NSPoint=dd}{_NSSize=dd}}@");
  Class menuView = objc_getClass("NSMenuView");
  if (menuView && class_getInstanceMethod(menuView, sel("performActionWithHighlightingForItemAtIndex:")))
    replaceInstanceMethod("NSMenuView", "performActionWithHighlightingForItemAtIndex:",
                          toImp(menuViewPerformActionWithHighlighting), "v@:q");
  Class menu = objc_getClass("NSMenu");
  if (menu && class_getInstanceMethod(menu, sel("performKeyEquivalent:")))
    oldMenuPerformKeyEquivalent =
        replaceInstanceMethod("NSMenu", "performKeyEquivalent:", toImp(menuPerformKeyEquivalent), "c@:@");
  Class responder = objc_getClass("NSResponder");
  if (!responder || !class_getInstanceMethod(responder, sel("interpretKeyEvents:"))) return;
  oldInterpretKeyEvents =
      replaceInstanceMethod("NSResponder", "interpretKeyEvents:", toImp(responderInterpretKeyEvents), "v@:@");
}

#endif
