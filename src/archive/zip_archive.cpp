#include "archive/zip_archive.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#ifdef DREVALON_HAVE_LIBURING
#include <liburing.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 65535;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// a + b, or nullopt when it does not fit.
std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
  return a + b;
}

// Threads for checking the local headers of one archive: the CPUs this process may use, at most 4
// (two archives are usually read at once).
std::size_t readerThreads() {
  static const std::size_t count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<std::size_t>(std::clamp(usable, 1, 4));
  }();
  return count;
}

// One small read of many: `length` bytes at `offset` into `out`; `ok` says whether they all came.
struct PieceRead {
  std::uint64_t offset = 0;
  std::uint8_t* out = nullptr;
  bool ok = false;
};

class FileSource final : public ZipArchive::Source {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    const auto end = add(offset, out.size());
    if (!end || *end > size_) return false;
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // an error, or the file shrank under us
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads every piece as `read` would, through an io_uring queue: a few system calls for many
  // pieces instead of one each, which is most of the cost of reading thousands of scattered local
  // headers. Pieces the queue could not read whole (the file shrank, an interrupted read) are read
  // again one by one. Returns false, having read nothing, when no queue can be had (an older
  // kernel, or a sandbox that forbids it); the caller then reads the pieces itself.
  bool readPieces(std::span<PieceRead> pieces, std::size_t length) const noexcept;

 private:
  int fd_;
  std::uint64_t size_;
};

#ifdef DREVALON_HAVE_LIBURING
// Setting a queue up maps memory and tearing it down unmaps it, which interrupts every processor
// the process runs on; walks come in pairs, each on a few threads, so a few queues stay set up for
// the life of the process and are lent to one thread at a time.
class RingPool {
 public:
  static constexpr unsigned kDepth = 256;

  // A queue with one registered-file slot, or null when none can be set up here.
  std::unique_ptr<io_uring> acquire() noexcept {
    {
      std::lock_guard lock(mutex_);
      if (unavailable_) return nullptr;
      if (!idle_.empty()) {
        std::unique_ptr<io_uring> ring = std::move(idle_.back());
        idle_.pop_back();
        return ring;
      }
    }
    auto ring = std::unique_ptr<io_uring>(new (std::nothrow) io_uring{});
    if (!ring) return nullptr;
    io_uring_params params{};
    params.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN;
    if (io_uring_queue_init_params(kDepth, ring.get(), &params) != 0) {
      params = io_uring_params{};  // a kernel before 5.19 knows neither flag
      if (io_uring_queue_init_params(kDepth, ring.get(), &params) != 0) {
        std::lock_guard lock(mutex_);
        unavailable_ = true;
        return nullptr;
      }
    }
    if (io_uring_register_files_sparse(ring.get(), 1) != 0) {
      io_uring_queue_exit(ring.get());
      std::lock_guard lock(mutex_);
      unavailable_ = true;
      return nullptr;
    }
    return ring;
  }

  void release(std::unique_ptr<io_uring> ring) noexcept {
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kKept) {
        try {
          idle_.push_back(std::move(ring));
          return;
        } catch (const std::bad_alloc&) {
          // not kept: torn down below
        }
      }
    }
    io_uring_queue_exit(ring.get());
  }

  ~RingPool() {
    for (auto& ring : idle_) io_uring_queue_exit(ring.get());
  }

  static RingPool& shared() {
    static RingPool pool;
    return pool;
  }

 private:
  static constexpr std::size_t kKept = 8;  // two walks at once, four threads each
  std::mutex mutex_;
  std::vector<std::unique_ptr<io_uring>> idle_;
  bool unavailable_ = false;
};
#endif

