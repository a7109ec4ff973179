#include "bundle/bundle_comparator.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "archive/archive_change.h"
#include "archive/archive_comparator.h"
#include "archive/archive_reader.h"
#include "bundle/bundle_change.h"
#include "bundle/internal/app_directory.h"
#include "bundle/internal/bundle_bundle.h"
#include "core/drevalon_error.h"
#include "core/item_inspector.h"
#include "core/security_scoped_access.h"
#include "folder/internal/content_digest.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

// A set's elements by NFC form, so canonically equivalent names are one name; iteration is in
// code-point order of that form.
std::map<std::string, std::string> byNFC(const std::set<std::string>& names) {
  std::map<std::string, std::string> out;
  for (const std::string& name : names) out.emplace(unicode::nfc(name), name);
  return out;
}

// The elements of `from` whose NFC form `other` lacks, in name order.
std::vector<std::string> missingFrom(const std::map<std::string, std::string>& from,
                                     const std::map<std::string, std::string>& other) {
  std::vector<std::string> out;
  for (const auto& [key, name] : from) {
    if (other.count(key) == 0) out.push_back(name);
  }
  return out;
}

bool differ(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && !unicode::canonicallyEqual(*a, *b);
}

// A file of a bundle: its path and its fingerprint.
using BundleFile = std::pair<const std::string, std::string>;

// The files of `bundle` that count as resources, by the NFC form of their path: neither
// executable, no Info.plist at any depth, nothing under a top-level "Frameworks/". Two paths of
// one NFC form (a folder on Linux may hold both spellings of a name) are each keyed by their own
// bytes, so neither hides the other.
std::map<std::string, const BundleFile*> resources(const AppBundle& bundle, const std::optional<std::string>& exeA,
                                                   const std::optional<std::string>& exeB) {
  const std::optional<std::string> nameA = exeA ? std::optional(unicode::nfc(*exeA)) : std::nullopt;
  const std::optional<std::string> nameB = exeB ? std::optional(unicode::nfc(*exeB)) : std::nullopt;
  std::map<std::string, int> uses;
  for (const auto& [path, fingerprint] : bundle.files) ++uses[unicode::nfc(path)];
  std::map<std::string, const BundleFile*> out;
  for (const BundleFile& file : bundle.files) {
    std::string key = unicode::nfc(file.first);
    if (key == nameA || key == nameB) continue;
    if (key.ends_with("Info.plist") || key.starts_with("Frameworks/")) continue;
    if (uses[key] > 1) key = file.first;
    out.emplace(std::move(key), &file);
  }
  return out;
}

std::optional<std::string> fingerprint(const AppBundle& bundle, const std::string& path) {
  const auto found = bundle.files.find(path);
  if (found == bundle.files.end()) return std::nullopt;
  return found->second;
}

// Whether the Before file at one path and the After file at another, whose fingerprints agree,
// hold the same bytes. Empty where a fingerprint already stands for the bytes (an archive entry's
// CRC-32 and size).
using SameContent = std::function<bool(const std::string& pathA, const std::string& pathB)>;

// The listed items of a bundle folder that are not folders, by the path its `files` gives them;
// null for a path that two items show alike (names that are not UTF-8), whose bytes cannot be
// told apart by it.
std::unordered_map<std::string, const FolderEntry*> listedFiles(const FolderTree& tree) {
  std::unordered_map<std::string, const FolderEntry*> out;
  for (const auto& [key, entry] : tree.entries) {
    if (entry.isDirectory) continue;
    const auto [at, fresh] = out.emplace(entry.relativePath, &entry);
    if (!fresh) at->second = nullptr;
  }
  return out;
}

