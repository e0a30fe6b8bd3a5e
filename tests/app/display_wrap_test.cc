// Word wrap that follows the text edit by edit and wraps new widths and texts
// in slices: after any edits, once nothing waits, every row start, every
// offset's row and the document's size are those of a whole re-wrap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/wrap_table.h"
#include "display_fixture.h"
#include "files/load_file.h"
#include "input/keyboard.h"
#include "text/selection.h"

namespace {

class DisplayWrap : public testing::Test {
 protected:
  static void SetUpTestSuite() { startDisplayEditor(); }
  void TearDown() override {
    setClipWidth(initialWidth());
    showDocument("");
  }
  static double initialWidth() {
    static double width = clipWidth();
    return width;
  }
};

std::vector<uint64_t> rowStarts() {
  std::vector<uint64_t> starts;
  for (uint64_t row = 0; row < rowCount(); ++row) starts.push_back(rowStart(row));
  return starts;
}

// What a whole re-wrap gives for today's text, leaving the table as it found it.
struct Wrapped {
  std::vector<uint64_t> starts;
  std::vector<uint64_t> rowOf;  // the row of every offset, 0 to textLength()
  double height;
};
Wrapped wrappedNow() {
  Wrapped w;
  w.starts = rowStarts();
  for (uint64_t offset = 0; offset <= textLength(); ++offset) w.rowOf.push_back(rowOfOffset(offset));
  w.height = documentSize().height;
  return w;
}

// Lets the window take the sizes asked of it earlier: the X server confirms
// each, and the window is resized again when the confirmation arrives.
void settleWindow() {
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  msgs<void>(loop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.3));
}

// Compares the rows the table holds now with a whole re-wrap of the same text.
void expectSameAsWholeRewrap(const std::string& what) {
  ASSERT_FALSE(wrapIsPending()) << what;
  Wrapped incremental = wrappedNow();
  rewrap(editor.wrapWidth);
  updateDocumentSize();
  Wrapped whole = wrappedNow();
  ASSERT_EQ(incremental.starts, whole.starts) << what;
  ASSERT_EQ(incremental.rowOf, whole.rowOf) << what;
  ASSERT_EQ(incremental.height, whole.height) << what;
}

// Random text from a vocabulary of 300 words of 1 to 12 characters and a few
// of up to 90 (Latin, Turkish, a 4-byte character now and then), with single
// and double spaces, empty lines and lines longer than the view.
std::string randomText(std::mt19937& rng, size_t bytes) {
  const char* pieces[] = {"a", "m", "W", "i", "\xC4\x9F", "\xC5\x9F", "\xC3\xBC", "\xF0\x9F\x98\x80", "."};
  std::vector<std::string> words(300);
  for (size_t w = 0; w < words.size(); ++w) {
    size_t length = 1 + rng() % (w % 30 == 0 ? 90 : 12);
    for (size_t i = 0; i < length; ++i) words[w] += pieces[rng() % (i % 7 == 6 ? 9 : 4)];
  }
  std::string text;
  while (text.size() < bytes) {
    uint32_t kind = rng() % 20;
    if (kind == 0) {
      text += "\n";
    } else if (kind == 1) {
      text += "  ";
    } else {
      text += words[rng() % words.size()];
      text += rng() % 6 == 0 ? "\n" : " ";
    }
  }
  return text;
}

// A character boundary near `offset`.
uint64_t boundaryAt(uint64_t offset) {
  if (offset > textLength()) offset = textLength();
  while (offset > 0 && offset < textLength() && isContinuationByte(byteAt(offset))) --offset;
  return offset;
}

