// New, Open, Close and Quit against every state of the document and every
// answer to "Save changes?", as one table; the question's texts in both
// languages; Save and Save As; a failed open leaving the empty document.
// Alerts and panels are answered by the test binary's own replacements of
// their methods; the files are real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "../support/alert_capture.h"
#include "files/load_file.h"
#include "shell/delegate_class.h"
#include "shell/document_commands.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

// Sends the document commands to the app delegate by selector, then compares the global `editor`,
// the captured alerts and the bytes on disk with what was expected. The usual order is: start the
// editor and clear the capture, bring the document into its state, script the answers, send the
// command, check. Scripts must be in place before the send, because alerts and panels are answered
// inside that call. The state table starts a new editor and a new scratch directory for each row;
// the other tests build on the fixture's start.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Goes through the editor's own insertion, and that is what raises editor.modified here: no test
// in this group sets the flag by hand. After loadFile the caret is at the start, so typing "yeni "
// over "eski\n" gives "yeni eski\n"; move the caret first to append.
void typeText(const std::string& text) {
  insertAtCaret(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// AppKit numbers an alert's buttons from 1000 in the order they were added, so these names fit
// only the three-button question. In a two-button alert 1001 is its second button, whatever that
// one says.
constexpr long kSave = 1000, kDontSave = 1001, kCancel = 1002;
constexpr long kPanelOk = 1, kPanelCancel = 0;

class ShellDocumentCommands : public testing::Test {
 protected:
  // English is set again for each test because `editor` is global and the language test ends with
  // Turkish on, while the texts compared elsewhere are English.
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    startEditor();
    editor.turkish = false;
  }
  ScratchDir dir;
};

// ModifiedFileUnwritable keeps a path whose directory has been removed after loading, so that Save
// is tried and fails without a panel.
enum class State { CleanUntitled, CleanFile, ModifiedUntitled, ModifiedFile, ModifiedFileUnwritable };
enum class Command { New, Open, Close, Quit };
// NotShown is still scripted, as a cancelled panel; the count of panel runs is what tells it from
// Cancelled.
enum class SavePanel { NotShown, Ok, Cancelled };
// Fails means the panel is accepted but the file chosen holds a NUL byte and is refused by the
// loader.
enum class OpenPanel { Ok, Cancelled, Fails };
// What the document is afterwards.
enum class After { Unchanged, Empty, Opened, SavedThen };

// One row: the state to build, the command to send, the scripted answers and the two results.
// goesAhead and after are separate because a command may run and still leave the document alone,
// as Open does when its panel is cancelled.
struct Case {
  const char* name;
  State state;
  Command command;
  long answer;  // 0: no question is expected
  SavePanel savePanel;
  OpenPanel openPanel;
  bool goesAhead;  // the command did what it is for (for Open: the panel ran)
  After after;
};

// The document's text in each state, and where its file is.
const std::string kOnDisk = "on disk\n";
// The ğ takes two bytes in UTF-8, so comparing the saved bytes also covers text beyond ASCII.
const std::string kTyped = "typed ğ\n";

}  // namespace

