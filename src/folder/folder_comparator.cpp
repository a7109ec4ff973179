#include "folder/folder_comparator.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <system_error>

#include "core/change_record.h"
#include "core/security_scoped_access.h"
#include "folder/internal/content_digest.h"
#include "folder/internal/error_text.h"
#include "folder/internal/folder_bundle.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"

namespace drevalon {

namespace {

using Row = FolderDiffPayload::Row;
using Status = FolderDiffPayload::Status;

struct Side {
  FolderTree tree;
  ItemSummary summary;
};

Side readSideOf(const ComparisonItem& item, const ComparisonOptions& options) {
  return withSecurityScopedAccess(item, [&](const std::filesystem::path& url) {
    Side side{FolderReader().read(url, options), ItemSummary{item.displayName(), item.contentType(), std::nullopt,
                                                             std::nullopt, std::nullopt}};
    struct stat st {};
    if (::stat(url.c_str(), &st) != 0) {
      throw std::filesystem::filesystem_error("Cannot read the modification date of", url,
                                              std::error_code(errno, std::generic_category()));
    }
    side.summary.modificationDate = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return side;
  });
}

// An error of either side's listing names the item and the side ("Permission denied: <path>
// (After)"), so that a person can tell which folder is at fault.
Side readSide(const ComparisonItem& item, const ComparisonOptions& options, const char* sideName) {
  try {
    return readSideOf(item, options);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    folder_internal::rethrowNamingSide(sideName);
  }
}

// The keys of `tree` in ascending order (the keys are NFC, so byte order is code-point order).
std::vector<const std::string*> sortedKeys(const FolderTree& tree) {
  std::vector<const std::string*> keys;
  keys.reserve(tree.entries.size());
  for (const auto& [key, entry] : tree.entries) keys.push_back(&key);
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  return keys;
}

struct Candidate {
  const FolderEntry* a;
  const FolderEntry* b;
};

// Hashes both files of every candidate with at most `workers` pairs at a time; returns, per
// candidate, whether the digests differ. The first failure stops the other workers; once they are
// joined it is rethrown.
std::vector<char> differingCandidates(const std::vector<Candidate>& candidates, const FolderTree& treeA,
                                      const FolderTree& treeB, std::size_t workers) {
  std::vector<char> differs(candidates.size(), 0);
  if (candidates.empty()) return differs;
  std::atomic<std::size_t> next{0};
  std::mutex errorMutex;
  std::exception_ptr firstError;
  {
    TaskGroup<void> group;
    TaskGroup<void>* groupPtr = &group;
    const std::size_t count = std::min(workers, candidates.size());
    for (std::size_t w = 0; w < count; ++w) {
      group.add([&, groupPtr](std::stop_token) {
        try {
          for (std::size_t i = next++; i < candidates.size(); i = next++) {
            const bool same = folder_internal::sameContent(treeA, *candidates[i].a, treeB, *candidates[i].b);
            differs[i] = same ? 0 : 1;
          }
        } catch (...) {
          {
            std::lock_guard lock(errorMutex);
            if (!firstError) firstError = std::current_exception();
          }
          groupPtr->cancelAll();
        }
      });
    }
    group.awaitAll();
  }
  if (firstError) std::rethrow_exception(firstError);
  return differs;
}

// Per key (in the order given), whether it lies below one of `prefixes` (each ending in "/").
std::vector<char> below(const std::vector<const std::string*>& sortedKeys, const std::vector<std::string>& prefixes) {
  std::vector<char> out(sortedKeys.size(), 0);
  for (const std::string& prefix : prefixes) {
    auto it = std::lower_bound(sortedKeys.begin(), sortedKeys.end(), prefix,
                               [](const std::string* key, const std::string& p) { return *key < p; });
    for (; it != sortedKeys.end() && (*it)->starts_with(prefix); ++it) out[static_cast<std::size_t>(it - sortedKeys.begin())] = 1;
  }
  return out;
}

// Whether a removed and an added file of one size above the quick limit were left unpaired: they
// may be one file that moved, which only reading them can tell.
bool unreadLargePair(const FolderComparator::RenameDetection& detection) {
  std::unordered_set<std::int64_t> removedSizes;
  for (const FolderEntry& entry : detection.unpairedRemoved) {
    if (entry.size > FolderComparator::quickHashLimit) removedSizes.insert(entry.size);
  }
  if (removedSizes.empty()) return false;
  return std::any_of(detection.unpairedAdded.begin(), detection.unpairedAdded.end(),
                     [&](const FolderEntry& entry) { return removedSizes.count(entry.size) > 0; });
}

// Whether every file of both folders carries one and the same modification date. Package builds
// and package managers write them so; the date then tells nothing about the contents.
bool oneDateForAll(const FolderTree& a, const FolderTree& b) {
  std::optional<std::chrono::system_clock::time_point> date;
  for (const FolderTree* tree : {&a, &b}) {
    for (const auto& [key, entry] : tree->entries) {
      if (entry.isDirectory) continue;
      if (!entry.modificationDate) return false;
      if (!date) date = entry.modificationDate;
      if (*date != *entry.modificationDate) return false;
    }
  }
  return true;
}

// What an identical result rests on: every pair read and equal, or some pairs taken as equal for
// their size and date alone; whether names of one NFC form were kept apart; and which kinds of
// item were left out of the comparison.
LocalizedStringResource identicalBasis(std::int64_t notRead, bool collisions, bool hiddenSkipped,
                                       const std::set<std::string>& ignoredNames) {
  LocalizedStringResource basis =
      notRead > 0
          ? (collisions ? folder_bundle::resource("folder.identical.notReadCollisions",
                                                  "Every file matches in size and modification date; %lld file(s) of "
                                                  "equal size and date were not read; a deep comparison reads them. "
                                                  "Some names differ from a sibling's only in their Unicode form; each "
                                                  "was compared under its own spelling.",
                                                  {notRead})
                        : folder_bundle::resource("folder.identical.notRead",
                                                  "Every file matches in size and modification date; %lld file(s) of "
                                                  "equal size and date were not read; a deep comparison reads them.",
                                                  {notRead}))
          : (collisions ? folder_bundle::resource("folder.identical.contentsCollisions",
                                                  "Every file's contents match byte for byte. Some names differ from a "
                                                  "sibling's only in their Unicode form; each was compared under its "
                                                  "own spelling.")
                        : folder_bundle::resource("folder.identical.contents",
                                                  "Every file's contents match byte for byte."));
  if (!hiddenSkipped && ignoredNames.empty()) return basis;
  // What was left out follows what was found equal. The names are shown as found.
  const std::string names = localizedListJoin(std::vector<std::string>(ignoredNames.begin(), ignoredNames.end()));
  const LocalizedStringResource skipped =
      !hiddenSkipped ? folder_bundle::resource("folder.identical.skippedIgnored",
                                               "Items named %@ were not compared.", {names})
      : ignoredNames.empty()
          ? folder_bundle::resource("folder.identical.skippedHidden", "Hidden files were not compared.")
          : folder_bundle::resource("folder.identical.skippedHiddenAndIgnored",
                                    "Hidden files and items named %@ were not compared.", {names});
  return folder_bundle::resource("folder.identical.withSkipped", "%1$@ %2$@",
                                 {drevalonLocalized(basis), drevalonLocalized(skipped)});
}

std::set<std::string> ignoredNamesFound(const FolderTree& a, const FolderTree& b) {
  std::set<std::string> names = a.ignoredNamesFound;
  names.insert(b.ignoredNamesFound.begin(), b.ignoredNamesFound.end());
  return names;
}

}  // namespace

const ComparatorID& FolderComparator::staticID() {
  static const ComparatorID id("folder");
  return id;
}

FolderComparator::FolderComparator()
    : descriptor_{staticID(), {UTType::folder(), UTType::directory()}, 10} {}

CompareResult FolderComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  const ComparisonOptions& options = context.options();
  const bool deep = options.depth == ComparisonOptions::Depth::deep;

