// Cut, Copy and Paste on the real document view with xclip as the other X
// program, both ways, for the clipboard and the primary selection: Turkish
// text and carriage returns kept byte for byte, an empty clipboard, a
// clipboard holding only an image, the undo steps of a paste, the middle
// click, and an owner that never answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "display/line_layout.h"
#include "files/load_file.h"
#include "input/clipboard.h"
#include "platform/x11/selection_owner.h"
#include "shell/document_commands.h"
#include "shell/title_status.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A program started in the background, ended (by its id) when the test ends.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args, const std::string& out = "") {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!out.empty())
      posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Background() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
    pumpEvents(0.2);
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

class ShellClipboard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditorForXInput();
  }
  static void TearDownTestSuite() { xdotool({"mousemove", "0", "0"}); }
  void SetUp() override {
    setDocument("");
    updateStatusBar();
  }

  // xclip owning `selection` with `bytes` (as `target` when given) until the test ends.
  void offerFromXclip(const char* selection, const std::string& bytes, const char* target = nullptr) {
    std::string in = scratch.file("xclip-in-" + std::to_string(owners.size()), bytes);
    std::vector<std::string> args = {"xclip", "-i", "-quiet", "-selection", selection};
    if (target) args.insert(args.end(), {"-t", target});
    args.push_back(in);
    owners.emplace_back(new Background(args, "/dev/null"));
    ASSERT_TRUE(owners.back()->started());
    pumpEvents(0.5);  // until it owns the selection
  }
  // What another program pastes from `selection`; false when xclip found no text.
  bool pasteIntoXclip(const char* selection, std::string* bytes) {
    std::string out = scratch.path() + "/xclip.out";
    bool ok = runPumping(
        {"sh", "-c", std::string("xclip -o -selection ") + selection + " >" + out + " 2>/dev/null"});
    *bytes = readFile(out);
    return ok;
  }

  void select(uint64_t anchor, uint64_t caret) {
    editor.anchor = anchor;
    setCaret(caret, true);
  }
  void send(const char* action) { msg<void>(editor.documentView, sel(action), static_cast<id>(nullptr)); }
  // Paste, and let the run loop bring the text (at most `seconds`).
  void pasteAndWait(double seconds = 20) {
    send("paste:");
    waitForPaste(seconds);
  }
  static void waitForPaste(double seconds) {
    for (double waited = 0; pasteInProgress() && waited < seconds; waited += 0.02) pumpEvents(0.02);
    EXPECT_FALSE(pasteInProgress()) << "the paste did not end in " << seconds << " s";
  }
  void type(const char* text) { msg<void>(editor.documentView, sel("insertText:"), makeString(text)); }

  ScratchDir scratch;
  std::vector<std::unique_ptr<Background>> owners;
};

// Root-window coordinates of the start of byte `bytes` of display row `row`.
std::vector<std::string> screenAt(uint64_t row, uint64_t bytes) {
  CGPoint point{4 + prefixWidth(rowStart(row), bytes) + editor.advanceWidth / 4,
                4 + (static_cast<double>(row) + 0.5) * editor.lineHeight};
  return screenOf(point);
}

bool middleClick(uint64_t row, uint64_t bytes) {
  std::vector<std::string> xy = screenAt(row, bytes);
  return xdotool({"mousemove", xy[0], xy[1], "sleep", "0.05", "click", "2"});
}

const std::string kTurkish = "Merhaba çğıİöşü ÇĞÖŞÜ\r\nikinci\tsatır\r\n";

}  // namespace

// Copy puts the selection on the clipboard byte for byte, wherever the text
// store's gap lies; Copy with nothing selected leaves it as it was.
TEST_F(ShellClipboard, CopyReachesOtherProgramsByteForByte) {
  std::string text = "<" + kTurkish + ">";
  for (uint64_t gap : {uint64_t{0}, uint64_t{10}, text.size()}) {
    SCOPED_TRACE(gap);
    setDocument(text);
    moveGap(gap);
    select(1, text.size() - 1);
    send("copy:");
    std::string got;
    ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
    EXPECT_EQ(got, kTurkish);
  }
  setCaret(3, false);
  send("copy:");
  std::string got;
  ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
  EXPECT_EQ(got, kTurkish) << "copying nothing replaced the clipboard";
  EXPECT_FALSE(editor.modified);
}

