// The window, views and delegate as start-up leaves them, their geometry
// before and after a resize and with the status bar hidden, the run-time
// classes' methods, the title and the status text in both languages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "../support/alert_capture.h"
#include "display/display_rows.h"
#include "shell/bridging.h"
#include "shell/delegate_class.h"
#include "shell/menus.h"
#include "shell/title_status.h"
#include "shell_harness.h"

namespace {

// A frame is given in the superview's coordinates, so two frames compare directly when both views
// have the same superview, as the scroll view and the status label have.
CGRect frameOf(id view) { return msg<CGRect>(view, sel("frame")); }
NSUInteger maskOf(id view) { return msg<NSUInteger>(view, sel("autoresizingMask")); }
// Bounds of the content view leave out the title bar and the borders, so this is the area the
// scroll view and the status label share.
CGSize contentSize() { return msg<CGRect>(msg<id>(editor.window, sel("contentView")), sel("bounds")).size; }

// The four checks are EXPECTs, so a wrong rectangle reports each side that is off in one run;
// `what` tells which view it was when a test checks several.
void expectRect(CGRect r, double x, double y, double w, double h, const char* what) {
  EXPECT_DOUBLE_EQ(r.origin.x, x) << what;
  EXPECT_DOUBLE_EQ(r.origin.y, y) << what;
  EXPECT_DOUBLE_EQ(r.size.width, w) << what;
  EXPECT_DOUBLE_EQ(r.size.height, h) << what;
}

std::string windowTitle() { return utf8(msg<id>(editor.window, sel("title"))); }
std::string statusText() { return utf8(msg<id>(editor.statusLabel, sel("stringValue"))); }

// Makes an item that belongs to no menu, to be passed as the sender of toggleStatusBarAction:. It
// comes from alloc and init, so the caller owns it and has to release it.
id newMenuItem() {
  id item = msg<id>(cls("NSMenuItem"), sel("alloc"));
  return msg<id>(item, sel("initWithTitle:action:keyEquivalent:"), makeString("Status Bar"),
                 sel("toggleStatusBarAction:"), makeString(""));
}

// Each test begins with a newly started editor. The alert capture is installed and emptied before
// startEditor, so an alert raised during start-up is recorded for the test to see.
class ShellWindow : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    startEditor();
  }
};

}  // namespace

TEST_F(ShellWindow, GeometryRightAfterStartUp) {
  CGSize content = contentSize();
  EXPECT_DOUBLE_EQ(content.width, 800);
  EXPECT_DOUBLE_EQ(content.height, 600);
  // The status strip takes the lowest 20 points of the 600, which leaves 600 - 20 = 580 for the
  // scroll view above it.
  expectRect(frameOf(editor.scrollView), 0, 20, 800, 580, "scroll view");
  // 18 is 2 (width sizable) + 16 (height sizable): the scroll view takes up growth in both
  // directions.
  EXPECT_EQ(maskOf(editor.scrollView), 18u);
  // The label is inset 8 points on both sides: 800 - 2 * 8 = 784.
  expectRect(frameOf(editor.statusLabel), 8, 0, 784, 20, "status label");
  // 34 is 2 (width sizable) + 32 (flexible margin above): the label widens with the window but
  // keeps its height and stays at the bottom.
  EXPECT_EQ(maskOf(editor.statusLabel), 34u);
  EXPECT_EQ(msg<id>(editor.statusLabel, sel("superview")), msg<id>(editor.window, sel("contentView")));
  EXPECT_EQ(msg<id>(editor.scrollView, sel("superview")), msg<id>(editor.window, sel("contentView")));
  // The empty document fits: no scroller shows.
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasVerticalScroller")));
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasHorizontalScroller")));
  EXPECT_TRUE(msg<BOOL>(editor.scrollView, sel("autohidesScrollers")));
  // 15 is 1 + 2 + 4 + 8: titled, closable, miniaturizable and resizable.
  EXPECT_EQ(msg<NSUInteger>(editor.window, sel("styleMask")), 15u);
}

// Regression: the document view was first made as large as the whole content
// area, so an empty untitled document showed both scrollers until the first
// edit sized it.
TEST_F(ShellWindow, RegressionAnEmptyDocumentShowedBothScrollersAtStartUp) {
  // Lets layout that is still waiting in the event loop run first, so the checks see the settled
  // window without an edit having sized the document view.
  pumpEvents(0.2);
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasVerticalScroller")));
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasHorizontalScroller")));
  CGRect clip = msg<CGRect>(msg<id>(editor.scrollView, sel("contentView")), sel("frame"));
  CGRect scroll = frameOf(editor.scrollView);
  // The clip view takes the whole scroll view, less at most a border line.
  EXPECT_GE(clip.size.width, scroll.size.width - 2);
  EXPECT_GE(clip.size.height, scroll.size.height - 2);
  CGRect view = frameOf(editor.documentView);
  // The document view has exactly the clip view's size. One point more in either direction would
  // give the scroll view something to scroll to and bring a scroller back.
  EXPECT_DOUBLE_EQ(view.size.width, clip.size.width);
  EXPECT_DOUBLE_EQ(view.size.height, clip.size.height);
}

