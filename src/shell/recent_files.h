// File -> Open Recent: the desktop's shared list of recently used files
// (platform/system/recently_used), which GTK programs read and write too.
//
// A document that is opened or saved under a path is added to the list. The
// submenu is rebuilt from the list whenever it is about to be shown and the
// list's file changed since it was last read (or this process added to it):
// up to kRecentMenuItems text files, most recent first, each titled by its
// path with the home folder as "~"; "No Recent Files" when there are none.
// Choosing one opens it in this window, as Open does.
#pragma once

#include <cstddef>

#include "platform/objc_msg.h"

inline constexpr size_t kRecentMenuItems = 10;

// Start-up, with the File menu: appends the "Open Recent" item and its submenu to
// `fileMenu`, whose delegate (the application delegate) fills it.
void addOpenRecentMenu(id fileMenu);
// Adds the document's path, when it has one, to the list. Silent on failure.
void rememberRecentDocument();
// The path an item of the submenu stands for (owned by the list; valid until it is
// read again), or null for none.
const char* recentPathOfItem(id item);
// Opens `path` in this window as Open does, after asking about unsaved changes;
// nothing when it is the unmodified document already.
void openRecentPath(const char* path);
// -[BrimletDelegate openRecentAction:]: the item's file in this window, as Open does.
void delegateOpenRecent(id self, SEL cmd, id sender);
// The "Open Recent" submenu (nil before start-up made it).
id openRecentMenu();
