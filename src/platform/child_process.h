// A helper program of our own run as a child process, for work that must end on time whatever a
// third-party library does inside it: the child is killed, not asked.
//
//   std::string error;
//   std::unique_ptr<ChildProcess> child = ChildProcess::start(program, {}, {documentFd}, error);
//   send(child->channel(), request, MSG_NOSIGNAL);
//   switch (waitReadable(child->channel(), deadline, stop)) { ... }   // poll, woken by `stop` too
//   child->kill();                                                    // SIGKILL; never waits long
//
// Started with posix_spawn (safe in a program with threads, unlike fork without exec): its standard
// input and output are one end of a local stream socket whose other end `ChildProcess` keeps
// (written with MSG_NOSIGNAL, a child that has gone is an error, not a SIGPIPE), its standard error is the
// parent's, the extra descriptors become its 3, 4, …, and every other descriptor is closed. Killing is SIGKILL; the
// child is reaped within a short wait, or by a thread of its own when the kernel is slow to let it
// go (a process in uninterruptible sleep), so that the caller is never held up by it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace drevalon {

class ChildProcess {
 public:
  // Starts `program` (an absolute path, run without a shell) with `arguments` after its name and
  // `extraDescriptors` as its descriptors 3, 4, …. Null with `error` set when it cannot start.
  static std::unique_ptr<ChildProcess> start(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const std::vector<int>& extraDescriptors, std::string& error);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The parent's end of the child's standard input and output (close-on-exec, blocking).
  int channel() const { return channel_; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // True (and the child reaped) when it has ended by itself.
  bool exited();

  // Ends the child now (SIGKILL) and closes the channel. Idempotent.
  void kill();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int channel_ = -1;
};

enum class WaitOutcome { ready, timedOut, stopped };

// Waits until `fd` can be read (data or end), `deadline` has passed or `stop` is requested
// (noticed at once, through a stop callback); `stopped` wins over the others.
WaitOutcome waitReadable(int fd, std::chrono::steady_clock::time_point deadline, const std::stop_token& stop);

// The folder of the running program (/proc/self/exe), empty when it cannot be known.
std::filesystem::path runningProgramFolder();

// The helper program `name` beside the programs (the build tree) or beside the backends
// (installed): the first executable regular file of that name in the backends' search folders.
// Empty when there is none, with `tried` listing where it looked.
std::filesystem::path findHelperProgram(const std::string& name, std::string& tried);

// Children that finished their work cleanly, kept to serve the next request, so that many small
// requests do not each start a process (and load its libraries). A child that has ended by itself
// is never handed out; one given back to a full pool is killed.
//
//   static ChildProcessPool& pool = *new ChildProcessPool(4);   // never destroyed: at exit the
//   std::unique_ptr<ChildProcess> child = pool.take();          // sockets close, the children end
//   if (!child) child = ChildProcess::start(...);
//   ...                                                         // answered in full
//   pool.give(std::move(child));
class ChildProcessPool {
 public:
  explicit ChildProcessPool(std::size_t maximumIdle) : maximumIdle_(maximumIdle) {}
  ChildProcessPool(const ChildProcessPool&) = delete;
  ChildProcessPool& operator=(const ChildProcessPool&) = delete;

  // A waiting child still running, or null.
  std::unique_ptr<ChildProcess> take();
  void give(std::unique_ptr<ChildProcess> child);

 private:
  const std::size_t maximumIdle_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ChildProcess>> idle_;
};

}  // namespace drevalon