bool FileSource::readPieces(std::span<PieceRead> pieces, std::size_t length) const noexcept {
#ifdef DREVALON_HAVE_LIBURING
  constexpr unsigned kDepth = RingPool::kDepth;
  std::unique_ptr<io_uring> owned = RingPool::shared().acquire();
  if (!owned) return false;
  io_uring* ring = owned.get();
  // The file takes the queue's registered slot while lent, which spares the kernel taking a
  // reference to it for every piece; a failed registration only costs that.
  const bool fixed = io_uring_register_files_update(ring, 0, &fd_, 1) == 1;

  std::size_t next = 0;
  bool broken = false;
  while (next < pieces.size() && !broken) {
    const std::size_t roundBegin = next;
    unsigned queued = 0;
    for (; next < pieces.size() && queued < kDepth; ++next) {
      PieceRead& piece = pieces[next];
      piece.ok = false;
      const auto end = add(piece.offset, length);
      if (!end || *end > size_) continue;  // beyond the file: fails, as `read` does
      io_uring_sqe* sqe = io_uring_get_sqe(ring);
      if (fixed) {
        io_uring_prep_read(sqe, 0, piece.out, static_cast<unsigned>(length), piece.offset);
        sqe->flags |= IOSQE_FIXED_FILE;
      } else {
        io_uring_prep_read(sqe, fd_, piece.out, static_cast<unsigned>(length), piece.offset);
      }
      io_uring_sqe_set_data64(sqe, next);
      ++queued;
    }
    // Every read of the round is waited for before the next round is queued, so the completion
    // queue (twice the depth) never overflows and no read is left in flight into the caller's
    // memory when this returns.
    unsigned seen = 0;
    int status = queued > 0 ? io_uring_submit_and_wait(ring, queued) : 0;
    while (seen < queued) {
      if (status < 0 && status != -EINTR && status != -EAGAIN && status != -EBUSY) break;
      io_uring_cqe* cqe = nullptr;
      unsigned head = 0;
      unsigned reaped = 0;
      io_uring_for_each_cqe(ring, head, cqe) {
        pieces[static_cast<std::size_t>(io_uring_cqe_get_data64(cqe))].ok = cqe->res == static_cast<int>(length);
        ++reaped;
      }
      io_uring_cq_advance(ring, reaped);
      seen += reaped;
      if (seen < queued) {
        // Submits what an interrupted call left queued, and waits for the rest.
        status = io_uring_sq_ready(ring) > 0 ? io_uring_submit_and_wait(ring, 1) : io_uring_wait_cqe(ring, &cqe);
      }
    }
    if (seen < queued) {
      // The queue failed in a way it should not with one submitter and a completion queue that
      // cannot overflow: it is torn down (cancelling what it still holds), not lent again, and
      // the rest is read the plain way.
      broken = true;
      for (std::size_t i = roundBegin; i < pieces.size(); ++i) {
        pieces[i].ok = read(pieces[i].offset, {pieces[i].out, length});
      }
      break;
    }
    for (std::size_t i = roundBegin; i < next; ++i) {
      PieceRead& piece = pieces[i];
      // A short or failed read: the plain read retries interrupted and partial reads.
      if (!piece.ok) piece.ok = read(piece.offset, {piece.out, length});
    }
  }
  if (broken) {
    io_uring_queue_exit(ring);
    return true;
  }
  const int none = -1;
  if (fixed && io_uring_register_files_update(ring, 0, &none, 1) != 1) {
    // Still holding the file: not lent again.
    io_uring_queue_exit(ring);
    return true;
  }
  RingPool::shared().release(std::move(owned));
  return true;
#else
  (void)pieces;
  (void)length;
  return false;
#endif
}

