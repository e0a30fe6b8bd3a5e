// The document view as a text input client, called as an input method calls
// it, on the real view in its real window: ranges in bytes, clamping inside
// characters, the not-found range, the caret inside the marked string, the
// first-row rectangle, and the undo history around compositions.
#include "input/input_method.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/alert_capture.h"
#include "display/display_rows.h"
#include "display/line_layout.h"
#include "files/load_file.h"
#include "shell/delegate_class.h"
#include "shell_harness.h"

namespace {

constexpr NSRange kNone{NSNotFound, 0};

id view() { return editor.documentView; }
id str(const char* text) { return makeString(text); }

void setMarked(const char* text, NSRange selected, NSRange replacement = kNone) {
  msgs<void>(view(), "setMarkedText:selectedRange:replacementRange:", str(text), selected, replacement);
}
void commit(const char* text, NSRange replacement = kNone) {
  msgs<void>(view(), "insertText:replacementRange:", str(text), replacement);
}
void undo() { msgs<void>(view(), "undoAction:", static_cast<id>(nullptr)); }
void redo() { msgs<void>(view(), "redoAction:", static_cast<id>(nullptr)); }
NSRange markedRange() { return msgs<NSRange>(view(), "markedRange"); }
bool hasMarked() { return msgs<BOOL>(view(), "hasMarkedText"); }

// A fresh document with no composition left from an earlier case.
void setText(const std::string& text) {
  endComposition();
  setDocument(text);
}

void select(uint64_t anchor, uint64_t caret) {
  editor.anchor = anchor;
  editor.caret = caret;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InputMethod : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    installAlertCapture();
    startEditor();
  }
  void SetUp() override {
    resetAlertCapture();
    if (editor.wordWrap) startEditor();
    setText("");
  }
};

}  // namespace

TEST_F(InputMethod, ViewAnswersEveryClientMethod) {
  for (const char* name :
       {"insertText:replacementRange:", "setMarkedText:selectedRange:replacementRange:", "unmarkText",
        "hasMarkedText", "markedRange", "selectedRange", "attributedSubstringForProposedRange:actualRange:",
        "validAttributesForMarkedText", "firstRectForCharacterRange:actualRange:", "characterIndexForPoint:"})
    EXPECT_TRUE(msgs<BOOL>(view(), "respondsToSelector:", sel(name))) << name;
  id attributes = msgs(view(), "validAttributesForMarkedText");
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(msgs<NSUInteger>(attributes, "count"), 0u);
}

TEST_F(InputMethod, RangesAreBytes) {
  setText(
      "\xc3\xa7"
      "a");  // ç a
  msgs<void>(view(), "doCommandBySelector:", sel("moveToEndOfDocument:"));
  NSRange selected = msgs<NSRange>(view(), "selectedRange");
  EXPECT_EQ(selected.location, 3u);
  EXPECT_EQ(selected.length, 0u);
  select(0, 2);
  selected = msgs<NSRange>(view(), "selectedRange");
  EXPECT_EQ(selected.location, 0u);
  EXPECT_EQ(selected.length, 2u);

  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(markedRange().location, NSNotFound);
  EXPECT_EQ(markedRange().length, 0u);
}

TEST_F(InputMethod, SubstringClampsToTheTextAndToCharacterStarts) {
  struct Case {
    NSRange asked;
    const char* want;
    NSRange actual;
  } cases[] = {
      {{1, 0}, "", {0, 0}},          // inside ç steps back
      {{1, 1}, "\xc3\xa7", {0, 2}},  // start and end inside ç
      {{0, 3},
       "\xc3\xa7"
       "a",
       {0, 3}},
      {{2, 10}, "a", {2, 1}},         // end past the text
      {{7, 2}, "", {3, 0}},           // location past the text
      {{NSNotFound, 0}, "", {3, 0}},  // the not-found location
      {{1, UINT64_MAX},
       "\xc3\xa7"
       "a",
       {0, 3}},  // an end that overflows
  };
  setText(
      "\xc3\xa7"
      "a");
  for (const Case& c : cases) {
    NSRange actual{99, 99};
    id got = msgs(view(), "attributedSubstringForProposedRange:actualRange:", c.asked, &actual);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(msgs<BOOL>(got, "isKindOfClass:", cls("NSAttributedString")));
    EXPECT_EQ(utf8(msgs(got, "string")), c.want) << c.asked.location << "," << c.asked.length;
    EXPECT_EQ(actual.location, c.actual.location) << c.asked.location << "," << c.asked.length;
    EXPECT_EQ(actual.length, c.actual.length) << c.asked.location << "," << c.asked.length;
  }
  // A null actual-range pointer is allowed.
  EXPECT_EQ(utf8(msgs(msgs(view(), "attributedSubstringForProposedRange:actualRange:", NSRange{0, 2},
                           static_cast<NSRange*>(nullptr)),
                      "string")),
            "\xc3\xa7");
}

