#include "core/item_inspector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/internal/file_reader.h"
#include "platform/cancellation.h"
#include "core/security_scoped_access.h"

namespace drevalon {

namespace {

std::chrono::system_clock::time_point fromTimespec(const struct timespec& ts) {
  using namespace std::chrono;
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec)));
}

}  // namespace

ItemSummary ItemInspector::summary(const ComparisonItem& item) {
  if (const auto* memory = item.source().asInMemory()) {
    return ItemSummary{memory->name, item.contentType(), static_cast<std::int64_t>(memory->data.size()), std::nullopt,
                       std::nullopt};
  }
  return withSecurityScopedAccess(item, [&item](const std::filesystem::path& url) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) {
      throw std::filesystem::filesystem_error("cannot examine file", url,
                                              std::error_code(errno, std::generic_category()));
    }
    ItemSummary summary{item.displayName(), item.contentType(), std::nullopt, fromTimespec(info.st_mtim), std::nullopt};
    if (S_ISREG(info.st_mode)) summary.byteSize = static_cast<std::int64_t>(info.st_size);
    return summary;
  });
}

SHA256Digest ItemInspector::sha256(const ComparisonItem& item) {
  if (const auto* memory = item.source().asInMemory()) return FileHasher::sha256(memory->data);
  return withSecurityScopedAccess(item, [](const std::filesystem::path& url) { return FileHasher::sha256(url); });
}

std::optional<SHA256Digest> ItemInspector::sharedSha256(const ComparisonItem& a, const ComparisonItem& b) {
  const auto* memoryA = a.source().asInMemory();
  const auto* memoryB = b.source().asInMemory();
  if (memoryA && memoryB) return FileHasher::sharedSha256(memoryA->data, memoryB->data);
  if (memoryA || memoryB) {
    // One side in memory: its bytes against the other's whole content.
    const std::vector<std::uint8_t> other = data(memoryA ? b : a);
    return FileHasher::sharedSha256(memoryA ? memoryA->data : memoryB->data, other);
  }
  return withSecurityScopedAccess(a, [&b](const std::filesystem::path& urlA) {
    return withSecurityScopedAccess(b, [&urlA](const std::filesystem::path& urlB) {
      return FileHasher::sharedSha256(urlA, urlB);
    });
  });
}

std::vector<std::uint8_t> ItemInspector::data(const ComparisonItem& item) {
  if (const auto* memory = item.source().asInMemory()) return memory->data;
  return withSecurityScopedAccess(item, [](const std::filesystem::path& url) {
    internal::RegularFileReader file(url);
    std::vector<std::uint8_t> bytes;
    // Room for one byte beyond the size at open, so a file that did not change ends in one pass.
    // The vector grows one step at a time inside that room: the zeros a step is filled with are
    // still in the cache when the read overwrites them, instead of the whole file being zeroed
    // in memory first and then written again.
    constexpr std::size_t kStep = 256 * 1024;
    bytes.reserve(static_cast<std::size_t>(file.sizeAtOpen()) + 1);
    std::size_t used = 0;
    for (;;) {
      // A large file takes seconds to read: a cancelled comparison stops between steps.
      checkCancellation();
      const std::size_t room = bytes.capacity() - used;
      const std::size_t step = room > 0 ? std::min(room, kStep) : static_cast<std::size_t>(FileHasher::chunkSize);
      bytes.resize(used + step);  // past the room only when the file grew meanwhile
      const std::size_t got = file.fill(std::span<std::uint8_t>(bytes.data() + used, step));
      used += got;
      if (got < step) break;
    }
    bytes.resize(used);
    return bytes;
  });
}

void ItemInspector::read(const ComparisonItem& item, const std::function<void(ByteSource&)>& use) {
  readFrom(item, 0, use);
}

void ItemInspector::readFrom(const ComparisonItem& item, std::uint64_t offset,
                             const std::function<void(ByteSource&)>& use) {
  if (const auto* memory = item.source().asInMemory()) {
    const std::span<const std::uint8_t> bytes(memory->data);
    MemoryByteSource source(bytes.subspan(std::min<std::uint64_t>(offset, bytes.size())));
    use(source);
    return;
  }
  withSecurityScopedAccess(item, [&use, offset](const std::filesystem::path& url) {
    class FileSource final : public ByteSource {
     public:
      explicit FileSource(const std::filesystem::path& path) : file_(path) {}
      std::size_t fill(std::span<std::uint8_t> buffer) override { return file_.fill(buffer); }
      std::size_t sizeHint() const override { return static_cast<std::size_t>(std::max<std::int64_t>(0, file_.sizeAtOpen())); }
      void seek(std::uint64_t offset) { file_.seek(offset); }

     private:
      internal::RegularFileReader file_;
    };
    FileSource source(url);
    if (offset != 0) source.seek(offset);
    use(source);
  });
}

}  // namespace drevalon