class MemorySource final : public ZipArchive::Source {
 public:
  explicit MemorySource(std::vector<std::uint8_t> owned) : owned_(std::move(owned)), view_(owned_) {}
  explicit MemorySource(std::span<const std::uint8_t> view) : view_(view) {}
  std::uint64_t size() const override { return view_.size(); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    const auto end = add(offset, out.size());
    if (!end || *end > view_.size()) return false;
    if (!out.empty()) std::memcpy(out.data(), view_.data() + offset, out.size());
    return true;
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
};

// Reads of the central directory go through a window, so a walk over many small records costs a
// few large reads instead of one system call per field. Local headers go through a small one that
// reads only as far as the next header when it is near.
class WindowReader {
 public:
  WindowReader(const ZipArchive::Source& source, std::size_t window) : source_(source), kWindow(window) {}
  // A window in the caller's `storage` (no allocation: checking headers on several threads would
  // otherwise set up a heap for each).
  WindowReader(const ZipArchive::Source& source, std::span<std::uint8_t> storage)
      : source_(source), kWindow(storage.size()), window_(storage.data()), capacity_(storage.size()) {}
  // Reads `out` at `offset`; when the window must move, it reads `wanted` bytes (at least
  // `out.size()`, at most the window) from there, as far as the source goes.
  bool read(std::uint64_t offset, std::span<std::uint8_t> out) { return read(offset, out, kWindow); }
  bool read(std::uint64_t offset, std::span<std::uint8_t> out, std::size_t wanted) {
    const auto end = add(offset, out.size());
    if (!end || *end > source_.size()) return false;
    if (out.size() > kWindow) return source_.read(offset, out);
    if (offset < start_ || *end > start_ + length_) {
      const auto length = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::clamp(wanted, out.size(), kWindow), source_.size() - offset));
      // Not zeroed: every byte handed out was read first.
      if (length > capacity_) {
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(length);
        window_ = buffer_.get();
        capacity_ = length;
      }
      length_ = 0;
      if (!source_.read(offset, std::span(window_, length))) return false;
      length_ = length;
      start_ = offset;
    }
    if (!out.empty()) std::memcpy(out.data(), window_ + (offset - start_), out.size());
    return true;
  }

 private:
  const ZipArchive::Source& source_;
  const std::size_t kWindow;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint8_t* window_ = nullptr;  // buffer_, or the caller's storage
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;  // of the bytes at start_ that were read
  std::uint64_t start_ = 0;
};

constexpr char32_t kCP437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

ZipEntry::Type typeOf(std::uint16_t versionMadeBy, std::uint32_t externalAttributes, const std::string& path) {
  const bool slash = !path.empty() && path.back() == '/';
  const unsigned host = versionMadeBy >> 8;
  if (host == 3 || host == 19) {
    switch ((externalAttributes >> 16) & 0170000u) {
      case 0100000u: return ZipEntry::Type::file;
      case 0040000u: return ZipEntry::Type::directory;
      case 0120000u: return ZipEntry::Type::symbolicLink;
      default: return slash ? ZipEntry::Type::directory : ZipEntry::Type::file;
    }
  }
  if (host == 0) {
    return slash || (externalAttributes & ~0xFu) == 0x10u ? ZipEntry::Type::directory : ZipEntry::Type::file;
  }
  return slash ? ZipEntry::Type::directory : ZipEntry::Type::file;
}

[[noreturn]] void fail(const ZipArchive& archive, const ZipEntry& entry, const std::string& reason) {
  throw DrevalonError::unreadableItem(archive.name() + ": " + (entry.path.empty() ? "an entry" : entry.path) + " " +
                                      reason);
}

}  // namespace

std::string decodeCP437(std::span<const std::uint8_t> bytes) {
  // Plain ASCII (nearly every name) is the same in both.
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; })) {
    return std::string(bytes.begin(), bytes.end());
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) out.push_back(static_cast<char>(b));
    else unicode::appendUTF8(out, kCP437High[b - 0x80]);
  }
  return out;
}

ZipArchive::ZipArchive(std::shared_ptr<const Source> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)) {
  locateCentralDirectory();
}

ZipArchive ZipArchive::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::filesystem::filesystem_error("Cannot open", path, std::error_code(errno, std::generic_category()));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::filesystem::filesystem_error("Cannot open", path, std::error_code(error, std::generic_category()));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DrevalonError::unreadableItem(displayNameForPath(path) + " is not a ZIP archive");
  }
  // Opened without blocking only so that a pipe in the archive's place cannot hang the open. On a
  // regular file the flag would make the queued reads of local headers that are not in memory
  // fail at once (to be read again one by one) instead of waiting for the disk all together.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK)) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  ZipArchive archive(std::make_shared<FileSource>(fd, static_cast<std::uint64_t>(st.st_size)), displayNameForPath(path));
  archive.fileBacked_ = true;
  return archive;
}

