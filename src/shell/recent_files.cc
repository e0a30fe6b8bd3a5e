#include "shell/recent_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/background_load.h"
#include "files/load_file.h"
#include "platform/system/recently_used.h"
#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/document_commands.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"

namespace {

id recentMenu = nullptr;
std::vector<std::string> shownPaths;  // the items' paths, by tag
// The list's file as last read: a change of any of these reads it again.
struct ListStamp {
  bool read = false;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
} lastRead;

ListStamp currentStamp() {
  ListStamp stamp;
  stamp.read = true;
  std::string file;
  struct stat status;
  if (recentlyUsedFilePath(&file) && stat(file.c_str(), &status) == 0) {
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
  }
  return stamp;
}

bool sameStamp(const ListStamp& a, const ListStamp& b) {
  return a.read && b.read && a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// The path as a title: the home folder as "~".
std::string titleFor(const std::string& path) {
  const char* home = getenv("HOME");
  size_t length = home ? strlen(home) : 0;
  while (length > 1 && home[length - 1] == '/') length--;
  if (length > 1 && path.compare(0, length, home, length) == 0 && path.size() > length && path[length] == '/')
    return "~" + path.substr(length);
  return path;
}

id addItem(const char* title, const char* action, NSInteger tag, bool enabled) {
  id item = msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", makeString(title),
                 action ? sel(action) : static_cast<SEL>(nullptr), makeString(""));
  msgs<void>(item, "setTag:", tag);
  msgs<void>(item, "setTarget:", brimletDelegate());
  msgs<void>(item, "setEnabled:", static_cast<BOOL>(enabled));
  msgs<void>(recentMenu, "addItem:", item);
  msgs<void>(item, "release");
  return item;
}

void rebuild() {
  lastRead = currentStamp();
  shownPaths = recentlyUsedTextFiles(kRecentMenuItems);
  // GNUstep 0.29's NSMenu has no -removeAllItems.
  for (NSInteger n = msgs<NSInteger>(recentMenu, "numberOfItems"); n > 0; n--)
    msgs<void>(recentMenu, "removeItemAtIndex:", n - 1);
  for (size_t i = 0; i < shownPaths.size(); i++)
    addItem(titleFor(shownPaths[i]).c_str(), "openRecentAction:", static_cast<NSInteger>(i), true);
  if (shownPaths.empty()) addItem(pick("Son kullanılan dosya yok", "No Recent Files"), nullptr, -1, false);
}

// -[BrimletDelegate menuNeedsUpdate:], asked by the submenu before it is shown.
void delegateMenuNeedsUpdate(id, SEL, id menu) {
  if (menu == recentMenu && !sameStamp(lastRead, currentStamp())) rebuild();
}

}  // namespace

const char* recentPathOfItem(id item) {
  NSInteger tag = item ? msgs<NSInteger>(item, "tag") : -1;
  if (tag < 0 || static_cast<size_t>(tag) >= shownPaths.size()) return nullptr;
  return shownPaths[static_cast<size_t>(tag)].c_str();
}

void openRecentPath(const char* chosen) {
  std::string path = chosen;  // the list may be read again while the question is up
  if (editor.hasPath && !editor.modified && path == editor.path) return;
  if (!confirmDiscardChanges()) return;
  if (loadFile(path.c_str()))
    rememberRecentDocument();
  else
    resetDocument();
}

void delegateOpenRecent(id, SEL, id sender) {
  if (const char* path = recentPathOfItem(sender)) openRecentPath(path);
}

void addOpenRecentMenu(id fileMenu) {
  Class klass = object_getClass(brimletDelegate());
  class_addMethod(klass, sel("menuNeedsUpdate:"), toImp(delegateMenuNeedsUpdate), "v@:@");
  class_addMethod(klass, sel("openRecentAction:"), toImp(delegateOpenRecent), "v@:@");
  const char* title = pick("Son Kullanılanlar", "Open Recent");
  recentMenu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", makeString(title));
  // Items are enabled by hand: the "No Recent Files" line stays grey.
  msgs<void>(recentMenu, "setAutoenablesItems:", static_cast<BOOL>(NO));
  msgs<void>(recentMenu, "setDelegate:", brimletDelegate());
  id holder = msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", makeString(title),
                   static_cast<SEL>(nullptr), makeString(""));
  msgs<void>(fileMenu, "addItem:", holder);
  msgs<void>(fileMenu, "setSubmenu:forItem:", recentMenu, holder);
  msgs<void>(holder, "release");
  // Filled when first shown: start-up reads no list.
}

void rememberRecentDocument() {
  // A file still loading is added when its load has ended (shell/load_input).
  if (!editor.hasPath || loadRunning()) return;
  // The next showing of the submenu reads the list again.
  if (addRecentlyUsed(editor.path)) lastRead.read = false;
}

id openRecentMenu() { return recentMenu; }
