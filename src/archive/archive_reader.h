// ArchiveReader: one ZIP archive listed into an `ArchiveModel`, a map from each entry's path
// (leading and trailing "/" trimmed) to its kind, uncompressed size and CRC-32. Only the archive's
// directory is read: no entry is decompressed, so an archive of any size is listed in time and
// memory proportional to its number of entries.
//
//   ArchiveModel model = ArchiveReader().read("/home/me/site.zip");
//   model.entries.at("css/site.css").crc32;
//   model.fileCount();   // files and symbolic links
//
// Entries whose trimmed path is empty are left out; of entries with one path (under canonical
// equivalence) the last in the directory wins. A damaged directory ends the listing quietly with
// the entries before the damage. Paths are names only: nothing is ever written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace drevalon {

struct ArchiveEntry {
  std::string path;
  bool isDirectory = false;
  std::int64_t uncompressedSize = 0;
  std::uint32_t crc32 = 0;

  // Paths compare under canonical equivalence.
  friend bool operator==(const ArchiveEntry& a, const ArchiveEntry& b);
};

struct ArchiveModel {
  // Keyed by the NFC form of the trimmed path.
  std::unordered_map<std::string, ArchiveEntry> entries;

  // Entries that are not directories.
  std::int64_t fileCount() const;
  // Their uncompressed sizes summed (saturating rather than overflowing).
  std::int64_t totalSize() const;
};

class ArchiveReader {
 public:
  // Throws the ZIP reader's errors (std::filesystem::filesystem_error, DrevalonError), DrevalonError
  // naming an entry whose size does not fit a signed 64-bit integer, and CancellationError (checked
  // once per entry).
  ArchiveModel read(const std::filesystem::path& url) const;
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::ArchiveEntry> {
  std::size_t operator()(const drevalon::ArchiveEntry& e) const noexcept;
};