ZipArchive ZipArchive::fromMemory(std::vector<std::uint8_t> bytes, std::string name) {
  return ZipArchive(std::make_shared<MemorySource>(std::move(bytes)), unicode::sanitizeUTF8(name));
}

ZipArchive ZipArchive::fromMemoryView(std::span<const std::uint8_t> bytes, std::string name) {
  return ZipArchive(std::make_shared<MemorySource>(bytes), unicode::sanitizeUTF8(name));
}

void ZipArchive::locateCentralDirectory() {
  const std::uint64_t size = source_->size();
  if (size < kEndSize) throw DrevalonError::unreadableItem(name_ + " is not a ZIP archive");
  const std::uint64_t tailLength = std::min<std::uint64_t>(size, kEndSize + kMaxComment);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailLength));
  const std::uint64_t tailStart = size - tailLength;
  if (!source_->read(tailStart, tail)) throw DrevalonError::unreadableItem(name_ + " cannot be read");

  // The last signature whose comment fits in the file.
  std::optional<std::size_t> end;
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    if (le32(&tail[i]) != kEndSignature) continue;
    if (i + kEndSize + le16(&tail[i + 20]) <= tail.size()) {
      end = i;
      break;
    }
  }
  if (!end) throw DrevalonError::unreadableItem(name_ + " is not a ZIP archive");
  const std::uint8_t* record = &tail[*end];
  const std::uint64_t endOffset = tailStart + *end;
  archiveEnd_ = endOffset + kEndSize + le16(record + 20);
  declaredCount_ = le16(record + 10);
  std::uint64_t directorySize = le32(record + 12);
  directoryOffset_ = le32(record + 16);
  std::uint64_t directoryEndLimit = endOffset;

  // A ZIP64 locator sits right before the classic record.
  if (endOffset >= 20) {
    std::array<std::uint8_t, 20> locator{};
    std::array<std::uint8_t, 56> zip64{};
    if (source_->read(endOffset - 20, locator) && le32(locator.data()) == kZip64LocatorSignature) {
      const std::uint64_t zip64Offset = le64(locator.data() + 8);
      if (zip64Offset < endOffset && source_->read(zip64Offset, zip64) && le32(zip64.data()) == kZip64EndSignature) {
        declaredCount_ = le64(zip64.data() + 32);
        directorySize = le64(zip64.data() + 40);
        directoryOffset_ = le64(zip64.data() + 48);
        directoryEndLimit = zip64Offset;
      }
    }
  }

  // Data in front of the archive shifts every recorded offset by its length.
  const auto recordedEnd = add(directoryOffset_, directorySize);
  if (recordedEnd && *recordedEnd < directoryEndLimit) {
    const std::uint64_t shift = directoryEndLimit - *recordedEnd;
    std::array<std::uint8_t, 4> signature{};
    std::array<std::uint8_t, 4> unshifted{};
    const bool plainFits = source_->read(directoryOffset_, unshifted) && le32(unshifted.data()) == kCentralSignature;
    if (!plainFits && source_->read(directoryOffset_ + shift, signature) && le32(signature.data()) == kCentralSignature) {
      prefix_ = shift;
    }
  }
  directoryEnd_ = directoryEndLimit;
}

struct ZipArchive::HeaderReads {
  std::vector<PieceRead> pieces;
  std::vector<std::uint8_t> bytes;  // kLocalSize for each entry of the batch
};

std::uint64_t ZipArchive::forEachEntry(const std::function<bool(const ZipEntry&)>& visit) const {
  return walk(visit, true, nullptr);
}

std::uint64_t ZipArchive::forEachEntry(const std::function<bool(const ZipEntry&)>& visit, WalkEnd& end) const {
  return walk(visit, true, &end);
}

std::uint64_t ZipArchive::forEachListedEntry(const std::function<bool(const ZipEntry&)>& visit) const {
  return walk(visit, false, nullptr);
}