TEST_F(InputMethod, CaretInsideTheMarkedString) {
  struct Case {
    const char* marked;
    NSRange selected;
    uint64_t caretAfterStart;  // bytes from the marked text's start
  } cases[] = {
      {"abcde", {2, 0}, 2},
      {"abcde", {9, 0}, 5},                                     // beyond the string: after it
      {"abcde", {0, 3}, 0},                                     // the length is shown as a caret only
      {"abcde", {NSNotFound, 0}, 5},                            // read as negative
      {"\xc3\xa7\xc4\x9f\xc3\xbc\xc5\x9f\xc3\xb6", {2, 0}, 4},  // çğüşö: two bytes each
      {"a\xf0\x9f\x98\x80"
       "b",
       {3, 0},
       5},  // the emoji is two UTF-16 units and four bytes
  };
  for (const Case& c : cases) {
    setText("xy");
    select(1, 1);
    setMarked(c.marked, c.selected);
    uint64_t n = strlen(c.marked);
    EXPECT_EQ(documentText(), std::string("x") + c.marked + "y") << c.marked;
    EXPECT_TRUE(hasMarked());
    EXPECT_EQ(markedRange().location, 1u);
    EXPECT_EQ(markedRange().length, n);
    EXPECT_EQ(editor.caret, 1 + c.caretAfterStart) << c.marked << " " << c.selected.location;
    EXPECT_EQ(editor.anchor, editor.caret);
    EXPECT_FALSE(editor.modified) << "marked text is no modification";
    EXPECT_EQ(editor.undoStack.count, 0u) << "marked text is never recorded";
  }
}

TEST_F(InputMethod, CompositionLifecycle) {
  setText("ab");
  select(2, 2);
  setMarked("v", {1, 0});
  setMarked("vi\xe1\xbb\x87", {3, 0});  // việ replaces the marked v
  EXPECT_EQ(documentText(), "abvi\xe1\xbb\x87");
  EXPECT_EQ(markedRange().location, 2u);
  EXPECT_EQ(markedRange().length, 5u);
  setMarked("", {0, 0});  // an empty string ends it and leaves its place empty
  EXPECT_EQ(documentText(), "ab");
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(editor.caret, 2u);
  EXPECT_FALSE(editor.modified);

  // unmarkText keeps the bytes as committed text, one undo step.
  setMarked("\xed\x95\x9c", {1, 0});  // 한
  msgs<void>(view(), "unmarkText");
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "ab\xed\x95\x9c");
  EXPECT_TRUE(editor.modified);
  undo();
  EXPECT_EQ(documentText(), "ab");
  redo();
  EXPECT_EQ(documentText(), "ab\xed\x95\x9c");
  msgs<void>(view(), "unmarkText");  // nothing marked: nothing happens
  EXPECT_EQ(documentText(), "ab\xed\x95\x9c");
}

TEST_F(InputMethod, CommitUndoesAsExactlyTheCommittedText) {
  setText("");
  msgs<void>(view(), "insertText:", str("a"));
  msgs<void>(view(), "insertText:", str("b"));
  for (const char* step : {"v", "vi", "vie", "vi\xc3\xaa", "vi\xe1\xbb\x87", "vi\xe1\xbb\x87t"})
    setMarked(step, {NSNotFound, 0});
  commit("vi\xe1\xbb\x87t");
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "abvi\xe1\xbb\x87t");
  EXPECT_EQ(editor.caret, 8u);
  EXPECT_TRUE(editor.modified);
  undo();
  EXPECT_EQ(documentText(), "ab") << "one undo takes the commit and nothing typed before it";
  undo();
  EXPECT_EQ(documentText(), "");
  redo();
  redo();
  EXPECT_EQ(documentText(), "abvi\xe1\xbb\x87t");
}

TEST_F(InputMethod, ComposingOverASelectionRemovesItAsAnUndoStep) {
  setText("hello world");
  select(6, 11);
  setMarked("w\xc3\xb6", {2, 0});
  EXPECT_EQ(documentText(), "hello w\xc3\xb6");
  EXPECT_EQ(markedRange().location, 6u);
  EXPECT_TRUE(editor.modified) << "the removed selection was committed text";
  commit("w\xc3\xb6rld");
  EXPECT_EQ(documentText(), "hello w\xc3\xb6rld");
  undo();
  EXPECT_EQ(documentText(), "hello ");
  undo();
  EXPECT_EQ(documentText(), "hello world");
  EXPECT_EQ(editor.caret, 11u);
}

TEST_F(InputMethod, ReplacementRangesClampInsideCharacters) {
  // Without marked text the replacement range says what is composed over.
  setText(
      "a\xc3\xa7"
      "def");                             // a ç d e f
  setMarked("Z", {1, 0}, NSRange{2, 3});  // starts inside ç: from 1 to 5
  EXPECT_EQ(documentText(), "aZf");
  EXPECT_EQ(markedRange().location, 1u);
  EXPECT_EQ(markedRange().length, 1u);
  // With marked text the replacement range is ignored.
  setMarked("ZZ", {2, 0}, NSRange{0, 1});
  EXPECT_EQ(documentText(), "aZZf");
  commit("Y", NSRange{0, 3});
  EXPECT_EQ(documentText(), "aYf");
  undo();
  EXPECT_EQ(documentText(), "af");
  undo();
  EXPECT_EQ(documentText(),
            "a\xc3\xa7"
            "def");

  // A commit with a replacement range and no marked text replaces that range.
  commit("-", NSRange{1, 1});  // its end inside ç steps back: an insertion before ç
  EXPECT_EQ(documentText(),
            "a-\xc3\xa7"
            "def");
  commit("+", NSRange{2, 2});
  EXPECT_EQ(documentText(), "a-+def");
  commit("-", NSRange{2, 1});
  EXPECT_EQ(documentText(), "a--def");
  // An empty commit leaves the range selected.
  commit("", NSRange{2, 2});
  EXPECT_EQ(documentText(), "a--def");
  EXPECT_EQ(editor.anchor, 2u);
  EXPECT_EQ(editor.caret, 4u);
}

