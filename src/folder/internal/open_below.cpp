#include "folder/internal/open_below.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace drevalon::folder_internal {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Room for the terminating zero and a margin.
constexpr std::size_t kPiece = PATH_MAX - 2;

}  // namespace

int openFolderBelow(int baseFd, std::string_view relative) {
  if (relative.size() < kPiece) return ::openat(baseFd, std::string(relative).c_str(), kDirectoryFlags);
  int current = -1;
  std::size_t start = 0;
  while (start < relative.size()) {
    // The longest run of whole components that fits; a single component always fits (NAME_MAX).
    std::size_t end = relative.size();
    if (end - start >= kPiece) {
      end = relative.rfind('/', start + kPiece - 1);
      if (end == std::string_view::npos || end <= start) end = relative.find('/', start);
      if (end == std::string_view::npos) end = relative.size();
    }
    const std::string piece(relative.substr(start, end - start));
    const int next = ::openat(current >= 0 ? current : baseFd, piece.c_str(), kDirectoryFlags);
    const int saved = errno;
    if (current >= 0) ::close(current);
    errno = saved;
    if (next < 0) return -1;
    current = next;
    start = end + 1;
  }
  return current;
}

ShortPath::ShortPath(const std::filesystem::path& root, const std::string& relative) {
  std::filesystem::path full = root / relative;
  if (full.native().size() < kPiece) {
    path_ = std::move(full);
    return;
  }
  const std::size_t slash = relative.rfind('/');
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    error_ = errno;
    return;
  }
  parentFd_ = slash == std::string::npos ? ::dup(rootFd) : openFolderBelow(rootFd, std::string_view(relative).substr(0, slash));
  if (parentFd_ < 0) error_ = errno;
  ::close(rootFd);
  if (parentFd_ < 0) return;
  path_ = std::filesystem::path("/proc/self/fd") / std::to_string(parentFd_) /
          (slash == std::string::npos ? relative : relative.substr(slash + 1));
}

ShortPath::~ShortPath() {
  if (parentFd_ >= 0) ::close(parentFd_);
}

}  // namespace drevalon::folder_internal