// Each row is run from scratch: build the state, take a snapshot, script the replies, send the
// command, then check in turn whether it went ahead, what was asked, what is on disk and what the
// document holds. SCOPED_TRACE puts the row's name in a failure message; an ASSERT that fails ends
// the whole table, not just its row.
TEST_F(ShellDocumentCommands, StateTableOfCommandsAndAnswers) {
  const Case cases[] = {
      // Nothing to lose: no question.
      {"new clean untitled", State::CleanUntitled, Command::New, 0, SavePanel::NotShown, OpenPanel::Ok, true,
       After::Empty},
      {"new clean file", State::CleanFile, Command::New, 0, SavePanel::NotShown, OpenPanel::Ok, true,
       After::Empty},
      {"open clean", State::CleanFile, Command::Open, 0, SavePanel::NotShown, OpenPanel::Ok, true,
       After::Opened},
      {"close clean", State::CleanFile, Command::Close, 0, SavePanel::NotShown, OpenPanel::Ok, true,
       After::Unchanged},
      {"quit clean", State::CleanUntitled, Command::Quit, 0, SavePanel::NotShown, OpenPanel::Ok, true,
       After::Unchanged},
      // Save: saved first, then the command goes ahead.
      {"new save file", State::ModifiedFile, Command::New, kSave, SavePanel::NotShown, OpenPanel::Ok, true,
       After::Empty},
      {"open save untitled", State::ModifiedUntitled, Command::Open, kSave, SavePanel::Ok, OpenPanel::Ok,
       true, After::Opened},
      {"close save file", State::ModifiedFile, Command::Close, kSave, SavePanel::NotShown, OpenPanel::Ok,
       true, After::SavedThen},
      {"quit save untitled", State::ModifiedUntitled, Command::Quit, kSave, SavePanel::Ok, OpenPanel::Ok,
       true, After::SavedThen},
      // Save, but the Save panel is cancelled or the write fails: the command stops.
      {"quit save panel cancelled", State::ModifiedUntitled, Command::Quit, kSave, SavePanel::Cancelled,
       OpenPanel::Ok, false, After::Unchanged},
      {"close save panel cancelled", State::ModifiedUntitled, Command::Close, kSave, SavePanel::Cancelled,
       OpenPanel::Ok, false, After::Unchanged},
      {"new save panel cancelled", State::ModifiedUntitled, Command::New, kSave, SavePanel::Cancelled,
       OpenPanel::Ok, false, After::Unchanged},
      {"open save write fails", State::ModifiedFileUnwritable, Command::Open, kSave, SavePanel::NotShown,
       OpenPanel::Ok, false, After::Unchanged},
      {"quit save write fails", State::ModifiedFileUnwritable, Command::Quit, kSave, SavePanel::NotShown,
       OpenPanel::Ok, false, After::Unchanged},
      // Don't Save: the changes are dropped.
      {"new dont save", State::ModifiedFile, Command::New, kDontSave, SavePanel::NotShown, OpenPanel::Ok,
       true, After::Empty},
      {"open dont save", State::ModifiedUntitled, Command::Open, kDontSave, SavePanel::NotShown,
       OpenPanel::Ok, true, After::Opened},
      {"close dont save", State::ModifiedFile, Command::Close, kDontSave, SavePanel::NotShown, OpenPanel::Ok,
       true, After::Unchanged},
      {"quit dont save", State::ModifiedUntitled, Command::Quit, kDontSave, SavePanel::NotShown,
       OpenPanel::Ok, true, After::Unchanged},
      // Cancel: nothing happens.
      {"new cancel", State::ModifiedFile, Command::New, kCancel, SavePanel::NotShown, OpenPanel::Ok, false,
       After::Unchanged},
      {"open cancel", State::ModifiedFile, Command::Open, kCancel, SavePanel::NotShown, OpenPanel::Ok, false,
       After::Unchanged},
      {"close cancel", State::ModifiedUntitled, Command::Close, kCancel, SavePanel::NotShown, OpenPanel::Ok,
       false, After::Unchanged},
      {"quit cancel", State::ModifiedFile, Command::Quit, kCancel, SavePanel::NotShown, OpenPanel::Ok, false,
       After::Unchanged},
      // The Open panel cancelled leaves the document, also after Don't Save or a save.
      {"open panel cancelled", State::CleanFile, Command::Open, 0, SavePanel::NotShown, OpenPanel::Cancelled,
       true, After::Unchanged},
      {"open dont save panel cancelled", State::ModifiedFile, Command::Open, kDontSave, SavePanel::NotShown,
       OpenPanel::Cancelled, true, After::Unchanged},
      {"open save panel cancelled", State::ModifiedFile, Command::Open, kSave, SavePanel::NotShown,
       OpenPanel::Cancelled, true, After::SavedThen},
      // A file that fails to load leaves the empty, untitled document.
      {"open fails", State::CleanFile, Command::Open, 0, SavePanel::NotShown, OpenPanel::Fails, true,
       After::Empty},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per row, so a chosen.txt saved by an earlier row cannot upset the check that
    // it does not exist.
    ScratchDir scratch;
    std::string file = scratch.file("doc.txt", kOnDisk);
    std::string other = scratch.file("other.txt", "other file\n");
    // The length 3 is given because a string built from the bare literal would stop at the NUL and
    // hold only "a".
    std::string binary = scratch.file("binary.bin", std::string("a\0b", 3));
    std::string chosen = scratch.path() + "/chosen.txt";
    std::string lostDir = scratch.path() + "/gone";

    startEditor();
    editor.turkish = false;
    resetAlertCapture();
    switch (c.state) {
      case State::CleanUntitled:
        break;
      case State::CleanFile:
        ASSERT_TRUE(loadFile(file.c_str()));
        break;
      case State::ModifiedUntitled:
        typeText(kTyped);
        break;
      case State::ModifiedFile:
        ASSERT_TRUE(loadFile(file.c_str()));
        typeText(kTyped);
        break;
      case State::ModifiedFileUnwritable: {
        ASSERT_EQ(mkdir(lostDir.c_str(), 0700), 0);
        std::string inside = lostDir + "/doc.txt";
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before loadFile reads it.
        std::ofstream(inside) << kOnDisk;
        ASSERT_TRUE(loadFile(inside.c_str()));
        typeText(kTyped);
        // The file's directory disappears: neither a temporary file nor the
        // file itself can be written.
        ASSERT_EQ(unlink(inside.c_str()), 0);
        // rmdir removes only an empty directory, so the file has to go first.
        ASSERT_EQ(rmdir(lostDir.c_str()), 0);
        break;
      }
    }
    // The snapshot is taken after the state is built and before the command. These are copies,
    // since New and Open replace the document they describe.
    const std::string textBefore = documentText();
    const std::string pathBefore = editor.hasPath ? editor.path : "";
    const bool modifiedBefore = editor.modified;

    if (c.answer) scriptAlertAnswers({c.answer});
    // A panel that should not appear is scripted to cancel, so if it did run it would save nothing
    // and be caught by the run count below.
    scriptSavePanel(c.savePanel == SavePanel::Ok ? kPanelOk : kPanelCancel, chosen);
    scriptOpenPanel(c.openPanel == OpenPanel::Cancelled ? kPanelCancel : kPanelOk,
                    c.openPanel == OpenPanel::Fails ? binary : other);

    id delegate = brimletDelegate();
    bool wentAhead = false;
    switch (c.command) {
      case Command::New:
        msg<void>(delegate, sel("doNew:"), static_cast<id>(nullptr));
        // doNew: returns nothing, so its success is read from the document: no path and no text. A
        // row that was stopped still holds kTyped and gives false.
        wentAhead = editor.path[0] == '\0' && textLength() == 0;
        break;
      case Command::Open:
        msg<void>(delegate, sel("doOpen:"), static_cast<id>(nullptr));
        // Reaching the panel is what counts for Open, even if the panel is then cancelled or the
        // file fails to load.
        wentAhead = openPanelRuns() == 1;
        break;
      case Command::Close:
        wentAhead = msg<BOOL>(delegate, sel("windowShouldClose:"), editor.window);
        break;
      case Command::Quit:
        // Any reply other than kTerminateNow counts as the quit being held back.
        wentAhead = msg<NSUInteger>(delegate, sel("applicationShouldTerminate:"),
                                    msg<id>(cls("NSApplication"), sel("sharedApplication"))) == kTerminateNow;
        break;
    }
    EXPECT_EQ(wentAhead, c.goesAhead);

    // The question is asked exactly when there is something to lose.
    const auto& alerts = capturedAlerts();
    if (c.answer) {
      // At least one, not exactly one: a failed write adds its own alert after the question.
      // ASSERT stops here before alerts[0] could be read from an empty list.
      ASSERT_GE(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].message, "Save changes?");
    } else {
      // The list need not be empty when no question is due, because the row with the failing file
      // shows a load error. So the alerts are searched for the question itself.
      bool asked = false;
      for (const CapturedAlert& a : alerts) asked |= a.message == "Save changes?";
      EXPECT_FALSE(asked);
    }
    EXPECT_EQ(savePanelRuns(), c.savePanel == SavePanel::NotShown ? 0 : 1);
    if (c.state == State::ModifiedFileUnwritable && c.answer == kSave) {
      // The question comes first and the write error second; the error's detail is ENOENT because
      // the file's directory no longer exists.
      ASSERT_EQ(alerts.size(), 2u);
      EXPECT_EQ(alerts[1].message, "Could not save file.");
      EXPECT_EQ(alerts[1].informative, strerror(ENOENT));
    }
    if (c.openPanel == OpenPanel::Fails) {
      // This row starts clean, so the load error is the only alert.
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].message, "File is not a text file.");
    }

    // What was saved.
    if (c.answer == kSave && c.savePanel != SavePanel::Cancelled &&
        c.state != State::ModifiedFileUnwritable) {
      // An untitled document is saved to the panel's choice, a document with a file to that file.
      std::string target = c.state == State::ModifiedUntitled ? chosen : file;
      // Compared with the snapshot and not with the current text: after New or Open the document
      // no longer holds what was saved.
      EXPECT_EQ(fileBytes(target), textBefore);
    } else if (c.state == State::CleanFile || c.state == State::ModifiedFile) {
      // Reached when nothing was saved: a clean file, Don't Save or Cancel must leave the old
      // bytes.
      EXPECT_EQ(fileBytes(file), kOnDisk);
    }
    if (c.savePanel != SavePanel::Ok) {
      EXPECT_FALSE(exists(chosen));
    }

    // The document afterwards.
    switch (c.after) {
      case After::Unchanged:
        EXPECT_EQ(documentText(), textBefore);
        EXPECT_EQ(std::string(editor.hasPath ? editor.path : ""), pathBefore);
        // Allowed to close: the flag is cleared so that quitting does not ask again.
        EXPECT_EQ(editor.modified, c.command == Command::Close && c.goesAhead ? false : modifiedBefore);
        break;
      case After::Empty:
        EXPECT_EQ(documentText(), "");
        EXPECT_FALSE(editor.hasPath);
        // Both hasPath and the path's text are checked, as either one could be left behind by
        // itself.
        EXPECT_STREQ(editor.path, "");
        EXPECT_FALSE(editor.modified);
        EXPECT_EQ(editor.encoding, Utf8);
        // With no undo steps left, Undo cannot bring the old document's text into the new one.
        EXPECT_EQ(editor.undoStack.count, 0u);
        EXPECT_EQ(utf8(msg<id>(editor.window, sel("title"))), "Untitled — Brimlet");
        break;
      case After::Opened:
        EXPECT_EQ(documentText(), "other file\n");
        EXPECT_STREQ(editor.path, other.c_str());
        EXPECT_FALSE(editor.modified);
        break;
      case After::SavedThen:
        EXPECT_EQ(documentText(), textBefore);
        EXPECT_FALSE(editor.modified);
        // This matters for "quit save untitled", which had no path before and takes one from the
        // Save panel.
        EXPECT_TRUE(editor.hasPath);
        break;
    }
  }
}

