/*
 * Builds the menu bar and the document view's context menu by sending messages to AppKit objects.
 * The builders make menus with addSubmenu and fill them through addMenuItem and addMenuSeparator,
 * which append, so the order of calls is the order on screen. buildMainMenu has to run first,
 * because the other builders look up the main menu it installs on the application. Items without a
 * target go along the responder chain, while the others are bound to the delegate or the document
 * view.
 */
#include "shell/menus.h"

#include <cstdlib>
#include <cstring>

#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/editor_state.h"
#include "shell/interface_language.h"
#include "shell/recent_files.h"

namespace {

id sharedApplication() { return msg<id>(cls("NSApplication"), sel("sharedApplication")); }

}  // namespace

// The holder item needs no title, since the menu bar shows the title of the submenu.
id addSubmenu(const char* title, NSInteger index) {
  id menu = msg<id>(msg<id>(cls("NSMenu"), sel("alloc")), sel("initWithTitle:"), makeString(title));
  id holder = msg<id>(msg<id>(cls("NSMenuItem"), sel("alloc")), sel("init"));
  msg<void>(holder, sel("setSubmenu:"), menu);
  id mainMenu = msg<id>(sharedApplication(), sel("mainMenu"));
  // A menu whose left neighbours come later (the File menu is made with the
  // document commands) goes to the end for now; once all of them exist the
  // order is the same. Inserting past the end would raise.
  NSInteger count = msg<NSInteger>(mainMenu, sel("numberOfItems"));
  // With two menus present, index 3 becomes 2; a File menu inserted later at 1 then moves that
  // menu to 3.
  if (index > count) index = count < 0 ? 0 : count;
  msg<void>(mainMenu, sel("insertItem:atIndex:"), holder, index);
  return menu;
}

id addMenuItem(id menu, const char* title, const char* action, const char* key, NSUInteger modifiers) {
  SEL selector = action ? sel(action) : static_cast<SEL>(nullptr);
  id item = msg<id>(cls("NSMenuItem"), sel("alloc"));
  item =
      msg<id>(item, sel("initWithTitle:action:keyEquivalent:"), makeString(title), selector, makeString(key));
  // A new item already has Command as its mask, so a non-empty key passed with modifiers 0 still
  // answers to Command.
  if (modifiers != 0) msg<void>(item, sel("setKeyEquivalentModifierMask:"), modifiers);
  msg<void>(menu, sel("addItem:"), item);
  return item;
}

void addMenuSeparator(id menu) {
  msg<void>(menu, sel("addItem:"), msg<id>(cls("NSMenuItem"), sel("separatorItem")));
}

void buildMainMenu() {
  id mainMenu = msg<id>(cls("NSMenu"), sel("new"));
  // Installed before any submenu is made, because addSubmenu asks the application for its main
  // menu.
  msg<void>(sharedApplication(), sel("setMainMenu:"), mainMenu);

  id application = addSubmenu("Brimlet", 0);
  addMenuItem(application, pick("Brimlet Hakkında", "About Brimlet"), "orderFrontStandardAboutPanel:", "", 0);
  addMenuSeparator(application);
  addMenuItem(application, pick("Brimlet'den Çık", "Quit Brimlet"), "terminate:", "q", kCommandMask);

  // Sits at 1 only until addFileMenu inserts its own menu there, which moves this one to 2.
  id edit = addSubmenu(pick("Düzen", "Edit"), 1);
  addMenuItem(edit, pick("Geri Al", "Undo"), "undoAction:", "z", kCommandMask);
  addMenuItem(edit, pick("Yinele", "Redo"), "redoAction:", "z", kCommandShiftMask);
  addMenuSeparator(edit);
  // With no target, these standard actions reach whatever has the focus, so a text field being
  // edited handles its own cut, copy and paste.
  addMenuItem(edit, pick("Kes", "Cut"), "cut:", "x", kCommandMask);
  addMenuItem(edit, pick("Kopyala", "Copy"), "copy:", "c", kCommandMask);
  addMenuItem(edit, pick("Yapıştır", "Paste"), "paste:", "v", kCommandMask);
  addMenuSeparator(edit);
  addMenuItem(edit, pick("Tümünü Seç", "Select All"), "selectAll:", "a", kCommandMask);
  addMenuSeparator(edit);
  addMenuItem(edit, pick("Satıra Git…", "Go to Line…"), "goToLineAction:", "l", kCommandMask);
}

void addFileMenu() {
  // Menu items do not retain their target, so the delegate must live as long as the menu.
  id delegate = brimletDelegate();
  id file = addSubmenu(pick("Dosya", "File"), 1);
  id item = addMenuItem(file, pick("Yeni", "New"), "doNew:", "n", kCommandMask);
  msg<void>(item, sel("setTarget:"), delegate);
  item = addMenuItem(file, pick("Aç…", "Open…"), "doOpen:", "o", kCommandMask);
  msg<void>(item, sel("setTarget:"), delegate);
  addOpenRecentMenu(file);
  item = addMenuItem(file, pick("Kaydet", "Save"), "doSave:", "s", kCommandMask);
  msg<void>(item, sel("setTarget:"), delegate);
  item = addMenuItem(file, pick("Farklı Kaydet…", "Save As…"), "doSaveAs:", "s", kCommandShiftMask);
  msg<void>(item, sel("setTarget:"), delegate);
  item = addMenuItem(file, pick("Kaydedilene Dön", "Revert to Saved"), "revertDocumentToSaved:", "", 0);
  msg<void>(item, sel("setTarget:"), delegate);
  // No target: the window, along the responder chain, closes itself.
  addMenuItem(file, pick("Kapat", "Close"), "performClose:", "w", kCommandMask);
}

