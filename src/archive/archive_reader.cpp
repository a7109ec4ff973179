#include "archive/archive_reader.h"

#include <algorithm>
#include <limits>
#include <span>
#include <thread>

#include "archive/zip_archive.h"
#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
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

std::string ArchiveModel::repeatKey(const std::string& key, std::uint64_t occurrence) {
  return key + '\xFF' + std::to_string(occurrence);
}

ArchiveModel ArchiveReader::read(const std::filesystem::path& url) const {
  const ZipArchive zip = ZipArchive::open(url);
  ArchiveModel model;
  // Room for the declared entries up front, within a bound: the count is the archive's word only.
  model.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(zip.declaredEntryCount(), 1u << 16)));
  // How many earlier entries each repeated path has, for those that have any.
  std::unordered_map<std::string, std::uint64_t> repeats;
  std::uint64_t firstLocalHeader = std::numeric_limits<std::uint64_t>::max();
  ZipArchive::WalkEnd end;
  zip.forEachEntry(
      [&](const ZipEntry& entry) {
        checkCancellation();
        firstLocalHeader = std::min(firstLocalHeader, entry.localHeaderOffset);
        const std::size_t first = entry.path.find_first_not_of('/');
        if (first == std::string::npos) return true;  // empty, slashes only, or undecodable
        const std::size_t last = entry.path.find_last_not_of('/');
        std::string path = entry.path.substr(first, last - first + 1);
        if (entry.uncompressedSize > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          throw DrevalonError::unreadableItem(zip.name() + ": " + path + " declares an impossible size");
        }
        std::string key = unicode::nfc(path);
        ArchiveEntry listed{std::move(path),  entry.isDirectory(),    static_cast<std::int64_t>(entry.uncompressedSize),
                            entry.crc32,      entry.index,            entry.localHeaderOffset,
                            entry.dataOffset, entry.compressedSize,   entry.method,
                            entry.flags};
        const auto [at, inserted] = model.entries.try_emplace(key, std::move(listed));
        if (!inserted) {
          // A repeated path: the entry so far under it moves to a key of its own, numbered by its
          // place among the entries of that path, and the newest takes the path's key.
          const std::uint64_t occurrence = ++repeats[key];
          ArchiveEntry earlier = std::move(at->second);
          at->second = std::move(listed);
          model.entries.insert_or_assign(ArchiveModel::repeatKey(key, occurrence), std::move(earlier));
        }
        return true;
      },
      end);
  if (end.damage != ZipArchive::WalkEnd::Damage::none) {
    model.damage = ArchiveDamage{end.damage == ZipArchive::WalkEnd::Damage::localHeader
                                     ? ArchiveDamage::Part::localHeader
                                     : ArchiveDamage::Part::directoryRecord,
                                 end.index};
  }
  model.leadingBytes = zip.leadingEnd(firstLocalHeader);
  model.trailingOffset = std::min(zip.trailingStart(), zip.fileSize());
  model.trailingBytes = zip.fileSize() - model.trailingOffset;
  return model;
}

namespace {

ZipEntry zipEntry(const ArchiveEntry& entry) {
  ZipEntry out;
  out.index = entry.index;
  out.localHeaderOffset = entry.localHeaderOffset;
  out.path = entry.path;
  out.uncompressedSize = static_cast<std::uint64_t>(entry.uncompressedSize);
  out.compressedSize = entry.compressedSize;
  out.crc32 = entry.crc32;
  out.method = entry.method;
  out.flags = entry.flags;
  out.dataOffset = entry.dataOffset;
  return out;
}

// Whether the reader can read the entry's data at all.
bool readable(const ArchiveEntry& entry) {
  return (entry.flags & 1u) == 0 && (entry.method == 0 || entry.method == 8);
}

// Whether the entry's data inflates to what its record promises.
bool holdsWhatItPromises(const ZipArchive& zip, const ArchiveEntry& entry) {
  const ZipEntry stored = zipEntry(entry);
  try {
    // The content goes nowhere: only its size and CRC-32 are wanted.
    zip.extract(stored, stored.uncompressedSize, [](std::span<const std::uint8_t>) { return true; });
    return true;
  } catch (const DrevalonError&) {
    return false;
  }
}

std::string trimmed(const std::string& path) {
  const std::size_t first = path.find_first_not_of('/');
  if (first == std::string::npos) return {};
  return path.substr(first, path.find_last_not_of('/') - first + 1);
}

}  // namespace

