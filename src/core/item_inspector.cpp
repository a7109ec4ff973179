#include "core/item_inspector.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/internal/file_reader.h"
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

std::vector<std::uint8_t> ItemInspector::data(const ComparisonItem& item) {
  if (const auto* memory = item.source().asInMemory()) return memory->data;
  return withSecurityScopedAccess(item, [](const std::filesystem::path& url) {
    internal::RegularFileReader file(url);
    std::vector<std::uint8_t> bytes;
    // One byte beyond the size at open, so a file that did not change ends in one pass.
    std::size_t capacity = static_cast<std::size_t>(file.sizeAtOpen()) + 1;
    std::size_t used = 0;
    for (;;) {
      bytes.resize(capacity);
      std::size_t got = file.fill(std::span<std::uint8_t>(bytes.data() + used, capacity - used));
      used += got;
      if (used < capacity) break;
      capacity += static_cast<std::size_t>(FileHasher::chunkSize);  // the file grew meanwhile
    }
    bytes.resize(used);
    return bytes;
  });
}

}  // namespace drevalon