void addFindMenuItems() {
  id mainMenu = msg<id>(sharedApplication(), sel("mainMenu"));
  NSInteger count = msg<NSInteger>(mainMenu, sel("numberOfItems"));
  if (count < 0) count = 0;
  // Must be the same pick as in buildMainMenu; if the two titles differ, no menu matches and the
  // find items are not added.
  const char* wanted = pick("Düzen", "Edit");
  for (NSInteger i = 0; i < count; ++i) {
    id submenu = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), i), sel("submenu"));
    if (!submenu) continue;
    id title = msg<id>(submenu, sel("title"));
    if (!title) continue;
    size_t length = 0;
    char* copy = copyUtf8(title, &length);
    if (!copy) continue;
    // Lengths are in bytes: "Düzen" counts 6, as ü takes two in UTF-8. Comparing them first keeps
    // memcmp inside both strings and rejects a title that merely begins alike.
    bool match = length == strlen(wanted) && memcmp(copy, wanted, length) == 0;
    free(copy);
    if (!match) continue;

    // A fixed target lets the find commands reach the document view even when another view has the
    // focus.
    id view = editor.documentView;
    addMenuSeparator(submenu);
    id item = addMenuItem(submenu, pick("Bul…", "Find…"), "findAction:", "f", kCommandMask);
    msg<void>(item, sel("setTarget:"), view);
    item = addMenuItem(submenu, pick("Sonrakini Bul", "Find Next"), "findNextAction:", "g", kCommandMask);
    msg<void>(item, sel("setTarget:"), view);
    item = addMenuItem(submenu, pick("Öncekini Bul", "Find Previous"), "findPrevAction:", "g",
                       kCommandShiftMask);
    msg<void>(item, sel("setTarget:"), view);
    item = addMenuItem(submenu, pick("Bul ve Değiştir…", "Find and Replace…"), "findReplaceAction:", "f",
                       kCommandOptionMask);
    msg<void>(item, sel("setTarget:"), view);
    // Stops at the first match, so one call adds the items once; a second call would append them
    // again.
    return;
  }
}

void addFormatViewAndContextMenus() {
  id delegate = brimletDelegate();

  id format = addSubmenu(pick("Biçim", "Format"), 3);
  // Option keeps this shortcut apart from Close, which uses W with Command alone.
  id wrap =
      addMenuItem(format, pick("Sözcük Kaydır", "Word Wrap"), "wordWrapAction:", "w", kCommandOptionMask);
  msg<void>(wrap, sel("setTarget:"), delegate);
  // Copies the setting as it stands now; a later change of editor.wordWrap must set the item's
  // state itself.
  msg<void>(wrap, sel("setState:"), static_cast<NSInteger>(editor.wordWrap ? 1 : 0));
  id fonts =
      addMenuItem(format, pick("Fontları Göster…", "Show Fonts…"), "showFontsAction:", "t", kCommandMask);
  msg<void>(fonts, sel("setTarget:"), delegate);

  id view = addSubmenu(pick("Görünüm", "View"), 4);
  id status = addMenuItem(view, pick("Durum Çubuğu", "Status Bar"), "toggleStatusBarAction:", "", 0);
  msg<void>(status, sel("setTarget:"), delegate);
  // Inverted, because the field says hidden while the check mark means shown.
  msg<void>(status, sel("setState:"), static_cast<NSInteger>(editor.statusBarHidden ? 0 : 1));
  id numbers = addMenuItem(view, pick("Satır Numaraları", "Line Numbers"), "lineNumbersAction:", "", 0);
  msg<void>(numbers, sel("setTarget:"), delegate);
  msg<void>(numbers, sel("setState:"), static_cast<NSInteger>(editor.gutter.shown ? 1 : 0));

  // No key equivalents and no targets: the items act on the document view,
  // first responder when it is right-clicked.
  id context = msg<id>(msg<id>(cls("NSMenu"), sel("alloc")), sel("init"));
  addMenuItem(context, pick("Geri Al", "Undo"), "undoAction:", "", 0);
  addMenuItem(context, pick("Yinele", "Redo"), "redoAction:", "", 0);
  addMenuSeparator(context);
  addMenuItem(context, pick("Kes", "Cut"), "cut:", "", 0);
  addMenuItem(context, pick("Kopyala", "Copy"), "copy:", "", 0);
  addMenuItem(context, pick("Yapıştır", "Paste"), "paste:", "", 0);
  addMenuSeparator(context);
  addMenuItem(context, pick("Tümünü Seç", "Select All"), "selectAll:", "", 0);
  // The view must exist by now, since a message to nil does nothing and the menu would be attached
  // nowhere.
  msg<void>(editor.documentView, sel("setMenu:"), context);
}
