// Runs a program as its own process group, its standard output and error in files, and kills the
// whole group when it runs past a limit, so that a run that would block for ever fails the test
// instead of holding it.
//
//   const BoundedRun r = runBounded({"/bin/true"}, scratch / "out", scratch / "err", std::chrono::seconds(10));
//   if (r.timedOut) ...; r.status; r.out; r.err
//   runBounded({"setpriv", ...}, out, err, limit, {.environment = &entries, .folder = scratch});
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/file_text.h"

extern char** environ;

namespace drevalon::test_support {

struct BoundedRun {
  int status = -1;  // the exit status; -1 when it was killed or could not start
  bool timedOut = false;
  std::string out, err;
};

struct BoundedRunOptions {
  // "NAME=value" entries of the program's whole environment; this process's when null.
  const std::vector<std::string>* environment = nullptr;
  // The program's working folder; this process's when empty.
  std::filesystem::path folder;
};

// `argv[0]` is a path, or a name looked up on $PATH.
inline BoundedRun runBounded(std::vector<std::string> argv, const std::filesystem::path& out,
                             const std::filesystem::path& err, std::chrono::milliseconds limit,
                             const BoundedRunOptions& options = {}) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> entries;
  std::vector<char*> envs;
  if (options.environment != nullptr) {
    entries = *options.environment;
    for (std::string& e : entries) envs.push_back(e.data());
    envs.push_back(nullptr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                                     options.environment != nullptr ? envs.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  BoundedRun r;
  if (spawned != 0) {
    r.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!r.timedOut && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

}  // namespace drevalon::test_support
