// Menus hung on menu items. GNUstep's -[NSMenuItem setSubmenu:] gives the
// submenu the item's title; an item made with plain init has none, so every
// menu of the menu bar lost its title ("File", "Edit"...) and menus could no
// longer be found by title. On macOS the menu bar shows the submenu's own
// title and the item takes it over; here the same: when the submenu has a
// title, the item takes that title, and the submenu keeps it.
//
// GNUstep's theme also reorganises a horizontal main menu: it looks for a menu
// titled with the process name ("brimlet"), inserts an empty one when there is
// none, and moves items into it. On macOS the menu bar shows the main menu's
// items as the program made them, the first being the application menu; so
// the main menu of a menu bar is left as it is.
//
// Key equivalents are shown as Linux desktops write them ("Ctrl+Z",
// "Ctrl+Shift+Z", "Ctrl+Alt+W") instead of GNUstep's "#z" and "+#w", which
// leave Shift out, so Undo and Redo looked the same. Each modifier is named
// after the key GNUstep takes for it (the GSFirstCommandKey... defaults).
//
// In a horizontal menu bar GNUstep lays the items out as wide as their
// titles and the padding on both sides, but an item made after the bar was
// horizontal draws its title 6 points further right than one made before,
// into its neighbour ("FileEdit"). Every title there is drawn inside the
// padding it was measured with.
#include <cstring>
#include <string>

#include "platform/gnustep/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

IMP oldSetSubmenu, oldOrganizeMenu, oldKeyEquivalentString, oldTitleRect;

constexpr NSUInteger kShiftMask = 1 << 17;
constexpr NSUInteger kControlMask = 1 << 18;
constexpr NSUInteger kAlternateMask = 1 << 19;
constexpr NSUInteger kCommandMask = 1 << 20;
constexpr CGFloat kHorizontalEdgePad = 4;  // GNUstep's padding on each side of a bar item

// The name of the key that the GNUstep default `key` makes the modifier
// ("Control_L" gives "Ctrl"); `fallback` when the default is unset or unusual.
std::string modifierName(const char* key, const char* fallback) {
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  id value = msgs(defaults, "stringForKey:", platformString(key));
  const char* keysym = value ? msgs<const char*>(value, "UTF8String") : nullptr;
  if (!keysym) return fallback;
  struct Name {
    const char* prefix;
    const char* name;
  } names[] = {{"Control", "Ctrl"}, {"Alt", "Alt"}, {"Meta", "Alt"}, {"Super", "Super"}, {"Hyper", "Hyper"}};
  for (const Name& n : names)
    if (strncmp(keysym, n.prefix, strlen(n.prefix)) == 0) return n.name;
  return fallback;
}

// The name of a key equivalent's key: a letter in capitals, the keys that
// print nothing by name. Empty for a key without a usual name.
std::string keyName(id key, bool* shifted) {
  *shifted = false;
  NSUInteger length = msgs<NSUInteger>(key, "length");
  if (length == 0) return "";
  unsigned short c = msgs<unsigned short>(key, "characterAtIndex:", NSUInteger{0});
  if (length == 1) {
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if (c >= 'A' && c <= 'Z') {
      *shifted = true;
      return std::string(1, static_cast<char>(c));
    }
    struct Named {
      unsigned short character;
      const char* name;
    } named[] = {{' ', "Space"},   {'\r', "Enter"},     {'\n', "Enter"},     {'\t', "Tab"},
                 {0x1B, "Esc"},    {0x7F, "Backspace"}, {'\b', "Backspace"}, {0xF700, "Up"},
                 {0xF701, "Down"}, {0xF702, "Left"},    {0xF703, "Right"},   {0xF728, "Delete"},
                 {0xF729, "Home"}, {0xF72B, "End"},     {0xF72C, "Page Up"}, {0xF72D, "Page Down"}};
    for (const Named& n : named)
      if (n.character == c) return n.name;
    if (c >= 0xF704 && c <= 0xF726) {
      // Appended rather than "F" + to_string(): GCC 12 warns (-Wrestrict)
      // about the inlined insert of the other form at -O3.
      std::string function = "F";
      function += std::to_string(c - 0xF704 + 1);
      return function;
    }
    if (c >= 0xF700) return "";
  }
  const char* text = msgs<const char*>(key, "UTF8String");
  return text ? text : "";
}