  context.progress(folder_bundle::resource("folder.progress.scanning", "Scanning folders…"));
  // Both sides are listed at once; they are awaited Before first, so a failure of the Before side
  // is the one reported, and it stops the listing of the After side.
  TaskGroup<Side> listing;
  listing.add([&](std::stop_token) { return readSide(pair.a, options, "Before"); });
  listing.add([&](std::stop_token) { return readSide(pair.b, options, "After"); });
  std::vector<Side> sides = listing.awaitAll();
  const Side& a = sides[0];
  const Side& b = sides[1];
  checkCancellation();

  ChangeCollector changes;
  std::vector<Row> rows;
  // Rows follow changes one for one, so both stop at the same place when the list is full.
  auto record = [&](AnyChange change, Row row) {
    if (changes.append(std::move(change))) rows.push_back(std::move(row));
  };

  const std::vector<const std::string*> keysA = sortedKeys(a.tree);
  const std::vector<const std::string*> keysB = sortedKeys(b.tree);

  // What lies below a folder that could not be listed on either side is unknown on both: it is
  // neither added nor removed. The folders themselves are named first, so they lead the reasons.
  std::vector<const FolderTree::UnreadableFolder*> unreadable;
  for (const Side* side : {&a, &b}) {
    for (const auto& folder : side->tree.unreadableFolders) unreadable.push_back(&folder);
  }
  std::sort(unreadable.begin(), unreadable.end(), [](const auto* x, const auto* y) { return x->key < y->key; });
  unreadable.erase(std::unique(unreadable.begin(), unreadable.end(),
                               [](const auto* x, const auto* y) { return x->key == y->key; }),
                   unreadable.end());
  std::vector<std::string> unknownPrefixes;
  for (const auto* folder : unreadable) {
    changes.append(FolderUnreadable(folder->relativePath));
    unknownPrefixes.push_back(folder->key + "/");
  }
  const std::vector<char> unknownA = below(keysA, unknownPrefixes);
  const std::vector<char> unknownB = below(keysB, unknownPrefixes);

