// ArchiveReader: one ZIP archive listed into an `ArchiveModel`, a map from each entry's path
// (leading and trailing "/" trimmed) to its kind, uncompressed size and CRC-32. Only the archive's
// directory is read: no entry is decompressed, so an archive of any size is listed in time and
// memory proportional to its number of entries.
//
//   ArchiveModel model = ArchiveReader().read("/home/me/site.zip");
//   model.entries.at("css/site.css").crc32;
//   model.fileCount();   // files and symbolic links
//
// Entries whose trimmed path is empty are left out. Every other entry the directory holds is kept,
// also past a declared count that is too small: of entries with one path (under canonical
// equivalence) the last in the directory is under that path's key, and each earlier one under a
// key of its own (`repeatKey`), so the comparison pairs the n-th of a repeated name with the n-th.
// A damaged directory ends the listing with the entries before the damage, and the model says
// where (`damage`). Paths are names only: nothing is ever written.
//
// `checkData` checks what the listing cannot: whether entries' stored data is what their
// directory records promise, whether they can be read at all, their local names, and the bytes
// around the archive (see there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drevalon {

struct ArchiveEntry {
  std::string path;
  bool isDirectory = false;
  std::int64_t uncompressedSize = 0;
  std::uint32_t crc32 = 0;

  // Where its stored data lies and how it is stored, for checking it (not part of equality).
  std::uint64_t index = 0;  // position in the central directory
  std::uint64_t localHeaderOffset = 0;  // as the central directory records it
  std::uint64_t dataOffset = 0;
  std::uint64_t compressedSize = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;

  // Paths compare under canonical equivalence.
  friend bool operator==(const ArchiveEntry& a, const ArchiveEntry& b);
};

// Where an archive's directory could not be read on: the entry numbered `index` (from 0, in
// directory order) and every one after it are unknown.
struct ArchiveDamage {
  enum class Part { directoryRecord, localHeader };
  Part part = Part::directoryRecord;
  std::uint64_t index = 0;
};

struct ArchiveModel {
  // Keyed by the NFC form of the trimmed path; earlier entries of a repeated path by repeatKey.
  std::unordered_map<std::string, ArchiveEntry> entries;
  // Set when the directory is damaged: the entries listed are those before the damage.
  std::optional<ArchiveDamage> damage;
  // The bytes of the file that are no part of the archive: the first `leadingBytes` (a
  // self-extracting program or other data in front of it), and `trailingBytes` from
  // `trailingOffset` on (after the end record and its comment).
  std::uint64_t leadingBytes = 0;
  std::uint64_t trailingOffset = 0;
  std::uint64_t trailingBytes = 0;

  // The key of the `occurrence`-th (from 1) of several entries with the NFC path `key`, all but the
  // last: a byte that no UTF-8 text holds keeps it apart from every real path.
  static std::string repeatKey(const std::string& key, std::uint64_t occurrence);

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

  // Checks what the listings cannot, for the pairs of file entries (Before, After) that they call
  // equal, and for the two files around their archives:
  // - each entry's data against what its directory record promises: a pair whose stored bytes
  //   are the same on both sides (same method, same compressed bytes) holds the same content on
  //   both; any other pair is inflated on each side and checked against its size and CRC-32;
  // - entries that cannot be read here (encrypted, or stored with a method the reader lacks):
  //   their content is unknown, so they are never taken as equal;
  // - each entry's name in its local header: a reader that follows the local headers extracts an
  //   entry under that name, so a side whose local name differs from its directory's, where the
  //   two sides' local names differ, is named;
  // - the bytes in front of each archive and after its end.
  // Results are in the order of `pairs`. Throws the ZIP reader's errors for an archive that
  // cannot be opened, and CancellationError.
  struct DamagedEntry {
    const ArchiveEntry* entry;
    bool after;
  };
  struct UncheckedEntry {
    const ArchiveEntry* entry;  // Before's, unless only After's cannot be read
    bool encrypted;             // else a compression method the reader lacks:
    std::uint16_t method;
  };
  struct LocalNameEntry {
    const ArchiveEntry* entry;
    bool after;
    std::string localName;
  };
  struct DataCheck {
    std::vector<DamagedEntry> damaged;
    std::vector<UncheckedEntry> unchecked;
    std::vector<LocalNameEntry> localNames;
    bool leadingDiffers = false;
    bool trailingDiffers = false;
  };
  static DataCheck checkData(const std::filesystem::path& before, const std::filesystem::path& after,
                             const ArchiveModel& modelBefore, const ArchiveModel& modelAfter,
                             const std::vector<std::pair<const ArchiveEntry*, const ArchiveEntry*>>& pairs);
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::ArchiveEntry> {
  std::size_t operator()(const drevalon::ArchiveEntry& e) const noexcept;
};
