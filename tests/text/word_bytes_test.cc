// The word test over every byte value, and the character boundaries of runs
// of word bytes in Turkish and other non-ASCII text.
#include "text/word_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WordBytes, EveryByteValueAgainstItsClass) {
  for (int b = 0; b < 256; ++b) {
    bool expected =
        b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
    EXPECT_EQ(isWordByte(static_cast<uint8_t>(b)), expected) << "byte " << b;
  }
  struct Case {
    char byte;
    bool word;
  } cases[] = {{'0', true},  {'9', true},  {'A', true},  {'Z', true},   {'a', true},   {'z', true},
               {'_', true},  {'/', false}, {':', false}, {'@', false},  {'[', false},  {'`', false},
               {'{', false}, {' ', false}, {'.', false}, {'\n', false}, {'\t', false}, {'-', false}};
  for (const Case& c : cases) EXPECT_EQ(isWordByte(static_cast<uint8_t>(c.byte)), c.word) << c.byte;
}

TEST(WordBytes, EveryByteOfANonAsciiCharacterIsAWordByte) {
  // Every byte of a multi-byte character is a word byte, lead and continuation alike,
  // so a run can never stop inside one: em dash, no-break space, Turkish letters, emoji.
  for (const std::string text : {"çalışkan", "a—b", "x\u00a0y", "İğdır", "😀"}) {
    for (unsigned char b : text) EXPECT_TRUE(isWordByte(b)) << text;
  }
}

}  // namespace
