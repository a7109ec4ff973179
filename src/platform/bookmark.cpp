/*
 * Packs an absolute path with the device and inode numbers it named into a byte record, and parses
 * such a record back, checking every field and then calling stat() to tell a missing item from a
 * replaced one. makeBookmark writes header, version, length-prefixed path, st_dev and st_ino;
 * resolveBookmark reads the same fields in the same order through Reader, which refuses to step
 * past the end. Separately, a mutex-guarded process-wide table counts scoped accesses per
 * normalized path. SecurityScopedAccess pairs one start with one stop, so the per-path counts
 * always add up to the total.
 */
#include "platform/bookmark.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>

namespace drevalon {

namespace {

// Layout, all integers little-endian:
//   "DRVBKMK" | version u8 (1) | path length u32 | path bytes | st_dev u64 | st_ino u64
constexpr std::string_view kMagic = "DRVBKMK";
// resolveBookmark accepts only this exact value; any other version byte is rejected, not read.
constexpr std::uint8_t kVersion = 1;

// Writes the low `bytes` bytes of `value`, least significant first: 0x0102 with bytes 4 gives 02
// 01 00 00. Higher bytes are dropped, so makeBookmark checks the path length against UINT32_MAX
// before writing it in 4 bytes.
void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A bounds-checked reader over untrusted bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  // Compares `count` with the bytes left by subtraction, never `offset_ + count`, so a huge length
  // cannot wrap around. offset_ never exceeds the size, so the subtraction cannot underflow. A
  // failed take throws and leaves the offset unchanged.
  std::span<const std::uint8_t> take(std::size_t count, const char* what) {
    if (count > data_.size() - offset_) {
      throw BookmarkResolutionError(std::string("Bookmark data is truncated: ") + what +
                                    " is missing");
    }
    std::span<const std::uint8_t> piece = data_.subspan(offset_, count);
    offset_ += count;
    return piece;
  }

  // The inverse of appendLittleEndian for 1 to 8 bytes: 02 01 00 00 read with bytes 4 gives
  // 0x0102.
  std::uint64_t integer(int bytes, const char* what) {
    std::span<const std::uint8_t> piece = take(static_cast<std::size_t>(bytes), what);
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{piece[static_cast<std::size_t>(i)]} << (8 * i);
    return value;
  }

  std::size_t remaining() const { return data_.size() - offset_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t offset_ = 0;
};

// perPath maps a normalized path to its open starts, and an entry is erased when it reaches zero.
// total equals the sum of all entries.
struct AccessTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::size_t> perPath;
  std::size_t total = 0;
};

// A function-local static is built once, on first use, and its initialization is thread-safe.
AccessTable& accessTable() {
  static AccessTable table;
  return table;
}

// lexically_normal works on the text alone, so "/a/./b" and "/a/c/../b" share one count, while a
// symlink and its target, or a relative and an absolute spelling, are counted apart.
std::string accessKey(const std::filesystem::path& path) { return path.lexically_normal().native(); }

}  // namespace

std::vector<std::uint8_t> makeBookmark(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    // stat() would see only the part before the NUL and bookmark another item.
    throw std::filesystem::filesystem_error("makeBookmark: path contains a NUL byte", path,
                                            std::make_error_code(std::errc::invalid_argument));
  }
  // absolute() only prefixes the current directory and keeps symlinks. stat() then follows them,
  // so the recorded device and inode are the link target's.
  std::filesystem::path absolute = std::filesystem::absolute(path);
  struct stat info {};
  if (::stat(absolute.c_str(), &info) != 0) {
    throw std::filesystem::filesystem_error("makeBookmark", absolute,
                                            std::error_code(errno, std::generic_category()));
  }
  const std::string& text = absolute.native();
  if (text.size() > UINT32_MAX) {
    throw std::filesystem::filesystem_error("makeBookmark", absolute,
                                            std::make_error_code(std::errc::filename_too_long));
  }
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  appendLittleEndian(out, text.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
  appendLittleEndian(out, static_cast<std::uint64_t>(info.st_dev), 8);
  appendLittleEndian(out, static_cast<std::uint64_t>(info.st_ino), 8);
  return out;
}

