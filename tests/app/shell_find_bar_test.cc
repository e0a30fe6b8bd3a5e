// The find and replace bar on the real window: Find Next and Find Previous
// with wrap-around, Replace and Replace All with their undo steps, the beeps
// of commands with nothing to do, Escape, the bar's frames, masks and texts
// in both modes and languages, and real key presses in its fields.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/alert_capture.h"
#include "../support/beep_count.h"
#include "files/load_file.h"
#include "search/find_bar.h"
#include "shell/title_status.h"
#include "shell_harness.h"
#include "text/selection.h"

namespace {

// The actions under test are methods of the document view, so it also serves as the expected
// target and delegate of the bar's controls.
id view() { return editor.documentView; }
// Calls the action method straight on the document view with a null sender. Menus, key equivalents
// and focus play no part here; the tests with real keys near the end cover those.
void send(const char* action) { msg<void>(view(), sel(action), static_cast<id>(nullptr)); }

// Sets the text as a program would, without an editing session or any key event.
// KeysInTheFindField covers the pattern while it is still being typed.
void setField(id field, const std::string& text) {
  msg<void>(field, sel("setStringValue:"), makeString(text.c_str()));
}

// Opens the bar (in replace mode when asked) and puts `pattern` and `replacement` in its fields.
void openBar(const std::string& pattern, const std::string& replacement = "", bool replace = false) {
  // The command has to come first: the bar and its fields are made by the first find command, and
  // until then the field pointers lead nowhere. Both fields are then overwritten, so nothing from
  // an earlier table row survives.
  send(replace ? "findReplaceAction:" : "findAction:");
  setField(editor.findBar.findField, pattern);
  setField(editor.findBar.replaceField, replacement);
}

// A selection as byte offsets into the UTF-8 text, with its direction: anchor 6, caret 3 covers
// the same text as anchor 3, caret 6 but is not equal to it. A match is expected with the anchor
// at its start and the caret at its end.
struct Selection {
  uint64_t anchor, caret;
  bool operator==(const Selection& o) const { return anchor == o.anchor && caret == o.caret; }
};
// GoogleTest finds this operator by argument-dependent lookup and uses it in failure messages;
// without it a Selection would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Selection& s) {
  return out << "anchor " << s.anchor << ", caret " << s.caret;
}
Selection selection() { return {editor.anchor, editor.caret}; }
// Writes the editor's fields directly and refreshes nothing, so what a test then reads from the
// status bar must have been put there by the command it sends.
void select(uint64_t anchor, uint64_t caret) {
  editor.anchor = anchor;
  editor.caret = caret;
}

CGRect frameOf(id v) { return msg<CGRect>(v, sel("frame")); }
// The width the bar gives a button: what its title needs in the interface font, at least `least`.
double neededWidth(id button, double least) {
  CGSize cell = msg<CGSize>(msg<id>(button, sel("cell")), sel("cellSize"));
  return cell.width > least ? cell.width : least;
}
NSUInteger maskOf(id v) { return msg<NSUInteger>(v, sel("autoresizingMask")); }
bool hidden(id v) { return msg<BOOL>(v, sel("isHidden")); }
id contentView() { return msg<id>(editor.window, sel("contentView")); }

// Four separate expectations, so one failure shows each wrong coordinate; `what` tells which view
// and which step it belongs to.
void expectRect(CGRect r, double x, double y, double w, double h, const std::string& what) {
  EXPECT_DOUBLE_EQ(r.origin.x, x) << what;
  EXPECT_DOUBLE_EQ(r.origin.y, y) << what;
  EXPECT_DOUBLE_EQ(r.size.width, w) << what;
  EXPECT_DOUBLE_EQ(r.size.height, h) << what;
}

// The object that has the keyboard focus: a field being edited answers
// through its field editor, whose delegate is the field.
id focusedObject() {
  id responder = msg<id>(editor.window, sel("firstResponder"));
  // The class is asked first because isFieldEditor belongs to NSText; another responder, such as
  // the document view, need not answer it.
  if (responder && msg<BOOL>(responder, sel("isKindOfClass:"), cls("NSText")) &&
      msg<BOOL>(responder, sel("isFieldEditor")))
    return msg<id>(responder, sel("delegate"));
  return responder;
}

// Each test starts with a fresh editor, in English and without a bar. The captures for alerts and
// beeps are in place before the editor starts.
class ShellFindBar : public testing::Test {
 protected:
  void SetUp() override {
    installAlertCapture();
    resetAlertCapture();
    installBeepCounter();
    startEditor();
    // The test of both languages finishes its loop in Turkish, so the flag is set back here before
    // a test builds its bar.
    editor.turkish = false;
  }
};

}  // namespace

// Before anything was searched for, the beeps come from the commands
// themselves: every one of them with nothing to do beeps once.
TEST_F(ShellFindBar, BeepCounterHearsTheProgramsBeep) {
  resetBeepCount();
  send("findNextAction:");
  EXPECT_EQ(beepCount(), 1);
}

TEST_F(ShellFindBar, CommandsWithoutAPatternBeepAndChangeNothing) {
  const char* commands[] = {"findNextAction:", "findPrevAction:", "replaceAction:", "replaceAllAction:"};
  // Two different reasons for having no pattern: the bar was never made, or it is there with an
  // empty find field. Each pass needs startEditor, because once made the bar would still exist for
  // the next one.
  for (bool built : {false, true}) {
    startEditor();
    setDocument("Ali ali ALI");
    select(1, 2);
    // The replacement is not empty, so a Replace or Replace All that ran in spite of the empty
    // pattern could show up in the text.
    if (built) openBar("", "x", true);
    ASSERT_EQ(editor.findBar.barView != nullptr, built);
    for (const char* command : commands) {
      SCOPED_TRACE(std::string(command) + (built ? " with an empty find field" : " before the bar exists"));
      resetBeepCount();
      send(command);
      EXPECT_EQ(beepCount(), 1);
      EXPECT_EQ(documentText(), "Ali ali ALI");
      EXPECT_EQ(selection(), (Selection{1, 2}));
      EXPECT_FALSE(editor.modified);
    }
  }
}

