#include "archive/archive_comparator.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

#include "archive/archive_change.h"
#include "archive/internal/archive_bundle.h"
#include "core/change_record.h"
#include "core/item_inspector.h"
#include "core/security_scoped_access.h"
#include "folder/folder_change.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"

namespace drevalon {

namespace {

using Row = FolderDiffPayload::Row;
using Status = FolderDiffPayload::Status;

using EntryRef = std::pair<const std::string*, const ArchiveEntry*>;

// In ascending key order: keys are NFC, so byte order is code-point order.
void sortByKey(std::vector<EntryRef>& refs) {
  std::sort(refs.begin(), refs.end(), [](const EntryRef& x, const EntryRef& y) { return *x.first < *y.first; });
}

// Below this many entries on each side, a second thread costs more than it saves.
constexpr std::size_t kEntriesWorthASecondThread = 4096;

// ArchiveModel::fileCount and totalSize, gathered on a pass that visits every entry anyway.
struct SideTotals {
  std::int64_t files = 0;
  std::int64_t size = 0;
  bool saturated = false;

  void add(const ArchiveEntry& entry) {
    if (entry.isDirectory) return;
    ++files;
    if (saturated) return;
    if (entry.uncompressedSize > std::numeric_limits<std::int64_t>::max() - size) {
      size = std::numeric_limits<std::int64_t>::max();
      saturated = true;
      return;
    }
    size += entry.uncompressedSize;
  }
};

}  // namespace

const ComparatorID& ArchiveComparator::staticID() {
  static const ComparatorID id("archive");
  return id;
}

ArchiveComparator::ArchiveComparator() : descriptor_{staticID(), {UTType::zip()}, 5} {}

ArchiveComparator::Differences ArchiveComparator::differences(const ArchiveModel& a, const ArchiveModel& b,
                                                              std::size_t changeLimit) {
  ChangeCollector changes(changeLimit);
  std::vector<Row> rows;
  auto record = [&](AnyChange change, Row row) {
    if (changes.append(std::move(change))) rows.push_back(std::move(row));
  };
  // Damage first: it says what the rest of the comparison could not see.
  if (a.damage) changes.append(ArchiveDamaged::directory(false, a.damage->index + 1));
  if (b.damage) changes.append(ArchiveDamaged::directory(true, b.damage->index + 1));

  // One lookup per entry splits the two sides; only the entries that differ are sorted, as
  // unchanged entries (nearly all of a large archive) need no order. The lookups wait on memory
  // far more than they compute, so for large archives each side is split on its own thread. The
  // passes also count each side's files and sizes, as ArchiveModel::fileCount and totalSize do.
  std::vector<EntryRef> removed;
  std::vector<EntryRef> modified;  // the After side of files on both sides whose CRC-32 or size differs
  std::vector<EntryRef> added;
  SideTotals beforeTotals;
  SideTotals afterTotals;
  // An entry missing from a damaged side may be one the damage hides: it is reported neither
  // removed (or added) nor equal. An entry that is a file on one side and a directory on the
  // other is removed in its old kind and added in its new one.
  auto splitBefore = [&] {
    for (const auto& [key, before] : a.entries) {
      beforeTotals.add(before);
      const auto found = b.entries.find(key);
      if (found == b.entries.end()) {
        if (!b.damage) removed.emplace_back(&key, &before);
        continue;
      }
      const ArchiveEntry& after = found->second;
      if (before.isDirectory != after.isDirectory) {
        removed.emplace_back(&key, &before);
        continue;
      }
      if (before.isDirectory) continue;
      if (before.crc32 != after.crc32 || before.uncompressedSize != after.uncompressedSize) {
        modified.emplace_back(&found->first, &after);
      }
    }
  };
  auto splitAfter = [&] {
    for (const auto& [key, entry] : b.entries) {
      afterTotals.add(entry);
      const auto found = a.entries.find(key);
      if (found == a.entries.end() ? !a.damage : found->second.isDirectory != entry.isDirectory) {
        added.emplace_back(&key, &entry);
      }
    }
  };
  if (std::min(a.entries.size(), b.entries.size()) >= kEntriesWorthASecondThread) {
    TaskGroup<void> group;
    group.add([&](std::stop_token) { splitAfter(); });
    splitBefore();
    group.awaitAll();
  } else {
    splitBefore();
    splitAfter();
  }
  sortByKey(removed);
  sortByKey(added);
  sortByKey(modified);

  // Added files by (CRC-32, size), each list in path order: a removed file takes the first one
  // not yet paired, as a scan of the added list would.
  std::map<std::pair<std::uint32_t, std::int64_t>, std::deque<const ArchiveEntry*>> addedFiles;
  for (const auto& [key, entry] : added) {
    if (!entry->isDirectory) addedFiles[{entry->crc32, entry->uncompressedSize}].push_back(entry);
  }
  std::unordered_set<const ArchiveEntry*> paired;

  for (const auto& [key, gone] : removed) {
    if (gone->isDirectory) continue;
    auto candidates = addedFiles.find({gone->crc32, gone->uncompressedSize});
    if (candidates != addedFiles.end() && !candidates->second.empty()) {
      const ArchiveEntry* found = candidates->second.front();
      candidates->second.pop_front();
      paired.insert(found);
      record(EntryRenamed(gone->path, found->path), Row{found->path, false, Status::renamed, gone->path});
    } else {
      record(EntryRemoved(gone->path), Row{gone->path, false, Status::removed, std::nullopt});
    }
  }
  for (const auto& [key, gone] : removed) {
    if (gone->isDirectory) record(EntryRemoved(gone->path), Row{gone->path, true, Status::removed, std::nullopt});
  }
  for (const auto& [key, entry] : added) {
    if (paired.count(entry) > 0) continue;
    record(EntryAdded(entry->path), Row{entry->path, entry->isDirectory, Status::added, std::nullopt});
  }
  for (const auto& [key, after] : modified) {
    const ArchiveEntry& before = a.entries.at(*key);
    record(EntryModified(after->path, before.uncompressedSize, after->uncompressedSize),
           Row{after->path, false, Status::modified, std::nullopt});
  }

  sortRowsByPath(rows);
  Differences out;
  out.truncated = changes.truncated() || a.damage || b.damage;
  out.dropped = changes.dropped();
  out.changes = changes.take();
  out.payload = std::make_shared<FolderDiffPayload>(std::move(rows), beforeTotals.files, afterTotals.files,
                                                    beforeTotals.size, afterTotals.size);
  return out;
}

ArchiveComparator::ContentFindings ArchiveComparator::checkContents(const ComparisonPair& pair, const ArchiveModel& a,
                                                                   const ArchiveModel& b) {
  std::vector<std::pair<const ArchiveEntry*, const ArchiveEntry*>> pairs;
  pairs.reserve(a.entries.size());
  for (const auto& [key, before] : a.entries) {
    const auto found = b.entries.find(key);
    if (found == b.entries.end() || before.isDirectory || found->second.isDirectory) continue;
    if (before.crc32 == found->second.crc32 && before.uncompressedSize == found->second.uncompressedSize) {
      pairs.emplace_back(&before, &found->second);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return x.first->index < y.first->index; });
  const ArchiveReader::DataCheck check = withSecurityScopedAccess(pair.a, [&](const std::filesystem::path& pathA) {
    return withSecurityScopedAccess(pair.b, [&](const std::filesystem::path& pathB) {
      return ArchiveReader::checkData(pathA, pathB, a, b, pairs);
    });
  });
  ContentFindings out;
  if (check.leadingDiffers) out.changes.emplace_back(OuterBytesChanged(true, a.leadingBytes, b.leadingBytes));
  if (check.trailingDiffers) out.changes.emplace_back(OuterBytesChanged(false, a.trailingBytes, b.trailingBytes));
  for (const ArchiveReader::LocalNameEntry& entry : check.localNames) {
    out.changes.emplace_back(LocalNameDiffers(entry.after, entry.entry->path, entry.localName));
  }
  for (const ArchiveReader::DamagedEntry& entry : check.damaged) {
    out.changes.emplace_back(ArchiveDamaged::entry(entry.after, entry.entry->path));
  }
  for (const ArchiveReader::UncheckedEntry& entry : check.unchecked) {
    out.changes.emplace_back(EntryUnchecked(entry.entry->path, entry.encrypted, entry.method));
  }
  out.incomplete = !check.damaged.empty() || !check.unchecked.empty();
  return out;
}

CompareResult ArchiveComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(archive_bundle::resource("archive.progress.reading", "Reading archives…"));