// Calls confirmDiscardChanges directly, without a command around it. The document is shared by
// both rounds: Cancel leaves it modified, and the second "x" is added to the first.
TEST_F(ShellDocumentCommands, TheQuestionInBothLanguages) {
  struct Case {
    bool turkish;
    const char* message;
    const char* informative;
    std::vector<std::string> buttons;
  } cases[] = {
      {false,
       "Save changes?",
       "Your changes will be lost if you don't save them.",
       {"Save", "Don't Save", "Cancel"}},
      {true,
       "Değişiklikler kaydedilsin mi?",
       "Kaydetmezseniz değişiklikler kaybolacak.",
       {"Kaydet", "Kaydetme", "Vazgeç"}},
  };
  for (const Case& c : cases) {
    resetAlertCapture();
    editor.turkish = c.turkish;
    typeText("x");
    scriptAlertAnswers({kCancel});
    EXPECT_FALSE(confirmDiscardChanges());
    ASSERT_EQ(capturedAlerts().size(), 1u);
    EXPECT_EQ(capturedAlerts()[0].message, c.message);
    EXPECT_EQ(capturedAlerts()[0].informative, c.informative);
    // The order matters as well as the words: the answers are button positions, so swapping two
    // titles would change what kSave and kDontSave do.
    EXPECT_EQ(capturedAlerts()[0].buttons, c.buttons);
    EXPECT_TRUE(editor.modified);
  }
}