TEST_F(ShellFindBar, FindAndFindAndReplaceNeverBeep) {
  resetBeepCount();
  // The three calls take three paths: building the bar, switching it to replace mode and switching
  // it back.
  send("findAction:");
  send("findReplaceAction:");
  send("findAction:");
  EXPECT_EQ(beepCount(), 0);
}

// One command with the selection and the number of beeps expected right after it.
struct Step {
  const char* command;
  Selection want;
  int beeps;
};

// The steps of a case run one after another on the same document, each starting from the selection
// the step before it left.
struct FindCase {
  const char* name;
  const char* text;
  const char* pattern;
  Selection start;
  std::vector<Step> steps;
};

TEST_F(ShellFindBar, FindNextAndPreviousTable) {
  const FindCase cases[] = {
      {"forward through Ali, ali, ALI and around",
       "Ali ali ALI",
       "ali",
       {0, 0},
       {{"findNextAction:", {0, 3}, 0},
        {"findNextAction:", {4, 7}, 0},
        {"findNextAction:", {8, 11}, 0},
        {"findNextAction:", {0, 3}, 0}}},
      {"backward from 5 and around to the last match",
       "Ali ali ALI",
       "ali",
       {5, 5},
       {{"findPrevAction:", {4, 7}, 0}, {"findPrevAction:", {0, 3}, 0}, {"findPrevAction:", {8, 11}, 0}}},
      {"an upper-case pattern finds every case",
       "Ali ali ALI",
       "ALI",
       {0, 0},
       {{"findNextAction:", {0, 3}, 0}}},
      {"the only match is selected again without a beep",
       "xx needle yy",
       "NEEDLE",
       {3, 9},
       {{"findNextAction:", {3, 9}, 0}, {"findPrevAction:", {3, 9}, 0}}},
      {"no match beeps and leaves the selection",
       "Ali ali ALI",
       "veli",
       {1, 2},
       {{"findNextAction:", {1, 2}, 1}, {"findPrevAction:", {1, 2}, 1}}},
      // Only ASCII letters are folded: i finds neither dotted capital İ nor dotless ı.
      {"i does not match İ or ı", "\xc4\xb0\xc4\xb1", "i", {0, 0}, {{"findNextAction:", {0, 0}, 1}}},
      // Other letters fold by Unicode's case folding: ş finds Ş.
      {"ş matches ş and Ş",
       "\xc5\x9e\xc5\x9f",
       "\xc5\x9f",
       {0, 0},
       {{"findNextAction:", {0, 2}, 0}, {"findNextAction:", {2, 4}, 0}, {"findNextAction:", {0, 2}, 0}}},
      // Backward searches before the start of the selection, not before the caret.
      {"backward from a selection finds the match before it",
       "ab ab ab",
       "ab",
       {6, 3},
       {{"findPrevAction:", {0, 2}, 0}}},
      {"overlapping matches step by one",
       "aaaa",
       "aa",
       {0, 0},
       {{"findNextAction:", {0, 2}, 0}, {"findNextAction:", {2, 4}, 0}, {"findNextAction:", {0, 2}, 0}}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    setDocument(c.text);
    openBar(c.pattern);
    select(c.start.anchor, c.start.caret);
    for (const Step& step : c.steps) {
      resetBeepCount();
      send(step.command);
      EXPECT_EQ(selection(), step.want) << step.command;
      EXPECT_EQ(beepCount(), step.beeps) << step.command;
    }
    EXPECT_EQ(documentText(), c.text);
    EXPECT_FALSE(editor.modified);
  }
}

TEST_F(ShellFindBar, FindNextShowsWhereTheMatchIsInTheStatusBar) {
  setDocument("one\ntwo\nthree two\n");
  openBar("two");
  select(5, 5);
  send("findNextAction:");
  EXPECT_EQ(selection(), (Selection{14, 17}));
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 3, Col 10 · UTF-8 · LF");
}

// `want` and `wantText` describe the state after the last press, not after each one.
struct ReplaceCase {
  const char* name;
  const char* text;
  const char* pattern;
  const char* replacement;
  Selection start;
  int presses;
  const char* wantText;
  Selection want;
  int beeps;  // over all presses
  bool modified;
};

TEST_F(ShellFindBar, ReplaceTable) {
  const ReplaceCase cases[] = {
      {"a selection that is no match only selects the next match",
       "cat dog cat",
       "cat",
       "cow",
       {4, 7},
       1,
       "cat dog cat",
       {8, 11},
       0,
       false},
      {"the second press replaces it and selects the following one",
       "cat dog cat",
       "cat",
       "cow",
       {4, 7},
       2,
       "cat dog cow",
       {0, 3},
       0,
       true},
      {"the selection matches in another case",
       "Cat cat",
       "CAT",
       "dog",
       {0, 3},
       1,
       "dog cat",
       {4, 7},
       0,
       true},
      {"an empty replace field deletes the match",
       "one two one",
       "one",
       "",
       {8, 11},
       1,
       "one two ",
       {0, 3},
       0,
       true},
      {"the last match replaced beeps after its replacement",
       "x-y",
       "-",
       "+",
       {1, 2},
       1,
       "x+y",
       {2, 2},
       1,
       true},
      {"a replacement holding the pattern moves on past it",
       "a b",
       "a",
       "aa",
       {0, 1},
       1,
       "aa b",
       {0, 1},
       0,
       true},
      {"no selection and no match beeps", "abc", "z", "y", {1, 1}, 1, "abc", {1, 1}, 1, false},
      // Only a selection that is a whole match is replaced.
      {"a selection that only starts with the pattern is left alone",
       "foobar foo",
       "foo",
       "x",
       {0, 6},
       1,
       "foobar foo",
       {7, 10},
       0,
       false},
      {"a selection that only ends with the pattern is left alone",
       "barfoo foo",
       "foo",
       "x",
       {0, 6},
       1,
       "barfoo foo",
       {7, 10},
       0,
       false},
      {"a selection shorter than the pattern is left alone",
       "foo",
       "foo",
       "x",
       {0, 2},
       1,
       "foo",
       {0, 3},
       0,
       false},
      {"a selection that starts with the pattern, pressed twice",
       "foobar",
       "foo",
       "x",
       {0, 6},
       2,
       "xbar",
       {1, 1},
       1,
       true},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    setDocument(c.text);
    openBar(c.pattern, c.replacement, true);
    select(c.start.anchor, c.start.caret);
    resetBeepCount();
    for (int i = 0; i < c.presses; ++i) send("replaceAction:");
    EXPECT_EQ(documentText(), c.wantText);
    EXPECT_EQ(selection(), c.want);
    EXPECT_EQ(beepCount(), c.beeps);
    EXPECT_EQ(editor.modified, c.modified);
  }
}

// Replace undoes as the replacing of a selection does (the deletion, then
// the insertion), apart from the typing just before it.
TEST_F(ShellFindBar, ReplaceUndoesApartFromTheTypingBeforeIt) {
  setDocument("ab");
  setCaret(2, false);
  // This insertion stands for the typing: it is an undo step of its own and must not be joined
  // with the replacement that follows.
  insertAtCaret(reinterpret_cast<const uint8_t*>("c"), 1);
  openBar("c", "d", true);
  select(2, 3);
  send("replaceAction:");
  ASSERT_EQ(documentText(), "abd");
  // The first undo takes back the insertion of "d" and leaves the "ab" between deletion and
  // insertion. The second brings back "c", and the third removes the typed "c". The two "ab"
  // states look alike; the "abc" between them proves that the steps are separate.
  send("undoAction:");
  EXPECT_EQ(documentText(), "ab");
  send("undoAction:");
  EXPECT_EQ(documentText(), "abc");
  send("undoAction:");
  EXPECT_EQ(documentText(), "ab");
  // Three redos answer the three undos, passing through "abc" and "ab" to "abd".
  send("redoAction:");
  send("redoAction:");
  send("redoAction:");
  EXPECT_EQ(documentText(), "abd");
}

TEST_F(ShellFindBar, ReplaceAllOfABy_aa_AndItsOneUndoStep) {
  setDocument("aaa");
  openBar("a", "aa", true);
  resetBeepCount();
  send("replaceAllAction:");
  EXPECT_EQ(documentText(), "aaaaaa");
  EXPECT_EQ(selection(), (Selection{6, 6}));
  EXPECT_EQ(beepCount(), 0);
  EXPECT_TRUE(editor.modified);
  EXPECT_EQ(editor.blinkPhase, 1);
  EXPECT_EQ(utf8(msg<id>(editor.statusLabel, sel("stringValue"))), "Line 1, Col 7 · UTF-8 · LF");
  EXPECT_EQ(utf8(msg<id>(editor.window, sel("title"))), "• Untitled — Brimlet");
  send("undoAction:");
  EXPECT_EQ(documentText(), "aaa");
  send("undoAction:");
  EXPECT_EQ(documentText(), "aaa");
}

// Ctrl+Z after Replace All left "one " of "one X two X three X" (the new
// text went, the old came back only with a second Undo), and Save then wrote
// that. Now Ctrl+Z gives the whole text before, Ctrl+Shift+Z the text after,
// and what is saved is what is shown.
TEST_F(ShellFindBar, RegressionOneUndoAfterReplaceAllCutTheText) {
  ScratchDir dir;
  std::string path = dir.file("doc.txt", "one X two X three X");
  ASSERT_TRUE(loadFile(path.c_str()));
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  pumpEvents(0.3);
  openBar("X", "Y", true);
  send("replaceAllAction:");
  ASSERT_EQ(documentText(), "one Y two Y three Y");
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), view());
  ASSERT_TRUE(xdotool({"key", "ctrl+z"}));
  EXPECT_EQ(documentText(), "one X two X three X");
  EXPECT_EQ(selection(), (Selection{0, 0}));
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+z"}));
  EXPECT_EQ(documentText(), "one Y two Y three Y");
  ASSERT_TRUE(xdotool({"key", "ctrl+z"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+s"}));
  std::ifstream saved(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "one X two X three X");
  EXPECT_FALSE(editor.modified);
}

TEST_F(ShellFindBar, ReplaceAllTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* wantText;
  } cases[] = {
      {"every case, left to right", "Ali ali ALI", "ali", "Veli", "Veli Veli Veli"},
      {"an empty replacement deletes every match", "a-b-c-", "-", "", "abc"},
      {"matches do not overlap", "aaaaa", "aa", "b", "bba"},
      {"across lines; the longest line follows", "x\nxx\n", "x", "yyy", "yyy\nyyyyyy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setDocument(c.text);
    openBar(c.pattern, c.replacement, true);
    send("replaceAllAction:");
    EXPECT_EQ(documentText(), c.wantText);
    // The caret goes to the end of the new text, whatever the selection was and wherever the last
    // match lay.
    EXPECT_EQ(selection(), (Selection{textLength(), textLength()}));
    EXPECT_TRUE(editor.modified);
  }
  // Checked once after the loop, so it speaks of the last row of the table. A row added after that
  // one would change the expected 6.
  EXPECT_EQ(editor.longestLine, 6u);
}

TEST_F(ShellFindBar, ReplaceAllWithoutAMatchBeepsAndLeavesTheModifiedFlag) {
  // Both values are needed: starting from false shows that the flag is not set, starting from true
  // that it is not cleared.
  for (bool modified : {false, true}) {
    SCOPED_TRACE(modified ? "modified before" : "unmodified before");
    setDocument("Ali ali ALI");
    editor.modified = modified;
    updateTitle();
    select(2, 5);
    openBar("veli", "x", true);
    resetBeepCount();
    send("replaceAllAction:");
    EXPECT_EQ(beepCount(), 1);
    EXPECT_EQ(editor.modified, modified);
    EXPECT_EQ(documentText(), "Ali ali ALI");
    EXPECT_EQ(selection(), (Selection{2, 5}));
    // Shows that no undo step was recorded. If the failed command had recorded its deletion and
    // insertion, this undo would leave the document empty.
    send("undoAction:");
    EXPECT_EQ(documentText(), "Ali ali ALI");
  }
}

TEST_F(ShellFindBar, BarObjectsFramesMasksAndTextsInBothLanguages) {
  for (bool turkish : {false, true}) {
    SCOPED_TRACE(turkish ? "Turkish" : "English");
    startEditor();
    editor.turkish = turkish;
    ASSERT_EQ(editor.findBar.barView, nullptr);
    send("findReplaceAction:");
    const FindBar& bar = editor.findBar;
    ASSERT_NE(bar.barView, nullptr);

    // The bar is the content view's last subview, above the scroll view and the status label.
    id subviews = msg<id>(contentView(), sel("subviews"));
    NSUInteger count = msg<NSUInteger>(subviews, sel("count"));
    EXPECT_EQ(msg<id>(subviews, sel("objectAtIndex:"), count - 1), bar.barView);
    EXPECT_EQ(msg<id>(bar.barView, sel("superview")), contentView());
    EXPECT_TRUE(msg<BOOL>(bar.barView, sel("wantsLayer")));
    id controls = msg<id>(bar.barView, sel("subviews"));
    ASSERT_EQ(msg<NSUInteger>(controls, sel("count")), 9u);
    id order[] = {bar.findField,        bar.replaceField,    bar.replaceButton,
                  bar.replaceAllButton, bar.matchCaseToggle, bar.wholeWordToggle,
                  bar.regexToggle,      bar.countLabel,      bar.closeButton};
    for (NSUInteger i = 0; i < 9; ++i) EXPECT_EQ(msg<id>(controls, sel("objectAtIndex:"), i), order[i]) << i;

    // Replace mode: the find row, the options row and the replace row, 28 points each.
    expectRect(frameOf(bar.barView), 0, 516, 800, 84, "bar");
    EXPECT_EQ(maskOf(bar.barView), 10u);
    double close = neededWidth(bar.closeButton, 24);
    expectRect(frameOf(bar.findField), 8, 59, 800 - 134 - close, 22, "find field");
    EXPECT_EQ(maskOf(bar.findField), 10u);
    expectRect(frameOf(bar.countLabel), 800 - 122 - close, 60, 110, 20, "count");
    expectRect(frameOf(bar.closeButton), 792 - close, 58, close, 24, "close");
    expectRect(frameOf(bar.matchCaseToggle), 8, 32, 146, 22, "Match case");
    expectRect(frameOf(bar.wholeWordToggle), 158, 32, 146, 22, "Whole word");
    expectRect(frameOf(bar.regexToggle), 308, 32, 146, 22, "Regular expression");
    // The buttons are as wide as their titles need (Turkish "Tümünü Değiştir" more than 88).
    double rw = neededWidth(bar.replaceButton, 92), raw = neededWidth(bar.replaceAllButton, 88);
    EXPECT_EQ(raw > 88, turkish);
    expectRect(frameOf(bar.replaceField), 8, 3, 800 - 28 - rw - raw, 22, "replace field");
    EXPECT_EQ(maskOf(bar.replaceField), 34u);
    expectRect(frameOf(bar.replaceButton), 788 - rw - raw, 1, rw, 24, "Replace");
    EXPECT_EQ(maskOf(bar.replaceButton), 33u);
    expectRect(frameOf(bar.replaceAllButton), 792 - raw, 1, raw, 24, "Replace All");
    EXPECT_EQ(maskOf(bar.replaceAllButton), 33u);
    // The text ends below the bar.
    expectRect(frameOf(editor.scrollView), 0, 20, 800, 496, "scroll view");
    EXPECT_EQ(utf8(msg<id>(bar.matchCaseToggle, sel("title"))), turkish ? "Büyük/küçük harf" : "Match case");
    EXPECT_EQ(utf8(msg<id>(bar.wholeWordToggle, sel("title"))), turkish ? "Tam sözcük" : "Whole word");
    EXPECT_EQ(utf8(msg<id>(bar.regexToggle, sel("title"))), turkish ? "Düzenli ifade" : "Regular expression");
    EXPECT_EQ(utf8(msg<id>(bar.closeButton, sel("title"))), "×");

    EXPECT_EQ(utf8(msg<id>(bar.findField, sel("placeholderString"))), turkish ? "Bul" : "Find");
    EXPECT_EQ(utf8(msg<id>(bar.replaceField, sel("placeholderString"))), turkish ? "Değiştir" : "Replace");
    EXPECT_EQ(utf8(msg<id>(bar.replaceButton, sel("title"))), turkish ? "Değiştir" : "Replace");
    EXPECT_EQ(utf8(msg<id>(bar.replaceAllButton, sel("title"))), turkish ? "Tümünü Değiştir" : "Replace All");
    EXPECT_EQ(msg<NSUInteger>(bar.replaceButton, sel("bezelStyle")), 1u);
    EXPECT_EQ(msg<NSUInteger>(bar.replaceAllButton, sel("bezelStyle")), 1u);

    struct Wiring {
      id control;
      const char* action;
      bool delegated;
    } wiring[] = {{bar.findField, "findNextAction:", true},
                  {bar.replaceField, "replaceAction:", true},
                  {bar.replaceButton, "replaceAction:", false},
                  {bar.replaceAllButton, "replaceAllAction:", false}};
    for (const Wiring& w : wiring) {
      EXPECT_EQ(msg<id>(w.control, sel("target")), view()) << w.action;
      EXPECT_TRUE(sel_isEqual(msg<SEL>(w.control, sel("action")), sel(w.action))) << w.action;
      if (w.delegated) {
        EXPECT_EQ(msg<id>(w.control, sel("delegate")), view()) << w.action;
      }
    }

    // Find mode: one row, the replace row hidden; and back.
    send("findAction:");
    expectRect(frameOf(bar.barView), 0, 544, 800, 56, "bar, find mode");
    expectRect(frameOf(bar.findField), 8, 31, 800 - 134 - close, 22, "find field, find mode");
    expectRect(frameOf(bar.matchCaseToggle), 8, 4, 146, 22, "Match case, find mode");
    expectRect(frameOf(editor.scrollView), 0, 20, 800, 524, "scroll view, find mode");
    EXPECT_TRUE(hidden(bar.replaceField));
    EXPECT_TRUE(hidden(bar.replaceButton));
    EXPECT_TRUE(hidden(bar.replaceAllButton));
    EXPECT_FALSE(hidden(bar.barView));
    EXPECT_FALSE(hidden(bar.findField));
    send("findReplaceAction:");
    expectRect(frameOf(bar.barView), 0, 516, 800, 84, "bar, replace mode again");
    expectRect(frameOf(bar.findField), 8, 59, 800 - 134 - close, 22, "find field, replace mode again");
    expectRect(frameOf(bar.replaceField), 8, 3, 800 - 28 - rw - raw, 22, "replace field again");
    expectRect(frameOf(bar.replaceButton), 788 - rw - raw, 1, rw, 24, "Replace again");
    expectRect(frameOf(bar.replaceAllButton), 792 - raw, 1, raw, 24, "Replace All again");
    EXPECT_FALSE(hidden(bar.replaceField));
    EXPECT_FALSE(hidden(bar.replaceButton));
    EXPECT_FALSE(hidden(bar.replaceAllButton));
    // The same objects throughout: the bar is made once.
    EXPECT_EQ(editor.findBar.findField, order[0]);
  }
}

TEST_F(ShellFindBar, FirstFindBuildsTheBarInFindMode) {
  send("findAction:");
  const FindBar& bar = editor.findBar;
  ASSERT_NE(bar.barView, nullptr);
  expectRect(frameOf(bar.barView), 0, 544, 800, 56, "bar");
  expectRect(frameOf(bar.findField), 8, 31, 800 - 134 - neededWidth(bar.closeButton, 24), 22, "find field");
  EXPECT_TRUE(hidden(bar.replaceField));
  EXPECT_TRUE(hidden(bar.replaceButton));
  EXPECT_TRUE(hidden(bar.replaceAllButton));
  EXPECT_EQ(focusedObject(), bar.findField);
  // The text area ends below the bar, and gets its height back when the bar closes.
  expectRect(frameOf(editor.scrollView), 0, 20, 800, 524, "scroll view");
  send("closeFindBarAction:");
  EXPECT_TRUE(hidden(bar.barView));
  expectRect(frameOf(editor.scrollView), 0, 20, 800, 580, "scroll view, bar closed");
  EXPECT_EQ(msg<id>(editor.window, sel("firstResponder")), view());
}

// At every width down to the window's narrowest, each control of the bar lies
// whole inside the bar, none overlaps another, and the text area never
// reaches under the bar (so neither its scroller nor a match can cover it).
TEST_F(ShellFindBar, NothingIsCutOffAtAnyWidth) {
  CGSize minimum = msg<CGSize>(editor.window, sel("contentMinSize"));
  EXPECT_DOUBLE_EQ(minimum.width, kFindBarMinimumWidth);
  for (bool turkish : {false, true}) {
    startEditor();
    editor.turkish = turkish;
    for (bool replace : {true, false}) {
      send(replace ? "findReplaceAction:" : "findAction:");
      for (double w : {minimum.width, 600.0, 1000.0}) {
        msg<void>(editor.window, sel("setContentSize:"), CGSize{w, 400});
        SCOPED_TRACE(std::string(turkish ? "Turkish " : "English ") + (replace ? "replace " : "find ") +
                     std::to_string(static_cast<int>(w)));
        const FindBar& bar = editor.findBar;
        CGRect barFrame = frameOf(bar.barView);
        CGRect text = frameOf(editor.scrollView);
        EXPECT_LE(text.origin.y + text.size.height, barFrame.origin.y);
        EXPECT_DOUBLE_EQ(barFrame.origin.y + barFrame.size.height, 400);
        std::vector<id> shown;
        for (id v : {bar.findField, bar.countLabel, bar.closeButton, bar.matchCaseToggle, bar.wholeWordToggle,
                     bar.regexToggle, bar.replaceField, bar.replaceButton, bar.replaceAllButton})
          if (!hidden(v)) shown.push_back(v);
        EXPECT_EQ(shown.size(), replace ? 9u : 6u);
        for (size_t i = 0; i < shown.size(); i++) {
          CGRect a = frameOf(shown[i]);
          EXPECT_GE(a.origin.x, 0) << i;
          EXPECT_GE(a.origin.y, 0) << i;
          EXPECT_LE(a.origin.x + a.size.width, barFrame.size.width) << i;
          EXPECT_LE(a.origin.y + a.size.height, barFrame.size.height) << i;
          EXPECT_GE(a.size.width, 20) << i;
          for (size_t j = i + 1; j < shown.size(); j++) {
            CGRect b = frameOf(shown[j]);
            bool apart = a.origin.x + a.size.width <= b.origin.x || b.origin.x + b.size.width <= a.origin.x ||
                         a.origin.y + a.size.height <= b.origin.y || b.origin.y + b.size.height <= a.origin.y;
            EXPECT_TRUE(apart) << i << " and " << j;
          }
          // A title is never wider than its button.
          if (shown[i] != bar.findField && shown[i] != bar.replaceField && shown[i] != bar.countLabel) {
            CGSize cell = msg<CGSize>(msg<id>(shown[i], sel("cell")), sel("cellSize"));
            EXPECT_LE(cell.width, a.size.width + 0.5) << i;
          }
        }
      }
    }
  }
  msg<void>(editor.window, sel("setContentSize:"), CGSize{800, 600});
}

TEST_F(ShellFindBar, ResizingKeepsTheBarAtTheTopInBothModes) {
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace mode" : "find mode");
    startEditor();
    send(replace ? "findReplaceAction:" : "findAction:");
    const FindBar& bar = editor.findBar;
    double height = replace ? 84 : 56;
    for (CGSize size : {CGSize{1000, 700}, CGSize{500, 300}, CGSize{800, 600}}) {
      msg<void>(editor.window, sel("setContentSize:"), size);
      double w = size.width, h = size.height;
      std::string at = std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
      expectRect(frameOf(bar.barView), 0, h - height, w, height, "bar " + at);
      double close = neededWidth(bar.closeButton, 24);
      expectRect(frameOf(bar.findField), 8, height - 25, w - 134 - close, 22, "find field " + at);
      expectRect(frameOf(bar.closeButton), w - 8 - close, height - 26, close, 24, "close " + at);
      expectRect(frameOf(editor.scrollView), 0, 20, w, h - 20 - height, "scroll view " + at);
      if (replace) {
        expectRect(frameOf(bar.replaceField), 8, 3, w - 208, 22, "replace field " + at);
        expectRect(frameOf(bar.replaceButton), w - 192, 1, 92, 24, "Replace " + at);
        expectRect(frameOf(bar.replaceAllButton), w - 96, 1, 88, 24, "Replace All " + at);
      }
    }
  }
}

// The bar opened after a resize is laid out for the content view's size then.
TEST_F(ShellFindBar, BarMadeAfterAResizeFitsTheWindow) {
  msg<void>(editor.window, sel("setContentSize:"), CGSize{1000, 700});
  send("findReplaceAction:");
  expectRect(frameOf(editor.findBar.barView), 0, 616, 1000, 84, "bar");
  expectRect(frameOf(editor.findBar.replaceAllButton), 904, 1, 88, 24, "Replace All");
  msg<void>(editor.window, sel("setContentSize:"), CGSize{800, 600});
}

TEST_F(ShellFindBar, FindFocusesTheFieldAndSelectsItsText) {
  send("findAction:");
  setField(editor.findBar.findField, "old pattern");
  // Takes the focus away from the field, so that the second command has to bring it back and
  // select the text anew.
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), view());
  send("findReplaceAction:");
  ASSERT_EQ(focusedObject(), editor.findBar.findField);
  // While a field is being edited the selection belongs to its field editor, so the range is asked
  // of the first responder. All 11 characters of "old pattern" are selected, and typing replaces
  // them.
  id editorView = msg<id>(editor.window, sel("firstResponder"));
  NSRange selected = msg<NSRange>(editorView, sel("selectedRange"));
  EXPECT_EQ(selected.location, 0u);
  EXPECT_EQ(selected.length, 11u);
}