// Cut copies, then removes the selection as one undo step.
TEST_F(ShellClipboard, CutCopiesAndDeletesInOneUndoStep) {
  setDocument("önce ŞİMDİ sonra");
  select(strlen("önce "), strlen("önce ŞİMDİ"));
  send("cut:");
  EXPECT_EQ(documentText(), "önce  sonra");
  EXPECT_TRUE(editor.modified);
  std::string got;
  ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
  EXPECT_EQ(got, "ŞİMDİ");
  send("undoAction:");
  EXPECT_EQ(documentText(), "önce ŞİMDİ sonra");
  EXPECT_EQ(editor.undoStack.count, 0u);
  // With nothing selected Cut changes neither the text nor the clipboard.
  setCaret(2, false);
  send("cut:");
  EXPECT_EQ(documentText(), "önce ŞİMDİ sonra");
  ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
  EXPECT_EQ(got, "ŞİMDİ");
}

// Text another program put on the clipboard comes in unchanged, over the
// selection, in the undo steps a paste makes.
TEST_F(ShellClipboard, PasteTakesOtherProgramsTextWithItsUndoSteps) {
  offerFromXclip("clipboard", kTurkish);
  setDocument("abc SEÇİLİ def");
  select(4, 4 + strlen("SEÇİLİ"));
  pasteAndWait();
  EXPECT_EQ(documentText(), "abc " + kTurkish + " def");
  EXPECT_EQ(editor.caret, 4 + kTurkish.size());
  EXPECT_EQ(editor.anchor, editor.caret);
  EXPECT_TRUE(editor.modified);
  // Typing after a paste of several characters is a step of its own.
  type("x");
  send("undoAction:");
  EXPECT_EQ(documentText(), "abc " + kTurkish + " def");
  send("undoAction:");
  EXPECT_EQ(documentText(), "abc  def");
  send("undoAction:");
  EXPECT_EQ(documentText(), "abc SEÇİLİ def");
  EXPECT_EQ(editor.undoStack.count, 0u);

  // A pasted single character joins the typing right after it.
  offerFromXclip("clipboard", "ğ");
  setDocument("");
  type("a");
  pasteAndWait();
  type("b");
  type("c");
  EXPECT_EQ(documentText(), "ağbc");
  send("undoAction:");
  EXPECT_EQ(documentText(), "a") << "the pasted character and the typing after it are one step";
}

// A text far larger than one X request comes from another program in pieces
// and is one undo step.
TEST_F(ShellClipboard, AHugePasteFromAnotherProgramIsOneUndoStep) {
  std::string text;
  while (text.size() < 8 * 1000 * 1000) text += "büyük metin " + std::to_string(text.size()) + "\r\n";
  offerFromXclip("clipboard", text);
  setDocument("");
  pasteAndWait();
  EXPECT_TRUE(documentText() == text) << "pasted " << textLength() << " of " << text.size() << " bytes";
  EXPECT_EQ(editor.undoStack.count, 1u);
  send("undoAction:");
  EXPECT_EQ(textLength(), 0u);
}

