// Finding and replacing: the comparison (ASCII capitals folded, every other
// byte exact), forward and backward with their limits, matches across the
// gap, and Replace All with its one undo step. The fast scan is checked
// against a plain byte-by-byte search on random texts, patterns and gaps.
#include "search/find.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/selection.h"
#include "text/text_fixture.h"
#include "text/undo.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

uint8_t fold(uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 0x20) : b; }

bool plainMatchAt(const std::string& text, uint64_t s, const std::string& pattern) {
  if (s + pattern.size() > text.size()) return false;
  for (size_t i = 0; i < pattern.size(); i++)
    if (fold(static_cast<uint8_t>(text[s + i])) != fold(static_cast<uint8_t>(pattern[i]))) return false;
  return true;
}

// The reference: a byte-by-byte scan at every start position.
uint64_t plainForward(const std::string& text, const std::string& pattern, uint64_t start) {
  if (pattern.empty() || pattern.size() > text.size()) return kNoMatch;
  for (uint64_t s = start; s + pattern.size() <= text.size(); s++)
    if (plainMatchAt(text, s, pattern)) return s;
  return kNoMatch;
}

uint64_t plainBackward(const std::string& text, const std::string& pattern, uint64_t limit) {
  if (pattern.empty() || limit == 0 || pattern.size() > text.size()) return kNoMatch;
  uint64_t s = std::min<uint64_t>(limit - 1, text.size() - pattern.size());
  for (;; s--) {
    if (plainMatchAt(text, s, pattern)) return s;
    if (s == 0) return kNoMatch;
  }
}

std::string plainReplaceAll(const std::string& text, const std::string& pattern, const std::string& with) {
  std::string out;
  uint64_t p = 0;
  for (uint64_t m; (m = plainForward(text, pattern, p)) != kNoMatch; p = m + pattern.size()) {
    out += text.substr(p, m - p);
    out += with;
  }
  return out + text.substr(p);
}

class Find : public TextTest {};

}  // namespace

TEST_F(Find, AliAliAliForwardAndBackward) {
  setText("Ali ali ALI");
  struct Case {
    bool forward;
    uint64_t from;  // start (forward) or limit (backward)
    uint64_t want;
  } cases[] = {
      {true, 0, 0},        {true, 1, 4},         {true, 4, 4},   {true, 5, 8},
      {true, 9, kNoMatch}, {true, 11, kNoMatch}, {false, 5, 4},  {false, 4, 0},
      {false, 1, 0},       {false, 0, kNoMatch}, {false, 11, 8}, {false, 99, 8},
  };
  for (const Case& c : cases) {
    uint64_t got = c.forward ? findForward(bytes("ali"), 3, c.from) : findBackward(bytes("ali"), 3, c.from);
    EXPECT_EQ(got, c.want) << (c.forward ? "forward from " : "backward before ") << c.from;
  }
}