std::uint64_t ZipArchive::walk(const std::function<bool(const ZipEntry&)>& visit, bool checkHeaders,
                               WalkEnd* end) const {
  if (end != nullptr) *end = WalkEnd{};
  // Damage met while a batch is read ahead counts only once the entries before it have gone out:
  // a visitor that stops the walk first never reaches it.
  WalkEnd pending;
  auto damagedAt = [&pending](std::uint64_t index, WalkEnd::Damage damage) {
    if (pending.damage == WalkEnd::Damage::none) pending = WalkEnd{damage, index};
  };
  WindowReader directory(*source_, 1 << 20);
  std::vector<std::uint8_t> variable;
  std::array<std::uint8_t, kCentralSize> fixed{};
  auto offset = add(directoryOffset_, prefix_);
  std::uint64_t delivered = 0;
  std::uint64_t index = 0;
  // Entries go out in batches: the central records of a batch are read first, then the batch's
  // local headers (on several threads for a large batch of a file), then the entries before the
  // first damaged one are delivered. A batch is bounded, so memory never follows a declared count.
  std::vector<ZipEntry> batch;
  HeaderReads reads;
  batch.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declaredCount_, kBatchSize)));
  bool last = false;  // the directory ends (or is damaged) within this batch
  // Past the declared count the walk goes on while the directory holds records before its end: an
  // end record that declares too few entries must not hide the rest.
  const auto moreListed = [&](std::uint64_t at) {
    std::array<std::uint8_t, 4> signature{};
    return at < directoryEnd_ && directory.read(at, signature) && le32(signature.data()) == kCentralSignature;
  };
  while (!last && offset && (index < declaredCount_ || moreListed(*offset))) {
    batch.clear();
    while (batch.size() < kBatchSize) {
      if (!offset) {
        damagedAt(index, WalkEnd::Damage::directoryRecord);
        last = true;
        break;
      }
      if (index >= declaredCount_ && !moreListed(*offset)) {
        last = true;
        break;
      }
      if (!directory.read(*offset, fixed) || le32(fixed.data()) != kCentralSignature) {
        damagedAt(index, WalkEnd::Damage::directoryRecord);
        last = true;
        break;
      }
      ZipEntry entry;
      entry.index = index;
      entry.versionMadeBy = le16(&fixed[4]);
      entry.flags = le16(&fixed[8]);
      entry.method = le16(&fixed[10]);
      entry.crc32 = le32(&fixed[16]);
      entry.compressedSize = le32(&fixed[20]);
      entry.uncompressedSize = le32(&fixed[24]);
      const std::size_t nameLength = le16(&fixed[28]);
      const std::size_t extraLength = le16(&fixed[30]);
      const std::size_t commentLength = le16(&fixed[32]);
      entry.externalAttributes = le32(&fixed[38]);
      entry.localHeaderOffset = le32(&fixed[42]);

      variable.resize(nameLength + extraLength);
      if (!directory.read(*offset + kCentralSize, variable)) {
        damagedAt(index, WalkEnd::Damage::directoryRecord);
        last = true;
        break;
      }
      const std::span<const std::uint8_t> name(variable.data(), nameLength);
      const std::span<const std::uint8_t> extra(variable.data() + nameLength, extraLength);
      entry.rawName.assign(name.begin(), name.end());
      if (entry.flags & (1u << 11)) {
        if (unicode::isValidUTF8(entry.rawName)) entry.path = entry.rawName;
      } else {
        entry.path = decodeCP437(name);
      }
      entry.type = typeOf(entry.versionMadeBy, entry.externalAttributes, entry.path);

      // ZIP64 values replace the saturated fields, in this order.
      const bool needsUncompressed = entry.uncompressedSize == 0xFFFFFFFFu;
      const bool needsCompressed = entry.compressedSize == 0xFFFFFFFFu;
      const bool needsOffset = entry.localHeaderOffset == 0xFFFFFFFFu;
      bool zip64Complete = !(needsUncompressed || needsCompressed || needsOffset);
      for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = le16(&extra[at]);
        const std::size_t length = le16(&extra[at + 2]);
        if (at + 4 + length > extra.size()) break;
        if (id == 0x0001) {
          std::size_t field = at + 4;
          const std::size_t fieldEnd = at + 4 + length;
          bool ok = true;
          auto take = [&](std::uint64_t& value) {
            if (field + 8 > fieldEnd) {
              ok = false;
              return;
            }
            value = le64(&extra[field]);
            field += 8;
          };
          if (needsUncompressed) take(entry.uncompressedSize);
          if (ok && needsCompressed) take(entry.compressedSize);
          if (ok && needsOffset) take(entry.localHeaderOffset);
          zip64Complete = ok;
          break;
        }
        at += 4 + length;
      }
      if (!zip64Complete) {
        damagedAt(index, WalkEnd::Damage::directoryRecord);
        last = true;
        break;
      }
      batch.push_back(std::move(entry));
      offset = add(*offset, kCentralSize + nameLength + extraLength + commentLength);
      ++index;
    }

    const std::size_t sound = checkHeaders ? checkLocalHeaders(batch, reads) : batch.size();
    if (sound < batch.size()) {
      // The first damaged local header comes before anything the directory walk met.
      pending = WalkEnd{WalkEnd::Damage::localHeader, batch[sound].index};
      last = true;
    }
    for (std::size_t i = 0; i < sound; ++i) {
      ++delivered;
      if (!visit(batch[i])) return delivered;
    }
  }
  if (end != nullptr) *end = pending;
  return delivered;
}