// Paste with nothing usable on the clipboard changes nothing and keeps the selection.
TEST_F(ShellClipboard, PasteOfNothingChangesNothing) {
  std::string png = scratch.path() + "/one.png";
  ASSERT_EQ(system(("convert -size 4x4 xc:red " + png).c_str()), 0);
  struct Case {
    const char* name;
    std::string bytes;
    const char* target;  // null: text
  } cases[] = {
      {"an empty text", "", nullptr},
      {"only an image", readFile(png), "image/png"},
      {"bytes that are not UTF-8", "ab\xff\xfe\xc3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offerFromXclip("clipboard", c.bytes, c.target);
    setDocument("bir iki üç");
    select(4, 7);
    pasteAndWait();
    EXPECT_EQ(documentText(), "bir iki üç");
    EXPECT_EQ(editor.anchor, 4u);
    EXPECT_EQ(editor.caret, 7u);
    EXPECT_EQ(editor.undoStack.count, 0u);
    EXPECT_FALSE(editor.modified);
  }
  // And with no owner at all.
  for (auto& owner : owners) owner->stop();
  setDocument("bir iki üç");
  pasteAndWait();
  EXPECT_EQ(documentText(), "bir iki üç");
}

// Ctrl+X, Ctrl+C and Ctrl+V as real keys through the Edit menu.
TEST_F(ShellClipboard, RealKeysCutCopyAndPaste) {
  setDocument("kes bunu, sonra yapıştır");
  pumpEvents(0.2);
  select(4, 8);
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+x"}));
  EXPECT_EQ(documentText(), "kes , sonra yapıştır");
  setCaret(textLength(), false);
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+v", "ctrl+v"}));
  EXPECT_EQ(documentText(), "kes , sonra yapıştırbunubunu");
  select(0, 3);
  ASSERT_TRUE(xdotool({"key", "--delay", "60", "ctrl+c"}));
  std::string got;
  ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
  EXPECT_EQ(got, "kes");
}

// The selection is the primary selection while it is not empty, always with
// its current text; an empty one offers nothing.
TEST_F(ShellClipboard, SelectionIsOfferedAsThePrimarySelectionWhileNotEmpty) {
  setDocument(kTurkish);
  select(0, 7);
  EXPECT_TRUE(holdsPrimarySelection());
  std::string got;
  ASSERT_TRUE(pasteIntoXclip("primary", &got));
  EXPECT_EQ(got, "Merhaba");
  select(8, kTurkish.size());
  ASSERT_TRUE(pasteIntoXclip("primary", &got));
  EXPECT_EQ(got, kTurkish.substr(8));
  setCaret(2, false);
  EXPECT_FALSE(holdsPrimarySelection());
  EXPECT_FALSE(pasteIntoXclip("primary", &got) && !got.empty()) << "an empty selection still offered " << got;
  // Another program taking the primary selection ends our offer.
  select(0, 7);
  ASSERT_TRUE(holdsPrimarySelection());
  offerFromXclip("primary", "başkası");
  EXPECT_FALSE(holdsPrimarySelection());
  ASSERT_TRUE(pasteIntoXclip("primary", &got));
  EXPECT_EQ(got, "başkası");
}

// A selection larger than one X request goes to another program in pieces.
TEST_F(ShellClipboard, ALargeSelectionReachesOtherProgramsInPieces) {
  std::string text;
  while (text.size() < 3 * 1000 * 1000) text += "satır " + std::to_string(text.size()) + " çğıİöşü\r\n";
  setDocument(text);
  select(0, text.size());
  ASSERT_TRUE(holdsPrimarySelection());
  std::string got;
  ASSERT_TRUE(pasteIntoXclip("primary", &got));
  EXPECT_TRUE(got == text) << "got " << got.size() << " of " << text.size() << " bytes";
}

// A middle click pastes the primary selection at the click point as an undo
// step of its own, from another program or from our own selection.
TEST_F(ShellClipboard, MiddleClickPastesThePrimarySelectionAtThePointer) {
  offerFromXclip("primary", "ÖTEKİ\r\n");
  setDocument("birinci satır\nikinci");
  pumpEvents(0.2);
  ASSERT_TRUE(middleClick(1, 3));
  EXPECT_EQ(documentText(), "birinci satır\nikiÖTEKİ\r\nnci");
  EXPECT_EQ(editor.caret, editor.anchor);
  EXPECT_EQ(editor.caret, strlen("birinci satır\niki") + strlen("ÖTEKİ\r\n"));
  type("x");
  send("undoAction:");
  EXPECT_EQ(documentText(), "birinci satır\nikiÖTEKİ\r\nnci");
  send("undoAction:");
  EXPECT_EQ(documentText(), "birinci satır\nikinci");

  // Our own selection, pasted elsewhere.
  select(0, 7);
  ASSERT_TRUE(middleClick(1, 6));
  EXPECT_EQ(documentText(), "birinci satır\nikincibirinci");
  EXPECT_EQ(editor.undoStack.count, 1u);
}

// Cut and Paste first throw an input method's composition away, so that the
// history never records or refers to its marked bytes.
TEST_F(ShellClipboard, CutAndPasteEndTheCompositionFirst) {
  offerFromXclip("clipboard", "YAPIŞ");
  for (const char* action : {"paste:", "cut:"}) {
    SCOPED_TRACE(action);
    setDocument("ab cd");
    // The input method composing "ğ" after "ab": marked bytes in the text, not in the history.
    insertBytes(2, reinterpret_cast<const uint8_t*>("\xc4\x9f"), 2);
    editor.markedStart = 2;
    editor.markedLength = 2;
    editor.caret = editor.anchor = 4;
    send(action);
    waitForPaste(20);
    EXPECT_EQ(editor.markedLength, 0u);
    if (action == std::string("paste:")) {
      EXPECT_EQ(documentText(), "abYAPIŞ cd");
      send("undoAction:");
    }
    EXPECT_EQ(documentText(), "ab cd");
    EXPECT_EQ(editor.undoStack.count, 0u);
  }
}

// The status bar's text: "Line L, Col C" and the note after it.
std::string statusText() { return utf8(msg<id>(editor.statusLabel, sel("stringValue"))); }
bool statusSays(const std::string& words) { return statusText().find(words) != std::string::npos; }

// Pumps until `done` holds, at most `seconds`; whether it came.
template <typename F>
bool pumpUntil(F done, double seconds) {
  for (double waited = 0; waited < seconds; waited += 0.05) {
    if (done()) return true;
    pumpEvents(0.05);
  }
  return done();
}

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// A helper of tests/support started in the background, once it wrote "ready".
class Helper : public Background {
 public:
  Helper(const std::vector<std::string>& args, const std::string& out) : Background(args, out), out_(out) {}
  bool ready() {
    return pumpUntil([&] { return readFile(out_).rfind("ready\n", 0) == 0; }, 5);
  }

 private:
  std::string out_;
};

// An owner that never answers: the paste gives up after a second without an
// answer, inserts nothing and says why; the window went on meanwhile.
TEST_F(ShellClipboard, PasteFromAnOwnerThatDoesNotAnswerEndsAndSaysWhy) {
  for (const char* selection : {"CLIPBOARD", "PRIMARY"}) {
    SCOPED_TRACE(selection);
    Helper silent({BRIMLET_SILENT_OWNER, selection}, scratch.path() + "/ready");
    ASSERT_TRUE(silent.started());
    ASSERT_TRUE(silent.ready());
    setDocument("metin");
    pumpEvents(0.2);
    if (selection == std::string("CLIPBOARD"))
      send("paste:");
    else
      ASSERT_TRUE(middleClick(0, 2));
    EXPECT_TRUE(pasteInProgress()) << "the paste waited for the owner before returning";
    type("x");
    EXPECT_EQ(editor.undoStack.count, 1u);
    waitForPaste(5);
    EXPECT_TRUE(statusSays("Nothing pasted: the program holding the text does not answer.")) << statusText();
    send("undoAction:");
    EXPECT_EQ(documentText(), "metin");
    EXPECT_EQ(editor.undoStack.count, 0u);
    silent.stop();
  }
}

// Another program asking what the clipboard and the primary selection hold
// gets the text's forms, and each form brings the text: UTF-8 under both its
// names, Latin-1 as STRING (a character outside Latin-1 as "?").
TEST_F(ShellClipboard, BothSelectionsAnswerEveryTextForm) {
  setDocument("çğİ€ ok");
  select(0, textLength());
  send("copy:");
  struct Case {
    const char* target;
    std::string bytes;
  } cases[] = {
      {"UTF8_STRING", "çğİ€ ok"},
      {"text/plain;charset=utf-8", "çğİ€ ok"},
      {"STRING", "\xe7??? ok"},
  };
  for (const char* selection : {"clipboard", "primary"}) {
    SCOPED_TRACE(selection);
    std::string out = scratch.path() + "/targets";
    ASSERT_TRUE(
        runPumping({"sh", "-c", std::string("xclip -o -selection ") + selection + " -t TARGETS >" + out}));
    std::string targets = readFile(out);
    for (const char* want : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
      EXPECT_NE(("\n" + targets).find(std::string("\n") + want + "\n"), std::string::npos)
          << want << " missing from " << targets;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target);
      ASSERT_TRUE(runPumping(
          {"sh", "-c", std::string("xclip -o -selection ") + selection + " -t '" + c.target + "' >" + out}));
      EXPECT_EQ(readFile(out), c.bytes);
    }
    ASSERT_TRUE(
        runPumping({"sh", "-c", std::string("xclip -o -selection ") + selection + " -t TIMESTAMP >" + out}));
    EXPECT_FALSE(readFile(out).empty());
  }
}

