// The font: start-up choice and fallback, metrics, changes from the font
// panel, and the announcement that other processes of the program follow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display_fixture.h"
#include "support/private_display.h"
#include "support/spawn_with_environment.h"

// Drives the editor's font code in one shared window and reads the results back from the global
// editor state, the user defaults and the document's layout. Fonts reach it by three routes:
// loadSavedFont from the defaults, viewChangeFont from a stub sender that hands over pickedFont,
// and viewFontRemoteChanged from a notification. The fixture's tests share that state, so TearDown
// has to put the fallback font back after each. The last test starts this same binary twice more
// as peers, and they report to it through files whose paths come from the environment.
extern char** environ;

namespace {

// The Copy call returns a name the caller owns, so it is released once its text has been copied
// into the std::string.
std::string postScriptName(CTFontRef font) {
  CFStringRef name = CTFontCopyPostScriptName(font);
  std::string out = utf8(reinterpret_cast<id>(const_cast<void*>(static_cast<const void*>(name))));
  CFRelease(name);
  return out;
}

// Only changes the type, with no retain, so ownership stays where it was. It relies on Core
// Foundation objects also being usable as Objective-C objects.
id asObject(CFTypeRef ref) { return reinterpret_cast<id>(const_cast<void*>(ref)); }

// Both keys are cleared first, so a null argument means that its key is absent and not left over
// from an earlier case.
void saveFont(const char* name, const double* size) {
  forgetSavedFont();
  id defaults = msgs(cls("NSUserDefaults"), "standardUserDefaults");
  if (name) msgs<void>(defaults, "setObject:forKey:", makeString(name), makeString("BrimletFontName"));
  if (size) msgs<void>(defaults, "setDouble:forKey:", *size, makeString("BrimletFontSize"));
}

// Looks Menlo up through Core Text and does not hard-code the name: where Menlo is not installed,
// the expected name is that of whatever font is substituted.
std::string fallbackName() {
  CTFontRef menlo = CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString("Menlo")), 12, nullptr);
  std::string name = postScriptName(menlo);
  CFRelease(menlo);
  return name;
}

// The font manager's part in changeFont:: a sender whose convertFont: gives the
// font the user picked in the panel (the test sets it).
CTFontRef pickedFont = nullptr;
// Ignores the font it is asked to convert. The result is borrowed from pickedFont, and is null
// when the test picked nothing.
id convertToPicked(id, SEL, id) { return asObject(pickedFont); }
id fontSender() {
  Class klass = objc_getClass("DisplayTestFontSender");
  // A class name can be registered only once per process, so later calls reuse the class the first
  // call made.
  if (!klass) {
    klass = objc_allocateClassPair(objc_getClass("NSObject"), "DisplayTestFontSender", 0);
    // The type string reads: returns an object; takes self, the selector and one object.
    class_addMethod(klass, sel("convertFont:"), toImp(convertToPicked), "@@:@");
    objc_registerClassPair(klass);
  }
  // The caller owns the new object and releases it.
  return msgs(msgs(reinterpret_cast<id>(klass), "alloc"), "init");
}

// The caller owns the font, unless it stores it in pickedFont, which TearDown releases.
CTFontRef fontNamed(const char* name, double size) {
  return CTFontCreateWithName(reinterpret_cast<CFStringRef>(makeString(name)), size, nullptr);
}