std::size_t ZipArchive::checkLocalHeaders(std::vector<ZipEntry>& batch, HeaderReads& reads) const {
  const std::uint64_t size = source_->size();
  // The local header read at `localOffset` must be one and leave room for the data it announces;
  // sets the entry's dataOffset.
  auto accept = [&](ZipEntry& entry, std::uint64_t localOffset, const std::uint8_t* local) noexcept {
    if (le32(local) != kLocalSignature) return false;
    const auto dataOffset = add(localOffset, kLocalSize + le16(local + 26) + le16(local + 28));
    if (!dataOffset) return false;
    entry.dataOffset = *dataOffset;
    auto dataEnd = add(entry.dataOffset, entry.compressedSize);
    if (dataEnd && (entry.flags & (1u << 3))) dataEnd = add(*dataEnd, 12);  // the smallest data descriptor
    return dataEnd && *dataEnd <= size;
  };

  // Checks batch[begin, end) one read at a time; returns the first index that fails, or end.
  auto check = [&](std::size_t begin, std::size_t end) noexcept {
    std::array<std::uint8_t, kHeaderWindow> storage;  // not zeroed: only bytes read are handed out
    WindowReader headers(*source_, storage);
    std::array<std::uint8_t, kLocalSize> local{};
    for (std::size_t i = begin; i < end; ++i) {
      const auto localOffset = add(batch[i].localHeaderOffset, prefix_);
      if (!localOffset) return i;
      // Read on to the next header when it is close behind (many small entries share a page);
      // otherwise only the header itself, so entries far apart cost no more than their headers.
      std::size_t wanted = kLocalSize;
      if (i + 1 < batch.size()) {
        const auto next = add(batch[i + 1].localHeaderOffset, prefix_);
        if (next && *next > *localOffset && *next - *localOffset <= kHeaderWindow - kLocalSize) {
          wanted = static_cast<std::size_t>(*next - *localOffset) + kLocalSize;
        }
      }
      if (!headers.read(*localOffset, local, wanted) || !accept(batch[i], *localOffset, local.data())) return i;
    }
    return end;
  };

  // The same for a file, with all the headers of batch[begin, end) read through one queue.
  const FileSource* file = fileBacked_ ? static_cast<const FileSource*>(source_.get()) : nullptr;
  if (file) {
    // Sized here, before any thread starts.
    reads.pieces.resize(batch.size());
    reads.bytes.resize(batch.size() * kLocalSize);
  }
  auto checkQueued = [&](std::size_t begin, std::size_t end) noexcept {
    std::size_t planned = begin;  // the first entry whose header offset overflows, or end
    for (; planned < end; ++planned) {
      const auto localOffset = add(batch[planned].localHeaderOffset, prefix_);
      if (!localOffset) break;
      reads.pieces[planned] = PieceRead{*localOffset, reads.bytes.data() + planned * kLocalSize, false};
    }
    if (!file->readPieces(std::span(reads.pieces).subspan(begin, planned - begin), kLocalSize)) return check(begin, end);
    for (std::size_t i = begin; i < planned; ++i) {
      const PieceRead& piece = reads.pieces[i];
      if (!piece.ok || !accept(batch[i], piece.offset, piece.out)) return i;
    }
    return planned;
  };
  auto checkSlice = [&](std::size_t begin, std::size_t end) noexcept {
    return file ? checkQueued(begin, end) : check(begin, end);
  };

  // Each header costs a system call on a file; a large batch is split over a few threads, and the
  // first failure in directory order is the one that counts.
  const std::size_t threads =
      fileBacked_ ? std::min(readerThreads(), batch.size() / kEntriesPerThread) : std::size_t{1};
  if (threads < 2) return checkSlice(0, batch.size());
  const std::size_t slice = (batch.size() + threads - 1) / threads;
  std::vector<std::size_t> firstFailure(threads);
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  std::size_t unstarted = threads;  // the first slice no thread could be started for: done here
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t begin = std::min(batch.size(), t * slice);
    const std::size_t end = std::min(batch.size(), begin + slice);
    try {
      workers.emplace_back([&, t, begin, end] { firstFailure[t] = checkSlice(begin, end); });
    } catch (const std::system_error&) {
      unstarted = t;
      break;
    }
  }
  firstFailure[0] = checkSlice(0, std::min(batch.size(), slice));
  for (std::size_t t = unstarted; t < threads; ++t) {
    const std::size_t begin = std::min(batch.size(), t * slice);
    firstFailure[t] = checkSlice(begin, std::min(batch.size(), begin + slice));
  }
  for (std::thread& worker : workers) worker.join();
  for (std::size_t t = 0; t < threads; ++t) {
    const std::size_t end = std::min(batch.size(), t * slice + slice);
    if (firstFailure[t] < end) return firstFailure[t];
  }
  return batch.size();
}

