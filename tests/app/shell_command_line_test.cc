// The command line, read left to right: --help, --version, --bench, the last
// --relay with an argument after it, GNUstep's workspace flags, "--", and the
// paths in order; an unknown option or a missing argument is a usage error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

using Action = CommandLineAction;

// One row of the table: the arguments and the results they should give. On a usage error the other
// fields keep what was read before the bad argument: {"P", "--bogus", "--help"} expects the path
// P, and the error rather than Help.
struct Case {
  std::vector<std::string> args;  // after the program name
  Action action;
  bool bench;
  const char* relay;  // null: none
  std::vector<std::string> paths;
  const char* bad;  // the argument a usage error names; null: none
};

// Turns a null pointer into text, so that the assertions compare contents rather than addresses
// and a null never reaches std::string.
std::string show(const char* s) { return s ? s : "(none)"; }

// Builds a main-style argument vector from one row and parses it. The parsed results can point
// into the strings held by all, so the strings, argv and line are kept together for the same
// lifetime.
struct Parsed {
  std::vector<std::string> all;
  std::vector<char*> argv;
  CommandLine line;
  explicit Parsed(const std::vector<std::string>& args) : all{"brimlet"} {
    all.insert(all.end(), args.begin(), args.end());
    // Pointers are taken only once all has its final size: a later insert could reallocate the
    // vector and leave argv dangling.
    for (std::string& a : all) argv.push_back(a.data());
    // The vector ends with a null, as main's does; the count given to the parser is all.size(),
    // which leaves it out.
    argv.push_back(nullptr);
    parseCommandLine(static_cast<int>(all.size()), argv.data(), &line);
  }
  ~Parsed() { releaseCommandLine(&line); }
};

}  // namespace

TEST(ShellCommandLine, TableOfArgumentVectors) {
  // In the row {"--relay", "--bench"} the second word is taken as the relay's argument, so bench
  // stays false and relay is "--bench".
  const Case cases[] = {
      {{}, Action::Edit, false, nullptr, {}, nullptr},
      {{"a.txt"}, Action::Edit, false, nullptr, {"a.txt"}, nullptr},
      {{"a", "b", "c"}, Action::Edit, false, nullptr, {"a", "b", "c"}, nullptr},
      {{"--relay", "R", "P"}, Action::Edit, false, "R", {"P"}, nullptr},
      {{"--bench", "P"}, Action::Edit, true, nullptr, {"P"}, nullptr},
      {{"P", "--bench"}, Action::Edit, true, nullptr, {"P"}, nullptr},
      {{"--relay", "R1", "--relay", "R2", "P"}, Action::Edit, false, "R2", {"P"}, nullptr},
      {{"--relay", "--bench"}, Action::Edit, false, "--bench", {}, nullptr},
      {{"P", "--bench", "--relay", "R", "Q"}, Action::Edit, true, "R", {"P", "Q"}, nullptr},
      {{"--bench", "--bench"}, Action::Edit, true, nullptr, {}, nullptr},
      {{""}, Action::Edit, false, nullptr, {""}, nullptr},
      {{"-"}, Action::Edit, false, nullptr, {"-"}, nullptr},
      {{"--", "--help", "-x", "a"}, Action::Edit, false, nullptr, {"--help", "-x", "a"}, nullptr},
      {{"-GSFilePath", "/tmp/a.txt"}, Action::Edit, false, nullptr, {"/tmp/a.txt"}, nullptr},
      {{"-NSOpen", "a", "-GSTempPath", "b"}, Action::Edit, false, nullptr, {"a", "b"}, nullptr},
      {{"-autolaunch", "YES", "a"}, Action::Edit, false, nullptr, {"a"}, nullptr},
      {{"-autolaunch"}, Action::UsageError, false, nullptr, {}, "-autolaunch"},
      {{"--help"}, Action::Help, false, nullptr, {}, nullptr},
      {{"a", "-h", "--bogus"}, Action::Help, false, nullptr, {"a"}, nullptr},
      {{"--version", "a"}, Action::Version, false, nullptr, {}, nullptr},
      {{"-x", "P"}, Action::UsageError, false, nullptr, {}, "-x"},
      {{"P", "--bogus", "--help"}, Action::UsageError, false, nullptr, {"P"}, "--bogus"},
      {{"--relay"}, Action::UsageError, false, nullptr, {}, "--relay"},
      {{"P", "--relay"}, Action::UsageError, false, nullptr, {"P"}, "--relay"},
      {{"--relay", "R", "--relay"}, Action::UsageError, false, "R", {}, "--relay"},
      {{"-GSFilePath"}, Action::UsageError, false, nullptr, {}, "-GSFilePath"},
      {{"-NSMenuInterfaceStyle", "x"}, Action::UsageError, false, nullptr, {}, "-NSMenuInterfaceStyle"},
  };
  for (const Case& c : cases) {
    Parsed parsed(c.args);
    const CommandLine& line = parsed.line;
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(static_cast<int>(line.action), static_cast<int>(c.action)) << label;
    EXPECT_EQ(line.bench, c.bench) << label;
    EXPECT_EQ(show(line.relayPath), show(c.relay)) << label;
    // Copied into strings so that EXPECT_EQ compares texts and order, not pointers; a count of
    // zero gives an empty vector.
    std::vector<std::string> paths(line.paths, line.paths + line.pathCount);
    EXPECT_EQ(paths, c.paths) << label;
    EXPECT_EQ(show(line.badArgument), show(c.bad)) << label;
    // documentPath gives the first path, or null when there are none; later paths make no
    // difference to it.
    EXPECT_EQ(show(documentPath(line)), show(c.paths.empty() ? nullptr : c.paths[0].c_str())) << label;
  }
}

TEST(ShellCommandLine, ResultsPointIntoTheArgumentVector) {
  // Named, writable arrays let the checks below compare addresses: a copy with equal text would
  // not pass.
  char program[] = "brimlet", relay[] = "--relay", r[] = "R", p[] = "P", q[] = "Q";
  char* argv[] = {program, relay, r, p, q, nullptr};
  CommandLine line;
  parseCommandLine(5, argv, &line);
  EXPECT_EQ(line.relayPath, r);
  ASSERT_EQ(line.pathCount, 2);
  EXPECT_EQ(line.paths[0], p);
  EXPECT_EQ(line.paths[1], q);
  releaseCommandLine(&line);
  // Release also resets the list to null with a count of zero, so line no longer refers to freed
  // memory.
  EXPECT_EQ(line.paths, nullptr);
  EXPECT_EQ(line.pathCount, 0);
}
