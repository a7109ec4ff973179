#include "folder/internal/content_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/drevalon_error.h"
#include "folder/internal/error_text.h"
#include "folder/internal/open_below.h"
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

// Closes a descriptor on every exit.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void changedWhileCompared(const std::filesystem::path& path) {
  throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " changed while it was being compared");
}

// Opens a listed regular file without following a link or waiting on a FIFO.
int openRegular(const std::filesystem::path& path) {
  checkCancellation();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    throw std::filesystem::filesystem_error("Cannot open", path, std::error_code(errno, std::generic_category()));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DrevalonError::unreadableItem(unicode::sanitizeUTF8(path.string()) + " is not a regular file");
  }
  return fd;
}

// Reads until `out` is full or the file ends; returns the bytes read.
std::size_t readFully(int fd, const std::filesystem::path& path, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw std::filesystem::filesystem_error("Cannot read", path, std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A buffer the thread keeps between files, grown as needed and never zero-filled: across
// thousands of small files, setting up a fresh buffer per file would cost more than the reading.
struct ThreadBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::span<std::uint8_t> atLeast(std::size_t wanted) {
    if (wanted > size) {
      bytes.reset(new std::uint8_t[wanted]);
      size = wanted;
    }
    return {bytes.get(), wanted};
  }
};

// The whole content of a small listed file, in `buffer`. One byte more than listed is asked for,
// so a file that grew is noticed.
std::span<const std::uint8_t> readSmallFile(const std::filesystem::path& path, std::int64_t listedSize,
                                            ThreadBuffer& buffer) {
  const int fd = openRegular(path);
  const Closer closer{fd};
  const std::span<std::uint8_t> room = buffer.atLeast(static_cast<std::size_t>(listedSize) + 1);
  const std::size_t got = readFully(fd, path, room);
  if (got != static_cast<std::size_t>(listedSize)) changedWhileCompared(path);
  return room.first(got);
}

SHA256Digest smallFileDigest(const std::filesystem::path& path, std::int64_t listedSize) {
  thread_local ThreadBuffer buffer;
  return FileHasher::sha256(readSmallFile(path, listedSize, buffer));
}

// A file rewritten, grown or shrunk while it was read gives no trustworthy answer.
void checkUnchangedSinceListing(const std::filesystem::path& path, const FolderEntry& entry) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != entry.size ||
      (entry.modificationDate &&
       std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
           std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))) !=
           *entry.modificationDate)) {
    changedWhileCompared(path);
  }
}

// Whether two listed regular files of the same listed size hold the same bytes. Both are read to
// their ends, so the answer and the errors are those of comparing their digests, without the cost
// of computing any; the caller then checks that neither changed since the listing.
bool sameBytes(const std::filesystem::path& pathA, const FolderEntry& a, const std::filesystem::path& pathB,
               const FolderEntry& b) {
  if (a.size <= kSmallFile) {
    thread_local ThreadBuffer bufferA;
    thread_local ThreadBuffer bufferB;
    const std::span<const std::uint8_t> bytesA = readSmallFile(pathA, a.size, bufferA);
    const std::span<const std::uint8_t> bytesB = readSmallFile(pathB, b.size, bufferB);
    return std::memcmp(bytesA.data(), bytesB.data(), bytesA.size()) == 0;
  }
  // Streamed a chunk from each side at a time. A side that ends early or runs past its listed
  // size fails here; one that grows past the last chunk read fails the check after the loop.
  thread_local ThreadBuffer bufferA;
  thread_local ThreadBuffer bufferB;
  const std::span<std::uint8_t> chunkA = bufferA.atLeast(static_cast<std::size_t>(FileHasher::chunkSize));
  const std::span<std::uint8_t> chunkB = bufferB.atLeast(static_cast<std::size_t>(FileHasher::chunkSize));
  const int fdA = openRegular(pathA);
  const Closer closerA{fdA};
  const int fdB = openRegular(pathB);
  const Closer closerB{fdB};
  const auto listed = static_cast<std::uint64_t>(a.size);
  std::uint64_t totalA = 0;
  std::uint64_t totalB = 0;
  bool same = true;
  for (;;) {
    const std::size_t gotA = readFully(fdA, pathA, chunkA);
    const std::size_t gotB = readFully(fdB, pathB, chunkB);
    totalA += gotA;
    totalB += gotB;
    if (totalA > listed) changedWhileCompared(pathA);
    if (totalB > listed) changedWhileCompared(pathB);
    same = same && gotA == gotB && std::memcmp(chunkA.data(), chunkB.data(), gotA) == 0;
    if (gotA < chunkA.size() || gotB < chunkB.size()) break;
    checkCancellation();
  }
  if (totalA != listed) changedWhileCompared(pathA);
  if (totalB != listed) changedWhileCompared(pathB);
  return same;
}

