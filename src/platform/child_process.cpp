/*
 * Runs a helper program as a child whose standard input and output are one end of a socket pair,
 * with no fork in the parent. start lifts the descriptors above their targets and maps them with
 * posix_spawn file actions; the parent keeps the other end as channel_. kill and the destructor
 * SIGKILL the child and reap it, without blocking beyond a short poll. waitReadable waits on that
 * channel until a deadline, woken early by a stop token. ChildProcessPool stores idle children
 * under a mutex and drops any that have ended by themselves when they are taken.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/backend_library.h"

// Passed to posix_spawn, so the child inherits the parent's environment.
extern char** environ;

namespace drevalon {

namespace {

// Resets to -1 so a second close of the same variable does nothing.
void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string errorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Reaps a killed child: at once when the kernel lets it go within a moment, else on a thread of
// its own, so that nobody waits on a process stuck in uninterruptible sleep.
void reap(pid_t pid) {
  // A pidfd becomes readable when the process ends, so poll waits up to 200 ms for that. When
  // pidfd_open fails, the code goes straight to the non-blocking waitpid.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    while (::poll(&p, 1, 200) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
  }
  pid_t done;
  do {
    done = ::waitpid(pid, nullptr, WNOHANG);
  } while (done < 0 && errno == EINTR);
  // A positive result means reaped, and a negative one (such as ECHILD) means someone else already
  // reaped it. Only 0, still present, hands the blocking wait to a detached thread.
  if (done != 0) return;  // reaped, or not ours to reap any more
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::vector<int>& extraDescriptors, std::string& error) {
  int ends[2] = {-1, -1};
  // SOCK_CLOEXEC keeps both ends out of other programs started meanwhile. In this child, dup2 onto
  // 0 and 1 gives copies without that flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = errorText("cannot make a channel", errno);
    return nullptr;
  }
  // The child's descriptors, in the order they become its 0, 1, 3, 4, …; each is first copied
  // above every number it is to take, so that no copy overwrites a source still to be copied.
  std::vector<int> sources{ends[1], ends[1]};
  sources.insert(sources.end(), extraDescriptors.begin(), extraDescriptors.end());
  // Targets are 0, 1 and 3 to n+2, so any number at or above 3+n is no target. With two extras the
  // targets are 0, 1, 3, 4 and copies start at 5.
  const int firstFree = 3 + static_cast<int>(extraDescriptors.size());
  std::vector<int> lifted;
  for (int fd : sources) {
    // Returns the lowest free descriptor at or above firstFree, close-on-exec so the copy itself
    // does not reach the program.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
    if (copy < 0) {
      error = errorText("cannot pass a descriptor", errno);
      for (int& f : lifted) closeQuietly(f);
      closeQuietly(ends[0]);
      closeQuietly(ends[1]);
      return nullptr;
    }
    lifted.push_back(copy);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    // Index 0 goes to 0, index 1 to 1, and index i ≥ 2 to i+1, skipping 2 so standard error stays
    // the parent's.
    const int target = i == 0 ? 0 : i == 1 ? 1 : static_cast<int>(i) + 1;
    posix_spawn_file_actions_adddup2(&actions, lifted[i], target);
  }
  // In the child this closes every descriptor from firstFree up, including the lifted copies and
  // both socket ends. This is a glibc extension to posix_spawn.
  posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // The child starts with no blocked signals and default handlers, so signals the parent blocks or
  // ignores do not carry over.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into `words`, which must outlive the posix_spawn call. argv[0] is the program
  // path.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copies and the child's socket end are closed whether or not the spawn worked,
  // because a started child holds its own duplicates.
  for (int& f : lifted) closeQuietly(f);
  closeQuietly(ends[1]);
  if (spawned != 0) {
    // posix_spawn returns its error number instead of setting errno.
    error = errorText(("cannot start " + program.string()).c_str(), spawned);
    closeQuietly(ends[0]);
    return nullptr;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->channel_ = ends[0];
  return child;
}

ChildProcess::~ChildProcess() { kill(); }

// Once reaped, pid_ is -1 and later calls return true at once. A negative waitpid result, such as
// ECHILD, is also taken as ended.
bool ChildProcess::exited() {
  if (pid_ <= 0) return true;
  pid_t done;
  do {
    done = ::waitpid(pid_, nullptr, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return false;
  pid_ = -1;
  closeQuietly(channel_);
  return true;
}

// Closing the channel first makes a blocked peer see end of stream. After pid_ is -1, repeat calls
// do nothing more.
void ChildProcess::kill() {
  closeQuietly(channel_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(pid_);
    pid_ = -1;
  }
}

WaitOutcome waitReadable(int fd, std::chrono::steady_clock::time_point deadline, const std::stop_token& stop) {
  using namespace std::chrono;
  if (stop.stop_requested()) return WaitOutcome::stopped;
  // The stop callback writes this eventfd so poll wakes at once. When eventfd cannot be made,
  // stops are noticed on 20 ms slices instead.
  int wake = -1;
  std::optional<std::stop_callback<std::function<void()>>> onStop;
  if (stop.stop_possible()) {
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake >= 0) {
      onStop.emplace(stop, std::function<void()>([wake] {
                       const std::uint64_t one = 1;
                       [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
                     }));
    }
  }
  WaitOutcome outcome = WaitOutcome::timedOut;
  for (;;) {
    if (stop.stop_requested()) {
      outcome = WaitOutcome::stopped;
      break;
    }
    const auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) break;
    // Without a wake-up descriptor the stop is looked at every 20 ms.
    const auto slice = wake >= 0 ? left : std::min<steady_clock::duration>(left, milliseconds(20));
    // Rounds up to whole milliseconds so poll does not return just before the deadline and spin:
    // 2.3 ms gives 3. The value is capped at 2^30 so it fits in an int.
    const int timeout = static_cast<int>(std::min<std::int64_t>(
        duration_cast<milliseconds>(slice + milliseconds(1) - nanoseconds(1)).count(), 1 << 30));
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // With no eventfd, only the first entry is passed.
    const int n = ::poll(fds, wake >= 0 ? 2 : 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome = WaitOutcome::ready;  // the read that follows reports what is wrong
      break;
    }
    // Any event on `fd`, including hang-up or error, counts as ready. A wake-only event loops back
    // to the stop check at the top.
    if (fds[0].revents != 0) {
      outcome = stop.stop_requested() ? WaitOutcome::stopped : WaitOutcome::ready;
      break;
    }
  }
  // Destroying the stop_callback waits for a callback running on another thread, so it can never
  // write to the eventfd after it is closed.
  onStop.reset();
  if (wake >= 0) ::close(wake);
  return outcome;
}

std::filesystem::path runningProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return program.parent_path();
}

std::filesystem::path findHelperProgram(const std::string& name, std::string& tried) {
  for (const std::filesystem::path& folder : backendSearchDirectories(runningProgramFolder())) {
    const std::filesystem::path file = folder / name;
    std::error_code error;
    // The regular-file check is needed because access(X_OK) also succeeds on searchable
    // directories.
    if (::access(file.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(file, error)) return file;
    tried += (tried.empty() ? "" : ", ") + file.string();
  }
  return {};
}

std::unique_ptr<ChildProcess> ChildProcessPool::take() {
  std::unique_ptr<ChildProcess> child;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.empty()) return nullptr;
    child = std::move(idle_.back());
    idle_.pop_back();
  }
  // The child is checked outside the lock. One that has ended is destroyed here and null is
  // returned, so the caller starts a fresh one rather than taking another idle child.
  if (child->exited()) return nullptr;
  return child;
}

void ChildProcessPool::give(std::unique_ptr<ChildProcess> child) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < maximumIdle_) {
      idle_.push_back(std::move(child));
      return;
    }
  }
  // Destroying kills and reaps, which can take up to 200 ms, so it is kept out of the lock.
  child.reset();  // killed outside the lock
}

}  // namespace drevalon
