// Runs a program as its own process group, its standard output and error in files, and kills the
// whole group when it runs past a limit, so that a run that would block for ever fails the test
// instead of holding it.
//
//   const BoundedRun r = runBounded({"/bin/true"}, scratch / "out", scratch / "err", kHangBound);
//   if (r.timedOut) ...; r.status; r.out; r.err
//   runBounded({"setpriv", ...}, out, err, limit, {.environment = &entries, .folder = scratch});
//
// A run raced by something that changes its inputs (a thread swapping files, say) is given a
// `settle` that stops the race: it is called once the run has gone on for `settleAfter`, or when the
// run ends if that is sooner, and the limit counts from then:
//
//   runBounded(argv, out, err, kHangBound, {.settle = [&] { swapper.stop(); }, .settleAfter = 3s});
//
// A slow run is no hang (see hang_bound.h): only a run that still has not ended long after nothing
// changes its world any more is taken to hang.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/file_text.h"
#include "test_support/hang_bound.h"

extern char** environ;

namespace drevalon::test_support {

struct BoundedRun {
  int status = -1;  // the exit status; -1 when it was killed or could not start
  bool timedOut = false;
  // Whether the run ended before `settle` was called: the race went on for the whole of it.
  bool endedUnsettled = false;
  std::string out, err;
};

struct BoundedRunOptions {
  // "NAME=value" entries of the program's whole environment; this process's when null.
  const std::vector<std::string>* environment = nullptr;
  // The program's working folder; this process's when empty.
  std::filesystem::path folder{};
  // Stops what races the run; called once, after `settleAfter` of the run or at its end if sooner.
  std::function<void()> settle{};
  std::chrono::milliseconds settleAfter{0};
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
  bool settled = !options.settle;
  const auto settle = [&] {
    if (!settled) options.settle();
    settled = true;
  };
  if (spawned != 0) {
    settle();
    r.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return r;
  }
  const auto started = std::chrono::steady_clock::now();
  auto deadline = started + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (!settled && now - started >= options.settleAfter) {
      settle();
      deadline = std::chrono::steady_clock::now() + limit;
      continue;
    }
    if (settled && now > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.endedUnsettled = !settled;
  settle();
  if (!r.timedOut && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = readFile(out);
  r.err = readFile(err);
  return r;
}

}  // namespace drevalon::test_support