std::vector<ZipEntry> ZipArchive::entries() const {
  std::vector<ZipEntry> out;
  forEachEntry([&](const ZipEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

std::optional<ZipEntry> ZipArchive::entry(std::string_view path) const {
  std::optional<ZipEntry> found;
  forEachEntry([&](const ZipEntry& e) {
    if (e.path == path) found = e;
    return true;
  });
  return found;
}

bool ZipArchive::extract(const ZipEntry& entry, std::uint64_t maxBytes,
                         const std::function<bool(std::span<const std::uint8_t>)>& consume) const {
  if (entry.isEncrypted()) fail(*this, entry, "is encrypted");
  if (entry.method != 0 && entry.method != 8) fail(*this, entry, "uses an unsupported compression method");
  if (entry.uncompressedSize > maxBytes) fail(*this, entry, "is larger than the limit for reading it");
  const auto dataEnd = add(entry.dataOffset, entry.compressedSize);
  if (!dataEnd || *dataEnd > source_->size()) fail(*this, entry, "is truncated");

  std::vector<std::uint8_t> input(chunkSize);
  std::vector<std::uint8_t> output(chunkSize);
  std::uint64_t consumed = 0;  // compressed bytes read
  std::uint64_t produced = 0;
  uLong crc = ::crc32(0L, Z_NULL, 0);

  // Hands one piece of output on, enforcing the declared size and the cap as it grows.
  auto emit = [&](std::span<const std::uint8_t> piece) {
    if (piece.empty()) return true;
    produced += piece.size();
    if (produced > entry.uncompressedSize) fail(*this, entry, "holds more data than it declares");
    if (produced > maxBytes) fail(*this, entry, "is larger than the limit for reading it");
    crc = ::crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
    return consume(piece);
  };

  if (entry.method == 0) {
    while (consumed < entry.compressedSize) {
      checkCancellation();
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, entry.compressedSize - consumed));
      if (!source_->read(entry.dataOffset + consumed, std::span(input.data(), n))) fail(*this, entry, "cannot be read");
      consumed += n;
      if (!emit(std::span<const std::uint8_t>(input.data(), n))) return false;
    }
  } else {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) fail(*this, entry, "cannot be inflated");
    struct Ender {
      z_stream* s;
      ~Ender() { inflateEnd(s); }
    } ender{&stream};
    bool finished = false;
    bool wantsInput = true;  // false while inflate still holds output it could not hand over
    while (!finished) {
      checkCancellation();
      if (stream.avail_in == 0 && wantsInput) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, entry.compressedSize - consumed));
        if (n == 0) fail(*this, entry, "is truncated");
        if (!source_->read(entry.dataOffset + consumed, std::span(input.data(), n))) fail(*this, entry, "cannot be read");
        consumed += n;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(n);
      }
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) fail(*this, entry, "is damaged");
      const std::size_t n = output.size() - stream.avail_out;
      if (status == Z_BUF_ERROR && n == 0 && stream.avail_in != 0) fail(*this, entry, "is damaged");
      finished = status == Z_STREAM_END;
      wantsInput = stream.avail_out != 0;
      if (!emit(std::span<const std::uint8_t>(output.data(), n))) return false;
    }
  }
  if (produced != entry.uncompressedSize) fail(*this, entry, "holds less data than it declares");
  if (static_cast<std::uint32_t>(crc) != entry.crc32) fail(*this, entry, "fails its CRC-32 check");
  return true;
}