  // Each side is listed, then summarised, on its own thread. They are awaited Before first, so a
  // failure of the Before side is the one reported.
  struct Side {
    ArchiveModel model;
    ItemSummary summary;
  };
  auto readSide = [](const ComparisonItem& item) {
    ArchiveModel model =
        withSecurityScopedAccess(item, [](const std::filesystem::path& url) { return ArchiveReader().read(url); });
    return Side{std::move(model), ItemInspector::summary(item)};
  };
  TaskGroup<Side> group;
  group.add([&](std::stop_token) { return readSide(pair.a); });
  group.add([&](std::stop_token) { return readSide(pair.b); });
  std::vector<Side> sides = group.awaitAll();
  checkCancellation();

  Differences differences = ArchiveComparator::differences(sides[0].model, sides[1].model);
  bool identical = differences.changes.empty() && !differences.truncated;
  // A listing is only what each archive promises. Before two archives are called identical, and in
  // deep mode for every entry the listings call equal, the entries' data and the bytes around the
  // archives are checked (see checkContents); a quick comparison whose listings differ reports
  // them as they are and decompresses nothing.
  const bool deep = context.options().depth == ComparisonOptions::Depth::deep;
  if (identical || deep) {
    ContentFindings findings = checkContents(pair, sides[0].model, sides[1].model);
    // After the listing's changes, within the same cap.
    for (AnyChange& change : findings.changes) {
      if (differences.changes.size() < kMaximumChangeCount) {
        differences.changes.push_back(std::move(change));
        continue;
      }
      differences.truncated = true;
      const auto counted = std::find_if(differences.dropped.begin(), differences.dropped.end(),
                                        [&](const DroppedChanges& d) { return d.kind == change.kind(); });
      if (counted != differences.dropped.end()) {
        ++counted->count;
      } else {
        differences.dropped.push_back(DroppedChanges{change.kind(), change.category(), change.impact(), 1});
      }
    }
    if (findings.incomplete) differences.truncated = true;
    if (!differences.changes.empty() || differences.truncated) identical = false;
  }
  CompareResult result;
  result.comparatorID = staticID();
  result.items = ItemPairSummary{std::move(sides[0].summary), std::move(sides[1].summary)};
  result.identical = identical;
  if (identical) {
    // Equal entry by entry, which says nothing of the archives' own bytes; of different sizes,
    // they surely differ in how they are stored.
    const auto& sizeA = result.items.a.byteSize;
    const auto& sizeB = result.items.b.byteSize;
    result.identicalBasis =
        sizeA && sizeB && *sizeA != *sizeB
            ? archive_bundle::resource("archive.why.identicalStoredDifferently",
                                       "Every entry's contents match; the archives differ only in how they are stored.")
            : archive_bundle::resource("archive.why.identical", "Every entry's contents match.");
  }
  result.changes = std::move(differences.changes);
  result.payload = std::move(differences.payload);
  result.truncated = differences.truncated;
  result.dropped = std::move(differences.dropped);
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
