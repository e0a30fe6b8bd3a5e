// The font: start-up choice and fallback, metrics, changes from the font
// panel, and the announcement that other processes of the program follow.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "display_fixture.h"
#include "support/private_display.h"

extern char** environ;

namespace {

std::string postScriptName(CTFontRef font) {
  CFStringRef name = CTFontCopyPostScriptName(font);
  std::string out = utf8(reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(name))));
  CFRelease(name);
  return out;
}

id asObject(CFTypeRef ref) { return reinterpret_cast<id>(const_cast<void*>(ref)); }

void saveFont(const char* name, const double* size) {
  forgetSavedFont();
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  if (name) msgs<void>(defaults, "setObject:forKey:", makeString(name), makeString("BrimletFontName"));
  if (size) msgs<void>(defaults, "setDouble:forKey:", *size, makeString("BrimletFontSize"));
}

std::string fallbackName() {
  CTFontRef menlo = CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString("Menlo")), 12, nullptr);
  std::string name = postScriptName(menlo);
  CFRelease(menlo);
  return name;
}

// The font manager's part in changeFont:: a sender whose convertFont: gives the
// font the user picked in the panel (the test sets it).
CTFontRef pickedFont = nullptr;
id convertToPicked(id, SEL, id) { return asObject(pickedFont); }
id fontSender() {
  Class klass = objc_getClass("DisplayTestFontSender");
  if (!klass) {
    klass = objc_allocateClassPair(objc_getClass("NSObject"), "DisplayTestFontSender", 0);
    class_addMethod(klass, sel("convertFont:"), toImp(convertToPicked), "@@:@");
    objc_registerClassPair(klass);
  }
  return msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
}

CTFontRef fontNamed(const char* name, double size) {
  return CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString(name)), size, nullptr);
}

void runLoopFor(double seconds) {
  id runLoop = msgs(cls("NSRunLoop"), "currentRunLoop");
  msgs<void>(runLoop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds));
}

class DisplayFont : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override { showDocument(""); }
  void TearDown() override {
    forgetSavedFont();
    loadSavedFont();
    showDocument("");
    if (pickedFont) CFRelease(pickedFont);
    pickedFont = nullptr;
  }
};

TEST_F(DisplayFont, StartUpUsesTheSavedFontOrFallsBackToMenlo12) {
  const double fifteen = 15, zero = 0, negative = -3;
  struct Case {
    const char* name;
    const double* size;
    const char* wantName;  // null: the fallback
    double wantSize;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 12},    {"FreeMono", &fifteen, "FreeMono", 15},
      {"FreeMono", &zero, nullptr, 12},   {"FreeMono", &negative, nullptr, 12},
      {"FreeMono", nullptr, nullptr, 12}, {nullptr, &fifteen, nullptr, 12},
  };
  std::string fallback = fallbackName();
  for (const Case& c : cases) {
    saveFont(c.name, c.size);
    loadSavedFont();
    ASSERT_NE(editor.currentFont, nullptr);
    EXPECT_EQ(postScriptName(editor.currentFont), c.wantName ? c.wantName : fallback)
        << (c.name ? c.name : "(no name)");
    EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), c.wantSize) << (c.name ? c.name : "(no name)");
  }
}

TEST_F(DisplayFont, MetricsAreWholePointsEvenForFractionalFonts) {
  for (double size : {12.0, 13.7, 9.25, 21.3}) {
    CTFontRef font = fontNamed("DejaVuSansMono", size);
    setFont(font);
    CFRelease(font);
    double ascent = CTFontGetAscent(editor.currentFont);
    double sum = ascent + CTFontGetDescent(editor.currentFont) + CTFontGetLeading(editor.currentFont);
    EXPECT_EQ(editor.lineHeight, std::ceil(sum)) << size;
    EXPECT_EQ(editor.baselineOffset, std::ceil(ascent)) << size;
    EXPECT_EQ(editor.lineHeight, std::floor(editor.lineHeight));
    EXPECT_GT(editor.advanceWidth, 0);
    // "M" in a monospace font is as wide as any character laid out with the attributes.
    showDocument("MMMMMMMMMM");
    EXPECT_NEAR(prefixWidth(0, 10), 10 * editor.advanceWidth, 0.05) << size;
  }
}

