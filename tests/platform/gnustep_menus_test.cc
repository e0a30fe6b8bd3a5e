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
