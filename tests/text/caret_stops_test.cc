// Caret motion and deletion over user-perceived characters: Right and Left,
// Shift with them, Delete and Backspace through the keyboard's own command
// table, over a table of extended grapheme clusters in both directions, and
// the issue's own sequence of keys on a flag and a skin tone.
#include "text/caret_stops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/keyboard.h"
#include "text/selection.h"
#include "text/undo.h"
#include "text_fixture.h"

namespace {

class CaretStopsTest : public TextTest {
 protected:
  void TearDown() override {
    releaseLineCache();
    TextTest::TearDown();
  }
};

void press(const char* name) { ASSERT_TRUE(runKeyboardCommand(name)) << name; }

void load(const std::string& text) {
  setText(text);
  clearUndoHistory();
  editor.caret = editor.anchor = 0;
}

struct Cluster {
  const char* name;
  const char* bytes;
};

// One of each kind, each between ASCII letters, so that a step that stops
// inside it or runs past it shows.
const Cluster kClusters[] = {
    {"flag", "\U0001F1F9\U0001F1F7"},
    {"two flags", "\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA"},
    {"skin tone", "\U0001F44D\U0001F3FD"},
    {"ZWJ family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    {"ZWJ profession with tone", "\U0001F469\U0001F3FD\u200D\U0001F680"},
    {"keycap", "1\uFE0F\u20E3"},
    {"letter and accent", "e\u0301"},
    {"letter and two marks", "a\u0308\u0301"},
    {"Turkish letter", "\u011F"},
    {"Hangul jamo", "\u1100\u1161\u11A8"},
    {"Hangul syllable", "\uD55C"},
    {"Devanagari consonant and vowel sign", "\u0915\u093F"},
    {"Thai consonant and vowel", "\u0E01\u0E35"},
    {"Arabic letter and harakat", "\u0628\u064E"},
    {"CR LF", "\r\n"},
};

// The clusters the text is made of, as byte lengths: "x", the cluster, "y" (a
// flag pair is two clusters).
std::vector<std::string> piecesOf(const Cluster& c) {
  std::string name = c.name;
  if (name == "two flags") return {"x", "\U0001F1F9\U0001F1F7", "\U0001F1E9\U0001F1EA", "y"};
  return {"x", c.bytes, "y"};
}

}  // namespace

TEST_F(CaretStopsTest, ArrowsAndShiftArrowsStepOverWholeClusters) {
  for (const Cluster& c : kClusters) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces = piecesOf(c);
    std::string text;
    std::vector<uint64_t> stops{0};
    for (const std::string& p : pieces) {
      text += p;
      stops.push_back(text.size());
    }
    load(text);
    for (size_t i = 1; i < stops.size(); ++i) {
      press("moveRight:");
      EXPECT_EQ(editor.caret, stops[i]) << "Right " << i;
    }
    for (size_t i = stops.size() - 1; i-- > 0;) {
      press("moveLeft:");
      EXPECT_EQ(editor.caret, stops[i]) << "Left " << i;
    }
    for (size_t i = 1; i < stops.size(); ++i) {
      press("moveRightAndModifySelection:");
      EXPECT_EQ(editor.caret, stops[i]) << "Shift+Right " << i;
      EXPECT_EQ(editor.anchor, 0u);
    }
    setCaret(text.size(), false);
    for (size_t i = stops.size() - 1; i-- > 0;) {
      press("moveLeftAndModifySelection:");
      EXPECT_EQ(editor.caret, stops[i]) << "Shift+Left " << i;
      EXPECT_EQ(editor.anchor, text.size());
    }
    // The queries themselves, from every stop.
    for (size_t i = 0; i < stops.size(); ++i) {
      EXPECT_EQ(nextCaretStop(stops[i]), stops[std::min(i + 1, stops.size() - 1)]);
      EXPECT_EQ(prevCaretStop(stops[i]), stops[i > 0 ? i - 1 : 0]);
    }
  }
}

TEST_F(CaretStopsTest, DeleteRemovesTheWholeClusterAfterTheCaret) {
  for (const Cluster& c : kClusters) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces = piecesOf(c);
    for (size_t k = 0; k < pieces.size(); ++k) {
      std::string text, want;
      uint64_t at = 0;
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (i < k) at += pieces[i].size();
        text += pieces[i];
        if (i != k) want += pieces[i];
      }
      load(text);
      editor.caret = editor.anchor = at;
      press("deleteForward:");
      EXPECT_EQ(textString(), want) << "Delete at " << at;
      EXPECT_EQ(editor.caret, at);
      performUndo();
      EXPECT_EQ(textString(), text);
    }
  }
}

// Backspace takes the whole cluster before the caret, except in scripts that
// are edited a mark at a time, where it takes the last character only (as the
// text rules' backspace_deletes_character says, and as GTK's text views do).
TEST_F(CaretStopsTest, BackspaceRemovesTheClusterOrInSomeScriptsItsLastMark) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  } cases[] = {
      {"flag", "x\U0001F1F9\U0001F1F7", "x"},
      {"second flag", "\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA", "\U0001F1F9\U0001F1F7"},
      {"skin tone", "x\U0001F44D\U0001F3FD", "x"},
      {"ZWJ family", "x\U0001F468\u200D\U0001F469\u200D\U0001F467", "x"},
      {"keycap", "x1\uFE0F\u20E3", "x"},
      {"letter and accent", "xe\u0301", "x"},
      {"letter and two marks", "xa\u0308\u0301", "x"},
      {"Hangul syllable", "x\uD55C", "x"},
      {"Greek with tonos", "x\u03B1\u0301", "x"},
      {"CR LF", "x\r\n", "x"},
      {"Hangul jamo, a jamo at a time", "x\u1100\u1161\u11A8", "x\u1100\u1161"},
      {"Devanagari vowel sign", "x\u0915\u093F", "x\u0915"},
      {"Devanagari conjunct", "x\u0915\u094D\u0937", "x\u0915\u094D"},
      {"Thai vowel", "x\u0E01\u0E35", "x\u0E01"},
      {"Arabic haraka", "x\u0628\u064E", "x\u0628"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    load(text);
    editor.caret = editor.anchor = text.size();
    EXPECT_EQ(backspaceStart(text.size()), std::string(c.want).size());
    press("deleteBackward:");
    EXPECT_EQ(textString(), c.want);
    EXPECT_EQ(editor.caret, std::string(c.want).size());
  }
}

// The keys of the report: 🇹🇷|👍🏽| typed, then Left, Backspace, Left, Left,
// Backspace cut the flag and the skin tone in half ("🇹|👍|"); now the thumb
// goes whole with its tone and the flag stays whole.
TEST_F(CaretStopsTest, RegressionBackspaceCutAFlagAndASkinToneInHalf) {
  load("");
  std::string typed = "\U0001F1F9\U0001F1F7|\U0001F44D\U0001F3FD|";
  insertAtCaret(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
  for (const char* key : {"moveLeft:", "deleteBackward:", "moveLeft:", "moveLeft:", "deleteBackward:"})
    press(key);
  EXPECT_EQ(textString(), "\U0001F1F9\U0001F1F7||");
  EXPECT_EQ(editor.caret, 0u);
}