// GNUstep hands committed text to plain insertText:. Inserted at the caret
// inside the composition, it used to be taken away with the marked bytes.
TEST_F(InputMethod, PlainInsertTextDuringCompositionCommitsInsteadOfLandingInsideIt) {
  setText("ab");
  select(1, 1);
  setMarked("xyz", {1, 0});
  msgs<void>(view(), "insertText:", str("Q"));
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "aQb");
  undo();
  EXPECT_EQ(documentText(), "ab");
}

TEST_F(InputMethod, HistoryReplaysOnlyAfterTheCompositionEnds) {
  setText("");
  msgs<void>(view(), "insertText:", str("ab"));
  setMarked("cd", {2, 0});
  undo();  // the composition goes first, then the typed text
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "");
  setMarked("ef", {2, 0});
  redo();
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "ab");
  EXPECT_EQ(editor.caret, 2u);

  // Composing over a selection and undoing mid-way brings the selection back.
  select(0, 2);
  setMarked("x", {1, 0});
  undo();
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "ab");
}

TEST_F(InputMethod, SaveWritesCommittedTextOnly) {
  ScratchDir dir;
  std::string path = dir.file("a.txt", "one ");
  ASSERT_TRUE(loadFile(path.c_str()));
  select(4, 4);
  msgs<void>(view(), "insertText:", str("two"));
  setMarked("thr", {3, 0});
  msg<void>(brimletDelegate(), sel("doSave:"), static_cast<id>(nullptr));
  EXPECT_EQ(readFile(path), "one two");
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "one two");
  EXPECT_FALSE(editor.modified);

  // Loading throws a composition away too.
  setMarked("zz", {2, 0});
  std::string other = dir.file("b.txt", "other");
  ASSERT_TRUE(loadFile(other.c_str()));
  EXPECT_FALSE(hasMarked());
  EXPECT_EQ(documentText(), "other");
  EXPECT_EQ(editor.undoStack.count, 0u);
}

TEST_F(InputMethod, FirstRectCoversTheFirstRowOnly) {
  setText("abc def ghi jkl");
  // Empty range: one point wide, at the caret's place in the row.
  NSRange actual{99, 99};
  CGRect empty = msgs<CGRect>(view(), "firstRectForCharacterRange:actualRange:", NSRange{2, 0}, &actual);
  EXPECT_EQ(actual.location, 2u);
  EXPECT_EQ(actual.length, 0u);
  EXPECT_DOUBLE_EQ(empty.size.width, 1.0);
  EXPECT_DOUBLE_EQ(empty.size.height, editor.lineHeight);
  NSUInteger back = msgs<NSUInteger>(
      view(), "characterIndexForPoint:", CGPoint{empty.origin.x, empty.origin.y + empty.size.height / 2});
  EXPECT_EQ(back, 2u) << "the rectangle is where the offset is on the screen";

  CGRect three = msgs<CGRect>(view(), "firstRectForCharacterRange:actualRange:", NSRange{0, 3}, &actual);
  EXPECT_NEAR(three.size.width, prefixWidth(0, 3), 1e-6);
  EXPECT_NEAR(three.origin.x, empty.origin.x - prefixWidth(0, 2), 1e-6);

  // Wrapped: a range running on to the next row is cut at the first row's end.
  editor.wordWrap = true;
  rewrap(prefixWidth(0, 8) + 8.5);  // rows "abc def " and "ghi jkl"
  ASSERT_GE(rowCount(), 2u);
  uint64_t rowEnd = rowStart(0) + rowLength(0);
  ASSERT_GT(rowEnd, 4u);
  ASSERT_LT(rowEnd, 12u);
  CGRect cut = msgs<CGRect>(view(), "firstRectForCharacterRange:actualRange:", NSRange{4, 8}, &actual);
  EXPECT_EQ(actual.location, 4u);
  EXPECT_EQ(actual.length, rowEnd - 4);
  EXPECT_NEAR(cut.size.width, prefixWidth(0, rowEnd) - prefixWidth(0, 4), 1e-6);
  CGRect second =
      msgs<CGRect>(view(), "firstRectForCharacterRange:actualRange:", NSRange{rowEnd, 2}, &actual);
  EXPECT_NEAR(empty.origin.y - second.origin.y, editor.lineHeight, 1e-6) << "screen y grows upwards";
  startEditor();
}
