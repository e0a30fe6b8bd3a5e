// The interface language rule: Turkish exactly when the first preferred
// language's UTF-8 form begins with the lower-case letters "tr".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// A plain executable has no bundle localizations, so the locale's list
// decides: its first Turkish or English tag.
TEST(ShellLanguage, FallsBackToTheLocalesPreferredLanguages) {
  id bundleList = msgs(msgs(cls("NSBundle"), "mainBundle"), "preferredLocalizations");
  ASSERT_EQ(msgs<NSUInteger>(bundleList, "count"), 0u);
  struct Case {
    const char* language;
    const char* lang;
    const char* tag;
  } cases[] = {
      {"de:tr_TR:en", "C.UTF-8", "tr-TR"}, {"de:en_GB:tr", "C.UTF-8", "en-GB"}, {"de", "C.UTF-8", "en"}};
  for (const Case& c : cases) {
    setenv("LANGUAGE", c.language, 1);
    setenv("LANG", c.lang, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    id localeList = msgs(cls("NSLocale"), "preferredLanguages");
    ASSERT_GT(msgs<NSUInteger>(localeList, "count"), 0u);
    EXPECT_EQ(utf8(msgs(localeList, "objectAtIndex:", NSUInteger{0})), "de") << c.language;
    id tag = preferredLanguageTag();
    ASSERT_NE(tag, nullptr) << c.language;
    EXPECT_EQ(utf8(tag), c.tag);
    EXPECT_EQ(decideTurkishInterface(), std::string(c.tag).rfind("tr", 0) == 0) << c.language;
  }
  unsetenv("LANGUAGE");
  setenv("LANG", "C.UTF-8", 1);
}

namespace {

// A gettext program's choice for an environment: the `gettext` command with
// a catalogue of the program's two languages (Turkish, and English as a
// program that ships it), over locales built for the test, so that every
// locale the table names is installed.
class GettextPeer {
 public:
  static void SetUpTestSuite() {
    root_ = std::filesystem::temp_directory_path() / ("brimlet-gettext-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_ / "locale");
    for (const char* lang : {"tr", "en"}) {
      std::filesystem::path dir = root_ / "catalogue" / lang / "LC_MESSAGES";
      std::filesystem::create_directories(dir);
      std::ofstream po(root_ / (std::string(lang) + ".po"));
      po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"File\"\nmsgstr \""
         << (std::string(lang) == "tr" ? "Dosya" : "File") << "\"\n";
      po.close();
      ASSERT_EQ(
          run({"msgfmt", "-o", (dir / "probe.mo").string(), (root_ / (std::string(lang) + ".po")).string()},
              {}, nullptr),
          0);
    }
    struct {
      const char* source;
      const char* charset;
      const char* name;
    } locales[] = {{"tr_TR", "UTF-8", "tr_TR.UTF-8"},
                   {"tr_TR", "ISO-8859-9", "tr_TR"},
                   {"en_US", "UTF-8", "en_US.UTF-8"},
                   {"de_DE", "UTF-8", "de_DE.UTF-8"}};
    for (auto& l : locales)
      run({"localedef", "-i", l.source, "-f", l.charset, (root_ / "locale" / l.name).string()}, {}, nullptr);
    for (auto& l : locales) ASSERT_TRUE(std::filesystem::exists(root_ / "locale" / l.name)) << l.name;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }

  // True when the gettext program shows Turkish under `assignments`
  // ("NAME=value") and nothing else of the four variables.
  static bool choosesTurkish(const std::vector<std::string>& assignments) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LOCPATH=" + (root_ / "locale").string(),
                                    "TEXTDOMAINDIR=" + (root_ / "catalogue").string()};
    env.insert(env.end(), assignments.begin(), assignments.end());
    std::string out;
    EXPECT_EQ(run({"/usr/bin/gettext", "-d", "probe", "File"}, env, &out), 0);
    EXPECT_TRUE(out == "Dosya" || out == "File") << out;
    return out == "Dosya";
  }

 private:
  // Runs `args` with exactly `env` (empty: this process's environment),
  // standard output into `out`; the exit status, -1 when it did not start.
  static int run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 std::string* out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    int spawned =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::filesystem::path root_;
};
std::filesystem::path GettextPeer::root_;

// Sets exactly the given ones of LANGUAGE, LC_ALL, LC_MESSAGES and LANG for
// the life of the object (the others unset) and restores all four after.
struct LanguageVariables {
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::string>> saved;
  explicit LanguageVariables(const std::vector<std::string>& assignments) {
    for (const char* name : kNames) {
      if (const char* old = getenv(name)) saved.emplace_back(name, old);
      unsetenv(name);
    }
    for (const std::string& a : assignments) {
      size_t eq = a.find('=');
      setenv(a.substr(0, eq).c_str(), a.substr(eq + 1).c_str(), 1);
    }
  }
  ~LanguageVariables() {
    for (const char* name : kNames) unsetenv(name);
    for (auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
};

class ShellLanguageGettext : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GettextPeer::SetUpTestSuite(); }
  static void TearDownTestSuite() { GettextPeer::TearDownTestSuite(); }
};

}  // namespace