// Close, answered "Don't Save", lets the window go; the quit that follows
// finds nothing modified and does not ask again.
TEST_F(ShellDocumentCommands, CloseThenQuitAsksOnlyOnce) {
  typeText("unsaved");
  // The second answer is there for a question that should not come. If the quit did ask, it would
  // get Cancel, and both the reply and the alert count would be wrong.
  scriptAlertAnswers({kDontSave, kCancel});
  id delegate = brimletDelegate();
  EXPECT_TRUE(msg<BOOL>(delegate, sel("windowShouldClose:"), editor.window));
  EXPECT_EQ(msg<NSUInteger>(delegate, sel("applicationShouldTerminate:"), static_cast<id>(nullptr)),
            kTerminateNow);
  EXPECT_EQ(capturedAlerts().size(), 1u);
}

TEST_F(ShellDocumentCommands, NewResetsEverythingButTheViewSettings) {
  std::string path = dir.file("w.txt", "uzun bir satır\nikinci\n");
  ASSERT_TRUE(loadFile(path.c_str()));
  editor.wordWrap = false;
  // Positions other than zero, here and in the marked range below, so that finding zeros after New
  // proves a reset.
  setCaret(5, false);
  setCaret(9, true);
  editor.markedStart = 2;
  editor.markedLength = 3;
  bool statusHidden = editor.statusBarHidden;
  auto font = editor.currentFont;
  msg<void>(brimletDelegate(), sel("doNew:"), static_cast<id>(nullptr));
  EXPECT_EQ(documentText(), "");
  EXPECT_EQ(editor.caret, 0u);
  EXPECT_EQ(editor.anchor, 0u);
  EXPECT_EQ(editor.markedStart, 0u);
  EXPECT_EQ(editor.markedLength, 0u);
  EXPECT_EQ(editor.longestLine, 0u);
  EXPECT_EQ(editor.lineCount, 1u);
  EXPECT_EQ(editor.statusBarHidden, statusHidden);
  EXPECT_EQ(editor.currentFont, font);
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 1, Col 1 · UTF-8 · LF");
  EXPECT_TRUE(capturedAlerts().empty());
  // The document has no file any more, so nothing known about the old file on disk may stay with
  // it.
  EXPECT_FALSE(editor.diskStamp.known);
  // The file itself is untouched.
  EXPECT_EQ(fileBytes(path), "uzun bir satır\nikinci\n");
}