// Whether two bundle folders hold the same items with the same bytes: equal kinds and sizes
// first (cheap), then each pair of regular files read side by side, then each pair of links' target
// texts, until one differs; the files at the paths of `readAlike` were already read and found the
// same on both sides. Each item is opened below the folder that was listed, through no link,
// and must be the item listed. A file that can no longer be read, or that changed since the
// listing, means "not known to be identical", never a failure of the comparison.
bool sameBytes(const FolderTree& a, const FolderTree& b, const std::set<std::string>& readAlike) {
  if (a.entries.size() != b.entries.size()) return false;
  std::vector<std::pair<const FolderEntry*, const FolderEntry*>> regular;
  std::vector<std::pair<const FolderEntry*, const FolderEntry*>> links;
  for (const auto& [key, entryA] : a.entries) {
    const auto found = b.entries.find(key);
    if (found == b.entries.end()) return false;
    const FolderEntry& entryB = found->second;
    if (entryA.fileType != entryB.fileType || entryA.size != entryB.size) return false;
    if (entryA.relativePath == entryB.relativePath && readAlike.count(entryA.relativePath) > 0) continue;
    if (entryA.fileType == FolderEntry::FileType::regular) regular.emplace_back(&entryA, &entryB);
    if (entryA.fileType == FolderEntry::FileType::symbolicLink) links.emplace_back(&entryA, &entryB);
  }
  try {
    for (const auto* pairs : {&regular, &links}) {
      for (const auto& [entryA, entryB] : *pairs) {
        if (!folder_internal::sameContent(a, *entryA, b, *entryB)) return false;
      }
    }
  } catch (const DrevalonError&) {
    return false;
  }
  return true;
}

// Whether nothing was found but notes (an Info.plist that could not be read, names of one NFC
// form): two bundles whose every file is the same are still identical then, the notes alike on
// both sides.
bool onlyNotes(const std::vector<AnyChange>& changes) {
  return std::all_of(changes.begin(), changes.end(), [](const AnyChange& c) {
    return c.kind() == BundleChangeKind::infoPlistUnreadable || c.kind() == BundleChangeKind::nameCollision;
  });
}

LocalizedStringResource readingStage() {
  return bundle_bundle::resource("bundle.progress.reading", "Reading app bundles\u2026");
}

// The changes from `a` to `b` (see bundleChanges). Two files whose fingerprints agree are asked of
// `sameContent`, when there is one, before they count as unchanged.
std::vector<AnyChange> changesBetween(const AppBundle& a, const AppBundle& b, const SameContent& sameContent) {
  std::vector<AnyChange> changes;
  // What a damaged side's listing lacks may lie past its damage: nothing is added on the strength
  // of a damaged Before side, nor removed on that of a damaged After side.
  const bool beforeComplete = !a.damagedAt;
  const bool afterComplete = !b.damagedAt;
  if (differ(a.bundleIdentifier, b.bundleIdentifier)) {
    changes.push_back(BundleIdentifierChanged(*a.bundleIdentifier, *b.bundleIdentifier));
  }
  if (differ(a.shortVersion, b.shortVersion)) changes.push_back(BundleVersionChanged(*a.shortVersion, *b.shortVersion));
  if (differ(a.buildNumber, b.buildNumber)) changes.push_back(BundleBuildChanged(*a.buildNumber, *b.buildNumber));
  if (differ(a.minimumOSVersion, b.minimumOSVersion)) {
    changes.push_back(MinimumOSChanged(*a.minimumOSVersion, *b.minimumOSVersion));
  }

  const auto localizationsA = byNFC(a.localizations), localizationsB = byNFC(b.localizations);
  if (beforeComplete) {
    for (std::string& name : missingFrom(localizationsB, localizationsA)) changes.push_back(LocalizationChanged(std::move(name), true));
  }
  if (afterComplete) {
    for (std::string& name : missingFrom(localizationsA, localizationsB)) changes.push_back(LocalizationChanged(std::move(name), false));
  }
  const auto frameworksA = byNFC(a.frameworks), frameworksB = byNFC(b.frameworks);
  if (beforeComplete) {
    for (std::string& name : missingFrom(frameworksB, frameworksA)) changes.push_back(FrameworkChanged(std::move(name), true));
  }
  if (afterComplete) {
    for (std::string& name : missingFrom(frameworksA, frameworksB)) changes.push_back(FrameworkChanged(std::move(name), false));
  }

  if (a.executableName && b.executableName && unicode::canonicallyEqual(*a.executableName, *b.executableName)) {
    const std::optional<std::string> fingerprintA = fingerprint(a, *a.executableName);
    const std::optional<std::string> fingerprintB = fingerprint(b, *b.executableName);
    const bool unknown = (!fingerprintA && !beforeComplete) || (!fingerprintB && !afterComplete);
    bool changed = fingerprintA != fingerprintB || a.architectures != b.architectures;
    // A size that agrees says nothing of the bytes.
    if (!unknown && !changed && fingerprintA && sameContent) {
      changed = !sameContent(*a.executableName, *b.executableName);
    }
    if (!unknown && changed) changes.push_back(ExecutableChanged(a.architectures, b.architectures));
  }

  const auto resourcesA = resources(a, a.executableName, b.executableName);
  const auto resourcesB = resources(b, a.executableName, b.executableName);
  std::int64_t added = 0, removed = 0, modified = 0;
  for (const auto& [path, fileB] : resourcesB) {
    const auto found = resourcesA.find(path);
    if (found == resourcesA.end()) {
      if (beforeComplete) ++added;
      continue;
    }
    const BundleFile& fileA = *found->second;
    if (fileA.second != fileB->second || (sameContent && !sameContent(fileA.first, fileB->first))) ++modified;
  }
  if (afterComplete) {
    for (const auto& [path, value] : resourcesA) {
      if (resourcesB.count(path) == 0) ++removed;
    }
  }
  if (added + removed + modified >= 1) changes.push_back(BundleResourcesChanged(added, removed, modified));
  if (a.infoPlistUnreadable) changes.push_back(InfoPlistUnreadable(/*before=*/true));
  if (b.infoPlistUnreadable) changes.push_back(InfoPlistUnreadable(/*before=*/false));
  // Two files that look alike would otherwise read as one listed twice.
  std::set<std::string> colliding;
  for (const AppBundle* bundle : {&a, &b}) {
    std::map<std::string, std::vector<const std::string*>> byForm;
    for (const auto& [path, fingerprint] : bundle->files) byForm[unicode::nfc(path)].push_back(&path);
    for (const auto& [form, paths] : byForm) {
      if (paths.size() > 1) {
        for (const std::string* path : paths) colliding.insert(*path);
      }
    }
  }
  for (const std::string& path : colliding) changes.push_back(BundleNameCollision(path));
  return changes;
}

}  // namespace

