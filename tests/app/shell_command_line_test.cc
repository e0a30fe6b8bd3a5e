// The command line, read left to right: --bench, the last --relay with an
// argument after it, and the first other argument as the document path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

struct Case {
  std::vector<std::string> args;  // after the program name
  bool bench;
  const char* relay;     // null: none
  const char* document;  // null: none
};

std::string show(const char* s) { return s ? s : "(none)"; }

}  // namespace

TEST(ShellCommandLine, TableOfArgumentVectors) {
  const Case cases[] = {
      {{}, false, nullptr, nullptr},
      {{"a.txt"}, false, nullptr, "a.txt"},
      {{"a", "b"}, false, nullptr, "a"},
      {{"--relay"}, false, nullptr, "--relay"},
      {{"--relay", "R", "P"}, false, "R", "P"},
      {{"--bench", "P"}, true, nullptr, "P"},
      {{"P", "--bench"}, true, nullptr, "P"},
      {{"--relay", "R1", "--relay", "R2", "P"}, false, "R2", "P"},
      {{"-x", "P"}, false, nullptr, "-x"},
      {{"P", "--relay"}, false, nullptr, "P"},
      {{"--relay", "--bench"}, false, "--bench", nullptr},
      {{"--relay", "R", "--relay"}, false, "R", "--relay"},
      {{"P", "--bench", "--relay", "R", "Q"}, true, "R", "P"},
      {{"--bench", "--bench"}, true, nullptr, nullptr},
      {{""}, false, nullptr, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> all = {"brimlet"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    CommandLine line;
    parseCommandLine(static_cast<int>(all.size()), argv.data(), &line);
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(line.bench, c.bench) << label;
    EXPECT_EQ(show(line.relayPath), show(c.relay)) << label;
    EXPECT_EQ(show(line.documentPath), show(c.document)) << label;
  }
}

TEST(ShellCommandLine, ResultsPointIntoTheArgumentVector) {
  char program[] = "brimlet", relay[] = "--relay", r[] = "R", p[] = "P";
  char* argv[] = {program, relay, r, p, nullptr};
  CommandLine line;
  parseCommandLine(4, argv, &line);
  EXPECT_EQ(line.relayPath, r);
  EXPECT_EQ(line.documentPath, p);
}
