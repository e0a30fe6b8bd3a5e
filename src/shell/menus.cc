#include "shell/menus.h"

#include "shell/bridging.h"
#include "shell/editor_state.h"

namespace {

const char* pick(const char* turkish, const char* english) { return editor.turkish ? turkish : english; }

id sharedApplication() { return msg<id>(cls("NSApplication"), sel("sharedApplication")); }

}  // namespace

id addSubmenu(const char* title, NSInteger index) {
  id menu = msg<id>(msg<id>(cls("NSMenu"), sel("alloc")), sel("initWithTitle:"), makeString(title));
  id holder = msg<id>(msg<id>(cls("NSMenuItem"), sel("alloc")), sel("init"));
  msg<void>(holder, sel("setSubmenu:"), menu);
  id mainMenu = msg<id>(sharedApplication(), sel("mainMenu"));
  msg<void>(mainMenu, sel("insertItem:atIndex:"), holder, index);
  return menu;
}

id addMenuItem(id menu, const char* title, const char* action, const char* key, NSUInteger modifiers) {
  SEL selector = action ? sel(action) : static_cast<SEL>(nullptr);
  id item = msg<id>(cls("NSMenuItem"), sel("alloc"));
  item =
      msg<id>(item, sel("initWithTitle:action:keyEquivalent:"), makeString(title), selector, makeString(key));
  if (modifiers != 0) msg<void>(item, sel("setKeyEquivalentModifierMask:"), modifiers);
  msg<void>(menu, sel("addItem:"), item);
  return item;
}

void addMenuSeparator(id menu) {
  msg<void>(menu, sel("addItem:"), msg<id>(cls("NSMenuItem"), sel("separatorItem")));
}

void buildMainMenu() {
  id mainMenu = msg<id>(cls("NSMenu"), sel("new"));
  msg<void>(sharedApplication(), sel("setMainMenu:"), mainMenu);

  id application = addSubmenu("Brimlet", 0);
  addMenuItem(application, pick("Brimlet Hakkında", "About Brimlet"), "orderFrontStandardAboutPanel:", "", 0);
  addMenuSeparator(application);
  addMenuItem(application, pick("Brimlet'den Çık", "Quit Brimlet"), "terminate:", "q", kCommandMask);

  id edit = addSubmenu(pick("Düzen", "Edit"), 1);
  addMenuItem(edit, pick("Geri Al", "Undo"), "undoAction:", "z", kCommandMask);
  addMenuItem(edit, pick("Yinele", "Redo"), "redoAction:", "z", kCommandShiftMask);
  addMenuSeparator(edit);
  addMenuItem(edit, pick("Kes", "Cut"), "cut:", "x", kCommandMask);
  addMenuItem(edit, pick("Kopyala", "Copy"), "copy:", "c", kCommandMask);
  addMenuItem(edit, pick("Yapıştır", "Paste"), "paste:", "v", kCommandMask);
  addMenuSeparator(edit);
  addMenuItem(edit, pick("Tümünü Seç", "Select All"), "selectAll:", "a", kCommandMask);
  addMenuSeparator(edit);
  addMenuItem(edit, pick("Satıra Git…", "Go to Line…"), "goToLineAction:", "l", kCommandMask);
}