TEST_F(ShellDocumentCommands, SaveWritesToThePathAndSaveAsAsksForANewOne) {
  std::string first = dir.file("first.txt", "eski\n");
  ASSERT_TRUE(loadFile(first.c_str()));
  // Without this the text would go in at the start and the file would read "yeni\neski\n".
  setCaret(textLength(), false);
  typeText("yeni\n");
  msg<void>(brimletDelegate(), sel("doSave:"), static_cast<id>(nullptr));
  EXPECT_EQ(savePanelRuns(), 0);
  EXPECT_EQ(fileBytes(first), "eski\nyeni\n");
  EXPECT_FALSE(editor.modified);

  std::string second = dir.path() + "/second.txt";
  scriptSavePanel(kPanelOk, second);
  msg<void>(brimletDelegate(), sel("doSaveAs:"), static_cast<id>(nullptr));
  // The count runs on from the start of the test: doSave: added none, so this one run belongs to
  // doSaveAs:.
  EXPECT_EQ(savePanelRuns(), 1);
  EXPECT_EQ(fileBytes(second), "eski\nyeni\n");
  // Save As moves the document to the new file; a later Save would go to second.txt.
  EXPECT_STREQ(editor.path, second.c_str());
  EXPECT_EQ(utf8(msg<id>(editor.window, sel("title"))), "second.txt — Brimlet");

  // Save As cancelled: nothing changes.
  scriptSavePanel(kPanelCancel, dir.path() + "/third.txt");
  // Modifies the document again, so the last check can show that a cancelled Save As does not
  // clear the flag.
  typeText("x");
  msg<void>(brimletDelegate(), sel("doSaveAs:"), static_cast<id>(nullptr));
  EXPECT_FALSE(exists(dir.path() + "/third.txt"));
  EXPECT_STREQ(editor.path, second.c_str());
  EXPECT_TRUE(editor.modified);
}

