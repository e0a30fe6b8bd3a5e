// The menu bar. Each top-level menu hangs on an untitled item of the main
// menu; titles are chosen by the interface language when an item is made and
// never change. Targets and check states are set on the returned items.
#pragma once

#include "platform/objc_msg.h"

inline constexpr NSUInteger kCommandMask = 0x100000;        // Command
inline constexpr NSUInteger kCommandShiftMask = 0x120000;   // Command and Shift
inline constexpr NSUInteger kCommandOptionMask = 0x180000;  // Command and Option

// Makes a top-level menu titled `title` (UTF-8), inserts it into the main menu at `index`; returns it.
id addSubmenu(const char* title, NSInteger index);
// Appends an item with `title`, the action named `action` (none when null) and `key`;
// sets the modifier mask only when it is not 0. Returns the item (owned by the menu).
id addMenuItem(id menu, const char* title, const char* action, const char* key, NSUInteger modifiers);
// Appends a separator to `menu`.
void addMenuSeparator(id menu);
// Start-up: makes and installs the main menu with the application menu and the Edit menu.
void buildMainMenu();
// Start-up, once the delegate has its commands: the File menu, before the Edit menu.
void addFileMenu();
// Start-up, once the document view class has its find commands: a separator and
// Find, Find Next, Find Previous and Find and Replace at the end of the Edit
// menu, which is found again by its title; nothing when no menu has that title.
void addFindMenuItems();
// Start-up, once the delegate and the document view exist: the Format and View
// menus (targeted at the delegate) and the document view's context menu.
void addFormatViewAndContextMenus();