// The vertical scroller of a tall document stands on the right edge, the
// text starts at the left, and the window's geometry stays as it was.
TEST_F(ShellWindow, VerticalScrollerStandsOnTheRight) {
  std::string text;
  // 300 lines cannot fit: 580 points of height would leave less than 2 points for a line. The
  // lines are short, so no horizontal scroller is expected.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  setDocument(text);
  updateDocumentSize();
  pumpEvents(0.2);
  ASSERT_TRUE(msg<BOOL>(editor.scrollView, sel("hasVerticalScroller")));
  EXPECT_FALSE(msg<BOOL>(editor.scrollView, sel("hasHorizontalScroller")));
  CGRect scroller = frameOf(msg<id>(editor.scrollView, sel("verticalScroller")));
  CGRect clip = frameOf(msg<id>(editor.scrollView, sel("contentView")));
  CGRect scroll = frameOf(editor.scrollView);
  // The scroller's frame is in the scroll view's own coordinates, so its right edge is compared
  // with the scroll view's width and not with its origin. The 2 points leave room for a border.
  EXPECT_NEAR(scroller.origin.x + scroller.size.width, scroll.size.width, 2);
  EXPECT_LE(clip.origin.x, 1);
  // The clip view ends where the scroller begins or before it, so the scroller covers no text.
  EXPECT_LE(clip.origin.x + clip.size.width, scroller.origin.x);
  expectRect(scroll, 0, 20, 800, 580, "scroll view");
  CGSize content = contentSize();
  EXPECT_DOUBLE_EQ(content.width, 800);
  EXPECT_DOUBLE_EQ(content.height, 600);
}

// The Edit menu as it is drawn: Undo and Redo show their keys the Linux way
// and differ.
TEST_F(ShellWindow, UndoAndRedoShowTheirKeysTheLinuxWay) {
  id mainMenu = msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
  // Item 2 of the finished bar is Edit: the application menu is 0 and File is 1.
  id edit = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), NSInteger{2}), sel("submenu"));
  id view = msg<id>(edit, sel("menuRepresentation"));
  ASSERT_NE(view, nullptr);
  // The indexes are places in the Edit menu. Index 14 is Find and Replace, whose mask 0x180000 is
  // command (0x100000) plus option (0x80000); it has to be drawn as Ctrl+Alt, so command reads as
  // Ctrl here.
  struct {
    NSInteger index;
    const char* keys;
  } cases[] = {{0, "Ctrl+Z"}, {1, "Ctrl+Shift+Z"}, {7, "Ctrl+A"}, {14, "Ctrl+Alt+F"}};
  for (const auto& c : cases) {
    id cell = msg<id>(view, sel("menuItemCellForItemAtIndex:"), c.index);
    ASSERT_NE(cell, nullptr) << c.index;
    // Asks the cell for the text it shows for the key. The item's keyEquivalent is just the
    // letter, so it could not tell whether the modifiers are written the Linux way.
    EXPECT_EQ(utf8(msg<id>(cell, sel("_keyEquivalentString"))), c.keys) << c.index;
    EXPECT_GT(msg<CGFloat>(cell, sel("keyEquivalentWidth")), 0) << c.index;
  }
}

TEST_F(ShellWindow, ResizeKeepsTheStatusStripAndGivesTheRestToTheScrollView) {
  // Larger than the start size in both directions. The strip keeps its 20 points, so the scroll
  // view gets 700 - 20 = 680 and the label 1000 - 16 = 984.
  msg<void>(editor.window, sel("setContentSize:"), CGSize{1000, 700});
  CGSize content = contentSize();
  ASSERT_DOUBLE_EQ(content.width, 1000);
  ASSERT_DOUBLE_EQ(content.height, 700);
  expectRect(frameOf(editor.scrollView), 0, 20, 1000, 680, "scroll view");
  expectRect(frameOf(editor.statusLabel), 8, 0, 984, 20, "status label");

  // Now smaller than at the start, coming from the enlarged window: 300 - 20 = 280 and 500 - 16 =
  // 484. An error that adds up from one resize to the next would show here.
  msg<void>(editor.window, sel("setContentSize:"), CGSize{500, 300});
  expectRect(frameOf(editor.scrollView), 0, 20, 500, 280, "scroll view");
  expectRect(frameOf(editor.statusLabel), 8, 0, 484, 20, "status label");
}

TEST_F(ShellWindow, StatusBarTogglesCoverTheStripAndComeBackAfterAResize) {
  id item = newMenuItem();
  // Starts the loose item checked, like the Status Bar item of the View menu while the bar shows,
  // so that the change to 0 below can be seen.
  msg<void>(item, sel("setState:"), NSInteger{1});
  id delegate = brimletDelegate();
  msg<void>(delegate, sel("toggleStatusBarAction:"), item);
  EXPECT_TRUE(editor.statusBarHidden);
  EXPECT_TRUE(msg<BOOL>(editor.statusLabel, sel("isHidden")));
  // With the bar hidden the scroll view starts at 0 and has the full 600 points, so no empty strip
  // is left below it.
  expectRect(frameOf(editor.scrollView), 0, 0, 800, 600, "scroll view, bar hidden");
  EXPECT_EQ(msg<NSInteger>(item, sel("state")), 0);

  // Resized while the label is hidden: showing the bar again has to work from the present size,
  // 650 - 20 = 630 and 900 - 16 = 884, and not from the frames of the moment it was hidden.
  msg<void>(editor.window, sel("setContentSize:"), CGSize{900, 650});
  msg<void>(delegate, sel("toggleStatusBarAction:"), item);
  EXPECT_FALSE(editor.statusBarHidden);
  EXPECT_FALSE(msg<BOOL>(editor.statusLabel, sel("isHidden")));
  expectRect(frameOf(editor.scrollView), 0, 20, 900, 630, "scroll view, bar shown again");
  expectRect(frameOf(editor.statusLabel), 8, 0, 884, 20, "status label");
  EXPECT_EQ(msg<NSInteger>(item, sel("state")), 1);
  // Balances the alloc in newMenuItem; the item was put into no menu that would own it.
  msg<void>(item, sel("release"));
}