TEST_F(DisplayFont, AttributesHoldTheFontAndTakeColourFromTheContext) {
  id attributes = asObject(editor.textAttributes);
  EXPECT_EQ(msgs<NSUInteger>(attributes, "count"), 2u);
  EXPECT_EQ(msgs(attributes, "objectForKey:", asObject(kCTFontAttributeName)), asObject(editor.currentFont));
  EXPECT_TRUE(msgs<BOOL>(
      msgs(attributes, "objectForKey:", asObject(kCTForegroundColorFromContextAttributeName)), "boolValue"));
}

TEST_F(DisplayFont, SetFontIgnoresANullFont) {
  CTFontRef before = editor.currentFont;
  double lineHeight = editor.lineHeight;
  setFont(nullptr);
  EXPECT_EQ(editor.currentFont, before);
  EXPECT_EQ(editor.lineHeight, lineHeight);
  EXPECT_EQ(makeFont(nullptr, 12), nullptr);
  EXPECT_EQ(makeFont(makeString("FreeMono"), 0), nullptr);
  EXPECT_EQ(makeFont(makeString("FreeMono"), -1), nullptr);
}

TEST_F(DisplayFont, ChangeFontAppliesStoresAndSurvivesARestart) {
  showDocument(repeated("M", 200) + "\nshort");
  pickedFont = fontNamed("FreeMono", 19);
  id sender = fontSender();
  viewChangeFont(editor.documentView, sel("changeFont:"), sender);
  EXPECT_EQ(postScriptName(editor.currentFont), "FreeMono");
  EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), 19);
  // With word wrap off, the width is the longest line's characters times the new advance.
  EXPECT_DOUBLE_EQ(documentSize().width, std::max(200 * editor.advanceWidth + 8, clipWidth()));

  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  EXPECT_EQ(utf8(msgs(defaults, "stringForKey:", makeString("BrimletFontName"))), "FreeMono");
  EXPECT_DOUBLE_EQ(msgs<double>(defaults, "doubleForKey:", makeString("BrimletFontSize")), 19);

  // A program started afterwards opens with that font.
  setFont(fontNamed("DejaVuSansMono", 10));
  loadSavedFont();
  EXPECT_EQ(postScriptName(editor.currentFont), "FreeMono");
  EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), 19);
  msgs<void>(sender, "release");
}

TEST_F(DisplayFont, ChangeFontWithNothingConvertedChangesNothing) {
  pickedFont = nullptr;
  CTFontRef before = editor.currentFont;
  id sender = fontSender();
  viewChangeFont(editor.documentView, sel("changeFont:"), sender);
  EXPECT_EQ(editor.currentFont, before);
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  EXPECT_EQ(msgs(defaults, "objectForKey:", makeString("BrimletFontName")), nullptr);
  msgs<void>(sender, "release");
}

TEST_F(DisplayFont, AFontChangeWithWrapOnRewrapsAtTheClipWidth) {
  showDocument(repeated("some words to wrap ", 60));
  wrapAtClipWidth();
  uint64_t rowsBefore = rowCount();
  CTFontRef big = fontNamed("DejaVuSansMono", 24);
  applyFont(big);
  CFRelease(big);
  EXPECT_GT(rowCount(), rowsBefore);
  EXPECT_EQ(editor.wrapWidth, clipWidth());
  for (uint64_t r = 0; r + 1 < rowCount(); ++r) {
    uint64_t s = rowStart(r), n = rowLength(r);
    while (n > 0 && byteAt(s + n - 1) == ' ') --n;
    EXPECT_LE(prefixWidth(s, n), editor.wrapWidth - 8 + 0.01);
  }
  EXPECT_DOUBLE_EQ(msgs<CGRect>(editor.caretLayer, "frame").size.height, editor.lineHeight);
}