// One random edit through the text store: an insertion of random text, a
// removal, or a replacement, anywhere.
void randomEdit(std::mt19937& rng) {
  uint64_t at = boundaryAt(rng() % (textLength() + 1));
  uint32_t kind = rng() % 3;
  if (kind != 0 && textLength() > at) {
    uint64_t end = boundaryAt(at + 1 + rng() % (rng() % 4 == 0 ? 400 : 12));
    if (end > at) removeBytes(at, end - at);
  }
  if (kind != 1) {
    std::string piece = randomText(rng, 1 + rng() % (rng() % 4 == 0 ? 300 : 6));
    insertBytes(at, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
  }
}

TEST_F(DisplayWrap, EditsGiveTheRowsOfAWholeRewrapAtEveryWidth) {
  std::mt19937 rng(20261222);
  const double widths[] = {initialWidth(), 301, 120, 9};
  for (double width : widths) {
    setClipWidth(width);
    for (int document = 0; document < 4; ++document) {
      showDocument(randomText(rng, 2000 + rng() % 3000));
      wrapAtClipWidth();
      finishPendingWrap();
      expectSameAsWholeRewrap("fresh");
      for (int step = 0; step < 40; ++step) {
        // Sometimes several edits before the rows catch up, as Replace All makes them.
        int edits = rng() % 5 == 0 ? 1 + static_cast<int>(rng() % 6) : 1;
        for (int e = 0; e < edits; ++e) randomEdit(rng);
        updateDocumentSize();
        finishPendingWrap();
        expectSameAsWholeRewrap("width " + std::to_string(width) + " document " + std::to_string(document) +
                                " step " + std::to_string(step));
      }
    }
  }
}

// The commands a user types with, on one long wrapped line: each re-wraps a
// few rows and the rows stay those of a whole re-wrap.
TEST_F(DisplayWrap, TypingAndDeletingInALongLineKeepTheRowsOfAWholeRewrap) {
  showDocument(repeated("lorem ipsum dolor sit amet ", 300));
  wrapAtClipWidth();
  ASSERT_GT(rowCount(), 20u);
  editor.caret = editor.anchor = rowStart(10) + 3;
  const char* keys = "x y  zz\nq";
  for (const char* k = keys; *k; ++k) {
    insertAtCaret(reinterpret_cast<const uint8_t*>(k), 1);
    expectSameAsWholeRewrap(std::string("after typing ") + *k);
  }
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(runKeyboardCommand("deleteBackward:"));
    expectSameAsWholeRewrap("after Backspace " + std::to_string(i));
  }
  performUndo();
  expectSameAsWholeRewrap("after Undo");
  performRedo();
  expectSameAsWholeRewrap("after Redo");
}

// The row starts of the line [start, start + length) from one typesetter over
// the whole line, walked from its start as the rows are defined.
std::vector<uint64_t> rowsOfWholeLine(uint64_t start, uint64_t length, double width) {
  std::string bytes(length, '\0');
  copyOut(start, length, reinterpret_cast<uint8_t*>(bytes.data()));
  id string = makeStringFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), length);
  CFAttributedStringRef attributed =
      CFAttributedStringCreate(nullptr, reinterpret_cast<CFStringRef>(string), editor.textAttributes);
  CTTypesetterRef typesetter = CTTypesetterCreateWithAttributedString(attributed);
  auto units = static_cast<CFIndex>(msgs<NSUInteger>(string, "length"));
  std::vector<uint64_t> rows;
  CFIndex k = 0;
  uint64_t at = start;
  while (k < units) {
    rows.push_back(at);
    CFIndex fit = CTTypesetterSuggestLineBreak(typesetter, k, width);
    CFIndex next = k + (fit < 1 ? 1 : fit);
    if (next < units &&
        (msgs<unsigned short>(string, "characterAtIndex:", static_cast<NSUInteger>(next)) & 0xFC00) == 0xDC00)
      ++next;
    CFIndex used = 0;  // the row's bytes
    CFStringGetBytes(reinterpret_cast<CFStringRef>(string), CFRange{k, next - k}, kCFStringEncodingUTF8, 0,
                     false, nullptr, 0, &used);
    at += static_cast<uint64_t>(used);
    k = next;
  }
  CFRelease(typesetter);
  CFRelease(attributed);
  return rows;
}

// A line several wrapping chunks long (with a few tabs, Turkish letters, 4-byte
// characters and words longer than a row) has the rows one typesetter over
// the whole line gives, after wrapping it and after keys typed in its middle.
TEST_F(DisplayWrap, ALineOfManyChunksHasTheRowsOfTheWholeLine) {
  std::mt19937 rng(17);
  std::string line = randomText(rng, 150 * 1024);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\n') line[i] = rng() % 3000 == 0 ? '\t' : ' ';
  }
  showDocument("first\n" + line + "\nlast");
  wrapAtClipWidth();
  finishPendingWrap();
  double width = editor.wrapWidth - 8;
  auto rowsOfLine = [] {
    std::vector<uint64_t> rows;
    for (uint64_t r = 0; r < rowCount(); ++r)
      if (rowStart(r) >= lineStart(1) && rowStart(r) < lineStart(2)) rows.push_back(rowStart(r));
    return rows;
  };
  ASSERT_EQ(rowsOfLine(), rowsOfWholeLine(lineStart(1), lineLength(1), width));
  editor.caret = editor.anchor = boundaryAt(lineStart(1) + line.size() / 2);
  for (const char* k : {"x", " ", "\xC4\x9F", "\t"}) {
    insertAtCaret(reinterpret_cast<const uint8_t*>(k), strlen(k));
    ASSERT_FALSE(wrapIsPending());
  }
  ASSERT_EQ(rowsOfLine(), rowsOfWholeLine(lineStart(1), lineLength(1), width)) << "after the keys";
  editor.wordWrap = false;
  rewrap(0);
}

