#include "archive/archive_reader.h"

#include <algorithm>
#include <limits>

#include "archive/zip_archive.h"
#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

bool operator==(const ArchiveEntry& a, const ArchiveEntry& b) {
  return a.isDirectory == b.isDirectory && a.uncompressedSize == b.uncompressedSize && a.crc32 == b.crc32 &&
         unicode::canonicallyEqual(a.path, b.path);
}

std::int64_t ArchiveModel::fileCount() const {
  std::int64_t count = 0;
  for (const auto& [key, entry] : entries) {
    if (!entry.isDirectory) ++count;
  }
  return count;
}

std::int64_t ArchiveModel::totalSize() const {
  std::int64_t total = 0;
  for (const auto& [key, entry] : entries) {
    if (entry.isDirectory) continue;
    if (entry.uncompressedSize > std::numeric_limits<std::int64_t>::max() - total) {
      return std::numeric_limits<std::int64_t>::max();
    }
    total += entry.uncompressedSize;
  }
  return total;
}

ArchiveModel ArchiveReader::read(const std::filesystem::path& url) const {
  const ZipArchive zip = ZipArchive::open(url);
  ArchiveModel model;
  // Room for the declared entries up front, within a bound: the count is the archive's word only.
  model.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(zip.declaredEntryCount(), 1u << 16)));
  zip.forEachEntry([&](const ZipEntry& entry) {
    checkCancellation();
    const std::size_t first = entry.path.find_first_not_of('/');
    if (first == std::string::npos) return true;  // empty, slashes only, or undecodable
    const std::size_t last = entry.path.find_last_not_of('/');
    std::string path = entry.path.substr(first, last - first + 1);
    if (entry.uncompressedSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw DrevalonError::unreadableItem(zip.name() + ": " + path + " declares an impossible size");
    }
    std::string key = unicode::nfc(path);
    model.entries.insert_or_assign(
        std::move(key), ArchiveEntry{std::move(path), entry.isDirectory(),
                                     static_cast<std::int64_t>(entry.uncompressedSize), entry.crc32});
    return true;
  });
  return model;
}

}  // namespace drevalon

std::size_t std::hash<drevalon::ArchiveEntry>::operator()(const drevalon::ArchiveEntry& e) const noexcept {
  std::size_t h = std::hash<std::string>()(drevalon::unicode::nfc(e.path));
  h = h * 31 + std::hash<bool>()(e.isDirectory);
  h = h * 31 + std::hash<std::int64_t>()(e.uncompressedSize);
  return h * 31 + std::hash<std::uint32_t>()(e.crc32);
}