TEST_F(ShellFindBar, EscapeHidesTheBarAndFocusesTheTextOtherCommandsStayWithTheField) {
  setDocument("Ali ali ALI");
  openBar("ali", "", true);
  id fieldEditor = msg<id>(editor.window, sel("firstResponder"));
  // NO tells the field editor to carry out the command itself. Answering YES here would stop
  // Return, Tab and the arrow keys from working in the fields.
  for (const char* command : {"insertNewline:", "insertTab:", "moveLeft:", "complete:"}) {
    EXPECT_FALSE(msg<BOOL>(view(), sel("control:textView:doCommandBySelector:"), editor.findBar.findField,
                           fieldEditor, sel(command)))
        << command;
    EXPECT_FALSE(hidden(editor.findBar.barView)) << command;
  }
  // Escape arrives as cancelOperation:, and YES reports it as handled. The replace field is passed
  // this time, so the answer does not depend on the find field being the sender.
  EXPECT_TRUE(msg<BOOL>(view(), sel("control:textView:doCommandBySelector:"), editor.findBar.replaceField,
                        fieldEditor, sel("cancelOperation:")));
  EXPECT_TRUE(hidden(editor.findBar.barView));
  EXPECT_EQ(msg<id>(editor.window, sel("firstResponder")), view());

  // The hidden bar keeps its pattern: Find Next and Find Previous go on with it.
  resetBeepCount();
  send("findNextAction:");
  EXPECT_EQ(selection(), (Selection{0, 3}));
  send("findNextAction:");
  EXPECT_EQ(selection(), (Selection{4, 7}));
  send("findPrevAction:");
  EXPECT_EQ(selection(), (Selection{0, 3}));
  EXPECT_EQ(beepCount(), 0);
  EXPECT_EQ(utf8(msg<id>(editor.findBar.findField, sel("stringValue"))), "ali");

  // Find shows it again with the old pattern.
  send("findAction:");
  EXPECT_FALSE(hidden(editor.findBar.barView));
  EXPECT_EQ(utf8(msg<id>(editor.findBar.findField, sel("stringValue"))), "ali");
}