// Runs the loop where a sleep would block it, so that timers and notifications from other
// processes are delivered during the wait.
void runLoopFor(double seconds) {
  id runLoop = msgs(cls("NSRunLoop"), "currentRunLoop");
  msgs<void>(runLoop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", seconds));
}

class DisplayFont : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void SetUp() override { showDocument(""); }
  void TearDown() override {
    // The saved font must go before loadSavedFont runs, or the font a test stored would be loaded
    // again for the next one.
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
  // A saved font counts only when the name is there and the size is there and positive. FreeMono
  // with size 0 or -3, or with no size, gives the fallback at 12, and so does size 15 without a
  // name.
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
    // The test gives up its reference here and goes on reading editor.currentFont, so the editor
    // has to hold the font by itself.
    CFRelease(font);
    double ascent = CTFontGetAscent(editor.currentFont);
    double sum = ascent + CTFontGetDescent(editor.currentFont) + CTFontGetLeading(editor.currentFont);
    // The sum is rounded up once, not part by part: an ascent of 11.2 and a descent of 3.3 without
    // leading make 14.5, so 15, where rounding each would give 16. Whole line heights keep every
    // row top on a whole point, since rowTop multiplies by them.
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
  // Exactly two entries means that no fixed colour is stored. The text takes the fill colour of
  // the context it is drawn into, so one set of attributes serves for several colours.
  EXPECT_EQ(msgs<NSUInteger>(attributes, "count"), 2u);
  EXPECT_EQ(msgs(attributes, "objectForKey:", asObject(kCTFontAttributeName)), asObject(editor.currentFont));
  EXPECT_TRUE(msgs<BOOL>(
      msgs(attributes, "objectForKey:", asObject(kCTForegroundColorFromContextAttributeName)), "boolValue"));
}

TEST_F(DisplayFont, SetFontIgnoresANullFont) {
  CTFontRef before = editor.currentFont;
  double lineHeight = editor.lineHeight;
  setFont(nullptr);
  // Compares the pointers: the very same font object must stay, not merely an equal one.
  EXPECT_EQ(editor.currentFont, before);
  EXPECT_EQ(editor.lineHeight, lineHeight);
  EXPECT_EQ(makeFont(nullptr, 12), nullptr);
  EXPECT_EQ(makeFont(makeString("FreeMono"), 0), nullptr);
  EXPECT_EQ(makeFont(makeString("FreeMono"), -1), nullptr);
  EXPECT_EQ(makeFont(makeString("FreeMono"), INFINITY), nullptr);
  // NaN compares false with everything, so a test such as size <= 0 alone would let it through.
  EXPECT_EQ(makeFont(makeString("FreeMono"), NAN), nullptr);
}

TEST_F(DisplayFont, ChangeFontAppliesStoresAndSurvivesARestart) {
  showDocument(repeated("M", 200) + "\nshort");
  pickedFont = fontNamed("FreeMono", 19);
  id sender = fontSender();
  // Calls the view's handler directly, with the stub in the font manager's place; no panel is
  // opened.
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
  // The display has just been switched to DejaVuSansMono 10 through setFont alone, so FreeMono 19
  // can now come only from the stored values.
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
  // Start-up and TearDown both remove this key, so finding it here would mean that the handler had
  // stored something.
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
  // Wider characters leave room for fewer on a row, so the same text needs more rows.
  EXPECT_GT(rowCount(), rowsBefore);
  EXPECT_EQ(editor.wrapWidth, clipWidth());
  // Checks each row but the last. Spaces at a row's end may hang over the edge, so they are taken
  // off before the row is measured.
  for (uint64_t r = 0; r + 1 < rowCount(); ++r) {
    uint64_t s = rowStart(r), n = rowLength(r);
    while (n > 0 && byteAt(s + n - 1) == ' ') --n;
    // Text gets 8 points less than the wrap width, the same 8 that the document width adds to the
    // longest line: at 800 points a row may fill 792. The 0.01 allows for rounding.
    EXPECT_LE(prefixWidth(s, n), editor.wrapWidth - 8 + 0.01);
  }
  EXPECT_DOUBLE_EQ(msgs<CGRect>(editor.caretLayer, "frame").size.height, editor.lineHeight);
}

TEST_F(DisplayFont, RemoteChangeAppliesAUsableFontAndIgnoresTheRest) {
  // Hands the notification straight to the handler without a notification server, so its effect
  // can be checked as soon as the call returns.
  auto post = [](id info) {
    id note = msgs(cls("NSNotification"),
                   "notificationWithName:object:userInfo:", makeString(fontChangedNotificationName()),
                   static_cast<id>(nullptr), info);
    viewFontRemoteChanged(editor.documentView, sel("fontRemoteChanged:"), note);
  };
  // A null argument leaves its key out of the dictionary, which differs from a key holding a value
  // of the wrong type.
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
  // One check covers all the posts above: a font wrongly applied by one of them would not be put
  // back by the ignored ones after it.
  EXPECT_EQ(postScriptName(editor.currentFont), before);
  EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), sizeBefore);
  post(info(makeString("FreeMono"), number(16.5)));
  EXPECT_EQ(postScriptName(editor.currentFont), "FreeMono");
  EXPECT_DOUBLE_EQ(CTFontGetSize(editor.currentFont), 16.5);
  // The same notification again gives the same result.
  double lineHeight = editor.lineHeight;
  // Repeats matter because a process also receives its own announcement, after it has already
  // applied the font.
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
  // With NO the manager does not create a panel for this query, so a non-null result shows that
  // delegateShowFonts made it.
  id panel = msgs(manager, "fontPanel:", static_cast<BOOL>(NO));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(msgs<BOOL>(panel, "isVisible"));
  // Hides the panel so that it does not stay open over the tests that follow.
  msgs<void>(panel, "orderOut:", static_cast<id>(nullptr));
}

