// The menus from the keyboard, as on Linux desktops. GNUstep's menus answer
// the mouse only: F10 did nothing and Alt with a letter typed the letter.
// In -[NSApplication sendEvent:], ahead of every window:
//   - F10 opens the first menu of the key window's menu bar;
//   - Alt with a letter opens the menu whose title starts with it (the next
//     such menu when one is open already: "Dosya" and "Düzen" share D);
//     an Alt chord of a character that opens no menu beeps and is dropped,
//     so Alt never types. Alt with keys that print nothing (arrows) and
//     chords with Ctrl go on as before;
//   - while a menu is open from the keyboard, Left and Right go to the menu
//     beside it, Up and Down walk its enabled items, a letter goes to the
//     next item whose title starts with it, Return (or Enter, Space)
//     chooses the highlighted item, and Escape or F10 closes the menu; no
//     key reaches a window meanwhile. A click ends it too, and then goes on.
// The menus are GNUstep's own, opened and highlighted through the menu
// bar's NSMenuView as a click opens them.
#include "platform/gnustep/beep.h"
#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

constexpr NSUInteger kKeyDown = 10;
constexpr NSUInteger kLeftMouseDown = 1, kRightMouseDown = 3, kOtherMouseDown = 25;
constexpr NSUInteger kControlFlag = 1 << 18, kAlternateFlag = 1 << 19, kCommandFlag = 1 << 20;
constexpr unsigned short kUp = 0xF700, kDown = 0xF701, kLeft = 0xF702, kRight = 0xF703, kF10 = 0xF70D;

IMP oldSendEvent;

// The open menu: the bar it hangs from, its index in the bar, and the
// highlighted item (-1 none). No bar: no menu open from the keyboard.
struct KeyboardMenu {
  id bar;  // the key window's horizontal NSMenuView, not retained
  NSInteger index;
  NSInteger item;
} open{nil, -1, -1};

id menuBarOf(id window) {
  id content = window ? msgs(window, "contentView") : nil;
  id frame = content ? msgs(content, "superview") : nil;
  id views = frame ? msgs(frame, "subviews") : nil;
  Class menuView = objc_getClass("NSMenuView");
  NSUInteger count = views ? msgs<NSUInteger>(views, "count") : 0;
  for (NSUInteger i = 0; i < count; ++i) {
    id view = msgs(views, "objectAtIndex:", i);
    if (msgs<BOOL>(view, "isKindOfClass:", menuView) && msgs<BOOL>(view, "isHorizontal")) return view;
  }
  return nil;
}

id barMenu() { return open.bar ? msgs(open.bar, "menu") : nil; }
NSInteger barCount(id bar) { return msgs<NSInteger>(msgs(bar, "menu"), "numberOfItems"); }
id openSubmenu() {
  id menu = barMenu();
  return menu && open.index >= 0 ? msgs(msgs(menu, "itemAtIndex:", open.index), "submenu") : nil;
}

// The first character of a title in lower case, as a platform string; nil for none.
id firstLower(id title) {
  if (!title || msgs<NSUInteger>(title, "length") == 0) return nil;
  return msgs(msgs(title, "substringToIndex:", NSUInteger{1}), "lowercaseString");
}

bool startsWith(id item, id lowerCharacter) {
  id first = firstLower(msgs(item, "title"));
  return first && msgs<BOOL>(first, "isEqualToString:", lowerCharacter);
}

void highlight(NSInteger item) {
  id submenu = openSubmenu();
  open.item = item;
  if (submenu) msgs<void>(msgs(submenu, "menuRepresentation"), "setHighlightedItemIndex:", item);
}

bool choosable(id item) { return !msgs<BOOL>(item, "isSeparatorItem") && msgs<BOOL>(item, "isEnabled"); }

// The next choosable item after `from` in `step` direction, wrapping; -1 when none.
NSInteger nextItem(NSInteger from, NSInteger step, id lowerCharacter) {
  id submenu = openSubmenu();
  NSInteger count = submenu ? msgs<NSInteger>(submenu, "numberOfItems") : 0;
  for (NSInteger n = 1; n <= count; ++n) {
    NSInteger i = ((from + step * n) % count + count) % count;
    id item = msgs(submenu, "itemAtIndex:", i);
    if (choosable(item) && (!lowerCharacter || startsWith(item, lowerCharacter))) return i;
  }
  return -1;
}

void closeMenu() {
  if (!open.bar) return;
  msgs<void>(open.bar, "detachSubmenu");
  msgs<void>(open.bar, "setHighlightedItemIndex:", NSInteger{-1});
  open = {nil, -1, -1};
}

// Opens item `index` of `bar` with its first choosable item highlighted.
void openMenu(id bar, NSInteger index) {
  if (open.bar) closeMenu();
  id item = msgs(msgs(bar, "menu"), "itemAtIndex:", index);
  if (!item || !msgs(item, "submenu")) return;
  open = {bar, index, -1};
  msgs<void>(bar, "setHighlightedItemIndex:", index);
  msgs<void>(bar, "attachSubmenuForItemAtIndex:", index);
  highlight(nextItem(-1, 1, nil));
}

