#include "folder/internal/content_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/drevalon_error.h"
#include "folder/internal/error_text.h"
#include "folder/internal/open_below.h"
#include "platform/cancellation.h"

namespace drevalon::folder_internal {

namespace {

// Files up to this size are read whole into a buffer the thread keeps, instead of going through
// FileHasher's streaming path, which sets up a fresh chunk buffer per file: across thousands of
// small files that setup, not the digest, would dominate.
constexpr std::int64_t kSmallFile = 1 << 20;

// A listed item being read: its tree, its entry and the side it belongs to. Every error names
// the item by its real path (the one a person knows) and its side.
struct Listed {
  const FolderTree& tree;
  const FolderEntry& entry;
  const char* side;

  std::filesystem::path real() const { return tree.diskPath(entry); }
  [[noreturn]] void changed() const { throwChanged(real(), side); }
  [[noreturn]] void failed(int error) const { throwFileError(std::error_code(error, std::generic_category()), real(), side); }
};

// An open descriptor, closed on every exit.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens a listed item below the folder that was listed, following no link on any part of its
// path, and checks that it is the very item listed (device and inode). A folder on the way that
// became a link or stopped being a folder, or another item under the listed name, means the item
// changed. `flags`: O_RDONLY | O_NONBLOCK | O_NOCTTY for a file, so that a FIFO met through a race
// never holds the comparison; O_PATH for a link, which then opens the link itself.
Descriptor openListed(const Listed& item, int flags, struct stat& st) {
  checkCancellation();
  // A tree not made by a listing holds no open folder: its root is opened by its path.
  const Descriptor root(item.tree.folder ? -1 : ::open(item.tree.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!item.tree.folder && root.fd() < 0) item.failed(errno);
  Descriptor opened(openBelow(item.tree.folder ? item.tree.folder->fd() : root.fd(), item.entry.diskRelative(), flags));
  if (opened.fd() < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR || error == EXDEV) item.changed();
    item.failed(error);
  }
  if (::fstat(opened.fd(), &st) != 0) item.failed(errno);
  const bool identified = item.entry.device != 0 || item.entry.inode != 0;
  if (identified && (static_cast<std::uint64_t>(st.st_dev) != item.entry.device ||
                     static_cast<std::uint64_t>(st.st_ino) != item.entry.inode)) {
    item.changed();
  }
  return opened;
}

// Opens a listed regular file (see openListed).
Descriptor openRegular(const Listed& item) {
  struct stat st {};
  Descriptor opened = openListed(item, O_RDONLY | O_NONBLOCK | O_NOCTTY, st);
  if (!S_ISREG(st.st_mode)) throwNotRegularFile(item.real(), item.side);
  return opened;
}

SHA256Digest linkDigest(const Listed& item) {
  struct stat st {};
  const Descriptor link = openListed(item, O_PATH, st);
  if (!S_ISLNK(st.st_mode)) item.changed();
  // The listing saw the link's length; a longer target now means the link was replaced.
  const auto size = static_cast<std::size_t>(item.entry.size);
  std::vector<char> target(size + 1);
  const ssize_t n = ::readlinkat(link.fd(), "", target.data(), target.size());
  if (n < 0) item.failed(errno);
  if (static_cast<std::size_t>(n) != size) item.changed();
  return FileHasher::sha256(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(target.data()), static_cast<std::size_t>(n)));
}

// Reads until `out` is full or the file ends; returns the bytes read.
std::size_t readFully(int fd, const Listed& item, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) item.failed(errno);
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

// The whole content of a small listed file, open as `fd`, in `buffer`. One byte more than listed
// is asked for, so a file that grew is noticed.
std::span<const std::uint8_t> readSmallFile(int fd, const Listed& item, ThreadBuffer& buffer) {
  const std::span<std::uint8_t> room = buffer.atLeast(static_cast<std::size_t>(item.entry.size) + 1);
  const std::size_t got = readFully(fd, item, room);
  if (got != static_cast<std::size_t>(item.entry.size)) item.changed();
  return room.first(got);
}

// A file rewritten, grown or shrunk while it was read gives no trustworthy answer. Asked of the
// open file, which is the item listed.
void checkUnchangedSinceListing(int fd, const Listed& item) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != item.entry.size ||
      (item.entry.modificationDate &&
       std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
           std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))) !=
           *item.entry.modificationDate)) {
    item.changed();
  }
}

