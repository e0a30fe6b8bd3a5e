// Starting a program with this process's environment and a few additions,
// for tests that run a copy of their own binary as a child.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

// posix_spawn of `path` with `args` (args[0] first) and this process's environment followed
// by `extraEnv` ("NAME=value"); the child's pid, or 0 when it could not start.
inline pid_t spawnWithEnvironment(const std::string& path, std::vector<std::string> args,
                                  const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}
