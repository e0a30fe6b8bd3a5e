// Cut, Copy and Paste on the real document view with xclip as the other X
// program, both ways, for the clipboard and the primary selection: Turkish
// text and carriage returns kept byte for byte, an empty clipboard, a
// clipboard holding only an image, the undo steps of a paste, the middle
// click, and an owner that never answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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
#include "input/clipboard.h"
#include "platform/x11/primary_selection.h"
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

 private:
  pid_t pid_ = 0;
};

class ShellClipboard : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditor();
    msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
    msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.documentView);
    pumpEvents(0.5);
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
  void type(const char* text) { msg<void>(editor.documentView, sel("insertText:"), makeString(text)); }

  ScratchDir scratch;
  std::vector<std::unique_ptr<Background>> owners;
};

// Root-window coordinates of the start of byte `bytes` of display row `row`.
std::vector<std::string> screenAt(uint64_t row, uint64_t bytes) {
  CGPoint point{4 + prefixWidth(rowStart(row), bytes) + editor.advanceWidth / 4,
                4 + (static_cast<double>(row) + 0.5) * editor.lineHeight};
  CGPoint inWindow =
      msg<CGPoint>(editor.documentView, sel("convertPoint:toView:"), point, static_cast<id>(nullptr));
  CGPoint onScreen = msg<CGPoint>(editor.window, sel("convertBaseToScreen:"), inWindow);
  CGRect screen = msg<CGRect>(msg<id>(editor.window, sel("screen")), sel("frame"));
  return {std::to_string(std::lround(onScreen.x)),
          std::to_string(std::lround(screen.size.height - onScreen.y))};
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
  send("paste:");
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
  send("paste:");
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
  send("paste:");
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
    send("paste:");
    EXPECT_EQ(documentText(), "bir iki üç");
    EXPECT_EQ(editor.anchor, 4u);
    EXPECT_EQ(editor.caret, 7u);
    EXPECT_EQ(editor.undoStack.count, 0u);
    EXPECT_FALSE(editor.modified);
  }
  // And with no owner at all.
  for (auto& owner : owners) owner->stop();
  setDocument("bir iki üç");
  send("paste:");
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
    EXPECT_EQ(editor.markedLength, 0u);
    if (action == std::string("paste:")) {
      EXPECT_EQ(documentText(), "abYAPIŞ cd");
      send("undoAction:");
    }
    EXPECT_EQ(documentText(), "ab cd");
    EXPECT_EQ(editor.undoStack.count, 0u);
  }
}

// Last of the suite: the pasteboard server may go on waiting for the owner
// that went away for a while after it. An owner that never answers costs a
// paste about the time limit, then
// nothing is pasted, and the editor does not fail on the pasteboard server
// that waits for that owner meanwhile.
TEST_F(ShellClipboard, PasteNeverBlocksOnAnOwnerThatDoesNotAnswer) {
  for (const char* selection : {"CLIPBOARD", "PRIMARY"}) {
    SCOPED_TRACE(selection);
    std::string ready = scratch.path() + "/ready";
    Background silent({BRIMLET_SILENT_OWNER, selection}, ready);
    ASSERT_TRUE(silent.started());
    for (int i = 0; i < 100 && readFile(ready) != "ready\n"; ++i) pumpEvents(0.05);
    ASSERT_EQ(readFile(ready), "ready\n");
    setDocument("metin");
    pumpEvents(0.2);
    auto start = std::chrono::steady_clock::now();
    if (selection == std::string("CLIPBOARD"))
      send("paste:");
    else
      ASSERT_TRUE(middleClick(0, 2));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(documentText(), "metin");
    EXPECT_EQ(editor.undoStack.count, 0u);
    // GNUstep's own wait would be 20 seconds for each of three text forms.
    EXPECT_LT(seconds, 5.0);
    silent.stop();
  }
  // The editor goes on: typing, and a copy while the pasteboard server may
  // still be waiting on the owner that went away.
  setCaret(3, false);
  type("x");
  select(0, 3);
  send("copy:");
  EXPECT_EQ(documentText(), "metxin");
}
