// The real font panel driven with real clicks and keys: a size typed into
// the panel's Size field and Set reach the document, are stored and are
// announced, however the user got there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/font.h"
#include "display_fixture.h"
#include "platform/frameworks/core_text.h"

namespace {

// Announcements of DejaVuSansMono at `wantedSize` points, the font a test picks.
int announcements = 0;
double wantedSize = 0;

void countAnnouncement(id, SEL, id notification) {
  id info = msgs(notification, "userInfo");
  id name = msgs(info, "objectForKey:", makeString("name"));
  id size = msgs(info, "objectForKey:", makeString("size"));
  if (name && size && utf8(name) == "DejaVuSansMono" && msgs<double>(size, "doubleValue") == wantedSize)
    ++announcements;
}

id announcementObserver() {
  static id observer = nullptr;
  if (observer) return observer;
  Class klass = objc_allocateClassPair(objc_getClass("NSObject"), "ShellFontPanelObserver", 0);
  class_addMethod(klass, sel("fontChanged:"), toImp(countAnnouncement), "v@:@");
  objc_registerClassPair(klass);
  observer = msgs(reinterpret_cast<id>(klass), "new");
  id center = msgs(cls("NSDistributedNotificationCenter"), "defaultCenter");
  msgs<void>(center, "addObserver:selector:name:object:suspensionBehavior:", observer, sel("fontChanged:"),
             makeString(fontChangedNotificationName()), static_cast<id>(nullptr), NSUInteger{4});
  return observer;
}

// The first view under `view` (itself included) for which `match` holds.
template <typename Match>
id findView(id view, Match match) {
  if (match(view)) return view;
  id subviews = msgs(view, "subviews");
  for (NSUInteger i = 0; i < msgs<NSUInteger>(subviews, "count"); ++i)
    if (id found = findView(msgs(subviews, "objectAtIndex:", i), match)) return found;
  return nullptr;
}

// The centre of `rect` of `view` in X's screen coordinates (y from the top).
std::vector<std::string> centreOf(id view, CGRect rect) {
  CGRect inWindow = msgs<CGRect>(view, "convertRect:toView:", rect, static_cast<id>(nullptr));
  CGPoint centre = {inWindow.origin.x + inWindow.size.width / 2,
                    inWindow.origin.y + inWindow.size.height / 2};
  id window = msgs(view, "window");
  CGPoint screen = msgs<CGPoint>(window, "convertBaseToScreen:", centre);
  double height = msgs<CGRect>(msgs(window, "screen"), "frame").size.height;
  return {std::to_string(static_cast<int>(screen.x)), std::to_string(static_cast<int>(height - screen.y))};
}

// A slow click on `rect` of `view` (all of it when empty), as GNUstep's buttons need it.
bool clickAt(id view, CGRect rect = CGRect{}) {
  if (rect.size.width <= 0) rect = msgs<CGRect>(view, "bounds");
  std::vector<std::string> at = centreOf(view, rect);
  return xdotool(
      {"mousemove", at[0], at[1], "sleep", "0.3", "mousedown", "1", "sleep", "0.2", "mouseup", "1"});
}

bool waitFor(bool (*ready)(), double seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (ready()) return true;
    pumpEvents(0.05);
  }
  return ready();
}

void applyFontNamed(const char* name, double size) {
  CTFontRef font = CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString(name)), size, nullptr);
  ASSERT_NE(font, nullptr);
  applyFont(font);
  CFRelease(font);
}

id fontPanel() {
  return msgs(msgs(cls("NSFontManager"), "sharedFontManager"), "fontPanel:", static_cast<BOOL>(NO));
}

class ShellFontPanel : public testing::Test {
 protected:
  void SetUp() override {
    startDisplayEditor();
    announcementObserver();
    msgs<void>(editor.window, "makeKeyAndOrderFront:", static_cast<id>(nullptr));
    msgs<BOOL>(editor.window, "makeFirstResponder:", editor.documentView);
    pumpEvents(0.3);
  }
  void TearDown() override {
    if (id panel = fontPanel()) msgs<void>(panel, "orderOut:", static_cast<id>(nullptr));
    forgetSavedFont();
    xdotool({"mousemove", "0", "0"});
  }
};

