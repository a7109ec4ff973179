/*
 * Runs the disk-image tool as a child process to attach an image read-only or detach it, and reads
 * the mount point and device entry from the attach output. run drains the child's standard output
 * through a pipe while the child runs, then reaps it. mount checks start, exit status and overflow
 * in that order before parsing the output. detach discards every outcome.
 */
#include "dmg/dmg_mounter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "json/plist_reader.h"
#include "structured/structured_value.h"

extern char** environ;

namespace drevalon {

namespace {

// An end set to -1 is already closed or handed off and is skipped.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Retries waitpid when a signal interrupts it; any other wait failure and a child ended by a
// signal both give -1, which mount counts as a failed attach.
int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `tool` with `arguments` (no shell). With `output`, standard output is read to the end
// into it (at most kMaximumOutputSize bytes are kept; `overflowed` tells when more came) before
// the exit status is taken. Returns nullopt when the process could not be started, with the error.
std::optional<int> run(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                       std::vector<std::uint8_t>* output, bool* overflowed, std::error_code& startError) {
  std::vector<char*> argv;
  std::string program = tool.string();
  argv.push_back(program.data());
  std::vector<std::string> args = arguments;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Pipe pipe;
  SpawnActions spawnActions;
  if (output) {
    // Close-on-exec keeps both pipe ends out of the child; the dup2 onto standard output yields a
    // descriptor without that flag, so only standard output reaches the tool.
    if (::pipe2(pipe.fds, O_CLOEXEC) != 0) {
      startError = std::error_code(errno, std::generic_category());
      return std::nullopt;
    }
    posix_spawn_file_actions_adddup2(&spawnActions.actions, pipe.fds[1], STDOUT_FILENO);
  }
  pid_t pid = 0;
  // posix_spawn does not search PATH, so `tool` must be a usable path as given.
  const int rc = ::posix_spawn(&pid, program.c_str(), &spawnActions.actions, nullptr, argv.data(), environ);
  if (rc != 0) {
    startError = std::error_code(rc, std::generic_category());
    return std::nullopt;
  }
  // The parent's write end is closed first; otherwise read would never see end of file, since this
  // process would still hold a writer.
  if (output) {
    ::close(pipe.fds[1]);
    pipe.fds[1] = -1;
    // Read while the tool runs, so an output larger than the pipe's buffer cannot hold it up;
    // past the cap the rest is drained and dropped.
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = ::read(pipe.fds[0], buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (n == 0) break;
      // With 10 bytes of room left and a 65536-byte read, 10 bytes are kept, the rest are dropped
      // and the overflow flag is set; later reads keep nothing.
      const std::size_t room = DMGMounter::kMaximumOutputSize - std::min(output->size(), DMGMounter::kMaximumOutputSize);
      const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
      output->insert(output->end(), buffer, buffer + keep);
      if (keep < static_cast<std::size_t>(n)) *overflowed = true;
    }
  }
  return waitForExit(pid);
}

[[noreturn]] void unreadable() { throw DrevalonError::unreadableItem("hdiutil output unreadable"); }

}  // namespace

DMGMounter::Mounted DMGMounter::parseAttachOutput(std::span<const std::uint8_t> output) {
  StructuredValue root;
  try {
    root = PlistReader().read(output).value;
  } catch (const PlistReader::DeserializationError&) {
    unreadable();
  } catch (const DrevalonError&) {
    unreadable();
  }
  const auto rootFields = root.fields();
  if (!rootFields) unreadable();
  const std::span<const StructuredValue::Field> fields = *rootFields;
  const StructuredValue* entities = nullptr;
  // There is no break, so when the key repeats, the last occurrence is used.
  for (const auto& field : fields) {
    if (field.key() == "system-entities") entities = &field.value();
  }
  if (!entities || !entities->items()) unreadable();
  const std::span<const StructuredValue> items = *entities->items();
  // Every entity must be a dictionary before any is searched, so a malformed entity fails the
  // parse even after a usable one.
  for (const auto& entity : items) {
    if (!entity.fields()) unreadable();
  }
  for (const auto& entity : items) {
    std::optional<std::string_view> mountPoint, devEntry;
    const std::span<const StructuredValue::Field> entityFields = *entity.fields();
    for (const auto& field : entityFields) {
      if (field.key() == "mount-point") mountPoint = field.value().stringValue();
      if (field.key() == "dev-entry") devEntry = field.value().stringValue();
    }
    if (mountPoint && devEntry) return Mounted{std::filesystem::path(*mountPoint), std::string(*devEntry)};
  }
  throw DrevalonError::unreadableItem("No mount point in hdiutil output");
}

DMGMounter::Mounted DMGMounter::mount(const std::filesystem::path& image, const std::filesystem::path& tool) {
  std::vector<std::uint8_t> output;
  bool overflowed = false;
  std::error_code startError;
  const auto status =
      run(tool,
          {"attach", image.string(), "-readonly", "-nobrowse", "-plist", "-mountrandom",
           std::filesystem::temp_directory_path().string()},
          &output, &overflowed, startError);
  if (!status) throw std::system_error(startError, "Cannot start " + tool.string());
  if (*status != 0) throw DrevalonError::unreadableItem("hdiutil attach failed");
  // Overflow is checked only after a zero exit status, so a failed attach reports that failure
  // instead.
  if (overflowed) unreadable();
  return parseAttachOutput(output);
}

void DMGMounter::detach(const Mounted& mounted, const std::filesystem::path& tool) {
  std::error_code ignored;
  (void)run(tool, {"detach", mounted.devEntry, "-quiet"}, nullptr, nullptr, ignored);
}

}  // namespace drevalon