ArchiveReader::DataCheck ArchiveReader::checkData(
    const std::filesystem::path& before, const std::filesystem::path& after, const ArchiveModel& modelBefore,
    const ArchiveModel& modelAfter, const std::vector<std::pair<const ArchiveEntry*, const ArchiveEntry*>>& pairs) {
  const ZipArchive zipA = ZipArchive::open(before);
  const ZipArchive zipB = ZipArchive::open(after);
  DataCheck out;
  // What lies around the archives: a program in front (a self-extracting archive runs it) or data
  // behind the end may differ however alike the entries are.
  out.leadingDiffers = modelBefore.leadingBytes != modelAfter.leadingBytes ||
                       !ZipArchive::sameBytes(zipA, 0, zipB, 0, modelBefore.leadingBytes);
  out.trailingDiffers = modelBefore.trailingBytes != modelAfter.trailingBytes ||
                        !ZipArchive::sameBytes(zipA, modelBefore.trailingOffset, zipB, modelAfter.trailingOffset,
                                               modelBefore.trailingBytes);

  // First the pairs stored alike, which need no inflating; the rest are inflated on a few threads
  // (the archives read with positioned reads, so they serve several at once).
  std::vector<std::size_t> toInflate;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    checkCancellation();
    const auto& [a, b] = pairs[i];
    if (a->isDirectory || b->isDirectory) continue;
    // The names a reader that follows the local headers extracts: where the two sides' differ,
    // each side whose local name is not its directory's is named.
    const std::optional<std::string> localA = zipA.localName(zipEntry(*a));
    const std::optional<std::string> localB = zipB.localName(zipEntry(*b));
    if (localA != localB) {
      if (localA && trimmed(*localA) != a->path) out.localNames.push_back(LocalNameEntry{a, false, *localA});
      if (localB && trimmed(*localB) != b->path) out.localNames.push_back(LocalNameEntry{b, true, *localB});
    }
    // Content that cannot be read is unknown, whatever its stored bytes.
    if (!readable(*a) || !readable(*b)) {
      const ArchiveEntry* unreadable = readable(*a) ? b : a;
      out.unchecked.push_back(UncheckedEntry{unreadable, (unreadable->flags & 1u) != 0, unreadable->method});
      continue;
    }
    if (!ZipArchive::sameStoredData(zipA, zipEntry(*a), zipB, zipEntry(*b))) toInflate.push_back(i);
  }
  std::vector<std::uint8_t> failsA(toInflate.size(), 0);
  std::vector<std::uint8_t> failsB(toInflate.size(), 0);
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  auto inflateShare = [&](std::size_t first, std::size_t step) {
    for (std::size_t k = first; k < toInflate.size(); k += step) {
      checkCancellation();
      const auto& [a, b] = pairs[toInflate[k]];
      failsA[k] = !holdsWhatItPromises(zipA, *a);
      failsB[k] = !holdsWhatItPromises(zipB, *b);
    }
  };
  if (toInflate.size() < 2 || workers < 2) {
    inflateShare(0, 1);
  } else {
    const std::size_t shares = std::min(workers, toInflate.size());
    TaskGroup<void> group;
    for (std::size_t w = 1; w < shares; ++w) group.add([&, w](std::stop_token) { inflateShare(w, shares); });
    inflateShare(0, shares);
    group.awaitAll();
  }
  for (std::size_t k = 0; k < toInflate.size(); ++k) {
    if (failsA[k]) out.damaged.push_back(DamagedEntry{pairs[toInflate[k]].first, false});
    if (failsB[k]) out.damaged.push_back(DamagedEntry{pairs[toInflate[k]].second, true});
  }
  return out;
}

}  // namespace drevalon

std::size_t std::hash<drevalon::ArchiveEntry>::operator()(const drevalon::ArchiveEntry& e) const noexcept {
  std::size_t h = std::hash<std::string>()(drevalon::unicode::nfc(e.path));
  h = h * 31 + std::hash<bool>()(e.isDirectory);
  h = h * 31 + std::hash<std::int64_t>()(e.uncompressedSize);
  return h * 31 + std::hash<std::uint32_t>()(e.crc32);
}
