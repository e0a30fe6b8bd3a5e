// Starting a program with this process's environment and a few additions,
// for tests that run a copy of their own binary as a child.
//
// The variables by which GoogleTest hands a process its shard or its report
// file (GTEST_SHARD_INDEX, GTEST_TOTAL_SHARDS, GTEST_SHARD_STATUS_FILE,
// GTEST_OUTPUT, GTEST_FILTER, XML_OUTPUT_FILE) are left out: a child runs the
// tests its own arguments name, and with them it ran an empty shard (or wrote
// over the parent's report) when the suite was sharded.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// True for an environment entry ("NAME=value") of the test runner that a child must not see.
inline bool isTestRunnerVariable(const char* entry) {
  static const char* const names[] = {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE",
                                      "GTEST_OUTPUT",      "GTEST_FILTER",       "XML_OUTPUT_FILE"};
  for (const char* name : names) {
    size_t length = strlen(name);
    if (strncmp(entry, name, length) == 0 && entry[length] == '=') return true;
  }
  return false;
}

// This process's environment without the test runner's variables, followed by `extraEnv`.
inline std::vector<std::string> childEnvironment(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!isTestRunnerVariable(*e)) env.push_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  return env;
}

// posix_spawn of `path` with `args` (args[0] first) and childEnvironment(`extraEnv`);
// the child's pid, or 0 when it could not start.
inline pid_t spawnWithEnvironment(const std::string& path, std::vector<std::string> args,
                                  const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = childEnvironment(extraEnv);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}