// Copies of every size reach another program byte for byte: one byte, around
// the size of one X request (where pieces begin), and up to 100 MB.
TEST_F(ShellClipboard, CopiesOfEverySizeReachOtherProgramsByteForByte) {
  std::string text;
  text.reserve(100 * 1000 * 1000 + 64);
  while (text.size() < 100 * 1000 * 1000)
    text += "satır " + std::to_string(text.size()) + " çğıİöşü ÇĞÖŞÜ\r\n";
  setDocument(text);
  const uint64_t piece = 1 << 20;
  for (uint64_t size : {uint64_t{1}, uint64_t{4095}, piece - 1, piece, piece + 1, uint64_t{7} * piece + 3,
                        uint64_t{text.size()}}) {
    SCOPED_TRACE(size);
    // Whole characters only: start at a line's start and end before a letter.
    uint64_t end = size;
    while (end < text.size() && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) ++end;
    select(0, end);
    send("copy:");
    select(0, 0);  // the clipboard keeps the copy whatever the selection does
    std::string got;
    ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
    EXPECT_EQ(got.size(), end);
    EXPECT_TRUE(got == text.substr(0, end)) << "the copy of " << end << " bytes differs";
  }
  EXPECT_EQ(selectionTransfersUnderWay(), 0u);
  setDocument("");
}