// Another bar item beside the open one, `step` away, wrapping past the ends.
void openBeside(NSInteger step) {
  id bar = open.bar;
  NSInteger count = barCount(bar);
  if (count <= 0) return;
  for (NSInteger n = 1; n <= count; ++n) {
    NSInteger i = ((open.index + step * n) % count + count) % count;
    if (msgs(msgs(msgs(bar, "menu"), "itemAtIndex:", i), "submenu")) {
      openMenu(bar, i);
      return;
    }
  }
}

void chooseHighlighted() {
  id submenu = openSubmenu();
  NSInteger item = open.item;
  if (!submenu || item < 0 || !choosable(msgs(submenu, "itemAtIndex:", item))) {
    platformBeep();
    return;
  }
  msgs(submenu, "retain");
  closeMenu();
  msgs<void>(submenu, "performActionForItemAtIndex:", item);
  msgs<void>(submenu, "release");
}

unsigned short keyOf(id event) {
  id characters = msgs(event, "charactersIgnoringModifiers");
  if (!characters || msgs<NSUInteger>(characters, "length") != 1) return 0;
  return msgs<unsigned short>(characters, "characterAtIndex:", NSUInteger{0});
}

bool printable(unsigned short c) { return c >= 0x20 && c != 0x7F && (c < 0xF700 || c > 0xF8FF); }

// A key while a menu is open from the keyboard; every key is taken.
void menuKey(id event, unsigned short key) {
  switch (key) {
    case 0x1B:
    case kF10:
      closeMenu();
      return;
    case kLeft:
      openBeside(-1);
      return;
    case kRight:
      openBeside(1);
      return;
    case kUp:
      highlight(nextItem(open.item < 0 ? 0 : open.item, -1, nil));
      return;
    case kDown:
      highlight(nextItem(open.item, 1, nil));
      return;
    case '\r':
    case 0x03:
    case ' ':
      chooseHighlighted();
      return;
    default:
      break;
  }
  if (!printable(key)) return;
  id lower = msgs(msgs(event, "charactersIgnoringModifiers"), "lowercaseString");
  NSUInteger flags = msgs<NSUInteger>(event, "modifierFlags");
  // Alt with a letter goes on to the menu of that letter, as when none is open.
  if (flags & kAlternateFlag) {
    id bar = open.bar;
    NSInteger count = barCount(bar);
    for (NSInteger n = 1; n <= count; ++n) {
      NSInteger i = (open.index + n) % count;
      if (startsWith(msgs(msgs(bar, "menu"), "itemAtIndex:", i), lower)) {
        if (i != open.index) openMenu(bar, i);
        return;
      }
    }
    platformBeep();
    return;
  }
  NSInteger item = nextItem(open.item, 1, lower);
  if (item >= 0)
    highlight(item);
  else
    platformBeep();
}

// An Alt chord of a printable character with no menu open: the menu of that letter, or a beep.
void altChord(id event) {
  id bar = menuBarOf(msgs(msgs(cls("NSApplication"), "sharedApplication"), "keyWindow"));
  id lower = msgs(msgs(event, "charactersIgnoringModifiers"), "lowercaseString");
  NSInteger count = bar ? barCount(bar) : 0;
  for (NSInteger i = 0; i < count; ++i) {
    id item = msgs(msgs(bar, "menu"), "itemAtIndex:", i);
    if (msgs(item, "submenu") && startsWith(item, lower)) {
      openMenu(bar, i);
      return;
    }
  }
  platformBeep();
}

void applicationSendEvent(id self, SEL op, id event) {
  auto original = castFunction<void (*)(id, SEL, id)>(oldSendEvent);
  NSUInteger type = event ? msgs<NSUInteger>(event, "type") : 0;
  if (open.bar && (type == kLeftMouseDown || type == kRightMouseDown || type == kOtherMouseDown)) closeMenu();
  if (type != kKeyDown) return original(self, op, event);
  // Keys typed before this one that the input method still holds come first.
  if (ximHoldsKeyEvent(event)) return;
  unsigned short key = keyOf(event);
  if (open.bar) return menuKey(event, key);
  NSUInteger flags = msgs<NSUInteger>(event, "modifierFlags");
  bool plain = !(flags & (kControlFlag | kAlternateFlag | kCommandFlag));
  if (key == kF10 && plain) {
    id bar = menuBarOf(msgs(self, "keyWindow"));
    if (bar && barCount(bar) > 0) return openMenu(bar, 0);
  }
  if ((flags & kAlternateFlag) && !(flags & (kControlFlag | kCommandFlag)) && printable(key))
    return altChord(event);
  original(self, op, event);
}

}  // namespace

void installGnustepMenuKeyAdditions() {
  if (!objc_getClass("NSMenuView")) return;
  oldSendEvent = replaceInstanceMethod("NSApplication", "sendEvent:", toImp(applicationSendEvent), "v@:@");
}

#endif