// Fields are read in exactly the order makeBookmark writes them, and each failure throws
// BookmarkResolutionError with its own message.
ResolvedBookmark resolveBookmark(std::span<const std::uint8_t> data) {
  Reader reader(data);
  std::span<const std::uint8_t> magic = reader.take(kMagic.size(), "the header");
  if (!std::equal(magic.begin(), magic.end(), kMagic.begin())) {
    throw BookmarkResolutionError("Not bookmark data");
  }
  std::uint64_t version = reader.integer(1, "the version");
  if (version != kVersion) {
    throw BookmarkResolutionError("Unsupported bookmark version " + std::to_string(version));
  }
  std::uint64_t length = reader.integer(4, "the path length");
  if (length > reader.remaining()) {
    throw BookmarkResolutionError("Bookmark data is truncated: the path is missing");
  }
  std::span<const std::uint8_t> pathBytes = reader.take(static_cast<std::size_t>(length), "the path");
  std::string text(pathBytes.begin(), pathBytes.end());
  // makeBookmark only writes absolute paths, so a relative or empty path means the bytes did not
  // come from it.
  if (text.empty() || text.front() != '/') {
    throw BookmarkResolutionError("Bookmark data holds no absolute path");
  }
  // stat() takes a C string, so an embedded NUL would make it look up a shorter path than the one
  // recorded.
  if (text.find('\0') != std::string::npos) {
    throw BookmarkResolutionError("Bookmark path contains a NUL byte");
  }
  std::uint64_t device = reader.integer(8, "the device number");
  std::uint64_t inode = reader.integer(8, "the inode number");
  // The record must end exactly after the inode, and any extra bytes are rejected.
  if (reader.remaining() != 0) {
    throw BookmarkResolutionError("Bookmark data has " + std::to_string(reader.remaining()) +
                                  " unexpected trailing byte(s)");
  }

  std::filesystem::path path(std::move(text));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    int error = errno;
    // ENOENT and ENOTDIR mean nothing is at the path any more. Other errors, such as a denied
    // permission, keep the system's message.
    if (error == ENOENT || error == ENOTDIR) {
      throw BookmarkResolutionError("The bookmarked item no longer exists: " + path.string());
    }
    throw BookmarkResolutionError("The bookmarked item cannot be reached: " + path.string() + ": " +
                                  std::generic_category().message(error));
  }
  // The path exists but names another file when either number differs, for example after the file
  // was replaced by a new one under the same name.
  bool stale = static_cast<std::uint64_t>(info.st_dev) != device ||
               static_cast<std::uint64_t>(info.st_ino) != inode;
  return {std::move(path), stale};
}

bool startAccessingSecurityScopedResource(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload of exists() does not throw, so a failed check counts as "not there"
  // and nothing is counted.
  if (path.empty() || !std::filesystem::exists(path, error)) return false;
  AccessTable& table = accessTable();
  std::lock_guard lock(table.mutex);
  ++table.perPath[accessKey(path)];
  ++table.total;
  return true;
}

void stopAccessingSecurityScopedResource(const std::filesystem::path& path) {
  AccessTable& table = accessTable();
  std::lock_guard lock(table.mutex);
  auto found = table.perPath.find(accessKey(path));
  if (found == table.perPath.end()) return;  // an unbalanced stop must not underflow
  // Erasing at zero keeps the table holding only open paths, and a later lookup then returns 0.
  if (--found->second == 0) table.perPath.erase(found);
  --table.total;
}

std::size_t activeSecurityScopedAccessCount() {
  AccessTable& table = accessTable();
  std::lock_guard lock(table.mutex);
  return table.total;
}

std::size_t activeSecurityScopedAccessCount(const std::filesystem::path& path) {
  AccessTable& table = accessTable();
  std::lock_guard lock(table.mutex);
  auto found = table.perPath.find(accessKey(path));
  return found == table.perPath.end() ? 0 : found->second;
}

// started_ is declared after path_, so it is initialized second. It is passed path_, already
// filled, and not the moved-from parameter.
SecurityScopedAccess::SecurityScopedAccess(std::filesystem::path path)
    : path_(std::move(path)), started_(startAccessingSecurityScopedResource(path_)) {}

// Stops only an access this object started, so a failed start never consumes another holder's
// count.
SecurityScopedAccess::~SecurityScopedAccess() {
  if (started_) stopAccessingSecurityScopedResource(path_);
}

}  // namespace drevalon
