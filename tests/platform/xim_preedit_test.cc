// The composition as XIM preedit callbacks describe it: draws that count
// characters, feedback-only draws, out-of-range numbers from the input
// method, caret motions, and the UTF-8 text and UTF-16 caret handed to the
// view's setMarkedText:.
#include "platform/x11/xim_preedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Draw {
  int64_t caret, first, length;
  const char32_t* text;  // null: the draw deletes only
  bool keepText;
};

struct Case {
  const char* name;
  std::vector<Draw> draws;
  const char* wantUtf8;
  uint64_t wantCaret;
  uint64_t wantUnits;
};

}  // namespace

TEST(XimPreedit, DrawsBuildTheComposition) {
  const Case cases[] = {
      // ibus's telex: every key redraws the whole string.
      {"telex",
       {{1, 0, 0, U"v", false}, {2, 0, 1, U"vi", false}, {4, 0, 2, U"vi\u1ec7t", false}},
       "vi\xe1\xbb\x87t",
       4,
       4},
      // Korean: the syllable's last character is replaced in place.
      {"hangul",
       {{1, 0, 0, U"\u314e", false}, {1, 0, 1, U"\ud558", false}, {1, 0, 1, U"\ud55c", false}},
       "\xed\x95\x9c",
       1,
       1},
      // A change in the middle, then a deletion only.
      {"middle", {{3, 0, 0, U"abc", false}, {2, 1, 1, U"XY", false}, {1, 1, 2, nullptr, false}}, "ac", 1, 1},
      // Feedback only: the characters stay, the caret moves.
      {"feedback", {{2, 0, 0, U"ab", false}, {0, 0, 2, nullptr, true}}, "ab", 0, 0},
      // Numbers past the string are held at its ends.
      {"clamped", {{9, 5, 7, U"xy", false}, {-3, -1, 1, U"z", false}}, "zy", 0, 0},
      // A character beyond the Basic Multilingual Plane is two UTF-16 units.
      {"emoji",
       {{2, 0, 0, U"\U0001F600a", false}},
       "\xf0\x9f\x98\x80"
       "a",
       2,
       3},
      // A surrogate code point is no character: not written, not counted.
      {"surrogate", {{2, 0, 0, U"\xD800q", false}}, "q", 2, 1},
  };
  for (const Case& c : cases) {
    XimPreedit preedit{};
    preeditStart(preedit);
    for (const Draw& d : c.draws) {
      std::u32string text = d.text ? d.text : U"";
      preeditDraw(preedit, d.caret, d.first, d.length, d.text ? text.data() : nullptr, text.size(),
                  d.keepText);
    }
    EXPECT_EQ(preeditUtf8(preedit), c.wantUtf8) << c.name;
    EXPECT_EQ(preedit.caret, c.wantCaret) << c.name;
    EXPECT_EQ(preeditCaretUnits(preedit), c.wantUnits) << c.name;
    EXPECT_TRUE(preedit.active) << c.name;
  }
}

TEST(XimPreedit, CaretMotionsStayInsideTheString) {
  XimPreedit preedit{};
  preeditStart(preedit);
  preeditDraw(preedit, 1, 0, 0, U"abc", 3, false);
  struct Step {
    PreeditMotion motion;
    int64_t position;
    uint64_t want;
  } steps[] = {
      {PreeditMotion::Forward, 0, 2},   {PreeditMotion::Forward, 0, 3},   {PreeditMotion::Forward, 0, 3},
      {PreeditMotion::Backward, 0, 2},  {PreeditMotion::LineStart, 0, 0}, {PreeditMotion::Backward, 0, 0},
      {PreeditMotion::LineEnd, 0, 3},   {PreeditMotion::Absolute, 1, 1},  {PreeditMotion::Absolute, 40, 3},
      {PreeditMotion::Absolute, -2, 0}, {PreeditMotion::Other, 2, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(preeditMoveCaret(preedit, s.motion, s.position), s.want);
    EXPECT_EQ(preedit.caret, s.want);
  }
}

TEST(XimPreedit, DoneEmptiesAndEndsIt) {
  XimPreedit preedit{};
  preeditStart(preedit);
  preeditDraw(preedit, 2, 0, 0, U"\u00e7a", 2, false);
  EXPECT_EQ(preeditUtf8(preedit),
            "\xc3\xa7"
            "a");
  preeditDone(preedit);
  EXPECT_FALSE(preedit.active);
  EXPECT_EQ(preeditUtf8(preedit), "");
  EXPECT_EQ(preeditCaretUnits(preedit), 0u);
  preeditStart(preedit);
  EXPECT_TRUE(preedit.active);
  EXPECT_EQ(preedit.caret, 0u);
}