bool ZipArchive::sameBytes(const ZipArchive& a, std::uint64_t offsetA, const ZipArchive& b, std::uint64_t offsetB,
                          std::uint64_t length) {
  std::vector<std::uint8_t> bytesA(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, length)));
  std::vector<std::uint8_t> bytesB(bytesA.size());
  for (std::uint64_t done = 0; done < length;) {
    checkCancellation();
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, length - done));
    const auto atA = add(offsetA, done);
    const auto atB = add(offsetB, done);
    if (!atA || !atB || !a.source_->read(*atA, std::span(bytesA.data(), n)) ||
        !b.source_->read(*atB, std::span(bytesB.data(), n))) {
      return false;
    }
    if (std::memcmp(bytesA.data(), bytesB.data(), n) != 0) return false;
    done += n;
  }
  return true;
}

bool ZipArchive::sameStoredData(const ZipArchive& a, const ZipEntry& entryA, const ZipArchive& b,
                                const ZipEntry& entryB) {
  if (entryA.method != entryB.method || entryA.flags != entryB.flags || entryA.crc32 != entryB.crc32 ||
      entryA.compressedSize != entryB.compressedSize || entryA.uncompressedSize != entryB.uncompressedSize) {
    return false;
  }
  return sameBytes(a, entryA.dataOffset, b, entryB.dataOffset, entryA.compressedSize);
}

std::optional<std::string> ZipArchive::localName(const ZipEntry& entry) const {
  const auto offset = add(entry.localHeaderOffset, prefix_);
  std::array<std::uint8_t, kLocalSize> local{};
  if (!offset || !source_->read(*offset, local) || le32(local.data()) != kLocalSignature) return std::nullopt;
  std::vector<std::uint8_t> name(le16(&local[26]));
  if (!source_->read(*offset + kLocalSize, name)) return std::nullopt;
  if (le16(&local[6]) & (1u << 11)) {
    std::string text(name.begin(), name.end());
    return unicode::isValidUTF8(text) ? std::optional(std::move(text)) : std::optional(std::string());
  }
  return decodeCP437(name);
}

std::uint64_t ZipArchive::leadingEnd(std::uint64_t firstLocalHeaderOffset) const {
  const std::uint64_t directory = add(directoryOffset_, prefix_).value_or(source_->size());
  const std::uint64_t local = add(firstLocalHeaderOffset, prefix_).value_or(source_->size());
  return std::min({directory, local, source_->size()});
}

std::vector<std::uint8_t> ZipArchive::extract(const ZipEntry& entry, std::uint64_t maxBytes) const {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({entry.uncompressedSize, maxBytes, 1u << 26})));
  extract(entry, maxBytes, [&](std::span<const std::uint8_t> chunk) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    return true;
  });
  return out;
}

}  // namespace drevalon