TEST_F(ShellWindow, ViewIsFirstResponderAndTheDelegateServesApplicationAndWindow) {
  id app = msg<id>(cls("NSApplication"), sel("sharedApplication"));
  // As first responder the document view gets key events without a click, and menu actions that
  // have no target reach it first.
  EXPECT_EQ(msg<id>(editor.window, sel("firstResponder")), editor.documentView);
  EXPECT_EQ(msg<id>(editor.scrollView, sel("documentView")), editor.documentView);
  ASSERT_NE(brimletDelegate(), nullptr);
  EXPECT_EQ(msg<id>(app, sel("delegate")), brimletDelegate());
  EXPECT_EQ(msg<id>(editor.window, sel("delegate")), brimletDelegate());
  EXPECT_STREQ(object_getClassName(editor.documentView), "BrimletView");
  EXPECT_STREQ(object_getClassName(brimletDelegate()), "BrimletDelegate");
  // Compares the class the runtime reports for the object with the one the editor keeps, so a
  // second class of the same name would not pass.
  EXPECT_EQ(reinterpret_cast<Class>(object_getClass(editor.documentView)), editor.viewClass);
  EXPECT_TRUE(msg<BOOL>(editor.documentView, sel("isFlipped")));
  EXPECT_TRUE(msg<BOOL>(editor.documentView, sel("acceptsFirstResponder")));
  // With this answer AppKit has the view fill its layer through updateLayer instead of calling
  // drawRect:.
  EXPECT_TRUE(msg<BOOL>(editor.documentView, sel("wantsUpdateLayer")));
  EXPECT_TRUE(msg<BOOL>(brimletDelegate(), sel("applicationShouldTerminateAfterLastWindowClosed:"), app));
  EXPECT_TRUE(msg<BOOL>(editor.window, sel("isVisible")));
}

// The classes are put together at run time, so no compiler checks that an encoding fits its
// selector. The tables pin both, and a method added with other argument types fails here.
TEST_F(ShellWindow, RunTimeClassesCarryTheirMethodsWithTheirTypeEncodings) {
  struct Entry {
    const char* selector;
    const char* types;
  };
  // An encoding gives the return type, then the arguments, beginning with self (@) and the
  // selector (:). So "c@:@@:" returns a BOOL and takes two objects and a selector, "v" is no
  // result, and "L" is an unsigned long.
  const Entry view[] = {
      {"wantsUpdateLayer", "c@:"},
      {"updateLayer", "v@:"},
      {"isFlipped", "c@:"},
      {"changeFont:", "v@:@"},
      {"viewDidChangeEffectiveAppearance", "v@:"},
      {"fontRemoteChanged:", "v@:@"},
      {"boundsDidChange:", "v@:@"},
      {"selectAll:", "v@:@"},
      {"acceptsFirstResponder", "c@:"},
      {"keyDown:", "v@:@"},
      {"insertText:", "v@:@"},
      {"doCommandBySelector:", "v@::"},
      {"blinkTick:", "v@:@"},
      {"viewDidMoveToWindow", "v@:"},
      {"windowBecameKey:", "v@:@"},
      {"windowResignedKey:", "v@:@"},
      {"undoAction:", "v@:@"},
      {"redoAction:", "v@:@"},
      {"findAction:", "v@:@"},
      {"findNextAction:", "v@:@"},
      {"findPrevAction:", "v@:@"},
      {"findReplaceAction:", "v@:@"},
      {"replaceAction:", "v@:@"},
      {"replaceAllAction:", "v@:@"},
      {"control:textView:doCommandBySelector:", "c@:@@:"},
      {"draggingEntered:", "L@:@"},
      {"prepareForDragOperation:", "c@:@"},
      {"performDragOperation:", "c@:@"},
  };
  Class viewClass = editor.viewClass;
  // Stops here if the class was not made, before the runtime is asked about its methods.
  ASSERT_NE(viewClass, nullptr);
  EXPECT_EQ(class_getSuperclass(viewClass), objc_getClass("NSView"));
  for (const Entry& e : view) {
    // This lookup also searches the superclasses, so finding a method does not yet prove that
    // BrimletView defines it; the comparison with NSView's implementation below does. Where NSView
    // has no such method, the runtime hands back its forwarding function, which differs as well.
    Method m = class_getInstanceMethod(viewClass, sel(e.selector));
    ASSERT_NE(m, nullptr) << e.selector;
    EXPECT_STREQ(method_getTypeEncoding(m), e.types) << e.selector;
    // Defined by BrimletView itself, not inherited from NSView.
    EXPECT_NE(method_getImplementation(m),
              class_getMethodImplementation(objc_getClass("NSView"), sel(e.selector)))
        << e.selector;
  }
  const Entry delegate[] = {
      {"applicationShouldTerminateAfterLastWindowClosed:", "c@:@"},
      {"doNew:", "v@:@"},
      {"doOpen:", "v@:@"},
      {"doSave:", "v@:@"},
      {"doSaveAs:", "v@:@"},
      {"windowShouldClose:", "c@:@"},
      {"applicationShouldTerminate:", "L@:@"},
      {"application:openFile:", "c@:@@"},
      {"goToLineAction:", "v@:@"},
      {"wordWrapAction:", "v@:@"},
      {"windowDidResize:", "v@:@"},
      {"toggleStatusBarAction:", "v@:@"},
      {"showFontsAction:", "v@:@"},
  };
  // Taken from the living delegate object, so the table is checked against the class that really
  // serves the application.
  Class delegateClass = object_getClass(brimletDelegate());
  EXPECT_EQ(class_getSuperclass(delegateClass), objc_getClass("NSObject"));
  for (const Entry& e : delegate) {
    Method m = class_getInstanceMethod(delegateClass, sel(e.selector));
    ASSERT_NE(m, nullptr) << e.selector;
    EXPECT_STREQ(method_getTypeEncoding(m), e.types) << e.selector;
  }
}