// A file that cannot be opened reads as an empty string. The polling code relies on this to treat
// "not there yet" as "nothing yet".
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A process spawned with `extra` added to this process's environment, its
// standard output and error sent to /dev/null; 0 when it cannot start.
pid_t spawnWith(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
  // These strings own the bytes that envp points to, so they must outlive the spawn call. The
  // pointers are taken only once the vector is complete, because growing it could move them.
  std::vector<std::string> envStrings = childEnvironment(extra);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // argv needs writable char pointers, which the const args cannot give, hence the copy.
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // A name without a slash, such as gdnc, is looked up in PATH; a full path is used as it stands.
  int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  return failed ? 0 : pid;
}

// Empty content means that any non-empty file will do. Only the sleeps are counted, so 30 seconds
// is about 600 reads.
bool waitForFile(const std::string& path, const std::string& content, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    std::string now = readFile(path);
    if (content.empty() ? !now.empty() : now == content) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool fileNamedUnder(const std::string& dir, const std::string& name) {
  // With an error code the walk does not throw when a directory is missing or vanishes; the search
  // just returns false and the caller polls again.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == name) return true;
  return false;
}

std::string fontReport() {
  std::ostringstream s;
  // Makes one line of name, size and line height. The name comes first and ends at the first
  // space, which is where the parent test cuts it off.
  s << postScriptName(editor.currentFont) << " " << CTFontGetSize(editor.currentFont) << " "
    << editor.lineHeight << "\n";
  return s.str();
}

void writeAtomically(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the rename. A polling reader then sees the old file or the whole new one, never half a report.
  std::ofstream(path + ".tmp") << content;
  rename((path + ".tmp").c_str(), path.c_str());
}

// The two other processes of the test below, started by it. The receiving one
// waits for a font change announced by another process and reports the font it
// then shows; the sending one picks a font as the font panel would.
TEST(DisplayFontPeer, DISABLED_Receives) {
  const char* out = getenv("BRIMLET_TEST_PEER_OUT");
  ASSERT_NE(out, nullptr);
  startDisplayEditor();
  // Must hold before "ready" is written, since the parent starts the sender on that word and an
  // announcement sent earlier would be missed.
  ASSERT_TRUE(editor.observersInstalled);
  std::string initial = fontReport();
  writeAtomically(out, "ready\n");
  // Waits up to about 30 seconds. On a timeout the unchanged font is still reported, and the
  // parent's comparison with the sender's report then fails.
  for (int i = 0; i < 600 && fontReport() == initial; ++i) runLoopFor(0.05);
  writeAtomically(out, fontReport());
}

TEST(DisplayFontPeer, DISABLED_Sends) {
  const char* out = getenv("BRIMLET_TEST_PEER_OUT");
  ASSERT_NE(out, nullptr);
  startDisplayEditor();
  pickedFont = fontNamed("FreeMono", 18);
  id sender = fontSender();
  viewChangeFont(editor.documentView, sel("changeFont:"), sender);
  msgs<void>(sender, "release");
  runLoopFor(0.5);  // its own announcement comes back and is applied again
  writeAtomically(out, fontReport());
  // This is a plain TEST without the fixture's TearDown, so it releases the picked font itself.
  CFRelease(pickedFont);
  pickedFont = nullptr;
}

// Two processes of the program: a font chosen in one is shown by the other.
// They talk through a notification server of their own (GNUstep finds it
// through the temporary directory), so other programs on this machine that
// use the shared one cannot delay them.
TEST_F(DisplayFont, AnotherProcessFollowsAFontChange) {
  std::string tmp = privateHome() + "/peer-tmp";
  std::filesystem::create_directories(tmp);
  std::filesystem::permissions(tmp, std::filesystem::perms::owner_all);
  std::string tmpVariable = std::string(kSharedTemporaryDirectoryVariable) + "=" + tmp;
  // --no-fork keeps the server in the spawned process, so this id is the one to signal later. The
  // server and the peers must be given the same directory to find each other.
  pid_t server = spawnWith({"gdnc", "--no-fork"}, {"TEMP=" + tmp});
  ASSERT_NE(server, 0);
  bool registered = false;
  for (int i = 0; i < 200 && !registered; ++i) {
    registered = fileNamedUnder(tmp, "R0ROQ1NlcnZlcg==");  // the server's name, "GDNCServer"
    if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // readlink adds no terminator; the zeroed buffer and the size less one guarantee it.
  char self[4096] = {0};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string received = privateHome() + "/peer-received";
  std::string sent = privateHome() + "/peer-sent";
  // From here to the clean-up, failures are only kept in flags and each step runs only if the one
  // before succeeded. An ASSERT would return at once and leave the processes running.
  pid_t receiver = 0, sender = 0;
  if (registered) {
    receiver = spawnWith(
        {self, "--gtest_filter=DisplayFontPeer.DISABLED_Receives", "--gtest_also_run_disabled_tests"},
        {tmpVariable, "BRIMLET_TEST_PEER_OUT=" + received});
  }
  bool ready = receiver && waitForFile(received, "ready\n", 30);
  if (ready) {
    sender =
        spawnWith({self, "--gtest_filter=DisplayFontPeer.DISABLED_Sends", "--gtest_also_run_disabled_tests"},
                  {tmpVariable, "BRIMLET_TEST_PEER_OUT=" + sent});
  }
  bool senderDone = sender && waitForFile(sent, "", 30);
  bool receiverDone = false;
  for (int i = 0; senderDone && i < 600 && !receiverDone; ++i) {
    std::string report = readFile(received);
    // The receiver's file holds "ready" first and is later replaced by its report, so only other,
    // non-empty content counts as done.
    receiverDone = !report.empty() && report != "ready\n";
    if (!receiverDone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The children and the server are this test's: end them by their ids.
  for (pid_t pid : {sender, receiver}) {
    // An id of 0 means the process was never started, and kill with 0 would signal this test's
    // whole process group.
    if (pid) {
      // Gives the child up to 5 seconds to exit by itself. With WNOHANG, waitpid returns 0 while
      // it still runs and reaps it once it has ended.
      for (int i = 0; i < 100 && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, WNOHANG);
    }
  }
  // The server does not end by itself, so it is asked to, and is then given up to 2 seconds to be
  // reaped.
  kill(server, SIGTERM);
  for (int i = 0; i < 40 && waitpid(server, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // The flags are checked in the order of the steps, so the message names the first one that
  // failed.
  ASSERT_TRUE(registered) << "the notification server did not start";
  ASSERT_TRUE(ready) << "the receiving process did not start";
  ASSERT_TRUE(senderDone) << "the sending process did not finish";
  ASSERT_TRUE(receiverDone) << "the receiving process did not report";
  std::string want = readFile(sent);
  // Checked on its own because two processes that both stayed on the fallback font would also have
  // equal reports.
  EXPECT_EQ(want.substr(0, want.find(' ')), "FreeMono");
  EXPECT_EQ(readFile(received), want);
}

}  // namespace