// Only the ASCII capitals fold: the Turkish dotted and dotless i, and every
// other letter outside ASCII, match only as they are.
TEST_F(Find, OnlyAsciiLettersFold) {
  const std::string text = "İ ı i I ş Ş é É";  // İ 0-1, ı 3-4, i 6, I 8, ş 10-11, Ş 13-14, é 16-17, É 19-20
  setText(text);
  struct Case {
    std::string pattern;
    std::vector<uint64_t> matches;
  } cases[] = {
      {"i", {6, 8}}, {"I", {6, 8}}, {"İ", {0}},   {"ı", {3}},   {"ş", {10}}, {"Ş", {13}},
      {"é", {16}},   {"É", {19}},   {"İ ı", {0}}, {"I ş", {8}}, {"x", {}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> found;
    for (uint64_t s = 0; (s = findForward(bytes(c.pattern), c.pattern.size(), s)) != kNoMatch; s++)
      found.push_back(s);
    EXPECT_EQ(found, c.matches) << c.pattern;
  }
  EXPECT_EQ(findForward(bytes(""), 0, 0), kNoMatch);
  EXPECT_EQ(findBackward(bytes(""), 0, 5), kNoMatch);
  EXPECT_EQ(findForward(bytes(text + "x"), text.size() + 1, 0), kNoMatch);
}

TEST_F(Find, RangeMatchesUnderTheSameComparison) {
  setText("Merhaba DÜNYA");
  EXPECT_TRUE(rangeMatches(0, bytes("merHABA"), 7));
  EXPECT_TRUE(rangeMatches(8, bytes("dÜnya"), 6));
  EXPECT_FALSE(rangeMatches(8, bytes("düNYA"), 6));  // ü is not Ü
  EXPECT_FALSE(rangeMatches(10, bytes("NYAX"), 4));  // runs past the end
  EXPECT_FALSE(rangeMatches(99, bytes("a"), 1));
}

// A match that straddles the gap is found wherever the gap is.
TEST_F(Find, MatchesAcrossTheGapAtEveryGapPosition) {
  const std::string text = "önce ÇİÇEK sonra çiçek ve Çiçek son";
  const std::string pattern =
      "çİçek";  // ç/Ç and İ/i are not folded: only "ÇİÇEK" does not match, "çiçek" neither
  for (uint64_t gap = 0; gap <= text.size(); gap++) {
    setText(text);
    moveGap(gap);
    for (const std::string& p : {pattern, std::string("ÇEK"), std::string("son"), std::string("n")}) {
      for (uint64_t s = 0; s <= text.size(); s++) {
        ASSERT_EQ(findForward(bytes(p), p.size(), s), plainForward(text, p, s)) << "gap " << gap << " " << p;
        ASSERT_EQ(findBackward(bytes(p), p.size(), s), plainBackward(text, p, s))
            << "gap " << gap << " " << p;
      }
    }
  }
}

// The vectorised scan against the plain one: random texts over a small
// alphabet (so that first bytes recur), long enough for whole blocks, with
// patterns cut from the text or made up, the gap anywhere.
TEST_F(Find, FastScanAgreesWithThePlainScanOnRandomTexts) {
  const std::vector<std::string> alphabet = {"a", "A", "b",  "B", "z", "Z", "i", "I", "İ", "ı",
                                             "ş", "Ş", "\n", " ", "@", "`", "[", "{", "0", "€"};
  std::mt19937_64 random(20261222);
  for (int round = 0; round < 300; round++) {
    std::string text;
    size_t pieces = random() % 2 ? random() % 40 : random() % 700;
    for (size_t i = 0; i < pieces; i++) {
      // Mostly one filler letter, so matches are rare and the scan runs long.
      text += random() % 4 ? "x" : alphabet[random() % alphabet.size()];
    }
    setText(text);
    moveGap(text.empty() ? 0 : random() % (text.size() + 1));
    for (int k = 0; k < 8; k++) {
      std::string pattern;
      if (!text.empty() && k % 2 == 0) {
        uint64_t at = random() % text.size(), length = 1 + random() % 6;
        pattern = text.substr(at, length);
        for (char& c : pattern)
          if (random() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
      } else {
        for (size_t i = 0, n = 1 + random() % 3; i < n; i++) pattern += alphabet[random() % alphabet.size()];
      }
      for (int q = 0; q < 6; q++) {
        uint64_t from = random() % (text.size() + 2);
        ASSERT_EQ(findForward(bytes(pattern), pattern.size(), from), plainForward(text, pattern, from))
            << "round " << round << " pattern '" << pattern << "' from " << from;
        ASSERT_EQ(findBackward(bytes(pattern), pattern.size(), from), plainBackward(text, pattern, from))
            << "round " << round << " pattern '" << pattern << "' before " << from;
      }
    }
  }
}

TEST_F(Find, MatchesAtTheVeryStartAndEndAndOverlapping) {
  setText("aaaa");
  EXPECT_EQ(findForward(bytes("AA"), 2, 0), 0u);
  EXPECT_EQ(findForward(bytes("AA"), 2, 1), 1u);
  EXPECT_EQ(findForward(bytes("AA"), 2, 2), 2u);
  EXPECT_EQ(findForward(bytes("AA"), 2, 3), kNoMatch);
  EXPECT_EQ(findBackward(bytes("aa"), 2, 4), 2u);
  EXPECT_EQ(findBackward(bytes("aa"), 2, 3), 2u);
  EXPECT_EQ(findBackward(bytes("aa"), 2, 1), 0u);
  EXPECT_EQ(findForward(bytes("aaaa"), 4, 0), 0u);
  EXPECT_EQ(findBackward(bytes("aaaa"), 4, 1), 0u);
}

TEST_F(Find, ReplaceAllOfAByAaIsOneUndoStep) {
  setText("aaa");
  EXPECT_TRUE(replaceAllMatches(bytes("a"), 1, bytes("aa"), 2));
  EXPECT_EQ(textString(), "aaaaaa");
  EXPECT_EQ(editor.caret, 6u);
  EXPECT_EQ(editor.anchor, 6u);
  EXPECT_EQ(editor.undoStack.count, 1u);
  performUndo();
  EXPECT_EQ(textString(), "aaa");
  EXPECT_EQ(editor.undoStack.count, 0u);
  performRedo();
  EXPECT_EQ(textString(), "aaaaaa");
  EXPECT_EQ(editor.caret, 6u);
}

// One Undo after Replace All gave "one ": the old text from the first match
// on and the new were two steps, and the first took away the new text only.
// Saving then lost the rest. One Undo now gives back exactly the text before,
// with the caret where it stood, and one Redo the text after, back and forth,
// wherever the gap and the caret were.
TEST_F(Find, RegressionOneUndoAfterReplaceAllCutTheText) {
  const std::string before = "one X two X three X", after = "one Y two Y three Y";
  for (uint64_t gap : {uint64_t{0}, uint64_t{4}, uint64_t{9}, uint64_t{19}}) {
    for (uint64_t caret : {uint64_t{0}, uint64_t{5}, uint64_t{19}}) {
      SCOPED_TRACE("gap " + std::to_string(gap) + ", caret " + std::to_string(caret));
      setText(before);
      clearUndoHistory();
      moveGap(gap);
      editor.caret = editor.anchor = caret;
      ASSERT_TRUE(replaceAllMatches(bytes("x"), 1, bytes("Y"), 1));
      ASSERT_EQ(textString(), after);
      for (int round = 0; round < 3; round++) {
        performUndo();
        ASSERT_EQ(textString(), before) << "undo " << round;
        EXPECT_EQ(actualLineStarts(), expectedLineStarts(before));
        EXPECT_EQ(editor.caret, caret);
        EXPECT_EQ(editor.anchor, caret);
        EXPECT_EQ(editor.undoStack.count, 0u);
        performRedo();
        ASSERT_EQ(textString(), after) << "redo " << round;
        EXPECT_EQ(editor.caret, after.size());
        EXPECT_EQ(editor.redoStack.count, 0u);
      }
    }
  }
}

// Typing before Replace All stays a step of its own, and Replace All is not
// merged into the typing that follows it.
TEST_F(Find, ReplaceAllIsAStepOfItsOwnBetweenTyping) {
  setText("ab ab");
  clearUndoHistory();
  editor.caret = editor.anchor = 5;
  insertAtCaret(bytes("!"), 1);
  ASSERT_TRUE(replaceAllMatches(bytes("ab"), 2, bytes("c"), 1));
  ASSERT_EQ(textString(), "c c!");
  insertAtCaret(bytes("?"), 1);
  ASSERT_EQ(textString(), "c c!?");
  performUndo();
  EXPECT_EQ(textString(), "c c!");
  performUndo();
  EXPECT_EQ(textString(), "ab ab!");
  EXPECT_EQ(editor.caret, 6u);
  performUndo();
  EXPECT_EQ(textString(), "ab ab");
  performRedo();
  performRedo();
  performRedo();
  EXPECT_EQ(textString(), "c c!?");
}

TEST_F(Find, ReplaceAllTable) {
  struct Case {
    std::string text, pattern, with, result;
  } cases[] = {
      {"Ali ali ALI", "ali", "Veli", "Veli Veli Veli"},
      {"bir iki bir", "BIR", "", " iki "},
      {"xx aXa", "a", "", "xx X"},
      {"aaaa", "aa", "a", "aa"},           // left to right, no overlap
      {"abab", "ab", "abab", "abababab"},  // a replacement holding the pattern is not searched again
      {"satır\nsatır\n", "tır", "TIR\nyeni", "saTIR\nyeni\nsaTIR\nyeni\n"},
      {"ab", "ab", "", ""},  // nothing left after the first match
      {"xab", "ab", "", "x"},
  };
  for (const Case& c : cases) {
    setText(c.text);
    clearUndoHistory();
    ASSERT_TRUE(replaceAllMatches(bytes(c.pattern), c.pattern.size(), bytes(c.with), c.with.size()))
        << c.text;
    EXPECT_EQ(textString(), c.result) << c.text;
    EXPECT_EQ(textString(), plainReplaceAll(c.text, c.pattern, c.with)) << c.text;
    EXPECT_EQ(actualLineStarts(), expectedLineStarts(c.result)) << c.text;
    EXPECT_EQ(editor.caret, c.result.size());
    EXPECT_EQ(editor.undoStack.count, 1u) << c.text;
    performUndo();
    EXPECT_EQ(textString(), c.text) << c.text;
    EXPECT_EQ(actualLineStarts(), expectedLineStarts(c.text)) << c.text;
    performRedo();
    EXPECT_EQ(textString(), c.result) << c.text;
  }
}

// The rewritten tail is written back in blocks, and a piece of a block's
// size or more goes in by itself: matches far apart give pieces below, at and
// above that size among small ones, and every piece must land in order.
TEST_F(Find, ReplaceAllWithMatchesFarApartKeepsTheTextInOrder) {
  const uint64_t block = 64 * 1024;
  const uint64_t gaps[] = {3, block - 1, block, 5,         block + 1, 2 * block + 7,
                           0, 40000,     40000, block - 2, 3 * block, 1};
  std::string text;
  char filler = 'a';
  for (uint64_t gap : gaps) {
    // Each stretch its own letters and line ends, so that a piece out of place shows.
    for (uint64_t i = 0; i < gap; i++) text += i % 97 == 96 ? '\n' : filler;
    filler = filler == 'w' ? 'a' : static_cast<char>(filler + 1);
    text += "MATCH";
  }
  text += "end";
  for (const std::string& with : {std::string(""), std::string("r"), std::string("replacement\n")}) {
    SCOPED_TRACE("replacement '" + with + "'");
    setText(text);
    clearUndoHistory();
    moveGap(text.size() / 3);
    ASSERT_TRUE(replaceAllMatches(bytes("match"), 5, bytes(with), with.size()));
    std::string want = plainReplaceAll(text, "match", with);
    ASSERT_EQ(textString().size(), want.size());
    ASSERT_TRUE(textString() == want);
    ASSERT_TRUE(actualLineStarts() == expectedLineStarts(want));
    performUndo();
    ASSERT_TRUE(textString() == text);
  }
}

TEST_F(Find, ReplaceAllWithoutAMatchChangesNothing) {
  setText("hiç yok");
  editor.caret = editor.anchor = 2;
  EXPECT_FALSE(replaceAllMatches(bytes("var"), 3, bytes("x"), 1));
  EXPECT_FALSE(replaceAllMatches(bytes(""), 0, bytes("x"), 1));
  EXPECT_EQ(textString(), "hiç yok");
  EXPECT_EQ(editor.caret, 2u);
  EXPECT_EQ(editor.undoStack.count, 0u);
}

// Random texts with many matches, against the plain replacement, with the
// line index and the longest line checked afterwards; the gap anywhere.
TEST_F(Find, ReplaceAllAgreesWithThePlainReplacementOnRandomTexts) {
  const std::vector<std::string> alphabet = {"a", "A", "b", "\n", "ş", "İ", "xy"};
  std::mt19937_64 random(7);
  for (int round = 0; round < 150; round++) {
    std::string text;
    for (size_t i = 0, n = random() % 400; i < n; i++) text += alphabet[random() % alphabet.size()];
    std::string pattern = alphabet[random() % 3];
    if (random() % 2) pattern += alphabet[random() % alphabet.size()];
    std::string with;
    for (size_t i = 0, n = random() % 3; i < n; i++) with += alphabet[random() % alphabet.size()];
    setText(text);
    moveGap(text.empty() ? 0 : random() % (text.size() + 1));
    clearUndoHistory();
    std::string want = plainReplaceAll(text, pattern, with);
    bool replaced = replaceAllMatches(bytes(pattern), pattern.size(), bytes(with), with.size());
    ASSERT_EQ(replaced, plainForward(text, pattern, 0) != kNoMatch) << round;
    ASSERT_EQ(textString(), want) << round;
    ASSERT_EQ(actualLineStarts(), expectedLineStarts(want)) << round;
    if (replaced) {
      uint64_t longest = editor.longestLine;
      recomputeLongestLine();
      EXPECT_EQ(editor.longestLine, longest) << round;
    }
    if (replaced) {
      ASSERT_EQ(editor.undoStack.count, 1u) << round;
      performUndo();
    }
    ASSERT_EQ(textString(), text) << round;
    ASSERT_EQ(actualLineStarts(), expectedLineStarts(text)) << round;
    if (replaced) {
      performRedo();
      ASSERT_EQ(textString(), want) << round;
    }
  }
}

TEST_F(Find, SearchingAPlainBuffer) {
  const std::string buffer = "one Two three TWO";
  EXPECT_EQ(findInBuffer(bytes(buffer), buffer.size(), bytes("two"), 3, 0), 4u);
  EXPECT_EQ(findInBuffer(bytes(buffer), buffer.size(), bytes("two"), 3, 5), 14u);
  EXPECT_EQ(findInBuffer(bytes(buffer), buffer.size(), bytes("two"), 3, 15), kNoMatch);
}