namespace {
// Shared by the two scrolling tests. Both set it to 0 after their preparations, because sizing the
// view or loading text may move the bounds too.
int boundsChanges = 0;
// Stands in for boundsDidChange: and so has its shape, "v@:@": self, selector and the
// notification. It does not call the method it replaces, so the view's own reaction is left out
// while it is in place.
void countBoundsChange(id, SEL, id) { ++boundsChanges; }
}  // namespace

TEST_F(ShellWindow, ScrollingTheClipViewReachesBoundsDidChange) {
  Method m = class_getInstanceMethod(editor.viewClass, sel("boundsDidChange:"));
  // This changes the class itself, for the whole process. The former implementation is kept so
  // that it can be put back before the test ends.
  IMP original = method_setImplementation(m, toImp(countBoundsChange));
  // Far larger than the 800 x 580 scroll view, so there is room to scroll to both places below.
  msg<void>(editor.documentView, sel("setFrameSize:"), CGSize{3000, 3000});
  boundsChanges = 0;
  id clip = msg<id>(editor.scrollView, sel("contentView"));
  msg<void>(clip, sel("scrollToPoint:"), CGPoint{0, 500});
  int afterScroll = boundsChanges;
  // After the first scroll about 500 to 1080 is in view, so a rectangle at 2000 is outside it and
  // the view has to scroll once more.
  msg<void>(editor.documentView, sel("scrollRectToVisible:"), makeRect(0, 2000, 10, 10));
  int afterScrollRect = boundsChanges;
  // Put back before the checks, which work on the counts already copied.
  method_setImplementation(m, original);
  EXPECT_GE(afterScroll, 1);
  EXPECT_GT(afterScrollRect, afterScroll);
}

// The scroll wheel over the window, as real X button events.
TEST_F(ShellWindow, ScrollWheelReachesBoundsDidChange) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  setDocument(text);
  // Gives the new text time to be laid out and shown before events are aimed at the window.
  pumpEvents(0.3);
  Method m = class_getInstanceMethod(editor.viewClass, sel("boundsDidChange:"));
  IMP original = method_setImplementation(m, toImp(countBoundsChange));
  boundsChanges = 0;
  CGRect frame = msg<CGRect>(editor.window, sel("frame"));
  CGRect screen = msg<CGRect>(msg<id>(editor.window, sel("screen")), sel("frame"));
  int x = static_cast<int>(frame.origin.x + frame.size.width / 2);
  // AppKit counts y from the bottom of the screen and X from the top, so the window's middle is
  // turned over. With a screen 1200 high and a window 600 high at y 400, the middle is at 700 and
  // the pointer goes to 1200 - 700 = 500.
  int y = static_cast<int>(screen.size.height - (frame.origin.y + frame.size.height / 2));
  // Button 5 is the wheel turned down in X. The pointer is moved first and left to rest, because
  // wheel events go to the window below it; then come three clicks, 80 ms apart.
  bool sent = xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "--repeat",
                       "3", "--delay", "80", "5"});
  int afterWheel = boundsChanges;
  // Shows that the text really moved down, where the count alone would tell just that a
  // notification came.
  double scrolledTo = msg<CGRect>(msg<id>(editor.scrollView, sel("contentView")), sel("bounds")).origin.y;
  method_setImplementation(m, original);
  xdotool({"mousemove", "0", "0"});  // out of the way of the windows of later tests
  // An ASSERT leaves the test at once, so it has to come after the method is restored; otherwise
  // later tests would run with the counting function in the class.
  ASSERT_TRUE(sent);
  EXPECT_GE(afterWheel, 1);
  EXPECT_GT(scrolledTo, 0);
}

// The title is the last part of the path, or the untitled name in the interface language, with a
// bullet in front while the document is modified. So "/tmp/ça ğ/şey.txt", modified, gives "•
// şey.txt — Brimlet": the folder is dropped, and letters beyond ASCII come through whole.
TEST_F(ShellWindow, TitleInBothLanguages) {
  struct Case {
    bool turkish;
    const char* path;  // null: untitled
    bool modified;
    const char* title;
  } cases[] = {
      {false, nullptr, false, "Untitled — Brimlet"},
      {true, nullptr, false, "Adsız — Brimlet"},
      {false, nullptr, true, "• Untitled — Brimlet"},
      {true, nullptr, true, "• Adsız — Brimlet"},
      {false, "/tmp/a/b.txt", false, "b.txt — Brimlet"},
      {true, "/tmp/a/notes.txt", true, "• notes.txt — Brimlet"},
      {false, "plain.txt", false, "plain.txt — Brimlet"},
      {false, "/tmp/ça ğ/şey.txt", true, "• şey.txt — Brimlet"},
  };
  for (const Case& c : cases) {
    editor.turkish = c.turkish;
    // The editor's fields are set by hand, so nothing has refreshed the window yet; the title read
    // below comes from the updateTitle call.
    editor.hasPath = c.path != nullptr;
    strcpy(editor.path, c.path ? c.path : "");
    editor.modified = c.modified;
    updateTitle();
    EXPECT_EQ(windowTitle(), c.title);
    // The window's edited flag has to agree with the bullet. BOOL is a char type here ("c" in the
    // encodings above), so it is made a bool before the comparison.
    EXPECT_EQ(static_cast<bool>(msg<BOOL>(editor.window, sel("isDocumentEdited"))), c.modified) << c.title;
  }
}