  // An item found on one side only, or a file on one side that is a folder on the other: the
  // item of one kind went and one of the other kind came.
  const auto sameKind = [](const FolderEntry& x, const FolderTree& other, const std::string& key) {
    const auto found = other.entries.find(key);
    return found != other.entries.end() && found->second.isDirectory == x.isDirectory;
  };
  std::vector<FolderEntry> removedFiles;
  std::vector<FolderEntry> addedFiles;
  for (std::size_t i = 0; i < keysA.size(); ++i) {
    const std::string& key = *keysA[i];
    const FolderEntry& entry = a.tree.entries.at(key);
    if (unknownA[i] || sameKind(entry, b.tree, key)) continue;
    if (entry.isDirectory) {
      record(FileRemoved(entry.relativePath, true), Row{entry.relativePath, true, Status::removed, std::nullopt});
    } else {
      removedFiles.push_back(entry);
    }
  }
  for (std::size_t i = 0; i < keysB.size(); ++i) {
    const std::string& key = *keysB[i];
    const FolderEntry& entry = b.tree.entries.at(key);
    if (unknownB[i] || sameKind(entry, a.tree, key)) continue;
    if (entry.isDirectory) {
      record(FileAdded(entry.relativePath, true, 0), Row{entry.relativePath, true, Status::added, std::nullopt});
    } else {
      addedFiles.push_back(entry);
    }
  }

  context.progress(folder_bundle::resource("folder.progress.renames", "Detecting renames…"));
  RenameDetection detection = detectRenames(removedFiles, addedFiles, a.tree, b.tree, options.depth);
  // Hashing stops quietly once the comparison is cancelled, which would leave moved files
  // unpaired; such a result must not be returned as if it were complete.
  checkCancellation();
  for (const Rename& rename : detection.renames) {
    // Parents compare by their keys: canonical equivalence, and bytes for names that are not UTF-8.
    if (folderKey(rename.oldParent) == folderKey(rename.newParent)) {
      record(FileRenamed(rename.oldPath, rename.newPath, rename.hashConfirmed),
             Row{rename.newPath, false, Status::renamed, rename.oldPath});
    } else {
      record(FileMoved(rename.oldPath, rename.newPath, rename.hashConfirmed),
             Row{rename.newPath, false, Status::moved, rename.oldPath});
    }
  }
  for (const FolderEntry& entry : detection.unpairedRemoved) {
    record(FileRemoved(entry.relativePath, false), Row{entry.relativePath, false, Status::removed, std::nullopt});
  }
  for (const FolderEntry& entry : detection.unpairedAdded) {
    record(FileAdded(entry.relativePath, false, entry.size), Row{entry.relativePath, false, Status::added, std::nullopt});
  }
  // Hidden items are not compared, but one found on one side only is named, so that an added
  // ".env" is never behind an identical verdict.
  for (const bool added : {false, true}) {
    const FolderTree& here = added ? b.tree : a.tree;
    const FolderTree& there = added ? a.tree : b.tree;
    std::unordered_set<std::string_view> elsewhere;
    for (const auto& item : there.hiddenItems) elsewhere.insert(item.key);
    std::vector<const FolderTree::HiddenItem*> onlyHere;
    for (const auto& item : here.hiddenItems) {
      if (elsewhere.count(item.key) == 0) onlyHere.push_back(&item);
    }
    std::sort(onlyHere.begin(), onlyHere.end(), [](const auto* x, const auto* y) { return x->key < y->key; });
    for (const auto* item : onlyHere) {
      record(HiddenItem(item->relativePath, item->isDirectory, added),
             Row{item->relativePath, item->isDirectory, added ? Status::added : Status::removed, std::nullopt});
    }
  }
  // A quick comparison never reads a file over the limit, so a large file that moved is left as a
  // removal and an addition of one size; only a deep comparison can pair them.
  bool leftUnread = !deep && unreadLargePair(detection);
  context.partial(changes.changes());