// Close answered "Save" over a file another program changed meanwhile asks
// whether to overwrite it; Cancel there keeps the window, the document and
// the other program's file; Overwrite saves and lets the window go.
TEST_F(ShellDocumentCommands, SaveAnswerOverAFileChangedOnDiskAsksBeforeOverwriting) {
  for (long overwriteAnswer : {kDontSave /* Cancel, the second button */, kSave /* Overwrite */}) {
    SCOPED_TRACE(overwriteAnswer);
    resetAlertCapture();
    // Writes the file afresh and loads it again in each round, which wipes out what the round
    // before left on disk and in the document.
    std::string path = dir.file("changed.txt", "eski\n");
    ASSERT_TRUE(loadFile(path.c_str()));
    typeText("yeni ");
    {
      // The stream lives in its own block so that it is closed, and its bytes written, before the
      // file's time is read and changed.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << "başka bir program\n";
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Moves the modification time five seconds on, so the change shows even if both writes fell
    // within one tick of the file system's clock. UTIME_OMIT leaves the access time as it is.
    timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // Used in order: Save for the first question, then this round's answer for the overwrite
    // question.
    scriptAlertAnswers({kSave, overwriteAnswer});
    bool closes = msg<BOOL>(brimletDelegate(), sel("windowShouldClose:"), editor.window);
    const auto& alerts = capturedAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].message, "Save changes?");
    EXPECT_EQ(alerts[1].message, "The file has been changed by another program.");
    if (overwriteAnswer == kSave) {
      EXPECT_TRUE(closes);
      EXPECT_EQ(fileBytes(path), "yeni eski\n");
    } else {
      EXPECT_FALSE(closes);
      EXPECT_TRUE(editor.modified);
      EXPECT_EQ(fileBytes(path), "başka bir program\n");
      EXPECT_EQ(documentText(), "yeni eski\n");
    }
  }
}

// The Open panel may choose neither directories nor several files.
namespace {
// Both start as true, so the checks also fail if doOpen: does not call the setters at all.
bool sawDirectories = true, sawMultiple = true;
// Stands in for a setter, so it must take the same arguments as an Objective-C method: receiver,
// selector, flag. It only records the flag and does not pass it on to the panel.
void recordDirectories(id, SEL, BOOL flag) { sawDirectories = flag; }
void recordMultiple(id, SEL, BOOL flag) { sawMultiple = flag; }
}  // namespace

TEST_F(ShellDocumentCommands, OpenPanelForbidsDirectoriesAndSeveralFiles) {
  Class openPanel = objc_getClass("NSOpenPanel");
  Method directories = class_getInstanceMethod(openPanel, sel("setCanChooseDirectories:"));
  Method multiple = class_getInstanceMethod(openPanel, sel("setAllowsMultipleSelection:"));
  // The swap holds for the whole process, not for one panel, so the old implementation is kept to
  // be put back.
  IMP oldDirectories = method_setImplementation(directories, toImp(recordDirectories));
  IMP oldMultiple = method_setImplementation(multiple, toImp(recordMultiple));
  // The panel is cancelled: only the way it is set up matters, and no file should be opened.
  scriptOpenPanel(kPanelCancel, "");
  msg<void>(brimletDelegate(), sel("doOpen:"), static_cast<id>(nullptr));
  // Put back before the checks, so that the result of the test has no effect on later ones.
  method_setImplementation(directories, oldDirectories);
  method_setImplementation(multiple, oldMultiple);
  EXPECT_EQ(openPanelRuns(), 1);
  EXPECT_FALSE(sawDirectories);
  EXPECT_FALSE(sawMultiple);
}