TEST_F(ShellWindow, MarkModifiedRebuildsTheTitleOnlyWhenTheFlagWasClear) {
  editor.turkish = false;
  EXPECT_EQ(windowTitle(), "Untitled — Brimlet");
  // The flag was clear, so this call sets it and rebuilds the title, which brings the bullet.
  markModified();
  EXPECT_EQ(windowTitle(), "• Untitled — Brimlet");
  EXPECT_TRUE(msg<BOOL>(editor.window, sel("isDocumentEdited")));
  // A second call must not rebuild: a changed path stays unseen until updateTitle.
  editor.hasPath = true;
  strcpy(editor.path, "/x/y.txt");
  markModified();
  EXPECT_EQ(windowTitle(), "• Untitled — Brimlet");
  // An explicit rebuild picks up the path set above. The flag is still set, so the bullet stays.
  updateTitle();
  EXPECT_EQ(windowTitle(), "• y.txt — Brimlet");
}

TEST_F(ShellWindow, StatusTextInBothLanguages) {
  struct Case {
    const char* text;
    // A byte offset into the UTF-8 text, while the column counts characters from 1. In "çağ" the
    // letters take 2 + 1 + 2 bytes, so caret 5 is column 4. An e with a combining accent counts as
    // two characters, which gives column 3 in the fifth case, and a tab counts as one.
    uint64_t caret;
    const char* english;
    const char* turkish;
  } cases[] = {
      {"", 0, "Line 1, Col 1 · UTF-8 · LF", "Satır 1, Sütun 1 · UTF-8 · LF"},
      {"çağ\nx", 5, "Line 1, Col 4 · UTF-8 · LF", "Satır 1, Sütun 4 · UTF-8 · LF"},
      {"ab\ncd\nef", 6, "Line 3, Col 1 · UTF-8 · LF", "Satır 3, Sütun 1 · UTF-8 · LF"},
      {"\t\tx", 2, "Line 1, Col 3 · UTF-8 · LF", "Satır 1, Sütun 3 · UTF-8 · LF"},
      {"a\ne\xcc\x81z", 5, "Line 2, Col 3 · UTF-8 · LF", "Satır 2, Sütun 3 · UTF-8 · LF"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", 26, "Line 12, Col 3 · UTF-8 · LF",
       "Satır 12, Sütun 3 · UTF-8 · LF"},
  };
  for (const Case& c : cases) {
    setDocument(c.text);
    // With caret and anchor at the same place nothing is selected. Setting the fields does not
    // redraw the status bar, hence the updateStatusBar calls.
    editor.caret = editor.anchor = c.caret;
    editor.turkish = false;
    updateStatusBar();
    EXPECT_EQ(statusText(), c.english);
    // Changing the language alone leaves the old text in the label; the second update writes it
    // anew.
    editor.turkish = true;
    updateStatusBar();
    EXPECT_EQ(statusText(), c.turkish);
  }
}

TEST_F(ShellWindow, StartUpShowsLine1Col1AndAnUnmodifiedUntitledDocument) {
  // Start-up has set the language by now, so the expected text is chosen by the flag and the test
  // holds in both.
  EXPECT_EQ(statusText(), editor.turkish ? "Satır 1, Sütun 1 · UTF-8 · LF" : "Line 1, Col 1 · UTF-8 · LF");
  EXPECT_EQ(windowTitle(), editor.turkish ? "Adsız — Brimlet" : "Untitled — Brimlet");
  EXPECT_FALSE(editor.modified);
  EXPECT_FALSE(editor.hasPath);
  EXPECT_EQ(textLength(), 0u);
  EXPECT_DOUBLE_EQ(editor.goalX, -1);
  // Tells something because SetUp put the capture in place before it started the editor.
  EXPECT_TRUE(capturedAlerts().empty());
}

TEST_F(ShellWindow, ApplicationAndEditMenusAreInstalled) {
  id mainMenu = msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
  ASSERT_NE(mainMenu, nullptr);
  // Checked before the items are fetched, since asking a menu for an index beyond its end raises
  // an exception.
  ASSERT_GE(msg<NSInteger>(mainMenu, sel("numberOfItems")), 3);
  id app = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), NSInteger{0}), sel("submenu"));
  id edit = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), NSInteger{2}), sel("submenu"));
  EXPECT_EQ(utf8(msg<id>(app, sel("title"))), "Brimlet");
  EXPECT_EQ(utf8(msg<id>(edit, sel("title"))), editor.turkish ? "Düzen" : "Edit");
  id quit = msg<id>(app, sel("itemAtIndex:"), NSInteger{2});
  EXPECT_EQ(utf8(msg<id>(quit, sel("title"))), editor.turkish ? "Brimlet'den Çık" : "Quit Brimlet");
  EXPECT_EQ(msg<SEL>(quit, sel("action")), sel("terminate:"));
  EXPECT_EQ(utf8(msg<id>(quit, sel("keyEquivalent"))), "q");
  id undo = msg<id>(edit, sel("itemAtIndex:"), NSInteger{0});
  id redo = msg<id>(edit, sel("itemAtIndex:"), NSInteger{1});
  EXPECT_EQ(utf8(msg<id>(undo, sel("title"))), editor.turkish ? "Geri Al" : "Undo");
  EXPECT_EQ(msg<SEL>(undo, sel("action")), sel("undoAction:"));
  // 0x100000 is the command modifier; Redo below adds shift, 0x20000, to the same letter.
  EXPECT_EQ(msg<NSUInteger>(undo, sel("keyEquivalentModifierMask")), 0x100000u);
  EXPECT_EQ(utf8(msg<id>(redo, sel("title"))), editor.turkish ? "Yinele" : "Redo");
  EXPECT_EQ(msg<SEL>(redo, sel("action")), sel("redoAction:"));
  EXPECT_EQ(msg<NSUInteger>(redo, sel("keyEquivalentModifierMask")), 0x120000u);
  // Without a target the action goes along the responder chain, where the document view comes
  // first and has undoAction: itself.
  EXPECT_EQ(msg<id>(undo, sel("target")), nullptr);
}

