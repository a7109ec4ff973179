#include "folder/internal/content_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon::folder_internal {

namespace {

SHA256Digest linkDigest(const std::filesystem::path& path, std::int64_t size) {
  checkCancellation();
  // The listing saw the link's length; a longer target now means the link was replaced.
  std::vector<char> target(static_cast<std::size_t>(size) + 1);
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) {
    throw std::filesystem::filesystem_error("Cannot read the symbolic link", path,
                                            std::error_code(errno, std::generic_category()));
  }
  if (static_cast<std::size_t>(n) != static_cast<std::size_t>(size)) {
    throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " changed while it was being compared");
  }
  return FileHasher::sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(target.data()),
                                                          static_cast<std::size_t>(n)));
}

// Files up to this size are read whole into a buffer the thread keeps, instead of going through
// FileHasher's streaming path, which sets up a fresh chunk buffer per file: across thousands of
// small files that setup, not the digest, would dominate.
constexpr std::int64_t kSmallFile = 1 << 20;

SHA256Digest smallFileDigest(const std::filesystem::path& path, std::int64_t listedSize) {
  checkCancellation();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    throw std::filesystem::filesystem_error("Cannot open", path, std::error_code(errno, std::generic_category()));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " is not a regular file");
  }
  thread_local std::vector<std::uint8_t> buffer;
  // One byte more than listed, so a file that grew is noticed.
  buffer.resize(static_cast<std::size_t>(listedSize) + 1);
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw std::filesystem::filesystem_error("Cannot read", path, std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != static_cast<std::size_t>(listedSize)) {
    throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " changed while it was being compared");
  }
  return FileHasher::sha256(std::span<const std::uint8_t>(buffer.data(), got));
}

}  // namespace

std::optional<SHA256Digest> contentDigest(const FolderTree& tree, const FolderEntry& entry) {
  const std::filesystem::path path = tree.diskPath(entry);
  switch (entry.fileType) {
    case FolderEntry::FileType::symbolicLink:
      return linkDigest(path, entry.size);
    case FolderEntry::FileType::other:
    case FolderEntry::FileType::directory:
      // A FIFO would block and a device may never end: such items are compared by kind only.
      checkCancellation();
      return std::nullopt;
    case FolderEntry::FileType::regular:
      break;
  }
  const SHA256Digest digest =
      entry.size <= kSmallFile ? smallFileDigest(path, entry.size) : FileHasher::sha256(path);
  // A file rewritten, grown or shrunk while it was read has no trustworthy digest.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != entry.size ||
      (entry.modificationDate &&
       std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
           std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))) !=
           *entry.modificationDate)) {
    throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " changed while it was being compared");
  }
  return digest;
}

bool sameContent(const FolderTree& treeA, const FolderEntry& a, const FolderTree& treeB, const FolderEntry& b) {
  if (a.fileType != b.fileType) return false;
  return contentDigest(treeA, a) == contentDigest(treeB, b);
}

}  // namespace drevalon::folder_internal