// A path to the listed item that the system accepts whatever its depth; fails naming the item
// and its side when its folder can no longer be opened.
const std::filesystem::path& reachable(const ShortPath& shortPath, const FolderTree& tree, const FolderEntry& entry,
                                       const char* side) {
  if (shortPath.path().empty()) {
    throwFileError(std::error_code(shortPath.error(), std::generic_category()), tree.diskPath(entry), side);
  }
  return shortPath.path();
}

// An item being read: the path it is reached by, its real path and its side.
struct ReadItem {
  const ShortPath* shortPath;
  std::filesystem::path real;
  const char* side;
};

// Runs `work`; an error it throws about one of `items` is rethrown naming the item's real path
// (the one a person knows, not the way it was reached) and its side.
template <class Work>
auto namingItems(std::initializer_list<ReadItem> items, Work&& work) {
  try {
    return work();
  } catch (const std::filesystem::filesystem_error& error) {
    for (const ReadItem& item : items) {
      if (error.path1() == item.shortPath->path() || error.path1() == item.real) {
        throwFileError(error.code(), item.real, item.side);
      }
    }
    throw;
  } catch (const DrevalonError& error) {
    if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
    const std::string reason = error.reason();
    for (const ReadItem& item : items) {
      const std::string real = unicode::sanitizeUTF8(item.real.string());
      const std::string shown = unicode::sanitizeUTF8(item.shortPath->path().string());
      const std::size_t at = reason.find(shown);
      if (!shown.empty() && at != std::string::npos) {
        throwItemError(std::string(reason).replace(at, shown.size(), real), item.side);
      }
      if (reason.find(real) != std::string::npos) throwItemError(reason, item.side);
    }
    throw;
  }
}

std::optional<SHA256Digest> digestAt(const std::filesystem::path& path, const FolderEntry& entry) {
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
  checkUnchangedSinceListing(path, entry);
  return digest;
}

}  // namespace

std::optional<SHA256Digest> contentDigest(const FolderTree& tree, const FolderEntry& entry, const char* side) {
  const ShortPath shortPath(tree.root, entry.diskRelative());
  const std::filesystem::path& path = reachable(shortPath, tree, entry, side);
  return namingItems({{&shortPath, tree.diskPath(entry), side}}, [&] { return digestAt(path, entry); });
}

bool sameContent(const FolderTree& treeA, const FolderEntry& a, const FolderTree& treeB, const FolderEntry& b) {
  if (a.fileType != b.fileType) return false;
  if (a.fileType == FolderEntry::FileType::regular && a.size == b.size) {
    const ShortPath shortA(treeA.root, a.diskRelative());
    const ShortPath shortB(treeB.root, b.diskRelative());
    const std::filesystem::path& pathA = reachable(shortA, treeA, a, "Before");
    const std::filesystem::path& pathB = reachable(shortB, treeB, b, "After");
    // Two files listed empty hold the same nothing: there is nothing to read, and the check below
    // still fails either one that is no longer an empty regular file of the listed date.
    checkCancellation();
    return namingItems({{&shortA, treeA.diskPath(a), "Before"}, {&shortB, treeB.diskPath(b), "After"}}, [&] {
      const bool same = a.size == 0 || sameBytes(pathA, a, pathB, b);
      checkUnchangedSinceListing(pathA, a);
      checkUnchangedSinceListing(pathB, b);
      return same;
    });
  }
  return contentDigest(treeA, a, "Before") == contentDigest(treeB, b, "After");
}

}  // namespace drevalon::folder_internal