// Whom an item's action is sent to. None stands for a null target, which leaves the choice to the
// responder chain.
enum class Target { None, Delegate, View };

// One expected menu item. The menu is named in English whatever the interface language is, and the
// test below turns that name into a place in the bar.
struct MenuItemCase {
  const char* menu;  // English title of the menu bar entry
  NSInteger index;
  const char* turkish;
  const char* english;
  const char* action;  // null: a separator
  const char* key;
  // 0 means that the modifiers are not compared, as for items without a key.
  NSUInteger mask;
  Target target;
  NSInteger state;
};

// Reads the titles of the submenus, not of the bar's items, from left to right. An item without a
// submenu is passed over.
std::vector<std::string> menuBarTitles() {
  id mainMenu = msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
  std::vector<std::string> titles;
  for (NSInteger i = 0; i < msg<NSInteger>(mainMenu, sel("numberOfItems")); ++i) {
    id submenu = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), i), sel("submenu"));
    if (submenu) titles.push_back(utf8(msg<id>(submenu, sel("title"))));
  }
  return titles;
}

// The menus with their titles in bar order, and the items the window's
// commands are reached through.
TEST_F(ShellWindow, MenuBarInItsFinishedOrderWithTheFileFormatAndViewItems) {
  id mainMenu = msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
  std::vector<std::string> expected =
      editor.turkish ? std::vector<std::string>{"Brimlet", "Dosya", "Düzen", "Biçim", "Görünüm"}
                     : std::vector<std::string>{"Brimlet", "File", "Edit", "Format", "View"};
  EXPECT_EQ(menuBarTitles(), expected);

  const MenuItemCase cases[] = {
      {"File", 0, "Yeni", "New", "doNew:", "n", 0x100000, Target::Delegate, 0},
      {"File", 1, "Aç…", "Open…", "doOpen:", "o", 0x100000, Target::Delegate, 0},
      {"File", 3, "Kaydet", "Save", "doSave:", "s", 0x100000, Target::Delegate, 0},
      {"File", 4, "Farklı Kaydet…", "Save As…", "doSaveAs:", "s", 0x120000, Target::Delegate, 0},
      {"File", 5, "Kaydedilene Dön", "Revert to Saved", "revertDocumentToSaved:", "", 0, Target::Delegate, 0},
      {"File", 6, "Kapat", "Close", "performClose:", "w", 0x100000, Target::None, 0},
      {"Edit", 9, "Satıra Git…", "Go to Line…", "goToLineAction:", "l", 0x100000, Target::None, 0},
      {"Edit", 10, "", "", nullptr, "", 0, Target::None, 0},
      {"Edit", 11, "Bul…", "Find…", "findAction:", "f", 0x100000, Target::View, 0},
      {"Edit", 12, "Sonrakini Bul", "Find Next", "findNextAction:", "g", 0x100000, Target::View, 0},
      {"Edit", 13, "Öncekini Bul", "Find Previous", "findPrevAction:", "g", 0x120000, Target::View, 0},
      {"Edit", 14, "Bul ve Değiştir…", "Find and Replace…", "findReplaceAction:", "f", 0x180000, Target::View,
       0},
      {"Format", 0, "Sözcük Kaydır", "Word Wrap", "wordWrapAction:", "w", 0x180000, Target::Delegate, 0},
      {"Format", 1, "Fontları Göster…", "Show Fonts…", "showFontsAction:", "t", 0x100000, Target::Delegate,
       0},
      {"View", 0, "Durum Çubuğu", "Status Bar", "toggleStatusBarAction:", "", 0, Target::Delegate, 1},
      {"View", 1, "Satır Numaraları", "Line Numbers", "lineNumbersAction:", "", 0, Target::Delegate, 0},
  };
  for (const MenuItemCase& c : cases) {
    std::string menu = c.menu;
    // Turns the English name into an index of `expected`, where 0 is the application menu.
    // "Format" gives 3, and in Turkish expected[3] is "Biçim", the title the bar is searched for.
    size_t position = menu == "File" ? 1 : menu == "Edit" ? 2 : menu == "Format" ? 3 : 4;
    id holder = msg<id>(mainMenu, sel("itemWithTitle:"), makeString(expected[position].c_str()));
    ASSERT_NE(holder, nullptr) << c.menu;
    id submenu = msg<id>(holder, sel("submenu"));
    if (menu == "File") {
      // The table has six File rows for seven items: index 2, the submenu of recent files, is
      // checked apart just below.
      EXPECT_EQ(msg<NSInteger>(submenu, sel("numberOfItems")), 7);
      // After Open…, the submenu of the recently used files.
      id recent = msg<id>(submenu, sel("itemAtIndex:"), static_cast<NSInteger>(2));
      EXPECT_EQ(utf8(msg<id>(recent, sel("title"))), editor.turkish ? "Son Kullanılanlar" : "Open Recent");
      id recentMenu = msg<id>(recent, sel("submenu"));
      ASSERT_NE(recentMenu, nullptr);
      EXPECT_EQ(utf8(msg<id>(recentMenu, sel("title"))),
                editor.turkish ? "Son Kullanılanlar" : "Open Recent");
    }
    if (menu == "Edit") {
      EXPECT_EQ(msg<NSInteger>(submenu, sel("numberOfItems")), 15);
    }
    id item = msg<id>(submenu, sel("itemAtIndex:"), c.index);
    if (!c.action) {
      EXPECT_TRUE(msg<BOOL>(item, sel("isSeparatorItem"))) << c.menu << " " << c.index;
      // A separator has no title, action or key worth comparing, so the row ends here.
      continue;
    }
    EXPECT_EQ(utf8(msg<id>(item, sel("title"))), editor.turkish ? c.turkish : c.english);
    EXPECT_EQ(msg<SEL>(item, sel("action")), sel(c.action)) << c.english;
    EXPECT_EQ(utf8(msg<id>(item, sel("keyEquivalent"))), c.key) << c.english;
    if (c.mask) {
      EXPECT_EQ(msg<NSUInteger>(item, sel("keyEquivalentModifierMask")), c.mask) << c.english;
    }
    // The expected target is looked up now, because the delegate and the document view are objects
    // made at run time that a constant table could not name.
    id target = c.target == Target::Delegate ? brimletDelegate()
                : c.target == Target::View   ? editor.documentView
                                             : nullptr;
    EXPECT_EQ(msg<id>(item, sel("target")), target) << c.english;
    EXPECT_EQ(msg<NSInteger>(item, sel("state")), c.state) << c.english;
  }
}