// Real keys in the fields: the text typed is the pattern (also before the field
// has ended editing), Return finds and keeps the focus in the field, Escape
// hides the bar and typing then goes into the document.
TEST_F(ShellFindBar, KeysInTheFindField) {
  setDocument("Ali ali ALI");
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  pumpEvents(0.3);
  send("findAction:");
  // The match is selected as the pattern is typed, the count beside it.
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "ALI"}));
  EXPECT_EQ(selection(), (Selection{0, 3}));
  EXPECT_EQ(utf8(msg<id>(editor.findBar.countLabel, sel("stringValue"))), "1 / 3");
  // Find Next from the menu reads what is in the field now.
  send("findNextAction:");
  EXPECT_EQ(selection(), (Selection{4, 7}));
  EXPECT_EQ(focusedObject(), editor.findBar.findField);
  EXPECT_EQ(utf8(msg<id>(editor.findBar.countLabel, sel("stringValue"))), "2 / 3");

  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_EQ(selection(), (Selection{8, 11}));
  EXPECT_EQ(focusedObject(), editor.findBar.findField);
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_EQ(selection(), (Selection{0, 3}));

  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(hidden(editor.findBar.barView));
  EXPECT_EQ(msg<id>(editor.window, sel("firstResponder")), view());
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "!"}));
  EXPECT_EQ(documentText(), "! ali ALI");
}

