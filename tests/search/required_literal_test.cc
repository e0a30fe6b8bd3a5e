// The literal every match of a find pattern must contain, read from the
// pattern: a table of patterns with the literal and line bound a careful
// reader finds, the constructs that must give none, and the fold the scan
// relies on, checked against the matcher over every character there is.
#include "search/required_literal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/find_query.h"
#include "text/text_fixture.h"

namespace {

struct Read {
  bool usable;
  std::string literal;
  bool oneLine;
};

Read readPattern(const std::string& pattern, bool caseless) {
  RequiredLiteral out;
  bool usable =
      findRequiredLiteral(reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(), caseless, &out);
  return Read{usable, std::string(reinterpret_cast<const char*>(out.bytes), out.length), out.oneLine};
}

void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  }
  out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

class RequiredLiteralTest : public TextTest {};

}  // namespace

TEST(RequiredLiteral, TheLiteralEveryMatchHolds) {
  struct Case {
    const char* pattern;
    bool caseless;
    const char* literal;
    bool oneLine;
  } cases[] = {
      {"[a-z]+-needle-", true, "-needle-", true},
      {"brimlet-ne+dle-\\S+", true, "brimlet-ne", true},
      // k and s fold with the Kelvin sign and the long s, which the scan does not know.
      {"kiosk\\d", true, "io", true},
      {"kiosk\\d", false, "kiosk", true},
      {"Stra\xC3\x9F"
       "e",
       false,
       "Stra\xC3\x9F"
       "e",
       true},
      {"Stra\xC3\x9F"
       "e",
       true, "tra", true},
      {"(a|b)cd", true, "cd", true},
      {"ab?c", true, "a", true},
      {"x*yz{2}w", true, "yz", true},
      {"ab{2,}c", true, "ab", true},
      {"a{0}bc", true, "bc", true},
      {"\\Qa.b\\E+c", true, "a.b", true},
      {"\\Qa.b\\E?cd", true, "a.", true},
      {"foo\\bbar", true, "foobar", true},
      {"(?=x)abc", true, "abc", true},
      {"x(?<=x)yz", true, "xyz", true},
      {"^abc$", true, "abc", true},
      {"\\Aab\\z", true, "ab", true},
      {"(?#note)ab", true, "ab", true},
      {"(?i)kab", false, "ab", true},
      {"(?-i)kab", true, "kab", true},
      {"(?i:k)ab", false, "ab", true},
      {"\\x41\\x{42}C", true, "ABC", true},
      {"\\.\\-\\t", true, ".-\t", true},
      {"\xC3\xA9+x", false, "\xC3\xA9", true},
      {"\xC3\xA9+x", true, "x", true},
      {"(?-i:i|\xC4\xB0)stanbul", true, "tanbul", true},
      {"[^\\n\"]*\"x\"", true, "\"x\"", true},
      {"[ -~]ab", true, "ab", true},
      {"[[:alpha:]]+x1", true, "x1", true},
      {"\\p{L}+ab", true, "ab", true},
      {"\\pLab", true, "ab", true},
      {"\\h+foo\\N", true, "foo", true},
      {"(?<n>\\w+)=(?:\\d|x)+;", true, "=", true},
      // A match may hold a line end: the literal is there, the bound is not.
      {"ab\\ncd", true, "ab\ncd", false},
      {"[^\"]*\"x\"", true, "\"x\"", false},
      {"\\s+foo", true, "foo", false},
      {"\\D+foo", true, "foo", false},
      {"[[:space:]]foo", true, "foo", false},
      {"[\\x00-\\x7f]foo", true, "foo", false},
      {"\\P{L}foo", true, "foo", false},
      {"\\p{Greek}foo", true, "foo", false},
      {"(?:a|\\n)foo", true, "foo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Read r = readPattern(c.pattern, c.caseless);
    EXPECT_EQ(r.literal, c.literal);
    EXPECT_EQ(r.oneLine, c.oneLine);
    EXPECT_EQ(r.usable, c.oneLine && !r.literal.empty());
  }
}

TEST(RequiredLiteral, ConstructsItCannotVouchForGiveNone) {
  for (const char* pattern :
       {"ab|cd",       "x(a)|bc",         "(?s)a.bc",     "(?x)a b c", "a(?s:.)bc",   "\\Gabc",  "a\\Kbc",
        "(a)\\1bc",    "(?<n>a)\\k<n>bc", "(*ACCEPT)abc", "(*CR)abc",  "(?(1)a|b)cd", "(?R)?xy", "(?1)(ab)",
        "(?C1)abc",    "\\o{101}bc",      "\\101bc",      "\\cAbc",    "a{,3}bc",     "{abc",    "a(?#c)*bc",
        "\\N{U+41}bc", "[[:<:]]abc",      "\\ubc",        "(?P=n)bc",  "(?&n)bc"}) {
    Read r = readPattern(pattern, true);
    EXPECT_FALSE(r.usable) << pattern;
    EXPECT_EQ(r.literal, "") << pattern;
  }
}

TEST(RequiredLiteral, ALongRunIsCutOnACharacterStart) {
  std::string pattern(63, 'a');
  pattern += "\xC3\xA9\xC3\xA9";  // é é: the 64-byte cut falls inside the first
  Read r = readPattern(pattern, false);
  EXPECT_TRUE(r.usable);
  EXPECT_EQ(r.literal, std::string(63, 'a'));
}

// The scan finds a caseless ASCII literal by folding A-Z only: that is exact
// because no character outside ASCII folds with an ASCII one except the long s
// and the Kelvin sign, which the literal leaves out. The matcher's own fold,
// asked over every character, says so.
TEST_F(RequiredLiteralTest, OnlyTheLongSAndTheKelvinSignFoldWithASCII) {
  std::string text;
  for (uint32_t cp = 0x80; cp <= 0x10FFFF; cp++)
    if (cp < 0xD800 || cp > 0xDFFF) appendUtf8(&text, cp);
  setText(text);
  FindQuery query{};
  const std::string pattern = "[\\x00-\\x7f]";
  ASSERT_TRUE(compileFindQuery(&query, reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size(),
                               FindOptions{false, false, true, false}, nullptr, 0));
  std::vector<std::string> found;
  FindMatch m;
  for (uint64_t s = 0; findQueryForward(&query, s, UINT64_MAX, &m) == FindResult::Found;
       s = m.start + m.length)
    found.push_back(text.substr(m.start, m.length));
  releaseFindQuery(&query);
  EXPECT_EQ(found, (std::vector<std::string>{"\xC5\xBF", "\xE2\x84\xAA"}));  // U+017F, U+212A
}
