#include "folder/folder_comparator.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>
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

// A side's listing keeps each item's name once under its parent, so that deep folders cost memory
// linear in their depth; paths are built only for the items reported or read. `tree` carries only
// the root, for reading files.
struct Side {
  FolderListing listing;
  FolderTree tree;
  ItemSummary summary;
};

Side readSideOf(const ComparisonItem& item, const ComparisonOptions& options) {
  return withSecurityScopedAccess(item, [&](const std::filesystem::path& url) {
    Side side{FolderReader().list(url, options), FolderTree{}, ItemSummary{item.displayName(), item.contentType(), std::nullopt,
                                                             std::nullopt, std::nullopt}};
    side.tree.root = url;
    side.tree.folder = side.listing.folder;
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

using Item = FolderListing::Item;
using Role = FolderListing::Role;
constexpr std::size_t none = FolderListing::noParent;

// What a listed item that is not a folder is, for the details of its change.
FolderItemKind itemKind(const Item& item) {
  using Kind = FolderItemKind::Kind;
  switch (item.fileType) {
    case FolderEntry::FileType::regular:
    case FolderEntry::FileType::directory: return {Kind::file, 0};
    case FolderEntry::FileType::symbolicLink: return {Kind::symbolicLink, 0};
    case FolderEntry::FileType::other: break;
  }
  switch (item.nodeType & S_IFMT) {
    case S_IFCHR: return {Kind::characterDevice, item.nodeDevice};
    case S_IFBLK: return {Kind::blockDevice, item.nodeDevice};
    case S_IFSOCK: return {Kind::socket, 0};
    default: return {Kind::fifo, 0};  // the one kind left that a listing keeps
  }
}

// The items held by each folder: those of the folder at index i at list[start[i + 1]] up to
// list[start[i + 2]], those at the top at list[start[0]] up to list[start[1]].
struct Children {
  std::vector<std::size_t> start;
  std::vector<std::size_t> list;

  explicit Children(const FolderListing& listing) : start(listing.items.size() + 2, 0), list(listing.items.size()) {
    for (const Item& item : listing.items) ++start[slot(item.parent) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < listing.items.size(); ++i) list[next[slot(listing.items[i].parent)]++] = i;
  }
  static std::size_t slot(std::size_t parent) { return parent == none ? 0 : parent + 1; }
  std::span<const std::size_t> of(std::size_t parent) const {
    return std::span<const std::size_t>(list).subspan(start[slot(parent)], start[slot(parent) + 1] - start[slot(parent)]);
  }
};

// The entries of a listing in ascending order of their keys (the keys are NFC, so byte order is
// code-point order), without building the keys: in each folder an item sorts by its key component
// and the items below a folder by that component followed by "/", which is where their keys sort.
std::vector<std::size_t> entriesInKeyOrder(const FolderListing& listing, const Children& children) {
  struct Token {
    std::size_t index;
    bool below;  // stands for the items below the folder
  };
  const auto tokensOf = [&](std::size_t parent) {
    std::vector<Token> tokens;
    for (const std::size_t i : children.of(parent)) {
      const Item& item = listing.items[i];
      if (item.role != Role::hidden) tokens.push_back(Token{i, false});
      if (item.isDirectory && !children.of(i).empty()) tokens.push_back(Token{i, true});
    }
    std::sort(tokens.begin(), tokens.end(), [&](const Token& x, const Token& y) {
      const std::string_view kx = listing.items[x.index].key();
      const std::string_view ky = listing.items[y.index].key();
      // Compares kx (+ "/" when below) with ky (+ "/" when below).
      const std::size_t common = std::min(kx.size(), ky.size());
      const int c = kx.substr(0, common).compare(ky.substr(0, common));
      if (c != 0) return c < 0;
      const auto at = [](std::string_view k, bool below, std::size_t n) -> int {
        if (n < k.size()) return static_cast<unsigned char>(k[n]);
        return n == k.size() && below ? '/' : -1;
      };
      for (std::size_t n = common; n <= common + 1; ++n) {
        const int cx = at(kx, x.below, n);
        const int cy = at(ky, y.below, n);
        if (cx != cy) return cx < cy;
      }
      return false;
    });
    return tokens;
  };
  std::vector<std::size_t> order;
  struct Frame {
    std::vector<Token> tokens;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{tokensOf(none), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.tokens.size()) {
      stack.pop_back();
      continue;
    }
    const Token token = frame.tokens[frame.next++];
    if (!token.below) {
      if (listing.items[token.index].role == Role::entry) order.push_back(token.index);
    } else {
      stack.push_back(Frame{tokensOf(token.index), 0});
    }
  }
  return order;
}

// For each item of `from`, the item of `to` under the same key, or none: matched folder by folder
// from the top, by key component.
std::vector<std::size_t> counterparts(const FolderListing& from, const FolderListing& to) {
  const auto slotKey = [](std::size_t parent, std::string_view component) {
    std::string key(sizeof(std::size_t), '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key += component;
    return key;
  };
  std::unordered_map<std::string, std::size_t> byKey;
  byKey.reserve(to.items.size());
  for (std::size_t i = 0; i < to.items.size(); ++i) byKey.emplace(slotKey(to.items[i].parent, to.items[i].key()), i);
  std::vector<std::size_t> match(from.items.size(), none);
  for (std::size_t i = 0; i < from.items.size(); ++i) {
    // A folder comes before the items it holds, so its own counterpart is known.
    const std::size_t parent = from.items[i].parent;
    const std::size_t otherParent = parent == none ? none : match[parent];
    if (parent != none && otherParent == none) continue;
    const auto found = byKey.find(slotKey(otherParent, from.items[i].key()));
    if (found != byKey.end()) match[i] = found->second;
  }
  return match;
}

// Per item, whether it lies below a folder that could not be listed on its side or, under the
// same key, on the other.
std::vector<char> belowUnreadable(const FolderListing& listing, const std::vector<std::size_t>& match,
                                  const FolderListing& other) {
  std::vector<char> unreadableHere(listing.items.size(), 0);
  for (const std::size_t i : listing.unreadableFolders) unreadableHere[i] = 1;
  std::vector<char> unreadableThere(other.items.size(), 0);
  for (const std::size_t i : other.unreadableFolders) unreadableThere[i] = 1;
  std::vector<char> out(listing.items.size(), 0);
  for (std::size_t i = 0; i < listing.items.size(); ++i) {
    const std::size_t parent = listing.items[i].parent;
    if (parent == none) continue;
    out[i] = out[parent] || unreadableHere[parent] || (match[parent] != none && unreadableThere[match[parent]]);
  }
  return out;
}

// The entry of a listed item, with its paths.
FolderEntry entryOf(const FolderListing& listing, std::size_t index) {
  const Item& item = listing.items[index];
  FolderEntry entry;
  entry.relativePath = listing.displayPath(index);
  std::string disk = listing.diskPath(index);
  if (disk != entry.relativePath) entry.diskRelativePath = std::move(disk);
  entry.fileType = item.fileType;
  entry.isDirectory = item.isDirectory;
  entry.size = item.size;
  entry.modificationDate = item.modificationDate;
  entry.device = item.device;
  entry.inode = item.inode;
  entry.nodeType = item.nodeType;
  entry.nodeDevice = item.nodeDevice;
  return entry;
}

struct Candidate {
  std::size_t a;
  std::size_t b;
};

// Compares both files of every candidate with at most `workers` pairs at a time; returns, per
// candidate, whether the contents differ. The first failure stops the other workers; once they
// are joined it is rethrown.
std::vector<char> differingCandidates(const std::vector<Candidate>& candidates, const Side& a, const Side& b,
                                      std::size_t workers) {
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
            const bool same = folder_internal::sameContent(a.tree, entryOf(a.listing, candidates[i].a), b.tree,
                                                           entryOf(b.listing, candidates[i].b));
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
bool oneDateForAll(const FolderListing& a, const FolderListing& b) {
  std::optional<std::chrono::system_clock::time_point> date;
  for (const FolderListing* listing : {&a, &b}) {
    for (const Item& entry : listing->items) {
      if (entry.role != Role::entry || entry.isDirectory) continue;
      if (!entry.modificationDate) return false;
      if (!date) date = entry.modificationDate;
      if (*date != *entry.modificationDate) return false;
    }
  }
  return true;
}

// What an identical result rests on: every pair read and equal, or some pairs taken as equal for
// their size and date alone; how many items that are not regular files were found the same by
// their kind and device numbers, never read; whether names of one NFC form were kept apart; and
// which kinds of item were left out of the comparison.
LocalizedStringResource identicalBasis(std::int64_t notRead, std::int64_t comparedByKind, bool collisions,
                                       bool hiddenSkipped, const std::set<std::string>& ignoredNames) {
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
  if (comparedByKind > 0) {
    // Said, so that the contents matched are never taken to include theirs.
    basis = folder_bundle::resource(
        "folder.identical.withSkipped", "%1$@ %2$@",
        {drevalonLocalized(basis),
         drevalonLocalized(folder_bundle::resource(
             "folder.identical.comparedByKind",
             "%lld item(s) that are not regular files (FIFOs, sockets or devices) were compared by their kind and "
             "device numbers; their contents were not read.",
             {comparedByKind}))});
  }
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

// The files of a listing (entries that are not folders) and the sum of their sizes, saturated.
std::int64_t fileCount(const FolderListing& listing) {
  std::int64_t count = 0;
  for (const Item& item : listing.items) {
    if (item.role == Role::entry && !item.isDirectory) ++count;
  }
  return count;
}

std::int64_t totalSize(const FolderListing& listing) {
  std::int64_t total = 0;
  for (const Item& item : listing.items) {
    if (item.role != Role::entry || item.isDirectory) continue;
    if (item.size > std::numeric_limits<std::int64_t>::max() - total) return std::numeric_limits<std::int64_t>::max();
    total += item.size;
  }
  return total;
}

std::set<std::string> ignoredNamesFound(const FolderListing& a, const FolderListing& b) {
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

  const Children childrenA(a.listing);
  const Children childrenB(b.listing);
  const std::vector<std::size_t> keysA = entriesInKeyOrder(a.listing, childrenA);
  const std::vector<std::size_t> keysB = entriesInKeyOrder(b.listing, childrenB);
  const std::vector<std::size_t> matchA = counterparts(a.listing, b.listing);
  const std::vector<std::size_t> matchB = counterparts(b.listing, a.listing);

  // What lies below a folder that could not be listed on either side is unknown on both: it is
  // neither added nor removed. The folders themselves are named first, so they lead the reasons.
  std::vector<FolderTree::UnreadableFolder> unreadable;
  for (const Side* side : {&a, &b}) {
    for (const std::size_t i : side->listing.unreadableFolders) {
      unreadable.push_back(FolderTree::UnreadableFolder{side->listing.keyPath(i), side->listing.displayPath(i)});
    }
  }
  std::stable_sort(unreadable.begin(), unreadable.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
  unreadable.erase(std::unique(unreadable.begin(), unreadable.end(),
                               [](const auto& x, const auto& y) { return x.key == y.key; }),
                   unreadable.end());
  for (const auto& folder : unreadable) changes.append(FolderUnreadable(folder.relativePath));
  const std::vector<char> unknownA = belowUnreadable(a.listing, matchA, b.listing);
  const std::vector<char> unknownB = belowUnreadable(b.listing, matchB, a.listing);

  // An item found on one side only, or a file on one side that is a folder on the other: the
  // item of one kind went and one of the other kind came.
  const auto sameKind = [](const Item& x, std::size_t counterpart, const FolderListing& other) {
    return counterpart != none && other.items[counterpart].role == Role::entry &&
           other.items[counterpart].isDirectory == x.isDirectory;
  };
  std::vector<FolderEntry> removedFiles;
  std::vector<FolderEntry> addedFiles;
  for (const std::size_t i : keysA) {
    const Item& item = a.listing.items[i];
    if (unknownA[i] || sameKind(item, matchA[i], b.listing)) continue;
    if (item.isDirectory) {
      const std::string path = a.listing.displayPath(i);
      record(FileRemoved(path, true), Row{path, true, Status::removed, std::nullopt});
    } else {
      removedFiles.push_back(entryOf(a.listing, i));
    }
  }
  for (const std::size_t i : keysB) {
    const Item& item = b.listing.items[i];
    if (unknownB[i] || sameKind(item, matchB[i], a.listing)) continue;
    if (item.isDirectory) {
      const std::string path = b.listing.displayPath(i);
      record(FileAdded(path, true, 0), Row{path, true, Status::added, std::nullopt});
    } else {
      addedFiles.push_back(entryOf(b.listing, i));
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
    const Side& here = added ? b : a;
    const Side& there = added ? a : b;
    const std::vector<std::size_t>& match = added ? matchB : matchA;
    struct OnlyHere {
      std::string key;
      std::string path;
      bool isDirectory;
    };
    std::vector<OnlyHere> onlyHere;
    for (const std::size_t i : here.listing.hiddenItems) {
      if (match[i] != none && there.listing.items[match[i]].role == Role::hidden) continue;
      onlyHere.push_back(
          OnlyHere{here.listing.keyPath(i), here.listing.displayPath(i), here.listing.items[i].isDirectory});
    }
    std::stable_sort(onlyHere.begin(), onlyHere.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
    for (const auto& item : onlyHere) {
      record(HiddenItem(item.path, item.isDirectory, added),
             Row{item.path, item.isDirectory, added ? Status::added : Status::removed, std::nullopt});
    }
  }
  // A quick comparison never reads a file over the limit, so a large file that moved is left as a
  // removal and an addition of one size; only a deep comparison can pair them.
  bool leftUnread = !deep && unreadLargePair(detection);
  context.partial(changes.changes());

  context.progress(folder_bundle::resource("folder.progress.hashing", "Checking changed files…"));
  // Quick mode takes a pair of equal size and date for unchanged without reading it, unless every
  // file carries one date, which then proves nothing. The pairs taken so are counted and said.
  const bool datesProveNothing = !deep && oneDateForAll(a.listing, b.listing);
  std::int64_t notRead = 0;
  std::int64_t comparedByKind = 0;
  std::vector<Candidate> candidates;
  for (const std::size_t i : keysA) {
    const std::size_t j = matchA[i];
    if (j == none || b.listing.items[j].role != Role::entry) continue;
    const Item& entryA = a.listing.items[i];
    const Item& entryB = b.listing.items[j];
    if (entryA.isDirectory || entryB.isDirectory) continue;
    if (entryA.size != entryB.size || entryA.fileType != entryB.fileType) {
      // A link that became a file (or the reverse) changed whatever its size.
      const std::string path = b.listing.displayPath(j);
      record(FileModified(path, entryA.size, entryB.size, itemKind(entryA), itemKind(entryB)),
             Row{path, false, Status::modified, std::nullopt});
    } else if (entryA.fileType == FolderEntry::FileType::other) {
      // A FIFO, socket or device is never read (it could block or never end): it is what its kind
      // and device numbers say, so those decide, in either mode, and it counts as compared by kind.
      if (entryA.nodeType != entryB.nodeType || entryA.nodeDevice != entryB.nodeDevice) {
        const std::string path = b.listing.displayPath(j);
        record(FileModified(path, entryA.size, entryB.size, itemKind(entryA), itemKind(entryB)),
               Row{path, false, Status::modified, std::nullopt});
      } else {
        ++comparedByKind;
      }
    } else if (deep) {
      // Equal dates prove nothing about the bytes (package managers give every file one date).
      candidates.push_back(Candidate{i, j});
    } else if (entryA.modificationDate == entryB.modificationDate &&
               (!datesProveNothing || entryA.size > quickHashLimit)) {
      ++notRead;
    } else if (entryA.size <= quickHashLimit) {
      candidates.push_back(Candidate{i, j});
    } else {
      const std::string path = b.listing.displayPath(j);
      record(FileModified(path, entryA.size, entryB.size, /*contentRead=*/false),
             Row{path, false, Status::modified, std::nullopt});
      leftUnread = true;
    }
  }

  const std::vector<char> differs = differingCandidates(candidates, a, b, hashingWorkers);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!differs[i]) continue;
    const std::string path = b.listing.displayPath(candidates[i].b);
    record(FileModified(path, a.listing.items[candidates[i].a].size, b.listing.items[candidates[i].b].size),
           Row{path, false, Status::modified, std::nullopt});
  }

  sortRowsByPath(rows);
  CompareResult result;
  result.comparatorID = staticID();
  result.items = ItemPairSummary{a.summary, b.summary};
  result.identical = changes.size() == 0 && !changes.truncated();
  const bool collisions = !a.listing.collidingNames.empty() || !b.listing.collidingNames.empty();
  if (result.identical) {
    result.identicalBasis = identicalBasis(notRead, comparedByKind, collisions,
                                           !a.listing.hiddenItems.empty() || !b.listing.hiddenItems.empty(),
                                           ignoredNamesFound(a.listing, b.listing));
  } else {
    // Two names that look the same would otherwise read as one item listed twice.
    std::set<std::string> named;
    for (const Side* side : {&a, &b}) {
      for (const std::size_t i : side->listing.collidingNames) {
        const std::string path = side->listing.displayPath(i);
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
  result.payload = std::make_shared<FolderDiffPayload>(std::move(rows), fileCount(a.listing), fileCount(b.listing),
                                                       totalSize(a.listing), totalSize(b.listing));
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