// Texts of other programs in their other forms: Latin-1 only (STRING), and one
// property of more than 4 MB without pieces.
TEST_F(ShellClipboard, PastesOfLatin1AndOfOneHugePropertyArriveWhole) {
  offerFromXclip("clipboard",
                 "\xc7ok g\xfczel \xe7i\xe7"
                 "ek\r\n",
                 "STRING");
  setDocument("");
  pasteAndWait();
  EXPECT_EQ(documentText(), "Çok güzel çiçek\r\n");

  std::string big;
  while (big.size() < 6 * 1000 * 1000) big += "tek parça " + std::to_string(big.size()) + " ğüşİ\n";
  std::string file = scratch.file("big", big);
  Helper whole({BRIMLET_PACED_OWNER, "CLIPBOARD", "whole", file}, scratch.path() + "/ready");
  ASSERT_TRUE(whole.ready());
  setDocument("");
  pasteAndWait();
  EXPECT_EQ(textLength(), big.size());
  EXPECT_TRUE(documentText() == big) << "the paste of one property of " << big.size() << " bytes differs";
}

// An owner that answers with another 64 KB each time the text's property is
// taken, forever. The paste used to hold the window until memory ran out; now
// it reads while the window draws and takes keys, shows its progress, and
// Escape ends it with nothing inserted.
TEST_F(ShellClipboard, RegressionAPasteFromAnEndlessOwnerFrozeTheWindow) {
  Helper endless({BRIMLET_PACED_OWNER, "CLIPBOARD", "endless", "2000000000"}, scratch.path() + "/ready");
  ASSERT_TRUE(endless.ready());
  setDocument("önce");
  setCaret(textLength(), false);
  pumpEvents(0.2);
  ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
  EXPECT_TRUE(alive(endless.pid())) << "Ctrl+V returned only when the owner had gone";
  ASSERT_TRUE(xdotool({"type", "--delay", "50", "ab"}));
  EXPECT_EQ(documentText(), "önceab") << "keys typed during the paste did not arrive";
  ASSERT_TRUE(pumpUntil([] { return statusSays("Pasting… "); }, 3)) << statusText();
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(pumpUntil([] { return statusSays("Paste cancelled."); }, 3)) << statusText();
  EXPECT_EQ(documentText(), "önceab");
  EXPECT_TRUE(alive(endless.pid()));
  // The same for a middle click, whose paste Escape ends too.
  endless.stop();
  Helper primary({BRIMLET_PACED_OWNER, "PRIMARY", "endless", "2000000000"}, scratch.path() + "/ready2");
  ASSERT_TRUE(primary.ready());
  ASSERT_TRUE(middleClick(0, 2));
  EXPECT_TRUE(alive(primary.pid()));
  ASSERT_TRUE(pumpUntil([] { return statusSays("Pasting… "); }, 3)) << statusText();
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(pumpUntil([] { return statusSays("Paste cancelled."); }, 3)) << statusText();
  EXPECT_EQ(documentText(), "önceab");
}