// The bar in the other language: the menus made again with the flag flipped.
TEST_F(ShellWindow, MenuBarReadsTheSameInTurkishAndEnglish) {
  for (bool turkish : {true, false}) {
    // The flag has to be set before the menus are built, as their titles are chosen then. The Find
    // items come after buildMainMenu because they look for the Edit menu by its title in this
    // language.
    editor.turkish = turkish;
    buildMainMenu();
    addFileMenu();
    addFindMenuItems();
    addFormatViewAndContextMenus();
    std::vector<std::string> expected =
        turkish ? std::vector<std::string>{"Brimlet", "Dosya", "Düzen", "Biçim", "Görünüm"}
                : std::vector<std::string>{"Brimlet", "File", "Edit", "Format", "View"};
    EXPECT_EQ(menuBarTitles(), expected);
    id mainMenu = msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
    id edit = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), NSInteger{2}), sel("submenu"));
    std::vector<std::string> findItems;
    // Starts at 11, after Go to Line at 9 and the separator at 10, and runs to the end, so an
    // extra item behind the Find items would fail too.
    for (NSInteger i = 11; i < msg<NSInteger>(edit, sel("numberOfItems")); ++i)
      findItems.push_back(utf8(msg<id>(msg<id>(edit, sel("itemAtIndex:"), i), sel("title"))));
    const std::vector<std::string> turkishItems = {"Bul…", "Sonrakini Bul", "Öncekini Bul",
                                                   "Bul ve Değiştir…"};
    const std::vector<std::string> englishItems = {"Find…", "Find Next", "Find Previous",
                                                   "Find and Replace…"};
    EXPECT_EQ(findItems, turkish ? turkishItems : englishItems);
    id view = msg<id>(msg<id>(mainMenu, sel("itemAtIndex:"), NSInteger{4}), sel("submenu"));
    std::vector<std::string> viewItems;
    for (NSInteger i = 0; i < msg<NSInteger>(view, sel("numberOfItems")); ++i)
      viewItems.push_back(utf8(msg<id>(msg<id>(view, sel("itemAtIndex:"), i), sel("title"))));
    const std::vector<std::string> turkishView = {"Durum Çubuğu", "Satır Numaraları"};
    const std::vector<std::string> englishView = {"Status Bar", "Line Numbers"};
    EXPECT_EQ(viewItems, turkish ? turkishView : englishView);
  }
  // Starts the editor again, so the test does not end with the menus it built by hand.
  startEditor();
}