SHA256Digest fileDigest(const Listed& item) {
  const Descriptor file = openRegular(item);
  SHA256Digest digest{};
  if (item.entry.size <= kSmallFile) {
    thread_local ThreadBuffer buffer;
    digest = FileHasher::sha256(readSmallFile(file.fd(), item, buffer));
  } else {
    try {
      digest = FileHasher::sha256(file.fd(), item.real());
    } catch (const std::filesystem::filesystem_error& error) {
      item.failed(error.code().value());
    }
  }
  checkUnchangedSinceListing(file.fd(), item);
  return digest;
}

// Whether two listed regular files of the same listed size hold the same bytes. Both are read to
// their ends, so the answer and the errors are those of comparing their digests, without the cost
// of computing any; then neither may have changed since the listing.
bool sameBytes(const Listed& a, const Listed& b) {
  const Descriptor fileA = openRegular(a);
  const Descriptor fileB = openRegular(b);
  bool same = true;
  if (a.entry.size <= kSmallFile) {
    thread_local ThreadBuffer bufferA;
    thread_local ThreadBuffer bufferB;
    const std::span<const std::uint8_t> bytesA = readSmallFile(fileA.fd(), a, bufferA);
    const std::span<const std::uint8_t> bytesB = readSmallFile(fileB.fd(), b, bufferB);
    same = bytesA.empty() || std::memcmp(bytesA.data(), bytesB.data(), bytesA.size()) == 0;
  } else {
    // Streamed a chunk from each side at a time. A side that ends early or runs past its listed
    // size fails here; one that grows past the last chunk read fails the check below.
    thread_local ThreadBuffer bufferA;
    thread_local ThreadBuffer bufferB;
    const std::span<std::uint8_t> chunkA = bufferA.atLeast(static_cast<std::size_t>(FileHasher::chunkSize));
    const std::span<std::uint8_t> chunkB = bufferB.atLeast(static_cast<std::size_t>(FileHasher::chunkSize));
    const auto listed = static_cast<std::uint64_t>(a.entry.size);
    std::uint64_t totalA = 0;
    std::uint64_t totalB = 0;
    for (;;) {
      const std::size_t gotA = readFully(fileA.fd(), a, chunkA);
      const std::size_t gotB = readFully(fileB.fd(), b, chunkB);
      totalA += gotA;
      totalB += gotB;
      if (totalA > listed) a.changed();
      if (totalB > listed) b.changed();
      same = same && gotA == gotB && std::memcmp(chunkA.data(), chunkB.data(), gotA) == 0;
      if (gotA < chunkA.size() || gotB < chunkB.size()) break;
      checkCancellation();
    }
    if (totalA != listed) a.changed();
    if (totalB != listed) b.changed();
  }
  checkUnchangedSinceListing(fileA.fd(), a);
  checkUnchangedSinceListing(fileB.fd(), b);
  return same;
}

}  // namespace

std::optional<SHA256Digest> contentDigest(const FolderTree& tree, const FolderEntry& entry, const char* side) {
  const Listed item{tree, entry, side};
  switch (entry.fileType) {
    case FolderEntry::FileType::symbolicLink:
      return linkDigest(item);
    case FolderEntry::FileType::other:
    case FolderEntry::FileType::directory:
      // A FIFO would block and a device may never end: such items are compared by kind only.
      checkCancellation();
      return std::nullopt;
    case FolderEntry::FileType::regular:
      break;
  }
  return fileDigest(item);
}

bool sameContent(const FolderTree& treeA, const FolderEntry& a, const FolderTree& treeB, const FolderEntry& b) {
  if (a.fileType != b.fileType) return false;
  if (a.fileType == FolderEntry::FileType::other) {
    checkCancellation();
    return a.nodeType == b.nodeType && a.nodeDevice == b.nodeDevice;
  }
  if (a.fileType == FolderEntry::FileType::regular && a.size == b.size) {
    return sameBytes(Listed{treeA, a, "Before"}, Listed{treeB, b, "After"});
  }
  return contentDigest(treeA, a, "Before") == contentDigest(treeB, b, "After");
}

}  // namespace drevalon::folder_internal
