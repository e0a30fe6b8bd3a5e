// The find bar's queries: Match case, Whole word, regular expressions and the
// Unicode fold with and without the Turkish pairs, each as a table of texts
// and the matches a user expects; the search across the gap against the same
// query over the text in one piece, at every gap position; bad patterns, the
// time limit and the selection test of Replace.
#include "search/find_query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/text_fixture.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

FindOptions english(bool matchCase = false, bool wholeWord = false, bool regex = false) {
  return FindOptions{matchCase, wholeWord, regex, false};
}
FindOptions turkish(bool matchCase = false, bool wholeWord = false, bool regex = false) {
  return FindOptions{matchCase, wholeWord, regex, true};
}

struct Query {
  FindQuery query{};
  explicit Query(const std::string& pattern, FindOptions options) {
    char message[256];
    ok = compileFindQuery(&query, bytes(pattern), pattern.size(), options, message, sizeof message);
    error = message;
  }
  ~Query() { releaseFindQuery(&query); }
  bool ok;
  std::string error;
};

// Every match forward from 0, each search starting where the last match began plus one byte.
std::vector<std::pair<uint64_t, uint64_t>> allMatches(FindQuery* query) {
  std::vector<std::pair<uint64_t, uint64_t>> found;
  FindMatch m;
  for (uint64_t s = 0; findQueryForward(query, s, UINT64_MAX, &m) == FindResult::Found; s = m.start + 1)
    found.emplace_back(m.start, m.length);
  return found;
}

class FindQueryTest : public TextTest {};

}  // namespace

