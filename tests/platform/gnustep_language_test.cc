// The interface language follows the environment as gettext reads it, whether
// or not the named locale is installed (tests/app/shell_language_test.cc
// holds the table against a gettext program), through +[NSLocale preferredLanguages]
// and the program's rule (the main bundle's first preferred localization,
// else the locale's first preferred language; Turkish when it starts "tr").
#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gnustep_test_helpers.h"
#include "platform/gnustep/interface_language.h"
#include "platform/objc_msg.h"

using namespace gnustep_test;

namespace {

const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

struct Environment {
  const char* language;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
};

// Sets the four variables for the life of the object (null: unset) and puts
// the previous values back afterwards.
struct ScopedEnvironment {
  std::map<std::string, std::string> saved;
  std::vector<std::string> unset;
  explicit ScopedEnvironment(const Environment& e) {
    const char* values[] = {e.language, e.lcAll, e.lcMessages, e.lang};
    for (int i = 0; i < 4; i++) {
      const char* old = getenv(kVariables[i]);
      if (old)
        saved[kVariables[i]] = old;
      else
        unset.push_back(kVariables[i]);
      if (values[i])
        setenv(kVariables[i], values[i], 1);
      else
        unsetenv(kVariables[i]);
    }
  }
  ~ScopedEnvironment() {
    for (auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    for (auto& name : unset) unsetenv(name.c_str());
  }
};

// The program's rule, exactly as it reads the platform.
std::string preferredTag() {
  id bundleList = msgs(msgs(cls("NSBundle"), "mainBundle"), "preferredLocalizations");
  if (bundleList && msgs<NSUInteger>(bundleList, "count") > 0)
    return utf8(msgs(bundleList, "objectAtIndex:", NSUInteger{0}));
  id localeList = msgs(cls("NSLocale"), "preferredLanguages");
  if (localeList && msgs<NSUInteger>(localeList, "count") > 0)
    return utf8(msgs(localeList, "objectAtIndex:", NSUInteger{0}));
  return "";
}

struct Case {
  Environment env;
  const char* first;  // expected first language tag
  bool turkish;
};

const Case kCases[] = {
    {{"tr", nullptr, nullptr, nullptr}, "en", false},        // no locale set is the C locale
    {{"tr", nullptr, nullptr, "C.UTF-8"}, "tr", true},       // only "C" itself silences LANGUAGE
    {{"de", nullptr, nullptr, "tr_TR.UTF-8"}, "de", false},  // LANGUAGE alone, then English
    {{nullptr, nullptr, nullptr, "tr_TR.UTF-8"}, "tr-TR", true},
    {{nullptr, nullptr, nullptr, "tr_TR"}, "tr-TR", true},
    {{nullptr, nullptr, nullptr, "tr_TR@euro"}, "tr-TR", true},
    {{nullptr, "en_US.UTF-8", nullptr, "tr_TR.UTF-8"}, "en-US", false},
    {{nullptr, "en_US", nullptr, "tr_TR.UTF-8"}, "en-US", false},
    {{nullptr, nullptr, "tr_TR.UTF-8", "en_US.UTF-8"}, "tr-TR", true},
    {{nullptr, "tr_TR.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, "tr-TR", true},
    {{"tr:en", nullptr, nullptr, "en_US.UTF-8"}, "tr", true},
    {{"en:tr", nullptr, nullptr, "tr_TR.UTF-8"}, "en", false},
    {{"tr", "C", nullptr, nullptr}, "en", false},  // gettext ignores LANGUAGE in the C locale
    {{"tr", nullptr, nullptr, "POSIX"}, "en", false},
    {{"", nullptr, nullptr, "tr_TR.UTF-8"}, "tr-TR", true},
    {{nullptr, "", "", "tr_TR.UTF-8"}, "tr-TR", true},
    {{nullptr, nullptr, nullptr, "de_DE.UTF-8"}, "de-DE", false},
    {{nullptr, nullptr, nullptr, nullptr}, "en", false},
    {{nullptr, nullptr, nullptr, "C.UTF-8"}, "en", false},
};

}  // namespace

TEST(GnustepLanguage, EnvironmentTable) {
  for (const Case& c : kCases) {
    ScopedEnvironment scoped(c.env);
    std::string label = std::string("LANGUAGE=") + (c.env.language ? c.env.language : "-") +
                        " LC_ALL=" + (c.env.lcAll ? c.env.lcAll : "-") +
                        " LC_MESSAGES=" + (c.env.lcMessages ? c.env.lcMessages : "-") +
                        " LANG=" + (c.env.lang ? c.env.lang : "-");
    std::vector<std::string> tags = preferredLanguagesFromEnvironment(nullptr);
    ASSERT_FALSE(tags.empty()) << label;
    EXPECT_EQ(tags.front(), c.first) << label;
    EXPECT_NE(std::find(tags.begin(), tags.end(), "en"), tags.end()) << "no English fallback: " << label;
    std::string tag = preferredTag();
    EXPECT_EQ(tag, c.first) << label;
    EXPECT_EQ(tag.rfind("tr", 0) == 0, c.turkish) << label;
  }
}

// Regression: with LANG=tr_TR.UTF-8 and no Turkish locale installed GNUstep
// answered (en), and the interface came up in English.
TEST(GnustepLanguage, TurkishEnvironmentWithoutTheTurkishLocaleInstalled) {
  ScopedEnvironment scoped({nullptr, nullptr, nullptr, "tr_TR.UTF-8"});
  locale_t turkish = newlocale(LC_ALL_MASK, "tr_TR.UTF-8", static_cast<locale_t>(nullptr));
  if (turkish) {
    freelocale(turkish);
    RecordProperty("turkish_locale_installed", "yes");
  }
  EXPECT_EQ(preferredTag(), "tr-TR");
}

TEST(GnustepLanguage, LocaleNamesBecomeLanguageTags) {
  struct {
    const char* name;
    const char* tag;
  } cases[] = {{"tr_TR.UTF-8", "tr-TR"}, {"tr", "tr"}, {"pt_BR@latin", "pt-BR"},     {"C", "en"},
               {"POSIX", "en"},          {"", ""},     {"en_GB.ISO-8859-1", "en-GB"}};
  for (auto& c : cases) EXPECT_EQ(languageTagFromLocaleName(c.name), c.tag) << c.name;
}