TEST_F(DisplayFont, RemoteChangeAppliesAUsableFontAndIgnoresTheRest) {
  auto post = [](id info) {
    id note = msgs(cls("NSNotification"),
                   "notificationWithName:object:userInfo:", makeString(fontChangedNotificationName()),
                   static_cast<id>(nullptr), info);
    viewFontRemoteChanged(editor.documentView, sel("fontRemoteChanged:"), note);
  };
  auto info = [](id name, id size) {
    id dict = msgs(cls("NSMutableDictionary"), "dictionary");
    if (name) msgs<void>(dict, "setObject:forKey:", name, makeString("name"));
    if (size) msgs<void>(dict, "setObject:forKey:", size, makeString("size"));
    return dict;
  };
  auto number = [](double v) { return msgs(cls("NSNumber"), "numberWithDouble:", v); };
  std::string before = postScriptName(editor.currentFont);
  double sizeBefore = CTFontGetSize(editor.currentFont);
  post(nullptr);
  post(info(nullptr, number(14)));
  post(info(makeString("FreeMono"), nullptr));
  post(info(makeString("FreeMono"), number(0)));
  post(info(makeString("FreeMono"), number(-5)));
  post(info(number(3), number(14)));                    // a name that is no string
  post(info(makeString("FreeMono"), makeString("x")));  // a size that is no number
  EXPECT_EQ(postScriptName(editor.currentFont), before);
  EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), sizeBefore);
  post(info(makeString("FreeMono"), number(16.5)));
  EXPECT_EQ(postScriptName(editor.currentFont), "FreeMono");
  EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), 16.5);
  // The same notification again gives the same result.
  double lineHeight = editor.lineHeight;
  post(info(makeString("FreeMono"), number(16.5)));
  EXPECT_EQ(postScriptName(editor.currentFont), "FreeMono");
  EXPECT_EQ(editor.lineHeight, lineHeight);
}

TEST_F(DisplayFont, ShowFontsOpensThePanelOnTheCurrentFont) {
  CTFontRef font = fontNamed("FreeMono", 17);
  applyFont(font);
  CFRelease(font);
  delegateShowFonts(nullptr, sel("showFontsAction:"), nullptr);
  id manager = msgs(cls("NSFontManager"), "sharedFontManager");
  id selected = msgs(manager, "selectedFont");
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(utf8(msgs(selected, "fontName")), "FreeMono");
  EXPECT_DOUBLE_EQ(msgs<double>(selected, "pointSize"), 17);
  id panel = msgs(manager, "fontPanel:", static_cast<BOOL>(NO));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(msgs<BOOL>(panel, "isVisible"));
  msgs<void>(panel, "orderOut:", static_cast<id>(nullptr));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The other process of the two-process test below: waits for a font change
// announced by its parent and reports the font it then shows.
TEST(DisplayFontPeer, DISABLED_FollowsAFontChangeOfAnotherProcess) {
  const char* out = getenv("BRIMLET_TEST_PEER_OUT");
  ASSERT_NE(out, nullptr);
  startDisplayEditor();
  ASSERT_TRUE(editor.observersInstalled);
  std::string initial = postScriptName(editor.currentFont);
  std::ofstream(out) << "ready\n";
  // The notification server can be slow when another of its clients is busy: allow 30 s.
  for (int i = 0; i < 600 && postScriptName(editor.currentFont) == initial; ++i) runLoopFor(0.05);
  std::ofstream(std::string(out) + ".tmp")
      << postScriptName(editor.currentFont) << " " << CTFontGetSize(editor.currentFont) << " "
      << editor.lineHeight << "\n";
  rename((std::string(out) + ".tmp").c_str(), out);
}

TEST_F(DisplayFont, AnotherProcessFollowsAFontChange) {
  std::string out = privateHome() + "/peer-report";
  unlink(out.c_str());
  std::string variable = "BRIMLET_TEST_PEER_OUT=" + out;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  char self[4096] = {0};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string filter = "--gtest_filter=DisplayFontPeer.*";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self, filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, env.data()), 0);

  for (int i = 0; i < 300 && readFile(out) != "ready\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(readFile(out), "ready\n");

  pickedFont = fontNamed("FreeMono", 18);
  id sender = fontSender();
  viewChangeFont(editor.documentView, sel("changeFont:"), sender);
  msgs<void>(sender, "release");
  ASSERT_EQ(postScriptName(editor.currentFont), "FreeMono");
  // This process receives its own announcement too, and applies the same font again.
  runLoopFor(0.5);
  EXPECT_EQ(postScriptName(editor.currentFont), "FreeMono");

  // The other process reports once it shows a font other than its first one.
  // (The platform's run loop reaps finished child processes itself, so the
  // report file, not the exit status, tells the result.)
  bool reported = false;
  for (int i = 0; i < 800 && !reported; ++i) {
    std::string report = readFile(out);
    reported = !report.empty() && report != "ready\n";
    if (!reported) runLoopFor(0.05);
  }
  if (!reported) kill(child, SIGKILL);
  waitpid(child, nullptr, WNOHANG);
  ASSERT_TRUE(reported) << "the other process did not report";
  std::ostringstream want;
  want << "FreeMono 18 " << editor.lineHeight << "\n";
  EXPECT_EQ(readFile(out), want.str());
}

}  // namespace