TEST_F(FindQueryTest, MatchesAsAUserExpectsThem) {
  using M = std::vector<std::pair<uint64_t, uint64_t>>;
  struct Case {
    const char* name;
    std::string text, pattern;
    FindOptions options;
    M want;
  } cases[] = {
      // İ 0-1, "stanbul" after; then i at 10, I at 19, ı at 28-29.
      {"English: i and I fold, İ and ı stay apart",
       "İstanbul istanbul ISTANBUL ıstanbul",
       "istanbul",
       english(),
       {{10, 8}, {19, 8}}},
      {"Turkish: i finds i and İ",
       "İstanbul istanbul ISTANBUL ıstanbul",
       "istanbul",
       turkish(),
       {{0, 9}, {10, 8}}},
      {"Turkish: I finds I and ı",
       "İstanbul istanbul ISTANBUL ıstanbul",
       "ISTANBUL",
       turkish(),
       {{19, 8}, {28, 9}}},
      {"Turkish: İ finds i and İ",
       "İstanbul istanbul ISTANBUL ıstanbul",
       "İSTANBUL",
       turkish(),
       {{0, 9}, {10, 8}}},
      {"Turkish: ı finds I and ı",
       "İstanbul istanbul ISTANBUL ıstanbul",
       "ıstanbul",
       turkish(),
       {{19, 8}, {28, 9}}},
      {"Match case: exactly", "İstanbul istanbul ISTANBUL ıstanbul", "istanbul", turkish(true), {{10, 8}}},
      {"Match case in English", "Ali ali ALI", "ali", english(true), {{4, 3}}},
      {"Unicode letters fold: ş with Ş", "şeker ŞEKER Şeker", "ŞEKER", english(), {{0, 6}, {7, 6}, {14, 6}}},
      {"English: çiçek finds ÇIÇEK, not ÇİÇEK", "ÇİÇEK ÇIÇEK", "çiçek", english(), {{9, 7}}},
      {"Turkish: çiçek finds ÇİÇEK, not ÇIÇEK", "ÇİÇEK ÇIÇEK", "çiçek", turkish(), {{0, 8}}},
      {"Greek final sigma folds with sigma", "ΣΟΦΟΣ σοφος", "σοφοσ", english(), {{0, 10}, {11, 10}}},
      {"German ü and Ü, not u", "Über über uber", "üBER", english(), {{0, 5}, {6, 5}}},
      {"Whole word, ASCII",
       "ali Ali kali ali_ ali. aliş (ali)",
       "ali",
       english(false, true),
       {{0, 3}, {4, 3}, {18, 3}, {30, 3}}},
      {"Whole word, Turkish pattern",
       "çiçek çiçekler ÇİÇEK",
       "çiçek",
       turkish(false, true),
       {{0, 7}, {19, 8}}},
      {"Whole word at the ends of the text", "ab", "ab", english(true, true), {{0, 2}}},
      {"Punctuation is literal without regex", "a.b axb a+b", "a.b", english(), {{0, 3}}},
      {"Punctuation is literal with Turkish pairs", "(i) [İ] {i}", "[i]", turkish(), {{4, 4}}},
      {"Regex: repetition", "ab aab b", "a+b", english(false, false, true), {{0, 2}, {3, 3}, {4, 2}}},
      {"Regex: line anchors", "foo\nbar foo\nfoo", "^foo$", english(false, false, true), {{0, 3}, {12, 3}}},
      {"Regex: case folds", "Şeker şeker", "ş\\w+", english(false, false, true), {{0, 6}, {7, 6}}},
      {"Regex: no empty matches", "xx a x", "x*", english(false, false, true), {{0, 2}, {1, 1}, {5, 1}}},
      {"Regex with whole word",
       "cat catalog concat cat",
       "c[a-z]t",
       english(false, true, true),
       {{0, 3}, {19, 3}}},
      {"Regex: \\S takes letters outside ASCII",
       "x İğne y",
       "\\S+ne",
       english(false, false, true),
       {{2, 6}, {4, 4}}},
      {"Regex, Turkish: i finds İ outside classes",
       "İstanbul ISTANBUL istanbul",
       "i[a-z]+",
       turkish(false, false, true),
       {{0, 9}, {19, 8}}},
      {"Regex, Turkish: options, names, properties and classes stay as written",
       "İi iI [i] ki",
       "(?<in>(?i)\\p{Ll})I|\\[[i]\\]|k(?=i)",
       turkish(false, false, true),
       {{4, 2}, {7, 3}, {11, 1}}},
      {"Regex with look-behind", "ay by ay", "(?<=a)y", english(false, false, true), {{1, 1}, {7, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setText(c.text);
    Query q(c.pattern, c.options);
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_EQ(allMatches(&q.query), c.want);
    // Backward from the end gives the same matches, last first.
    M backward;
    FindMatch m;
    for (uint64_t limit = c.text.size(); findQueryBackward(&q.query, limit, &m) == FindResult::Found;
         limit = m.start)
      backward.emplace_back(m.start, m.length);
    EXPECT_EQ(M(backward.rbegin(), backward.rend()), c.want);
  }
}

// A match is found wherever the gap cuts it, with the same start and length as
// in the text in one piece, and what it looks back at across the gap counts.
TEST_F(FindQueryTest, TheGapChangesNoMatchAtAnyPosition) {
  struct Case {
    std::string text, pattern;
    FindOptions options;
  } cases[] = {
      {"xx İstanbul, istanbul; ıSTANBUL İSTANBUL", "istanbul", turkish()},
      {"çiçek ÇİÇEK çiçekler xçiçek", "çiçek", turkish(false, true)},
      {"one\ntwo\n\nthree two\ntwo", "^two$", english(false, false, true)},
      {"aaa bab aab ab", "a+b", english(false, false, true)},
      {"xay ay bay ayx", "(?<=a)y\\b", english(false, false, true)},
      {"Şş şŞ ŞŞ şş", "şş", english()},
      {"ab\nab ab.ab", "ab", english(true, true)},
      {"key=value; k=v;", "\\w+=\\w+", english(false, false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " in " + c.text);
    Query q(c.pattern, c.options);
    ASSERT_TRUE(q.ok) << q.error;
    setText(c.text);
    moveGap(c.text.size());  // one piece: no match can meet the gap
    std::vector<std::pair<FindResult, FindMatch>> forward, backward;
    for (uint64_t s = 0; s <= c.text.size(); s++) {
      FindMatch m{};
      FindResult r = findQueryForward(&q.query, s, UINT64_MAX, &m);
      forward.emplace_back(r, m);
      FindMatch b{};
      FindResult rb = findQueryBackward(&q.query, s, &b);
      backward.emplace_back(rb, b);
    }
    for (uint64_t gap = 0; gap <= c.text.size(); gap++) {
      for (uint64_t s = 0; s <= c.text.size(); s++) {
        setText(c.text);
        moveGap(gap);
        FindMatch m{};
        FindResult r = findQueryForward(&q.query, s, UINT64_MAX, &m);
        ASSERT_EQ(r, forward[s].first) << "gap " << gap << " from " << s;
        if (r == FindResult::Found) {
          ASSERT_EQ(m.start, forward[s].second.start) << "gap " << gap << " from " << s;
          ASSERT_EQ(m.length, forward[s].second.length) << "gap " << gap << " from " << s;
        }
        setText(c.text);
        moveGap(gap);
        FindMatch b{};
        FindResult rb = findQueryBackward(&q.query, s, &b);
        ASSERT_EQ(rb, backward[s].first) << "gap " << gap << " before " << s;
        if (rb == FindResult::Found) {
          ASSERT_EQ(b.start, backward[s].second.start) << "gap " << gap << " before " << s;
          ASSERT_EQ(b.length, backward[s].second.length) << "gap " << gap << " before " << s;
        }
        ASSERT_EQ(textString(), c.text);
      }
    }
  }
}

// Matches longer than the matcher's window, and a text of several windows
// with the gap in a long match: found whole, once each.
TEST_F(FindQueryTest, LongMatchesAndLongTexts) {
  std::string text = "start " + std::string(3u << 20, 'q') + " end " + std::string(1u << 20, 'z') + " İz";
  Query q("q+ e", english(false, false, true));
  ASSERT_TRUE(q.ok);
  Query tail("iz", turkish());
  for (uint64_t gap : {uint64_t{0}, uint64_t{100}, uint64_t{(1u << 20) + 3}, uint64_t{text.size() - 2}}) {
    setText(text);
    moveGap(gap);
    FindMatch m{};
    ASSERT_EQ(findQueryForward(&q.query, 0, UINT64_MAX, &m), FindResult::Found) << gap;
    EXPECT_EQ(m.start, 6u);
    EXPECT_EQ(m.length, (3u << 20) + 2);
    ASSERT_EQ(findQueryForward(&tail.query, 0, UINT64_MAX, &m), FindResult::Found) << gap;
    EXPECT_EQ(m.start, text.size() - 3);
    ASSERT_EQ(findQueryBackward(&tail.query, text.size(), &m), FindResult::Found) << gap;
    EXPECT_EQ(m.start, text.size() - 3);
    EXPECT_EQ(textString(), text);
  }
}

TEST_F(FindQueryTest, StartLimitEndsTheSearch) {
  setText("ab ab ab");
  for (bool regex : {false, true}) {
    Query q("ab", english(false, false, regex));
    FindMatch m{};
    EXPECT_EQ(findQueryForward(&q.query, 1, 3, &m), FindResult::None) << regex;
    EXPECT_EQ(findQueryForward(&q.query, 1, 4, &m), FindResult::Found) << regex;
    EXPECT_EQ(m.start, 3u);
  }
}

TEST_F(FindQueryTest, BadRegularExpressionsSayWhyInBothLanguages) {
  for (const char* pattern : {"a(b", "[z-a]", "x{2,1}", "(?<=a+)b"}) {
    FindQuery q{};
    char message[256];
    EXPECT_FALSE(compileFindQuery(&q, bytes(pattern), strlen(pattern), english(false, false, true), message,
                                  sizeof message))
        << pattern;
    EXPECT_EQ(std::string(message).rfind("Bad regular expression", 0), 0u) << message;
    EXPECT_EQ(q.code, nullptr);
    editor.turkish = true;
    EXPECT_FALSE(compileFindQuery(&q, bytes(pattern), strlen(pattern), turkish(false, true, true), message,
                                  sizeof message));
    EXPECT_EQ(std::string(message).rfind("Geçersiz düzenli ifade", 0), 0u) << message;
    editor.turkish = false;
  }
  // The same characters without the regex toggle are a literal pattern.
  setText("x a(b y");
  Query literal("a(b", english());
  ASSERT_TRUE(literal.ok);
  FindMatch m{};
  ASSERT_EQ(findQueryForward(&literal.query, 0, UINT64_MAX, &m), FindResult::Found);
  EXPECT_EQ(m.start, 2u);
  FindQuery empty{};
  EXPECT_FALSE(compileFindQuery(&empty, bytes(""), 0, english(), nullptr, 0));
}

// A pattern that backtracks without end stops with TimedOut instead of freezing the window.
TEST_F(FindQueryTest, ARunawayPatternStops) {
  setText(std::string(40, 'a') + "cb");
  Query q("(a|aa|a?a)+b", english(false, false, true));
  ASSERT_TRUE(q.ok);
  FindMatch m{};
  EXPECT_EQ(findQueryForward(&q.query, 0, UINT64_MAX, &m), FindResult::TimedOut);
  EXPECT_EQ(findQueryBackward(&q.query, 42, &m), FindResult::TimedOut);
}

TEST_F(FindQueryTest, ASelectionIsAMatchOnlyWhenItIsTheWholeMatch) {
  setText("foobar foo fooo İz");
  struct Case {
    std::string pattern;
    FindOptions options;
    uint64_t start, length;
    bool want;
  } cases[] = {
      {"foo", english(), 0, 6, false},
      {"foo", english(), 0, 3, true},
      {"foo", english(false, true), 0, 3, false},  // not a whole word there
      {"foo", english(false, true), 7, 3, true},
      {"FOO", english(true), 7, 3, false},
      {"fo+", english(false, false, true), 11, 3, false},  // the match there is "fooo"
      {"fo+", english(false, false, true), 11, 4, true},
      {"iz", turkish(), 16, 3, true},
      {"iz", turkish(), 17, 2, false},
  };
  for (const Case& c : cases) {
    Query q(c.pattern, c.options);
    EXPECT_EQ(queryMatchesRange(&q.query, c.start, c.length), c.want) << c.pattern << " at " << c.start;
  }
}

namespace {

// A query and its twin without the required literal, searched by the matcher alone.
struct Twins {
  Query led, alone;
  Twins(const std::string& pattern, FindOptions options) : led(pattern, options), alone(pattern, options) {
    alone.query.literal.length = 0;
  }
};

// Forward from every start (to the end, and with start limits one and four
// bytes on) and backward before every limit, the results side by side.
struct Results {
  std::vector<std::pair<FindResult, FindMatch>> all;
  bool operator==(const Results& o) const {
    if (all.size() != o.all.size()) return false;
    for (size_t k = 0; k < all.size(); k++) {
      if (all[k].first != o.all[k].first) return false;
      if (all[k].first == FindResult::Found &&
          (all[k].second.start != o.all[k].second.start || all[k].second.length != o.all[k].second.length))
        return false;
    }
    return true;
  }
};

std::string describe(const Results& r) {
  std::string out;
  for (const auto& [result, m] : r.all)
    out += result == FindResult::Found  ? std::to_string(m.start) + "+" + std::to_string(m.length) + " "
           : result == FindResult::None ? "- "
                                        : "T ";
  return out;
}

Results searchEverywhere(FindQuery* query, const std::string& text, uint64_t gap) {
  Results r;
  auto add = [&](FindResult result, FindMatch m) { r.all.emplace_back(result, m); };
  for (uint64_t s = 0; s <= text.size(); s++) {
    for (uint64_t reach : {uint64_t{UINT64_MAX}, uint64_t{1}, uint64_t{4}}) {
      moveGap(gap);
      FindMatch m{};
      add(findQueryForward(query, s, reach == UINT64_MAX ? UINT64_MAX : s + reach, &m), m);
    }
    moveGap(gap);
    FindMatch b{};
    add(findQueryBackward(query, s, &b), b);
  }
  return r;
}

}  // namespace

// The search that looks for a pattern's required literal first finds exactly
// what the matcher alone finds, from every start, with every limit, wherever
// the gap lies: over line ends (CRLF too), Turkish letters, the Kelvin sign and
// the long s, matches at the very start and end of the text, and look-behinds
// that reach back past the start of a window.
TEST_F(FindQueryTest, TheLiteralLedSearchFindsWhatTheMatcherAloneFinds) {
  const std::string texts[] = {
      "ab-needle-\nxab ab\r\nxyab-needle-ab\nab",
      "\xC4\xB0"
      "ab \xC4\xB1"
      "ab iab Iab\r\n\xE2\x84\xAA"
      "ab \xC5\xBF"
      "ab kab sab\n-needle-",
      "\nab\n\nabab\r\n xab\rab\r\n",
      "cab cc abc abcc\n ab\nxab",
      "x-12-34-\n12-34\nAb AB ab aB",
      "ab",
      "\xE2\x84\xAA"
      "ab\n\xC5\xBF"
      "ab\nx",  // only the Kelvin sign and the long s
  };
  struct Case {
    std::string pattern;
    FindOptions options;
  } cases[] = {
      {"[a-z]+-needle-", english(false, false, true)},
      {"\\w+ab", english(false, false, true)},
      {"\\w*ab\\w*", english(false, false, true)},
      {"(?<=x)[a-z]*ab", english(false, false, true)},
      {"(?<=ab)c+", english(false, false, true)},
      {"(?<=a)b\\w", english(false, false, true)},
      {"(?<!a)b\\w?", english(false, false, true)},
      {"(?<=\\w\\w)ab", english(false, false, true)},
      {"^\\w*ab$", english(false, false, true)},
      {"^ab", english(false, false, true)},
      {"ab$", english(false, false, true)},
      {"ab\\r?$", english(false, false, true)},
      {"\\bab\\b", english(false, false, true)},
      {"\\Bab", english(false, false, true)},
      {"\\Aab", english(false, false, true)},
      {"ab\\z", english(false, false, true)},
      {"ab\\Z", english(false, false, true)},
      {"[^\\n]*ab", english(false, false, true)},
      {".*ab.*", english(false, false, true)},
      {".ab", english(false, false, true)},
      {"\\S+\\r", english(false, false, true)},
      {"a+?b", english(false, false, true)},
      {"(?:ab)+c", english(false, false, true)},
      {"\\d{2}-\\d+", english(false, false, true)},
      {"[a-z]kab|x", english(false, false, true)},  // an alternative: no literal
      {"\\w?kab", english(false, false, true)},
      {"\\w?sab", english(false, false, true)},
      {"[a-z]?ab", english(true, false, true)},
      {"[A-Z]?Ab", english(true, false, true)},
      {"\\w+ab", english(false, true, true)},
      {"a\\w*b", english(false, true, true)},
      {"i\\w*ab", turkish(false, false, true)},
      {"\\w?Iab", turkish(false, false, true)},
      {"[a-z]*istanbul", turkish(false, false, true)},
      {"x(?=ab)", english(false, false, true)},
      {"\\w(?!ab)b", english(false, false, true)},
      {"iab", turkish()},
      {"\xC4\xB1"
       "ab",
       turkish(false, true)},
      {"kab", english()},
      {"\xC3\xA9"
       "ab",
       english()},
      // A literal, but matches may hold a line end: left to the matcher.
      {"\\s*ab", english(false, false, true)},
      {"[^x]+ab", english(false, false, true)},
  };
  uint64_t led = 0;
  for (const Case& c : cases) {
    Twins q(c.pattern, c.options);
    ASSERT_TRUE(q.led.ok && q.alone.ok) << c.pattern << ": " << q.led.error;
    led += q.led.query.literal.length > 0;
    for (const std::string& text : texts) {
      SCOPED_TRACE(c.pattern + " in " + text);
      setText(text);
      Results want = searchEverywhere(&q.alone.query, text, text.size());
      for (uint64_t gap = 0; gap <= text.size(); gap++) {
        Results got = searchEverywhere(&q.led.query, text, gap);
        ASSERT_TRUE(got == want) << "gap " << gap << "\n got  " << describe(got) << "\n want "
                                 << describe(want);
        ASSERT_EQ(textString(), text);
      }
    }
  }
  // All but the alternative, the literal patterns PCRE2 finds a first byte for
  // and the two whose matches may hold a line end search by a literal.
  EXPECT_GE(led, 36u);
}

// Where the literal occurs every few bytes the search goes on with the matcher
// alone from where the windows left off, and finds the same.
TEST_F(FindQueryTest, ADenseLiteralHandsOverToTheMatcher) {
  std::string text;
  for (int k = 0; k < 3000; k++) text += "ab ";
  text += "\n  xyzab ab";
  Twins q("[x-z]+ab", english(false, false, true));
  ASSERT_GT(q.led.query.literal.length, 0u);
  for (uint64_t gap : {uint64_t{0}, uint64_t{100}, text.size() - 5, text.size()}) {
    for (FindQuery* query : {&q.led.query, &q.alone.query}) {
      setText(text);
      moveGap(gap);
      FindMatch m{};
      ASSERT_EQ(findQueryForward(query, 0, UINT64_MAX, &m), FindResult::Found);
      EXPECT_EQ(m.start, text.size() - 8);
      EXPECT_EQ(m.length, 5u);
      ASSERT_EQ(findQueryBackward(query, text.size(), &m), FindResult::Found);
      EXPECT_EQ(m.start, text.size() - 6);  // the last match to start: "zab"
      EXPECT_EQ(m.length, 3u);
    }
  }
}