// Runs the slices on the run loop until nothing waits; false after 30 s.
bool runSlicesToTheEnd() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  while (wrapIsPending() && std::chrono::steady_clock::now() < deadline)
    msgs<void>(loop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.01));
  return !wrapIsPending();
}

// Turning word wrap on over a line too long to wrap before the first frame:
// the frame has the rows that fill the view and the rest of the line waits
// as one row; keys typed in the wrapped rows, in the rest, and a new line in
// the rest, while it waits, end in the rows of a whole re-wrap.
TEST_F(DisplayWrap, ALineTooLongForTheFirstFrameIsWrappedInSlicesWhileKeysComeIn) {
  std::mt19937 rng(19);
  std::string line = randomText(rng, 600 * 1024);
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  for (int round = 0; round < 2; ++round) {
    showDocument("top\n" + line + "\nend");
    wrapAtClipWidth();
    ASSERT_TRUE(editor.wrapPending.hasRest) << "the whole line was wrapped before the first frame";
    uint64_t covered = 0;  // rows tile the text at any moment
    for (uint64_t r = 0; r < rowCount(); ++r) {
      ASSERT_TRUE(rowStart(r) == covered || (rowStart(r) == covered + 1 && byteAt(covered) == '\n')) << r;
      covered = rowStart(r) + rowLength(r);
    }
    uint64_t rows = static_cast<uint64_t>(msgs<CGRect>(editor.documentView, "visibleRect").size.height /
                                          editor.lineHeight);
    ASSERT_GE(rowOfOffset(editor.wrapPending.rest), rows);
    // A key in the wrapped rows, one in the rest, and Backspace over the
    // rest's first character.
    editor.caret = editor.anchor = boundaryAt(rowStart(3) + 5);
    insertAtCaret(reinterpret_cast<const uint8_t*>("x "), 2);
    ASSERT_TRUE(wrapIsPending());
    // In the last wrapped row: its rows run on into the rest.
    editor.caret = editor.anchor = boundaryAt(editor.wrapPending.rest - 2);
    std::string wide(301, 'w');  // a word wider than the view, cut into rows of its own
    insertAtCaret(reinterpret_cast<const uint8_t*>(wide.data()), wide.size());
    ASSERT_TRUE(editor.wrapPending.hasRest);
    editor.caret = editor.anchor = boundaryAt(editor.wrapPending.rest + 1000);
    insertAtCaret(reinterpret_cast<const uint8_t*>(round == 0 ? "y" : "y\nnew line "), round == 0 ? 1 : 11);
    editor.caret = editor.anchor = boundaryAt(editor.wrapPending.hasRest ? editor.wrapPending.rest + 1 : 9);
    ASSERT_TRUE(runKeyboardCommand("deleteBackward:"));
    ASSERT_TRUE(runSlicesToTheEnd()) << "the slices did not finish within 30 s";
    expectSameAsWholeRewrap("round " + std::to_string(round));
  }
  editor.wordWrap = false;
  rewrap(0);
}

