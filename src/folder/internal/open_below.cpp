#include "folder/internal/open_below.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

namespace drevalon::folder_internal {

namespace {

// Room for the terminating zero and a margin.
constexpr std::size_t kPiece = PATH_MAX - 2;
// The folders on the way: never read, only passed through, and never a link.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::uint64_t kBeneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

int openat2Beneath(int baseFd, const char* path, int flags) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = kBeneath;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, baseFd, path, &how, sizeof how);
    // EAGAIN: a rename raced the check that the walk stayed beneath the folder; the kernel asks for
    // another try. It never opened anything outside.
    if (fd < 0 && (errno == EINTR || (errno == EAGAIN && attempt < 16))) continue;
    return static_cast<int>(fd);
  }
}

int openatRetrying(int baseFd, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(baseFd, path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Listed names are never empty, "." or "..": such a path did not come from a listing.
bool onlyNames(std::string_view relative) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = relative.find('/', start);
    const std::string_view name = relative.substr(start, end == std::string_view::npos ? end : end - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Walks `relative` in pieces of whole components, each at most `longest` bytes (a single
// component always fits), each opened by `open` relative to the folder the previous one reached;
// the last piece with `flags`, the others as folders passed through.
template <class Open>
int walk(int baseFd, std::string_view relative, int flags, std::size_t longest, Open open) {
  if (!onlyNames(relative)) {
    errno = EINVAL;
    return -1;
  }
  int current = -1;
  std::size_t start = 0;
  while (true) {
    std::size_t end = relative.size();
    if (end - start > longest) {
      end = relative.rfind('/', start + longest);
      if (end == std::string_view::npos || end <= start) end = relative.find('/', start);
      if (end == std::string_view::npos) end = relative.size();
    }
    const bool last = end == relative.size();
    const std::string piece(relative.substr(start, end - start));
    const int next = open(current >= 0 ? current : baseFd, piece.c_str(), last ? flags : kPassFlags);
    const int saved = errno;
    if (current >= 0) ::close(current);
    errno = saved;
    if (next < 0 || last) return next;
    current = next;
    start = end + 1;
  }
}

}  // namespace

bool resolutionBeneathAvailable() {
  static const bool available = [] {
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    const int fd = openat2Beneath(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    ::close(root);
    return fd >= 0;
  }();
  return available;
}

int openBelowByComponents(int baseFd, std::string_view relative, int flags) {
  return walk(baseFd, relative, flags | O_CLOEXEC | O_NOFOLLOW, 0, openatRetrying);
}

int openBelow(int baseFd, std::string_view relative, int flags) {
  if (!resolutionBeneathAvailable()) return openBelowByComponents(baseFd, relative, flags);
  return walk(baseFd, relative, flags | O_CLOEXEC | O_NOFOLLOW, kPiece - 1, openat2Beneath);
}

int openFolderBelow(int baseFd, std::string_view relative) {
  return openBelow(baseFd, relative, O_RDONLY | O_DIRECTORY);
}

}  // namespace drevalon::folder_internal