  context.progress(folder_bundle::resource("folder.progress.hashing", "Checking changed files…"));
  // Quick mode takes a pair of equal size and date for unchanged without reading it, unless every
  // file carries one date, which then proves nothing. The pairs taken so are counted and said.
  const bool datesProveNothing = !deep && oneDateForAll(a.tree, b.tree);
  std::int64_t notRead = 0;
  std::vector<Candidate> candidates;
  for (const std::string* key : keysA) {
    const auto other = b.tree.entries.find(*key);
    if (other == b.tree.entries.end()) continue;
    const FolderEntry& entryA = a.tree.entries.at(*key);
    const FolderEntry& entryB = other->second;
    if (entryA.isDirectory || entryB.isDirectory) continue;
    if (entryA.size != entryB.size || entryA.fileType != entryB.fileType) {
      // A link that became a file (or the reverse) changed whatever its size.
      record(FileModified(entryB.relativePath, entryA.size, entryB.size),
             Row{entryB.relativePath, false, Status::modified, std::nullopt});
    } else if (deep) {
      // Equal dates prove nothing about the bytes (package managers give every file one date).
      candidates.push_back(Candidate{&entryA, &entryB});
    } else if (entryA.modificationDate == entryB.modificationDate &&
               (!datesProveNothing || entryA.size > quickHashLimit)) {
      ++notRead;
    } else if (entryA.size <= quickHashLimit) {
      candidates.push_back(Candidate{&entryA, &entryB});
    } else {
      record(FileModified(entryB.relativePath, entryA.size, entryB.size, /*contentRead=*/false),
             Row{entryB.relativePath, false, Status::modified, std::nullopt});
      leftUnread = true;
    }
  }

  const std::vector<char> differs = differingCandidates(candidates, a.tree, b.tree, hashingWorkers);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!differs[i]) continue;
    const FolderEntry& entryB = *candidates[i].b;
    record(FileModified(entryB.relativePath, candidates[i].a->size, entryB.size),
           Row{entryB.relativePath, false, Status::modified, std::nullopt});
  }

  sortRowsByPath(rows);
  CompareResult result;
  result.comparatorID = staticID();
  result.items = ItemPairSummary{a.summary, b.summary};
  result.identical = changes.size() == 0 && !changes.truncated();
  const bool collisions = !a.tree.collidingNames.empty() || !b.tree.collidingNames.empty();
  if (result.identical) {
    result.identicalBasis = identicalBasis(notRead, collisions, !a.tree.hiddenItems.empty() || !b.tree.hiddenItems.empty(),
                                           ignoredNamesFound(a.tree, b.tree));
  } else {
    // Two names that look the same would otherwise read as one item listed twice.
    std::set<std::string> named;
    for (const Side* side : {&a, &b}) {
      for (const std::string& path : side->tree.collidingNames) {
        if (named.insert(path).second) changes.append(NameCollision(path));
      }
    }
  }
  // A quick comparison that reported a large file as changed without reading it is incomplete:
  // the deep comparison the interface then offers settles it. So is one that could not list a
  // folder.
  changes.moveInto(result);
  if (!result.identical && notRead > 0) {
    // Said after the folders that could not be read and before everything else, so that the
    // verdict's reasons carry it.
    const auto at = std::find_if(result.changes.begin(), result.changes.end(), [](const AnyChange& change) {
      return change.kind() != FolderChangeKind::folderUnreadable;
    });
    result.changes.insert(at, AnyChange(FilesNotRead(notRead)));
  }
  // Files taken as unchanged unread leave the result incomplete: the deep comparison the interface
  // then offers reads them.
  result.truncated = result.truncated || leftUnread || !unreadable.empty() || notRead > 0;
  result.payload = std::make_shared<FolderDiffPayload>(std::move(rows), a.tree.fileCount(), b.tree.fileCount(),
                                                       a.tree.totalSize(), b.tree.totalSize());
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