TEST_F(ShellFindBar, KeysInTheReplaceField) {
  setDocument("cat dog cat");
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  pumpEvents(0.3);
  send("findReplaceAction:");
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "cat"}));
  msg<BOOL>(editor.window, sel("makeFirstResponder:"), editor.findBar.replaceField);
  ASSERT_EQ(focusedObject(), editor.findBar.replaceField);
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "cow"}));
  // Typing the pattern selected the first match; Return in the replace field
  // is Replace: it replaces that and selects the next.
  EXPECT_EQ(selection(), (Selection{0, 3}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_EQ(documentText(), "cow dog cat");
  EXPECT_EQ(selection(), (Selection{8, 11}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(hidden(editor.findBar.barView));
  EXPECT_EQ(msg<id>(editor.window, sel("firstResponder")), view());
}

TEST_F(ShellFindBar, MenuKeysOpenTheBarAndFind) {
  setDocument("Ali ali ALI");
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  pumpEvents(0.3);
  ASSERT_TRUE(xdotool({"key", "ctrl+alt+f"}));
  ASSERT_NE(editor.findBar.barView, nullptr);
  EXPECT_FALSE(hidden(editor.findBar.replaceField));
  EXPECT_EQ(focusedObject(), editor.findBar.findField);
  ASSERT_TRUE(xdotool({"key", "ctrl+f"}));
  EXPECT_TRUE(hidden(editor.findBar.replaceField));
  ASSERT_TRUE(xdotool({"type", "--delay", "30", "ali"}));
  EXPECT_EQ(selection(), (Selection{0, 3}));
  ASSERT_TRUE(xdotool({"key", "ctrl+g"}));
  EXPECT_EQ(selection(), (Selection{4, 7}));
  ASSERT_TRUE(xdotool({"key", "ctrl+g"}));
  EXPECT_EQ(selection(), (Selection{8, 11}));
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+g"}));
  EXPECT_EQ(selection(), (Selection{4, 7}));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
}

namespace {

std::string countText() { return utf8(msg<id>(editor.findBar.countLabel, sel("stringValue"))); }
void setToggle(id toggle, bool on) {
  msg<void>(toggle, sel("setState:"), static_cast<NSInteger>(on ? 1 : 0));
  msg<void>(view(), sel("findOptionsChanged:"), toggle);
}

}  // namespace

// The toggles change what the bar finds, at once: each row sets the toggles,
// then Find Next walks the matches from the start; the count reads the
// matches and where the selected one is among them.
TEST_F(ShellFindBar, TogglesMatchCaseWholeWordAndRegularExpression) {
  struct Case {
    const char* name;
    bool turkish, matchCase, wholeWord, regex;
    const char* pattern;
    std::vector<Selection> walk;  // Find Next, from the start, until it wraps
    const char* count;            // after the first Find Next
  } cases[] = {
      {"English, nothing on",
       false,
       false,
       false,
       false,
       "istanbul",
       {{11, 19}, {20, 28}, {44, 52}},
       "1 / 3"},
      {"Turkish folds İ with i",
       true,
       false,
       false,
       false,
       "istanbul",
       {{0, 9}, {11, 19}, {44, 52}},
       "1 / 3"},
      {"Match case", true, true, false, false, "İstanbul", {{0, 9}}, "1 / 1"},
      {"Whole word", false, false, true, false, "ist", {{40, 43}}, "1 / 1"},
      {"Regular expression", false, false, false, true, "is?t[a-z]+l\\b", {{11, 19}, {20, 28}}, "1 / 2"},
  };
  const std::string text = "İstanbul, istanbul ISTANBUL ıstanbul. ist istanbullu";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startEditor();
    editor.turkish = c.turkish;
    setDocument(text);
    openBar(c.pattern);
    setToggle(editor.findBar.matchCaseToggle, c.matchCase);
    setToggle(editor.findBar.wholeWordToggle, c.wholeWord);
    setToggle(editor.findBar.regexToggle, c.regex);
    select(0, 0);
    resetBeepCount();
    for (size_t i = 0; i < c.walk.size(); i++) {
      send("findNextAction:");
      EXPECT_EQ(selection(), c.walk[i]) << i;
      if (i == 0) {
        EXPECT_EQ(countText(), c.count);
      }
    }
    send("findNextAction:");
    EXPECT_EQ(selection(), c.walk[0]) << "wrapped";
    EXPECT_EQ(beepCount(), 0);
  }
}

TEST_F(ShellFindBar, CountSaysNoMatchesAndABadPatternSaysWhy) {
  for (bool turkish : {false, true}) {
    SCOPED_TRACE(turkish ? "Turkish" : "English");
    startEditor();
    editor.turkish = turkish;
    setDocument("abc abc");
    openBar("zzz");
    searchAsTyped();
    EXPECT_EQ(countText(), turkish ? "Eşleşme yok" : "No matches");
    setField(editor.findBar.findField, "a(b");
    setToggle(editor.findBar.regexToggle, true);
    select(1, 2);
    EXPECT_EQ(countText().rfind(turkish ? "Geçersiz düzenli ifade" : "Bad regular expression", 0), 0u)
        << countText();
    resetBeepCount();
    send("findNextAction:");
    EXPECT_EQ(beepCount(), 1);
    EXPECT_EQ(selection(), (Selection{1, 2}));
    // Mended, the pattern finds again.
    setField(editor.findBar.findField, "a(b)c");
    select(0, 0);
    searchAsTyped();
    EXPECT_EQ(selection(), (Selection{0, 3}));
    EXPECT_EQ(countText(), "1 / 2");
    setField(editor.findBar.findField, "");
    searchAsTyped();
    EXPECT_EQ(countText(), "");
  }
}

// On a large text the count comes in slices from the run loop: the search
// as typed returns with the first match selected before the count is done,
// and the count then equals the matches in the text.
TEST_F(ShellFindBar, CountOfALargeTextComesInSlices) {
  std::string text;
  uint64_t expected = 0;
  while (text.size() < (40u << 20)) {
    text += "satır ";
    if (text.size() % 7 == 0) {
      text += "İğne ";
      expected++;
    }
    text += "metin\n";
  }
  for (bool regex : {false, true}) {
    SCOPED_TRACE(regex ? "regular expression" : "Turkish fold");
    startEditor();
    editor.turkish = true;
    setDocument(text);
    moveGap(text.size() / 2);
    openBar(regex ? "i[ğg]+ne" : "iğne");
    setToggle(editor.findBar.regexToggle, regex);
    ASSERT_NE(editor.findBar.countQuery, nullptr);
    EXPECT_EQ(countText(), "…");
    EXPECT_EQ(editor.anchor, text.find("İğne"));
    for (int i = 0; i < 200 && editor.findBar.countQuery; i++) pumpEvents(0.05);
    EXPECT_EQ(editor.findBar.countQuery, nullptr);
    EXPECT_EQ(countText(), "1 / " + std::to_string(expected));
  }
}

// A match on the first line, found while the view shows the end of a long
// text, is scrolled into view below the bar, not under it.
TEST_F(ShellFindBar, AMatchOnTheFirstLineIsShownBelowTheBar) {
  std::string text = "needle on the first line\n";
  for (int i = 0; i < 300; i++) text += "line " + std::to_string(i) + "\n";
  setDocument(text);
  setCaret(textLength(), false);
  pumpEvents(0.2);
  for (bool replace : {false, true}) {
    openBar("needle", "", replace);
    send("findNextAction:");
    ASSERT_EQ(selection(), (Selection{0, 6}));
    pumpEvents(0.1);
    CGRect visible = msg<CGRect>(view(), sel("visibleRect"));
    EXPECT_LE(visible.origin.y, 4.0);
    EXPECT_GE(visible.origin.y + visible.size.height, 4 + editor.lineHeight);
    // The visible part of the text, in the content view, ends below the bar.
    CGRect inContent = msg<CGRect>(view(), sel("convertRect:toView:"), visible, contentView());
    CGRect bar = frameOf(editor.findBar.barView);
    EXPECT_LE(inContent.origin.y + inContent.size.height, bar.origin.y + 0.5);
    setCaret(textLength(), false);
  }
}

// Tab and Shift+Tab go round the bar's fields and buttons with real keys.
TEST_F(ShellFindBar, TabAndShiftTabWalkTheBar) {
  setDocument("Ali ali ALI");
  msg<void>(editor.window, sel("makeKeyAndOrderFront:"), static_cast<id>(nullptr));
  pumpEvents(0.3);
  send("findReplaceAction:");
  const FindBar& bar = editor.findBar;
  id forward[] = {bar.matchCaseToggle, bar.wholeWordToggle, bar.regexToggle,      bar.closeButton,
                  bar.replaceField,    bar.replaceButton,   bar.replaceAllButton, bar.findField};
  ASSERT_EQ(focusedObject(), bar.findField);
  for (id want : forward) {
    ASSERT_TRUE(xdotool({"key", "Tab"}));
    EXPECT_EQ(focusedObject(), want);
  }
  for (int i = 6; i >= 0; i--) {
    ASSERT_TRUE(xdotool({"key", "shift+Tab"}));
    EXPECT_EQ(focusedObject(), forward[i]) << i;
  }
  // Space on a toggle flips it, and the search follows.
  ASSERT_EQ(focusedObject(), bar.matchCaseToggle);
  ASSERT_TRUE(xdotool({"key", "space"}));
  EXPECT_EQ(msg<NSInteger>(bar.matchCaseToggle, sel("state")), 1);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
}

// In a Windows (CR LF) text a match never leaves the caret or the anchor
// between the CR and the LF: a match of the LF selects the whole line end, and
// Replace takes that selection as the match.
TEST_F(ShellFindBar, MatchesNeverSplitACrLf) {
  setDocument("one\r\ntwo\r\n");
  openBar("\\n", " ", true);
  setToggle(editor.findBar.regexToggle, true);
  select(0, 0);
  send("findNextAction:");
  EXPECT_EQ(selection(), (Selection{3, 5}));
  EXPECT_EQ(countText(), "1 / 2");
  send("replaceAction:");
  EXPECT_EQ(documentText(), "one two\r\n");
  EXPECT_EQ(selection(), (Selection{7, 9}));
  setField(editor.findBar.findField, "o\\r");
  select(0, 0);
  send("findNextAction:");
  EXPECT_EQ(selection(), (Selection{6, 7}));  // the CR stays outside: the caret stops before it
}
