// Menus hung on items keep their titles, as the menu bar shows them.
#include <gtest/gtest.h>

#include "gnustep_test_helpers.h"

namespace {

using gnustep_test::str;
using gnustep_test::utf8;

struct SubmenuCase {
  const char* name;
  const char* itemTitle;  // null: item made with plain init
  const char* menuTitle;
  const char* expectedItem;
  const char* expectedMenu;
};

class GnustepMenus : public testing::TestWithParam<SubmenuCase> {};

TEST_P(GnustepMenus, SetSubmenuKeepsTitles) {
  const SubmenuCase& c = GetParam();
  id item = msgs(cls("NSMenuItem"), "alloc");
  item = c.itemTitle ? msgs(item, "initWithTitle:action:keyEquivalent:", str(c.itemTitle),
                            static_cast<SEL>(nullptr), str(""))
                     : msgs(item, "init");
  id menu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str(c.menuTitle));
  msgs<void>(item, "setSubmenu:", menu);
  EXPECT_EQ(utf8(msgs(menu, "title")), c.expectedMenu);
  EXPECT_EQ(utf8(msgs(item, "title")), c.expectedItem);
  EXPECT_EQ(msgs(item, "submenu"), menu);
  msgs<void>(item, "release");
  msgs<void>(menu, "release");
}

INSTANTIATE_TEST_SUITE_P(
    Titles, GnustepMenus,
    testing::Values(SubmenuCase{"UntitledItemTakesTheMenusTitle", nullptr, "Edit", "Edit", "Edit"},
                    SubmenuCase{"TurkishTitleSurvives", nullptr, "Düzen", "Düzen", "Düzen"},
                    SubmenuCase{"TitledItemShowsTheMenusTitle", "Other", "Biçim", "Biçim", "Biçim"},
                    SubmenuCase{"UntitledMenuTakesTheItemsTitle", "View", "", "View", "View"}),
    [](const testing::TestParamInfo<SubmenuCase>& info) { return std::string(info.param.name); });

// The titles reach a main menu installed in the window.
TEST(GnustepMenuBar, MainMenuItemsShowTheirMenusTitles) {
  id app = msgs(cls("NSApplication"), "sharedApplication");
  id previous = msgs(app, "mainMenu");
  id bar = msgs(cls("NSMenu"), "new");
  for (const char* title : {"Brimlet", "Edit"}) {
    id holder = msgs(msgs(cls("NSMenuItem"), "alloc"), "init");
    id menu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str(title));
    msgs<void>(holder, "setSubmenu:", menu);
    msgs<void>(bar, "addItem:", holder);
    msgs<void>(holder, "release");
    msgs<void>(menu, "release");
  }
  msgs<void>(app, "setMainMenu:", bar);
  // GNUstep may add items of its own to a main menu; ours are found by title.
  for (const char* title : {"Brimlet", "Edit"}) {
    id item = msgs(bar, "itemWithTitle:", str(title));
    ASSERT_NE(item, nil) << title;
    EXPECT_EQ(utf8(msgs(msgs(item, "submenu"), "title")), title);
  }
  msgs<void>(app, "setMainMenu:", previous);
  msgs<void>(bar, "release");
}

}  // namespace

namespace {

// The key-equivalent text GNUstep measures and draws for an item of `key` and `mask`.
std::string keyEquivalentText(const char* key, NSUInteger mask) {
  id item = msgs(msgs(cls("NSMenuItem"), "alloc"), "initWithTitle:action:keyEquivalent:", str("Item"),
                 static_cast<SEL>(nullptr), str(key));
  msgs<void>(item, "setKeyEquivalentModifierMask:", mask);
  id cell = msgs(msgs(cls("NSMenuItemCell"), "alloc"), "init");
  msgs<void>(cell, "setMenuItem:", item);
  id text = msgs(cell, "_keyEquivalentString");
  std::string result = text ? utf8(text) : "<nil>";
  msgs<void>(cell, "release");
  msgs<void>(item, "release");
  return result;
}

constexpr NSUInteger kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;

}  // namespace

// Key equivalents read as on Linux desktops, with Ctrl as the Command key
// and Alt as Option: Undo and Redo no longer look the same.
TEST(GnustepMenuKeys, KeyEquivalentsReadTheLinuxWay) {
  struct Case {
    const char* key;
    NSUInteger mask;
    const char* want;
  } cases[] = {
      {"z", kCommand, "Ctrl+Z"},
      {"z", kCommand | kShift, "Ctrl+Shift+Z"},
      {"Z", kCommand, "Ctrl+Shift+Z"},
      {"w", kCommand | kOption, "Ctrl+Alt+W"},
      {"f", kCommand | kOption | kShift, "Ctrl+Alt+Shift+F"},
      {"q", kCommand, "Ctrl+Q"},
      {"1", kCommand, "Ctrl+1"},
      {" ", kControl, "Super+Space"},
      {"\xef\x9c\x88", kCommand, "Ctrl+F5"},  // NSF5FunctionKey
      {"\xef\x9c\xa9", 0, "Home"},            // NSHomeFunctionKey
      {"\x1b", kCommand, "Ctrl+Esc"},
      {"", kCommand, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(keyEquivalentText(c.key, c.mask), c.want) << c.key << " " << c.mask;
}

// Regression: an item added to a menu bar after it turned horizontal drew its
// title 6 points right of where it was measured, into the next item
// ("FileEdit"). Every title now lies inside its own item with the padding
// on both sides, whenever the item was added.
TEST(GnustepMenuBar, RegressionItemsAddedToAHorizontalBarDrawIntoTheirNeighbour) {
  id bar = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str(""));
  auto add = [&](const char* title, NSInteger index) {
    id holder = msgs(msgs(cls("NSMenuItem"), "alloc"), "init");
    id menu = msgs(msgs(cls("NSMenu"), "alloc"), "initWithTitle:", str(title));
    msgs<void>(holder, "setSubmenu:", menu);
    msgs<void>(bar, "insertItem:atIndex:", holder, index);
    msgs<void>(holder, "release");
    msgs<void>(menu, "release");
  };
  add("Brimlet", 0);
  add("Edit", 1);
  // As the window's menu bar is made: the menu first, then horizontal.
  id view = msgs(msgs(cls("NSMenuView"), "alloc"), "initWithFrame:", makeRect(0, 0, 10, 10));
  msgs<void>(view, "setMenu:", bar);
  msgs<void>(view, "setHorizontal:", static_cast<BOOL>(YES));
  add("File", 1);
  add("Format", 3);
  add("View", 4);
  msgs<void>(view, "sizeToFit");
  NSInteger count = msgs<NSInteger>(bar, "numberOfItems");
  ASSERT_EQ(count, 5);
  double previousTitleEnd = -1e9;
  for (NSInteger i = 0; i < count; ++i) {
    NSRect cell = msgs<NSRect>(view, "rectOfItemAtIndex:", i);
    id itemCell = msgs(view, "menuItemCellForItemAtIndex:", i);
    NSRect title = msgs<NSRect>(itemCell, "titleRectForBounds:", cell);
    std::string name = utf8(msgs(msgs(bar, "itemAtIndex:", i), "title"));
    EXPECT_GE(title.origin.x, cell.origin.x + 4) << name;
    EXPECT_LE(title.origin.x + title.size.width, cell.origin.x + cell.size.width - 4) << name;
    EXPECT_GE(title.origin.x - previousTitleEnd, 8) << name << " runs into the item before it";
    previousTitleEnd = title.origin.x + title.size.width;
  }
  msgs<void>(view, "release");
  msgs<void>(bar, "release");
}