// -[NSMenuItemCell _keyEquivalentString], the text GNUstep measures and draws.
id cellKeyEquivalentString(id self, SEL op) {
  id item = msgs(self, "menuItem");
  id key = item ? msgs(item, "keyEquivalent") : nil;
  if (!key || msgs<NSUInteger>(key, "length") == 0) return key;
  bool shifted = false;
  std::string name = keyName(key, &shifted);
  if (name.empty()) return castFunction<id (*)(id, SEL)>(oldKeyEquivalentString)(self, op);
  static const std::string control = modifierName("GSFirstControlKey", "Ctrl");
  static const std::string command = modifierName("GSFirstCommandKey", "Alt");
  static const std::string alternate = modifierName("GSFirstAlternateKey", "Alt");
  NSUInteger mask = msgs<NSUInteger>(item, "keyEquivalentModifierMask");
  std::string text;
  if (mask & kControlMask) text += control + "+";
  if (mask & kCommandMask) text += command + "+";
  if (mask & kAlternateMask) text += alternate + "+";
  if ((mask & kShiftMask) || shifted) text += "Shift+";
  return platformString((text + name).c_str());
}

// -[NSMenuItemCell titleRectForBounds:]: in a horizontal bar, an item
// without an image draws its title where its width was measured, inside
// the padding on its left.
NSRect cellTitleRect(id self, SEL op, NSRect frame) {
  id menuView = msgs(self, "menuView");
  id item = msgs(self, "menuItem");
  if (!menuView || !item || !msgs<BOOL>(menuView, "isHorizontal") || msgs(item, "image"))
    return castFunction<NSRect (*)(id, SEL, NSRect)>(oldTitleRect)(self, op, frame);
  frame.origin.x += kHorizontalEdgePad;
  frame.size.width = msgs<CGFloat>(self, "titleWidth");
  frame.size.height -= 2;  // as GNUstep centres a bar item's title
  return frame;
}

NSUInteger stringLength(id string) { return string ? msgs<NSUInteger>(string, "length") : 0; }

void menuItemSetSubmenu(id self, SEL op, id submenu) {
  id title = submenu ? msgs(submenu, "title") : nil;
  if (stringLength(title) > 0) {
    // Retained across the call: the submenu's setTitle: may release it.
    msgs<void>(title, "retain");
    msgs<void>(self, "setTitle:", title);
  }
  castFunction<void (*)(id, SEL, id)>(oldSetSubmenu)(self, op, submenu);
  if (stringLength(title) > 0) {
    msgs<void>(submenu, "setTitle:", title);
    msgs<void>(title, "release");
  }
}

// -[NSMenu _organizeMenu], GNUstep's own step of -setMainMenu: and of menu changes.
void menuOrganize(id self, SEL op) {
  id mainMenu = msgs(msgs(cls("NSApplication"), "sharedApplication"), "mainMenu");
  if (self == mainMenu) return;
  castFunction<void (*)(id, SEL)>(oldOrganizeMenu)(self, op);
}

}  // namespace

void installGnustepMenuAdditions() {
  oldSetSubmenu = replaceInstanceMethod("NSMenuItem", "setSubmenu:", toImp(menuItemSetSubmenu), "v@:@");
  oldOrganizeMenu = replaceInstanceMethod("NSMenu", "_organizeMenu", toImp(menuOrganize), "v@:");
  oldKeyEquivalentString =
      replaceInstanceMethod("NSMenuItemCell", "_keyEquivalentString", toImp(cellKeyEquivalentString), "@@:");
  oldTitleRect =
      replaceInstanceMethod("NSMenuItemCell", "titleRectForBounds:", toImp(cellTitleRect),
                            "{_NSRect={_NSPoint=dd}{_NSSize=dd}}@:{_NSRect={_NSPoint=dd}{_NSSize=dd}}");
}

#endif