// A document too large to wrap before the first frame: the visible lines get
// their rows at once, the rest waits and the slices on the run loop finish it;
// edits made meanwhile are kept; the text that was at the top stays there.
TEST_F(DisplayWrap, SlicesOnTheRunLoopFinishWhatTheFirstFrameLeft) {
  std::mt19937 rng(7);
  settleWindow();
  std::string text = randomText(rng, 600 * 1024);
  showDocument(text);
  uint64_t topLine = editor.lineCount / 2;
  double y = rowTop(topLine);
  msgs<void>(editor.documentView, "scrollPoint:", CGPoint{0, y});
  ASSERT_EQ(msgs<CGRect>(editor.documentView, "visibleRect").origin.y, y);
  uint64_t topOffset = lineStart(topLine);

  delegateWordWrap(nullptr, sel("wordWrapAction:"), nullptr);
  ASSERT_TRUE(wrapIsPending()) << "the whole document was wrapped before the first frame";
  // The top line stayed at the top, with its rows.
  CGRect visible = msgs<CGRect>(editor.documentView, "visibleRect");
  EXPECT_EQ(rowStart(rowAtY(visible.origin.y)), topOffset);
  // Rows are whole at any moment: they tile the text.
  uint64_t covered = 0;
  for (uint64_t r = 0; r < rowCount(); ++r) {
    ASSERT_GE(rowStart(r), covered);
    covered = rowStart(r) + rowLength(r);
  }
  // An edit above the view while the rest waits moves the text under the top
  // by the rows it adds; then that text stays at the top.
  insertBytes(10, reinterpret_cast<const uint8_t*>("edit\nmade "), 10);
  updateDocumentSize();
  visible = msgs<CGRect>(editor.documentView, "visibleRect");
  topOffset = rowStart(rowAtY(visible.origin.y));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  while (wrapIsPending() && std::chrono::steady_clock::now() < deadline) {
    msgs<void>(loop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.01));
  }
  ASSERT_FALSE(wrapIsPending()) << "the slices did not finish within 30 s";
  visible = msgs<CGRect>(editor.documentView, "visibleRect");
  EXPECT_EQ(rowStart(rowAtY(visible.origin.y)), topOffset);
  expectSameAsWholeRewrap("after the slices");
  editor.wordWrap = false;
  rewrap(0);
}

// A file loaded while word wrap is on: the first frame has the visible rows
// of a whole wrap, and once the slices on the run loop are done every row is.
TEST_F(DisplayWrap, LoadingAFileWithWrapOnGivesTheRowsOfAWholeWrap) {
  std::mt19937 rng(13);
  settleWindow();
  showDocument("");
  wrapAtClipWidth();
  ScratchDir dir;
  std::string text = randomText(rng, 600 * 1024);
  std::string path = dir.file("wrapped.txt", text);
  ASSERT_TRUE(loadFile(path.c_str()));
  ASSERT_EQ(textLength(), text.size());
  ASSERT_TRUE(wrapIsPending()) << "the whole file was wrapped before the first frame";
  std::vector<uint64_t> firstRows = rowStarts();
  uint64_t shown = static_cast<uint64_t>(msgs<CGRect>(editor.documentView, "visibleRect").size.height /
                                         editor.lineHeight) +
                   1;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  id loop = msgs(cls("NSRunLoop"), "currentRunLoop");
  while (wrapIsPending() && std::chrono::steady_clock::now() < deadline) {
    msgs<void>(loop, "runUntilDate:", msgs(cls("NSDate"), "dateWithTimeIntervalSinceNow:", 0.01));
  }
  ASSERT_FALSE(wrapIsPending()) << "the slices did not finish within 30 s";
  std::vector<uint64_t> rows = rowStarts();
  ASSERT_GE(rows.size(), shown);
  ASSERT_GE(firstRows.size(), shown);
  EXPECT_EQ(std::vector<uint64_t>(firstRows.begin(), firstRows.begin() + static_cast<ptrdiff_t>(shown)),
            std::vector<uint64_t>(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(shown)));
  expectSameAsWholeRewrap("after loading");
  editor.wordWrap = false;
  rewrap(0);
}

// Resizing re-wraps at the new width, and so does a new text, also while
// earlier lines still wait.
TEST_F(DisplayWrap, ResizingAndReplacingTheTextWhileLinesWaitEndAsAWholeRewrap) {
  std::mt19937 rng(11);
  showDocument(randomText(rng, 400 * 1024));
  wrapAtClipWidth();
  setClipWidth(initialWidth() / 2);
  delegateWindowDidResize(nullptr, sel("windowDidResize:"), nullptr);
  randomEdit(rng);
  updateDocumentSize();
  finishPendingWrap();
  expectSameAsWholeRewrap("after the resize");
  setDocument(randomText(rng, 400 * 1024));
  randomEdit(rng);
  updateDocumentSize();
  finishPendingWrap();
  expectSameAsWholeRewrap("after a new text");
}

}  // namespace