// The interface is Turkish exactly where a gettext program with Turkish and
// English catalogues shows Turkish. The first rows pin the fault: with
// LANGUAGE=tr and the locale C.UTF-8 the menus came up in English, while
// gettext passes LANGUAGE over only for the locale "C" (or "POSIX") itself.
TEST_F(ShellLanguageGettext, RegressionLanguageIgnoredUnderCUtf8ChoosesAsGettextDoes) {
  const std::vector<std::vector<std::string>> table = {
      {"LANGUAGE=tr", "LANG=C.UTF-8"},
      {"LANGUAGE=tr", "LC_ALL=C.UTF-8"},
      {"LANGUAGE=tr_TR", "LANG=C.UTF-8"},
      {"LANGUAGE=tr", "LANG=C"},
      {"LANGUAGE=tr", "LANG=POSIX"},
      {"LANGUAGE=tr"},
      {"LANGUAGE=tr", "LC_ALL=C", "LANG=en_US.UTF-8"},
      {"LANGUAGE=tr", "LC_MESSAGES=C", "LANG=en_US.UTF-8"},
      {"LANGUAGE=tr", "LC_MESSAGES=en_US.UTF-8", "LANG=C"},
      {"LANGUAGE=tr", "LC_MESSAGES=C.UTF-8", "LANG=POSIX"},
      {"LANGUAGE=tr", "LC_ALL=POSIX", "LC_MESSAGES=C.UTF-8"},
      {"LANG=tr_TR.UTF-8"},
      {"LANG=tr_TR"},
      {"LC_MESSAGES=tr_TR.UTF-8", "LANG=C"},
      {"LC_ALL=en_US.UTF-8", "LC_MESSAGES=tr_TR.UTF-8"},
      {"LC_ALL=", "LC_MESSAGES=tr_TR.UTF-8", "LANG=en_US.UTF-8"},
      {"LANGUAGE=en:tr", "LANG=tr_TR.UTF-8"},
      {"LANGUAGE=en_GB:tr", "LANG=tr_TR.UTF-8"},
      {"LANGUAGE=de:tr", "LANG=en_US.UTF-8"},
      {"LANGUAGE=de", "LANG=tr_TR.UTF-8"},
      {"LANGUAGE=", "LANG=tr_TR.UTF-8"},
      {"LANGUAGE=:tr", "LANG=C.UTF-8"},
      {"LANGUAGE=tr_CY", "LANG=en_US.UTF-8"},
      {"LANGUAGE=TR", "LANG=C.UTF-8"},
      {"LANG=de_DE.UTF-8"},
      {"LANG=C.UTF-8"},
      {},
  };
  int turkishRows = 0;
  for (const auto& row : table) {
    std::string label;
    for (const std::string& a : row) label += a + " ";
    bool gettextTurkish = GettextPeer::choosesTurkish(row);
    turkishRows += gettextTurkish;
    LanguageVariables scoped(row);
    EXPECT_EQ(decideTurkishInterface(), gettextTurkish) << label;
  }
  // Both answers occur, so the peer itself tells the languages apart.
  EXPECT_GT(turkishRows, 0);
  EXPECT_LT(turkishRows, static_cast<int>(table.size()));
}
