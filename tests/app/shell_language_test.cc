// The interface language rule: Turkish exactly when the first preferred
// language's UTF-8 form begins with the lower-case letters "tr".
#include <gtest/gtest.h>

#include "shell/bridging.h"
#include "shell/interface_language.h"
#include "shell_harness.h"

TEST(ShellLanguage, TagTable) {
  struct Case {
    const char* tag;
    bool turkish;
  } cases[] = {
      {"tr", true},  {"tr-TR", true},  {"tr_TR", true}, {"trk", true}, {"TR", false}, {"Tr", false},
      {"en", false}, {"en-TR", false}, {"t", false},    {"", false},   {"tü", false}, {"de-tr", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isTurkishLanguageTag(makeString(c.tag)), c.turkish) << c.tag;
  EXPECT_FALSE(isTurkishLanguageTag(nullptr));
}

// A plain executable has no bundle localizations, so the locale's list decides.
TEST(ShellLanguage, FallsBackToTheLocalesPreferredLanguages) {
  id bundleList = msgs(msgs(cls("NSBundle"), "mainBundle"), "preferredLocalizations");
  id localeList = msgs(cls("NSLocale"), "preferredLanguages");
  id expected = msgs<NSUInteger>(bundleList, "count") > 0 ? msgs(bundleList, "objectAtIndex:", NSUInteger{0})
                : msgs<NSUInteger>(localeList, "count") > 0
                    ? msgs(localeList, "objectAtIndex:", NSUInteger{0})
                    : nullptr;
  id tag = preferredLanguageTag();
  if (!expected) {
    EXPECT_EQ(tag, nullptr);
    EXPECT_FALSE(decideTurkishInterface());
  } else {
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(utf8(tag), utf8(expected));
    EXPECT_EQ(decideTurkishInterface(), utf8(expected).rfind("tr", 0) == 0);
  }
}
