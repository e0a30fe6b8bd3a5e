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
#include "platform/gnustep_hooks.h"

#if !defined(__APPLE__)

namespace {

IMP oldSetSubmenu, oldOrganizeMenu;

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
}

#endif