// A paste that would outgrow the memory free for it ends, inserts nothing and
// says so. The process's data is limited here, as ulimit -d would.
TEST_F(ShellClipboard, APasteLargerThanTheFreeMemoryEndsAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__)
  // Its allocator keeps freed blocks in quarantine and ends the process when
  // an allocation fails, so the limit set here is met by GNUstep first.
  GTEST_SKIP() << "the address sanitizer's allocator aborts instead of failing an allocation";
#endif
  Helper endless({BRIMLET_PACED_OWNER, "CLIPBOARD", "endless", "2000000000"}, scratch.path() + "/ready");
  ASSERT_TRUE(endless.ready());
  rlimit before = {};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &before), 0);
  unsigned long long dataKb = 0;
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (sscanf(line.c_str(), "VmData: %llu kB", &dataKb) == 1) break;
  }
  ASSERT_GT(dataKb, 0u);
  rlimit limited = before;
  limited.rlim_cur = dataKb * 1024 + (400ull << 20);
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &limited), 0);
  setDocument("");
  send("paste:");
  waitForPaste(60);
  setrlimit(RLIMIT_DATA, &before);
  EXPECT_TRUE(statusSays("Nothing pasted: the text is larger than the free memory.")) << statusText();
  EXPECT_EQ(textLength(), 0u);
  EXPECT_EQ(editor.undoStack.count, 0u);
}

// An owner that stops sending (no byte for more than a second) ends the paste
// with nothing inserted; one that sends a byte every 0.9 s is slow, not
// stalled: its text arrives whole while the window takes keys.
TEST_F(ShellClipboard, AStalledPasteEndsAndASlowOneArrivesWhole) {
  {
    Helper stalling({BRIMLET_PACED_OWNER, "CLIPBOARD", "trickle", "1.6", "3"}, scratch.path() + "/ready");
    ASSERT_TRUE(stalling.ready());
    setDocument("");
    send("paste:");
    waitForPaste(10);
    EXPECT_TRUE(statusSays("Nothing pasted: the program holding the text stopped sending it."))
        << statusText();
    EXPECT_EQ(textLength(), 0u);
  }
  Helper slow({BRIMLET_PACED_OWNER, "CLIPBOARD", "trickle", "0.9", "4"}, scratch.path() + "/ready2");
  ASSERT_TRUE(slow.ready());
  setDocument("[]");
  setCaret(1, false);
  pumpEvents(0.2);
  ASSERT_TRUE(xdotool({"key", "ctrl+v"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "50", "k"}));
  EXPECT_EQ(documentText(), "[k]");
  EXPECT_TRUE(pumpUntil([] { return statusSays("Pasting… "); }, 3)) << statusText();
  waitForPaste(10);
  EXPECT_EQ(documentText(), "[k0123]");
  EXPECT_FALSE(statusSays("Past")) << statusText();
  send("undoAction:");
  EXPECT_EQ(documentText(), "[k]");
}