// The Find items go to the menu found by the Edit menu's title in the
// interface language; a bar without that title gets none.
TEST_F(ShellWindow, FindItemsGoOnlyToTheMenuTitledEdit) {
  // Fetched anew on each call, since the test replaces the bar several times and a kept pointer
  // would show an old one.
  auto mainMenu = [] {
    return msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
  };
  auto itemsOf = [&](NSInteger index) {
    return msg<NSInteger>(msg<id>(msg<id>(mainMenu(), sel("itemAtIndex:"), index), sel("submenu")),
                          sel("numberOfItems"));
  };
  for (bool turkish : {false, true}) {
    editor.turkish = turkish;
    buildMainMenu();  // the application menu and the Edit menu
    // Edit is at 1 here and not at 2, because addFileMenu has not been called to put File before
    // it.
    NSInteger before = itemsOf(1);
    editor.turkish = !turkish;  // the other language's title is not found
    addFindMenuItems();
    EXPECT_EQ(itemsOf(1), before);
    // The application menu keeps its three items: a failed search does not fall back on another
    // menu.
    EXPECT_EQ(itemsOf(0), 3);
    editor.turkish = turkish;
    addFindMenuItems();
    // Five more, as many as the separator and the four Find items at 10 to 14 of the finished Edit
    // menu.
    EXPECT_EQ(itemsOf(1), before + 5);
    EXPECT_EQ(itemsOf(0), 3);
  }
  // A menu bar without menus, and one whose menus have no titles.
  msg<void>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("setMainMenu:"),
            msg<id>(cls("NSMenu"), sel("new")));
  addFindMenuItems();
  EXPECT_EQ(msg<NSInteger>(mainMenu(), sel("numberOfItems")), 0);
  // An item with neither title nor submenu: the search has to pass over it, and must not give it a
  // submenu to hold the Find items.
  id plain = msg<id>(msg<id>(cls("NSMenuItem"), sel("alloc")), sel("init"));
  msg<void>(mainMenu(), sel("addItem:"), plain);
  addFindMenuItems();
  EXPECT_EQ(msg<NSInteger>(mainMenu(), sel("numberOfItems")), 1);
  EXPECT_EQ(msg<id>(plain, sel("submenu")), nullptr);
  startEditor();
}

// Choosing Word Wrap and Status Bar from their menus flips the mode and the
// check mark. Turning wrap off with the status bar hidden used to send the
// scroll view's scrollers into showing and hiding each other until the stack
// ran out.
TEST_F(ShellWindow, WordWrapAndStatusBarItemsToggleTheirChecks) {
  id mainMenu = msg<id>(msg<id>(cls("NSApplication"), sel("sharedApplication")), sel("mainMenu"));
  id format =
      msg<id>(msg<id>(mainMenu, sel("itemWithTitle:"), makeString(editor.turkish ? "Biçim" : "Format")),
              sel("submenu"));
  id view = msg<id>(msg<id>(mainMenu, sel("itemWithTitle:"), makeString(editor.turkish ? "Görünüm" : "View")),
                    sel("submenu"));
  ASSERT_NE(format, nullptr);
  ASSERT_NE(view, nullptr);
  id wrap = msg<id>(format, sel("itemAtIndex:"), NSInteger{0});
  id status = msg<id>(view, sel("itemAtIndex:"), NSInteger{0});
  // The order matters. The first round turns wrap on and hides the bar; the second turns wrap off
  // while the bar is still hidden, which is the case described above, and then shows the bar
  // again.
  for (bool on : {true, false}) {
    // Goes through the menu as a click would, so the item's target and action are tested along
    // with the handler.
    msg<void>(format, sel("performActionForItemAtIndex:"), NSInteger{0});
    EXPECT_EQ(editor.wordWrap, on);
    EXPECT_EQ(msg<NSInteger>(wrap, sel("state")), on ? 1 : 0);
    msg<void>(view, sel("performActionForItemAtIndex:"), NSInteger{0});
    EXPECT_EQ(editor.statusBarHidden, on);
    // The check mark means that the bar is shown while the flag means that it is hidden, so the
    // two are opposite.
    EXPECT_EQ(msg<NSInteger>(status, sel("state")), on ? 0 : 1);
  }
}

TEST_F(ShellWindow, ContextMenuActsOnTheDocumentView) {
  id menu = msg<id>(editor.documentView, sel("menu"));
  ASSERT_NE(menu, nullptr);
  const char* actions[] = {
      "undoAction:", "redoAction:", nullptr, "cut:", "copy:", "paste:", nullptr, "selectAll:"};
  // An ASSERT, because the loop below relies on eight items both in the menu and in `actions`.
  ASSERT_EQ(msg<NSInteger>(menu, sel("numberOfItems")), 8);
  for (NSInteger i = 0; i < 8; ++i) {
    id item = msg<id>(menu, sel("itemAtIndex:"), i);
    if (!actions[i]) {
      EXPECT_TRUE(msg<BOOL>(item, sel("isSeparatorItem"))) << i;
      continue;
    }
    EXPECT_EQ(msg<SEL>(item, sel("action")), sel(actions[i])) << i;
    // No target, so the action goes to the first responder, which start-up makes the document
    // view.
    EXPECT_EQ(msg<id>(item, sel("target")), nullptr) << i;
    // The context menu shows no keys; those of Undo and Redo are carried by the Edit menu.
    EXPECT_EQ(utf8(msg<id>(item, sel("keyEquivalent"))), "") << i;
  }
}

// A lone "--relay" is a usage error (the program says so and ends before any
// window, tests/e2e/shell_command_line_test.sh); it is no path to open either.
TEST_F(ShellWindow, ALoneRelaySwitchOpensNothing) {
  ScratchDir dir;
  // Kept so that the process can go back: the working directory belongs to the whole test program,
  // and the scratch folder is to be left before `dir` goes out of scope.
  std::string before = std::filesystem::current_path().string();
  // In a fresh folder no file can be named "--relay", so a relative path of that name would find
  // nothing to load.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  startEditor({"--relay"});
  // No alert means that the switch was not even tried as a file; the checks below add that the
  // editor shows the usual empty document.
  EXPECT_TRUE(capturedAlerts().empty());
  EXPECT_FALSE(editor.hasPath);
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(windowTitle(), editor.turkish ? "Adsız — Brimlet" : "Untitled — Brimlet");
  ASSERT_EQ(chdir(before.c_str()), 0);
}
