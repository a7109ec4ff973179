// Bookmarks and scoped access: remembering a file the user chose, and marking
// the time during which it is being read.
//
// A bookmark is a small versioned record of the item's absolute path and its
// device and inode numbers. Resolving it gives the path back, fails when
// nothing is there any more, and reports "stale" when the path now names a
// different file (it was replaced). Moved files are not followed.
//
//   std::vector<std::uint8_t> saved = makeBookmark("/home/ann/report.pdf");
//   ResolvedBookmark found = resolveBookmark(saved);  // found.url, found.isStale
//
// Scoped access has no sandbox to open here; starts and stops are still
// balanced and counted per path in a process-wide table, so code that reads a
// user's file can be checked to release it on every way out.
//
//   SecurityScopedAccess access(found.url);  // stops on scope exit if it started
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace drevalon {

// Bookmark data that cannot be resolved: malformed or truncated bytes, an
// unsupported version, or an item that is gone.
class BookmarkResolutionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records `path` (made absolute, symbolic links left as they are) with the
// device and inode of what it names now. Throws std::filesystem::filesystem_error
// when the path cannot be examined.
std::vector<std::uint8_t> makeBookmark(const std::filesystem::path& path);

struct ResolvedBookmark {
  std::filesystem::path url;
  bool isStale = false;  // the path now names a different file than when bookmarked
};

// Reads bookmark bytes from any source; every length and offset is checked
// before it is used. Throws BookmarkResolutionError.
ResolvedBookmark resolveBookmark(std::span<const std::uint8_t> data);

// Succeeds (and counts one access) for any existing path; returns false and
// counts nothing otherwise.
bool startAccessingSecurityScopedResource(const std::filesystem::path& path);
// Ends one access started for `path`; does nothing when none is open.
void stopAccessingSecurityScopedResource(const std::filesystem::path& path);

// Accesses open now, in total or for one path.
std::size_t activeSecurityScopedAccessCount();
std::size_t activeSecurityScopedAccessCount(const std::filesystem::path& path);

// Starts access in the constructor and stops it in the destructor, only when
// the start succeeded.
class SecurityScopedAccess {
 public:
  explicit SecurityScopedAccess(std::filesystem::path path);
  ~SecurityScopedAccess();
  SecurityScopedAccess(const SecurityScopedAccess&) = delete;
  SecurityScopedAccess& operator=(const SecurityScopedAccess&) = delete;

  bool started() const { return started_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool started_;
};

}  // namespace drevalon