constexpr NSInteger kSizeBrowserTag = 9;  // NSFPSizeBrowser

// The ways to a size in the panel, each ending with Set: typing into the Size
// field makes the panel the key window, a click in the size list leaves the
// document's window key.
struct PanelCase {
  const char* how;
  const char* typed;  // typed into the Size field; null: picked from the size list
  NSInteger row;      // the row of the size list (4, 6, 8, 9, 10, 11, 12, 13, 14 ... points)
  double size;
};

}  // namespace

// Regression: once the panel was the key window, with the Size field being
// edited, Set sent changeFont: to the field's own editor: the document kept
// its font, nothing was stored and nothing announced. A size from the list
// reaches the document as well.
TEST_F(ShellFontPanel, RegressionSetWithThePanelKeyChangedNothing) {
  const PanelCase cases[] = {
      {"a size typed into the Size field", "17", 0, 17},
      {"a size picked from the size list", nullptr, 8, 14},
  };
  for (const PanelCase& c : cases) {
    applyFontNamed("DejaVuSansMono", 12);
    msgs<void>(editor.window, "makeKeyAndOrderFront:", static_cast<id>(nullptr));
    pumpEvents(0.3);
    ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+t"})) << c.how;  // Show Fonts…
    ASSERT_TRUE(waitFor([] { return fontPanel() && msgs<BOOL>(fontPanel(), "isVisible"); }, 5)) << "no panel";
    id content = msgs(fontPanel(), "contentView");
    id sizeField = findView(content, [](id v) {
      return msgs<BOOL>(v, "isKindOfClass:", cls("NSTextField")) && msgs<BOOL>(v, "isEditable");
    });
    id setButton = findView(content, [](id v) {
      return msgs<BOOL>(v, "isKindOfClass:", cls("NSButton")) && msgs<SEL>(v, "action") == sel("ok:");
    });
    id sizeList = msgs(content, "viewWithTag:", kSizeBrowserTag);
    ASSERT_NE(sizeField, nullptr);
    ASSERT_NE(setButton, nullptr);
    ASSERT_NE(sizeList, nullptr);

    announcements = 0;
    wantedSize = c.size;
    if (c.typed) {
      ASSERT_TRUE(clickAt(sizeField)) << c.how;
      ASSERT_TRUE(waitFor([] { return msgs<BOOL>(fontPanel(), "isKeyWindow") != 0; }, 5)) << c.how;
      ASSERT_TRUE(
          xdotool({"key", "--delay", "40", "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"}));
      ASSERT_TRUE(xdotool({"type", "--delay", "40", c.typed}));
    } else {
      id matrix = msgs(sizeList, "matrixInColumn:", NSInteger{0});
      ASSERT_NE(matrix, nullptr);
      // The row may lie below what the list shows at the interface font's size.
      msgs<void>(matrix, "scrollCellToVisibleAtRow:column:", c.row, NSInteger{0});
      pumpEvents(0.2);
      ASSERT_TRUE(clickAt(matrix, msgs<CGRect>(matrix, "cellFrameAtRow:column:", c.row, NSInteger{0})))
          << c.how;
    }
    ASSERT_TRUE(clickAt(setButton)) << c.how;
    pumpEvents(0.5);

    EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), c.size)
        << c.how << ": the document did not get the font";
    EXPECT_EQ(utf8(msgs(reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(editor.currentFont))),
                        "fontName")),
              "DejaVuSansMono")
        << c.how;
    id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
    EXPECT_DOUBLE_EQ(msgs<double>(defaults, "doubleForKey:", makeString("BrimletFontSize")), c.size) << c.how;
    EXPECT_TRUE(waitFor([] { return announcements > 0; }, 10)) << c.how << ": the font was not announced";
    EXPECT_DOUBLE_EQ(editor.lineHeight,
                     std::ceil(CTFontGetAscent(editor.currentFont) + CTFontGetDescent(editor.currentFont) +
                               CTFontGetLeading(editor.currentFont)))
        << c.how;
    msgs<void>(fontPanel(), "orderOut:", static_cast<id>(nullptr));
  }
}