// A paste still under way when the document is replaced (Open, New) ends
// with it: its text belongs to the document it was asked for, and arriving
// later it went into the new one.
TEST_F(ShellClipboard, RegressionAPasteUnderWayWentIntoTheNextDocument) {
  std::string path = scratch.file("opened.txt", "opened\n");
  for (bool open : {true, false}) {
    Helper slow({BRIMLET_PACED_OWNER, "CLIPBOARD", "trickle", "0.5", "3"},
                scratch.path() + (open ? "/ready-open" : "/ready-new"));
    ASSERT_TRUE(slow.ready());
    setDocument("before");
    send("paste:");
    ASSERT_TRUE(pasteInProgress());
    if (open)
      ASSERT_TRUE(loadFile(path.c_str()));
    else
      resetDocument();
    EXPECT_FALSE(pasteInProgress()) << (open ? "Open" : "New");
    pumpEvents(2.5);  // past the time the owner takes to send everything
    EXPECT_EQ(documentText(), open ? "opened\n" : "") << (open ? "Open" : "New");
  }
}

// Turkish in the interface: the notes of a paste in Turkish.
TEST_F(ShellClipboard, PasteNotesSpeakTurkishToo) {
  editor.turkish = true;
  Helper endless({BRIMLET_PACED_OWNER, "CLIPBOARD", "endless", "2000000000"}, scratch.path() + "/ready");
  ASSERT_TRUE(endless.ready());
  setDocument("");
  send("paste:");
  EXPECT_TRUE(pumpUntil([] { return statusSays("Yapıştırılıyor… "); }, 3)) << statusText();
  EXPECT_TRUE(cancelPaste());
  EXPECT_TRUE(statusSays("Yapıştırma durduruldu.")) << statusText();
  EXPECT_EQ(textLength(), 0u);
  editor.turkish = false;
}

// A requestor that takes a few pieces of a large copy and then vanishes, or
// stays but takes no more: each transfer is dropped (at once, or after 5
// seconds), and the copy still reaches the next program whole.
TEST_F(ShellClipboard, RequestorsThatVanishOrStallMidTransferAreDropped) {
  std::string text;
  while (text.size() < 20 * 1000 * 1000) text += "parça " + std::to_string(text.size()) + " ğüşİ\n";
  setDocument(text);
  select(0, text.size());
  send("copy:");
  setCaret(0, false);
  for (const char* how : {"exit", "stop"}) {
    SCOPED_TRACE(how);
    Helper requestor({BRIMLET_VANISHING_REQUESTOR, "3", how}, scratch.path() + "/took");
    ASSERT_TRUE(pumpUntil([&] { return readFile(scratch.path() + "/took") == "took 3\n"; }, 10));
    EXPECT_TRUE(pumpUntil([] { return selectionTransfersUnderWay() == 0; }, 8))
        << selectionTransfersUnderWay() << " transfers still under way";
    type("x");
    EXPECT_EQ(textLength(), text.size() + 1) << "the window stopped taking keys";
    send("undoAction:");
  }
  std::string got;
  ASSERT_TRUE(pasteIntoXclip("clipboard", &got));
  EXPECT_TRUE(got == text) << "got " << got.size() << " of " << text.size() << " bytes";
  setDocument("");
}