std::vector<AnyChange> bundleChanges(const AppBundle& a, const AppBundle& b) { return changesBetween(a, b, {}); }

// ---- IPA -------------------------------------------------------------------------------------

const ComparatorID& IPAComparator::staticID() {
  static const ComparatorID id("ipa");
  return id;
}

IPAComparator::IPAComparator() : descriptor_{staticID(), {UTType::zip()}, 20} {}

MatchConfidence IPAComparator::confidence(const ComparisonPair& pair) const {
  for (const ComparisonItem* item : {&pair.a, &pair.b}) {
    try {
      const bool ipa = withSecurityScopedAccess(
          *item, [](const std::filesystem::path& url) { return AppBundleReader::looksLikeIPA(url); });
      if (!ipa) return MatchConfidence::no;
    } catch (const std::exception&) {
      return MatchConfidence::no;
    }
  }
  return MatchConfidence::specialized;
}

CompareResult IPAComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(readingStage());

  // Declared before the group, which stops and joins its children when it is left by an error.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<AppBundle> a, b;
  {
    TaskGroup<void> group;
    const std::size_t taskA = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t taskB = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    const AppBundleReader reader;
    a = withSecurityScopedAccess(pair.a, [&](const std::filesystem::path& url) { return reader.readIPA(url); });
    b = withSecurityScopedAccess(pair.b, [&](const std::filesystem::path& url) { return reader.readIPA(url); });
    group.await(taskA);
    group.await(taskB);
    group.awaitAll();
  }

  CompareResult result;
  result.comparatorID = staticID();
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  result.changes = bundleChanges(*a, *b);
  // A damaged archive is said first, as the archive comparison says it, and the result is
  // incomplete: what the damage hides is neither removed nor equal.
  if (a->damagedAt || b->damagedAt) {
    std::vector<AnyChange> damage;
    if (a->damagedAt) damage.emplace_back(ArchiveDamaged::directory(false, *a->damagedAt + 1));
    if (b->damagedAt) damage.emplace_back(ArchiveDamaged::directory(true, *b->damagedAt + 1));
    result.changes.insert(result.changes.begin(), damage.begin(), damage.end());
    result.truncated = true;
  } else if (onlyNotes(result.changes) && a->files == b->files) {
    // Every entry of both archives, not only the app's: equal kinds, CRC-32 values and sizes; then
    // what the directories cannot tell (each entry's data, its local name, the bytes around the
    // archives), as the archive comparison checks it.
    try {
      const ArchiveReader archives;
      const ArchiveModel entriesA =
          withSecurityScopedAccess(pair.a, [&](const std::filesystem::path& url) { return archives.read(url); });
      const ArchiveModel entriesB =
          withSecurityScopedAccess(pair.b, [&](const std::filesystem::path& url) { return archives.read(url); });
      if (!entriesA.damage && !entriesB.damage && entriesA.entries == entriesB.entries) {
        ArchiveComparator::ContentFindings findings = ArchiveComparator::checkContents(pair, entriesA, entriesB);
        result.truncated = findings.incomplete;
        result.identical = findings.changes.empty() && !findings.incomplete;
        for (AnyChange& change : findings.changes) result.changes.push_back(std::move(change));
      }
      if (result.identical) {
        result.changes.clear();
        result.identicalBasis = bundle_bundle::resource(
            "bundle.identical.entries",
            "Every entry of both packages has the same size and CRC-32 checksum; the package files themselves were "
            "not compared byte for byte.");
      }
    } catch (const DrevalonError&) {
      result.identical = false;
    } catch (const std::filesystem::filesystem_error&) {
      result.identical = false;
    }
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

// ---- App folders -----------------------------------------------------------------------------

const ComparatorID& AppComparator::staticID() {
  static const ComparatorID id("app");
  return id;
}

AppComparator::AppComparator() : descriptor_{staticID(), {UTType::applicationBundle(), UTType::bundle()}, 20} {}

CompareResult AppComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(readingStage());

  // The reader's own reasons do not say which bundle failed.
  const auto readSide = [](const ComparisonItem& item, const char* side) {
    try {
      return withSecurityScopedAccess(item, [&](const std::filesystem::path& url) {
        return bundle_internal::readAppDirectoryListing(url);
      });
    } catch (const DrevalonError& error) {
      if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
      throw DrevalonError::unreadableItem(item.displayName() + " (" + side + "): " + error.reason());
    }
  };
  const auto summaryOf = [](const ComparisonItem& item) {
    return ItemSummary{item.displayName(), item.contentType(), std::nullopt, std::nullopt, std::nullopt};
  };
  const bundle_internal::AppDirectoryListing a = readSide(pair.a, "Before");
  ItemSummary summaryA = summaryOf(pair.a);
  const bundle_internal::AppDirectoryListing b = readSide(pair.b, "After");
  ItemSummary summaryB = summaryOf(pair.b);

  CompareResult result;
  result.comparatorID = staticID();
  result.items = ItemPairSummary{std::move(summaryA), std::move(summaryB)};
  // A folder's fingerprints are sizes: two files of one size are read, side by side, before they
  // count as unchanged, so that no verdict calls content untouched that was not read. A file that
  // cannot be read, or that changed since the listing, ends the comparison naming it, as in a
  // folder comparison.
  const auto filesA = listedFiles(a.tree);
  const auto filesB = listedFiles(b.tree);
  std::set<std::string> readAlike;
  const SameContent sameContent = [&](const std::string& pathA, const std::string& pathB) {
    const auto entryA = filesA.find(pathA);
    const auto entryB = filesB.find(pathB);
    if (entryA == filesA.end() || entryB == filesB.end() || !entryA->second || !entryB->second) return false;
    const bool same = folder_internal::sameContent(a.tree, *entryA->second, b.tree, *entryB->second);
    if (same && pathA == pathB) readAlike.insert(pathA);
    return same;
  };
  result.changes = withSecurityScopedAccess(pair.a, [&](const std::filesystem::path&) {
    return withSecurityScopedAccess(pair.b,
                                    [&](const std::filesystem::path&) { return changesBetween(a.bundle, b.bundle, sameContent); });
  });
  if (onlyNotes(result.changes) && a.bundle.files == b.bundle.files) {
    result.identical = withSecurityScopedAccess(pair.a, [&](const std::filesystem::path&) {
      return withSecurityScopedAccess(pair.b,
                                      [&](const std::filesystem::path&) { return sameBytes(a.tree, b.tree, readAlike); });
    });
    if (result.identical) {
      result.changes.clear();
      result.identicalBasis = bundle_bundle::resource("bundle.identical.files",
                                                      "Every file in both bundles has the same contents.");
    }
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
