// The editing engine against a plain reference model: thousands of random
// typing, deletion, caret, paste, undo and redo steps from fixed seeds, with
// the whole observable state compared after every step.
//
// The engine side runs the real commands: typing through insertAtCaret, and
// Backspace, Delete, Ctrl+Backspace, Ctrl+Delete, Return and Tab through the
// keyboard's own command table (runKeyboardCommand), so their deletion and
// the undo merging behind them are the product's. CR LF is one line end for
// the caret and the deletions, and Undo and Redo clear the modified flag at
// the saved position of the history. The model keeps the text as
// a std::string and each undo group as the text snapshots before and after
// it, with its own reading of the merge rules, so that Undo must restore
// exactly the text before the group and Redo the text after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "text/caret_stops.h"
#include "text/line_ends.h"
#include "text/selection.h"
#include "text/undo.h"
#include "text/word_bytes.h"
#include "text_fixture.h"

namespace {

bool isCont(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct ModelGroup {
  std::string before;
  std::string after;
  uint64_t caretBefore;
  uint64_t caretAfter;
  bool lastIsInsert;
};

struct Model {
  std::string text;
  uint64_t caret = 0;
  uint64_t anchor = 0;
  bool coalescing = false;
  uint64_t longest = 0;
  bool modified = false;
  // The saved text is the one after the first savedIndex groups, unless lost.
  uint64_t savedIndex = 0;
  bool savedLost = false;
  std::vector<ModelGroup> undo;
  std::vector<ModelGroup> redo;
  uint64_t merges = 0;     // edits absorbed into the group before them
  uint64_t undoSteps = 0;  // undos and redos that had a group to move

  uint64_t lineOf(uint64_t p) const {
    return static_cast<uint64_t>(
        std::count(text.begin(), text.begin() + std::min<uint64_t>(p, text.size()), '\n'));
  }
  std::string line(uint64_t n) const {
    size_t start = 0;
    for (uint64_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  uint64_t prev(uint64_t p) const {
    if (p == 0) return 0;
    uint64_t q = p - 1;
    while (q > 0 && isCont(text[q])) --q;
    return q;
  }
  uint64_t next(uint64_t p) const {
    if (p >= text.size()) return text.size();
    uint64_t q = p + 1;
    while (q < text.size() && isCont(text[q])) ++q;
    return q;
  }
  // Where a caret may stand: never between the CR and LF of a CR LF. The
  // characters of the walk make no clusters of several characters.
  bool crlfAt(uint64_t p) const { return p + 1 < text.size() && text[p] == '\r' && text[p + 1] == '\n'; }
  uint64_t stop(uint64_t p) const {
    p = std::min<uint64_t>(p, text.size());
    return p > 0 && crlfAt(p - 1) ? p - 1 : p;
  }
  uint64_t nextStop(uint64_t p) const {
    if (crlfAt(p)) return p + 2;
    return next(p);
  }
  uint64_t prevStop(uint64_t p) const {
    if (p >= 2 && crlfAt(p - 2)) return p - 2;
    return prev(p);
  }
  // Return inserts the line end of the text's first line end.
  std::string lineEnd() const {
    size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
  }
  // Undo and Redo compare the history's position with the saved one.
  void followSavedPosition() { modified = savedLost || undo.size() != savedIndex; }
  void beforeRecord(bool merging) {
    if (merging && undo.size() == savedIndex) savedLost = true;
    if (!redo.empty() && savedIndex > undo.size()) savedLost = true;
  }

  void insert(uint64_t at, const std::string& s) {
    std::string before = text;
    text.insert(at, s);
    bool single = charCount(s) == 1;
    bool merging =
        coalescing && !undo.empty() && undo.back().lastIsInsert && single && at == undo.back().caretAfter;
    beforeRecord(merging);
    redo.clear();
    if (merging) {
      undo.back().after = text;
      undo.back().caretAfter = at + s.size();
      ++merges;
    } else {
      undo.push_back({before, text, at, at + s.size(), true});
      coalescing = single;
    }
  }

  void remove(uint64_t at, uint64_t n) {
    std::string before = text;
    bool single = charCount(text.substr(at, n)) == 1;
    text.erase(at, n);
    bool merging = coalescing && !undo.empty() && !undo.back().lastIsInsert && single &&
                   (at + n == undo.back().caretAfter || at == undo.back().caretAfter);
    beforeRecord(merging);
    redo.clear();
    if (merging) {
      undo.back().after = text;
      undo.back().caretAfter = at;
      ++merges;
    } else {
      undo.push_back({before, text, caret, at, false});
      coalescing = single;
    }
  }

  void deleteSelection() {
    if (caret == anchor) return;
    uint64_t start = std::min(caret, anchor);
    remove(start, std::max(caret, anchor) - start);
    caret = anchor = stop(start);
    modified = true;
  }

  void type(const std::string& s) {
    if (s.empty()) return;
    deleteSelection();
    uint64_t at = caret;
    insert(at, s);
    caret = anchor = stop(at + s.size());
    modified = true;
    for (uint64_t l = lineOf(at); l <= lineOf(caret); ++l) longest = std::max(longest, charCount(line(l)));
  }

  void backspace() {
    if (caret != anchor) return deleteSelection();
    if (caret == 0) return;
    uint64_t p = prevStop(caret);
    remove(p, caret - p);
    caret = anchor = stop(p);
    modified = true;
  }

  void forwardDelete() {
    if (caret != anchor) return deleteSelection();
    uint64_t n = nextStop(caret);
    if (n == caret) return;
    remove(caret, n - caret);
    caret = anchor = stop(caret);
    modified = true;
  }

  // Ctrl+Backspace and Ctrl+Delete: back over non-word bytes and then the word
  // (or forward the same way), always an undo step of its own.
  void deleteWord(bool backward) {
    if (caret != anchor) return deleteSelection();
    uint64_t edge = caret;
    auto word = [&](uint64_t i) { return isWordByte(static_cast<uint8_t>(text[i])); };
    if (backward) {
      while (edge > 0 && !word(edge - 1)) --edge;
      while (edge > 0 && word(edge - 1)) --edge;
    } else {
      while (edge < text.size() && !word(edge)) ++edge;
      while (edge < text.size() && word(edge)) ++edge;
    }
    if (edge == caret) return;
    uint64_t start = std::min(edge, caret);
    coalescing = false;
    remove(start, std::max(edge, caret) - start);
    coalescing = false;
    caret = anchor = stop(start);
    modified = true;
  }

  void setCaret(uint64_t p, bool extend) {
    coalescing = false;
    caret = stop(p);
    if (!extend) anchor = caret;
  }

  void performUndo() {
    if (undo.empty()) return;
    ModelGroup g = undo.back();
    undo.pop_back();
    text = g.before;
    caret = anchor = stop(g.caretBefore);
    redo.push_back(g);
    coalescing = false;
    ++undoSteps;
    followSavedPosition();
  }

  void performRedo() {
    if (redo.empty()) return;
    ModelGroup g = redo.back();
    redo.pop_back();
    text = g.after;
    caret = anchor = stop(g.caretAfter);
    undo.push_back(g);
    coalescing = false;
    ++undoSteps;
    followSavedPosition();
  }
};

// Runs the keyboard command `name` as a key press would.
void press(const char* name) { ASSERT_TRUE(runKeyboardCommand(name)) << name; }

const char* const kCharacters[] = {"a",
                                   "b",
                                   "Z",
                                   " ",
                                   "\n",
                                   "\n",
                                   "\t",
                                   "\r",
                                   "\xC3\xA9",
                                   "\xC3\xA7",
                                   "\xC4\x9F",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80"};

std::string randomCharacters(std::mt19937& rng, uint64_t count) {
  std::string s;
  for (uint64_t i = 0; i < count; ++i) s += kCharacters[rng() % (sizeof kCharacters / sizeof *kCharacters)];
  return s;
}

// A character boundary of the model's text, now and then one past the end.
uint64_t randomBoundary(std::mt19937& rng, const Model& m) {
  if (rng() % 20 == 0) return m.text.size() + 1 + rng() % 5;
  uint64_t p = rng() % (m.text.size() + 1);
  while (p < m.text.size() && isCont(m.text[p])) ++p;
  return p;
}

// Compares everything the engine exposes with the model.
void expectSameState(const Model& m, std::mt19937& rng, const std::string& where) {
  ASSERT_EQ(textLength(), m.text.size()) << where;
  ASSERT_EQ(textString(), m.text) << where;
  ASSERT_EQ(actualLineStarts(), expectedLineStarts(m.text)) << where;
  ASSERT_LE(editor.lineCount, editor.lineCapacity) << where;
  ASSERT_EQ(editor.caret, m.caret) << where;
  ASSERT_EQ(editor.anchor, m.anchor) << where;
  ASSERT_EQ(editor.undoStack.count, m.undo.size()) << where;
  ASSERT_EQ(editor.redoStack.count, m.redo.size()) << where;
  ASSERT_EQ(editor.undoCoalescing, m.coalescing) << where;
  ASSERT_EQ(editor.longestLine, m.longest) << where;
  ASSERT_EQ(editor.modified, m.modified) << where;

  std::vector<uint64_t> offsets;
  if (m.text.size() <= 3000) {
    for (uint64_t p = 0; p <= m.text.size(); ++p) offsets.push_back(p);
  } else {
    for (int i = 0; i < 300; ++i) offsets.push_back(rng() % (m.text.size() + 1));
    offsets.push_back(m.text.size());
    offsets.push_back(0);
  }
  std::vector<uint64_t> starts = expectedLineStarts(m.text);
  uint64_t lastLine = starts.size() - 1;
  // Collected first and compared whole, so that a mismatch names its offset or line.
  struct Probe {
    uint64_t line, prev, next, stop, prevStop, nextStop;
    bool operator==(const Probe&) const = default;
  };
  std::vector<Probe> engine, model;
  for (uint64_t p : offsets) {
    bool charStart = p >= m.text.size() || !isCont(m.text[p]);
    uint64_t s = m.stop(p);
    engine.push_back({lineOfOffset(p), prevCharStart(p), nextCharStart(p), caretStopAt(p),
                      charStart ? prevCaretStop(s) : 0, charStart ? nextCaretStop(s) : 0});
    uint64_t line =
        static_cast<uint64_t>(std::upper_bound(starts.begin(), starts.end(), p) - starts.begin()) - 1;
    model.push_back(
        {line, m.prev(p), m.next(p), s, charStart ? m.prevStop(s) : 0, charStart ? m.nextStop(s) : 0});
  }
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (engine[i] == model[i]) continue;
    ASSERT_EQ(engine[i].line, model[i].line) << where << " lineOfOffset " << offsets[i];
    ASSERT_EQ(engine[i].prev, model[i].prev) << where << " prevCharStart " << offsets[i];
    ASSERT_EQ(engine[i].next, model[i].next) << where << " nextCharStart " << offsets[i];
    ASSERT_EQ(engine[i].stop, model[i].stop) << where << " caretStopAt " << offsets[i];
    ASSERT_EQ(engine[i].prevStop, model[i].prevStop) << where << " prevCaretStop " << offsets[i];
    ASSERT_EQ(engine[i].nextStop, model[i].nextStop) << where << " nextCaretStop " << offsets[i];
  }
  std::vector<uint64_t> lengths, modelLengths;
  for (uint64_t l = 0; l <= lastLine; ++l) {
    lengths.push_back(lineLength(l));
    modelLengths.push_back((l < lastLine ? starts[l + 1] - 1 : m.text.size()) - starts[l]);
  }
  ASSERT_EQ(lengths, modelLengths) << where;
}

struct Seed {
  uint32_t seed;
  uint64_t initialChars;
  int steps;
};

class EngineModelTest : public TextTest, public testing::WithParamInterface<Seed> {};

TEST_P(EngineModelTest, RandomEditingMatchesTheModel) {
  const Seed& s = GetParam();
  std::mt19937 rng(s.seed);
  Model m;
  // A load: the text replaced whole, the history dropped, the caret at 0.
  uint64_t merges = 0, undoSteps = 0;
  auto load = [&](uint64_t chars) {
    merges += m.merges;
    undoSteps += m.undoSteps;
    m = Model();
    m.text = randomCharacters(rng, chars);
    setText(m.text);
    clearUndoHistory();
    editor.caret = editor.anchor = 0;
    editor.modified = false;
    recomputeLongestLine();
    size_t from = 0;
    while (true) {
      size_t nl = m.text.find('\n', from);
      m.longest =
          std::max(m.longest, charCount(m.text.substr(from, nl == std::string::npos ? nl : nl - from)));
      if (nl == std::string::npos) break;
      from = nl + 1;
    }
  };
  load(s.initialChars);
  expectSameState(m, rng, "start");

  for (int step = 0; step < s.steps; ++step) {
    std::string where = "seed " + std::to_string(s.seed) + " step " + std::to_string(step);
    uint32_t r = rng() % 100;
    if (r < 30) {  // typing one character, or a burst, or Return or Tab
      uint32_t kind = rng() % 10;
      uint64_t n = kind < 7 ? 1 : kind < 9 ? 2 + rng() % 4 : 10 + rng() % 70;
      std::string piece = randomCharacters(rng, n);
      if (n == 1 && rng() % 6 == 0) {
        bool tab = rng() % 2;
        piece = tab ? "\t" : m.lineEnd();
        press(tab ? "insertTab:" : "insertNewline:");
      } else {
        insertAtCaret(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      }
      m.type(piece);
      where += " type";
    } else if (r < 38) {
      press("deleteBackward:");
      m.backspace();
      where += " backspace";
    } else if (r < 44) {
      press("deleteForward:");
      m.forwardDelete();
      where += " delete";
    } else if (r < 47) {
      bool backward = rng() % 2;
      press(backward ? "deleteWordBackward:" : "deleteWordForward:");
      m.deleteWord(backward);
      where += backward ? " deleteWordBackward" : " deleteWordForward";
    } else if (r < 62) {
      uint64_t p = randomBoundary(rng, m);
      bool extend = rng() % 5 < 2;
      setCaret(p, extend);
      m.setCaret(p, extend);
      where += " setCaret";
    } else if (r < 66) {
      deleteSelection();
      m.deleteSelection();
      where += " deleteSelection";
    } else if (r < 71) {  // paste: the run ends before the insertion
      std::string piece = randomCharacters(rng, 1 + rng() % 3);
      editor.undoCoalescing = false;
      m.coalescing = false;
      insertAtCaret(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      m.type(piece);
      where += " paste";
    } else if (r < 82) {
      performUndo();
      m.performUndo();
      where += " undo";
    } else if (r < 92) {
      performRedo();
      m.performRedo();
      where += " redo";
    } else if (r < 95) {  // save
      editor.undoCoalescing = false;
      m.coalescing = false;
      editor.modified = m.modified = false;
      markSavedUndoPosition();
      m.savedIndex = m.undo.size();
      m.savedLost = false;
      where += " save";
    } else if (r < 96) {
      selectAllText();
      m.anchor = 0;
      m.setCaret(m.text.size(), true);
      where += " selectAll";
    } else if (r < 99) {  // an empty insert, which changes nothing
      insertAtCaret(reinterpret_cast<const uint8_t*>(""), 0);
      where += " empty insert";
    } else {
      load(rng() % (2 * s.initialChars + 400));
      where += " load";
    }
    ASSERT_NO_FATAL_FAILURE(expectSameState(m, rng, where));
  }
  // The walk exercised merging and moving groups, not only fresh groups.
  EXPECT_GT(merges + m.merges, static_cast<uint64_t>(s.steps) / 20);
  EXPECT_GT(undoSteps + m.undoSteps, static_cast<uint64_t>(s.steps) / 20);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EngineModelTest,
                         testing::Values(Seed{1, 0, 4000}, Seed{7, 20, 4000}, Seed{19, 300, 4000},
                                         Seed{2024, 0, 6000}, Seed{99991, 5000, 2500},
                                         Seed{31337, 60000, 1500}));

}  // namespace
