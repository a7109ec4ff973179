// Opening items by their path below an open folder when the whole path may be longer than one
// system call accepts: the path is walked in pieces that each fit, every piece opened relative to
// the folder the previous one reached. Depth alone therefore never makes an item unreachable.
//
//   const int fd = folder_internal::openFolderBelow(rootFd, "a/b/c");   // -1 and errno on failure
//   folder_internal::ShortPath p(tree.root, entry.diskRelative());      // p.path() fits PATH_MAX
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace drevalon::folder_internal {

// Opens the folder `relative` ("/"-separated, never empty) below `baseFd`, read-only, without
// following a link at its last component. Returns the descriptor, or -1 with errno set.
int openFolderBelow(int baseFd, std::string_view relative);

// A path naming `root / relative` that a single system call accepts: the path itself when it is
// short enough, otherwise the item's name inside its parent folder, which is held open through
// /proc/self/fd for as long as this object lives. `path()` is empty when the parent cannot be
// opened; `error()` then holds its errno.
class ShortPath {
 public:
  ShortPath(const std::filesystem::path& root, const std::string& relative);
  ~ShortPath();
  ShortPath(const ShortPath&) = delete;
  ShortPath& operator=(const ShortPath&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int error() const { return error_; }

 private:
  int parentFd_ = -1;
  int error_ = 0;
  std::filesystem::path path_;
};

}  // namespace drevalon::folder_internal
