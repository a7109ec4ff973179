#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "folder/folder_comparator.h"
#include "folder/internal/content_digest.h"
#include "platform/cancellation.h"

namespace drevalon {

namespace {

// What pairs two files: the same kind (a link pairs only with a link) and the same digest.
struct ContentKey {
  FolderEntry::FileType type;
  SHA256Digest digest;
  friend bool operator==(const ContentKey&, const ContentKey&) = default;
};

struct ContentKeyHash {
  std::size_t operator()(const ContentKey& k) const noexcept {
    std::size_t h = static_cast<std::size_t>(k.type);
    for (std::size_t i = 0; i < sizeof(std::size_t); ++i) h = (h << 8) | k.digest[i];
    return h;
  }
};

// The added files of one size, hashed lazily in path order. Because hashing only ever moves
// forward, the hashed files are a prefix of the list, and the first unpaired file with a given
// digest is the front of that digest's queue; failing that, the search goes on hashing forward.
// Every file is hashed at most once, however many removed files of its size ask.
struct SizeGroup {
  std::vector<std::size_t> added;  // indices into the added list, in path order
  std::size_t nextToHash = 0;
  std::unordered_map<ContentKey, std::deque<std::size_t>, ContentKeyHash> unpairedByDigest;
};

std::optional<ContentKey> digestOf(const FolderTree& tree, const FolderEntry& entry, ComparisonOptions::Depth depth,
                                   const char* side) {
  if (depth == ComparisonOptions::Depth::quick && entry.size > FolderComparator::quickHashLimit) return std::nullopt;
  try {
    // Items without readable content (FIFOs, devices) have no digest and are never paired.
    const std::optional<SHA256Digest> digest = folder_internal::contentDigest(tree, entry, side);
    if (!digest) return std::nullopt;
    return ContentKey{entry.fileType, *digest};
  } catch (...) {
    // A file that cannot be hashed (gone, unreadable, or the work was cancelled) is not paired.
    return std::nullopt;
  }
}

}  // namespace

FolderComparator::RenameDetection FolderComparator::detectRenames(const std::vector<FolderEntry>& removed,
                                                                  const std::vector<FolderEntry>& added,
                                                                  const FolderTree& treeA, const FolderTree& treeB,
                                                                  ComparisonOptions::Depth depth) {
  RenameDetection out;
  std::unordered_map<std::int64_t, SizeGroup> bySize;
  for (std::size_t i = 0; i < added.size(); ++i) bySize[added[i].size].added.push_back(i);

  std::vector<bool> removedPaired(removed.size(), false);
  std::vector<bool> addedPaired(added.size(), false);

  for (std::size_t r = 0; r < removed.size() && !bySize.empty(); ++r) {
    const FolderEntry& gone = removed[r];
    const auto group = bySize.find(gone.size);
    if (group == bySize.end()) continue;
    const std::optional<ContentKey> digest = digestOf(treeA, gone, depth, "Before");
    if (!digest) continue;

    SizeGroup& g = group->second;
    std::optional<std::size_t> match;
    if (auto queue = g.unpairedByDigest.find(*digest); queue != g.unpairedByDigest.end() && !queue->second.empty()) {
      match = queue->second.front();
      queue->second.pop_front();
    }
    while (!match && g.nextToHash < g.added.size()) {
      const std::size_t candidate = g.added[g.nextToHash++];
      const std::optional<ContentKey> candidateDigest = digestOf(treeB, added[candidate], depth, "After");
      if (!candidateDigest) continue;
      if (*candidateDigest == *digest) {
        match = candidate;
      } else {
        g.unpairedByDigest[*candidateDigest].push_back(candidate);
      }
    }
    if (!match) continue;

    const FolderEntry& found = added[*match];
    removedPaired[r] = true;
    addedPaired[*match] = true;
    out.renames.push_back(Rename{gone.relativePath, found.relativePath, gone.parent(), found.parent(), true});
  }

  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (!removedPaired[i]) out.unpairedRemoved.push_back(removed[i]);
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (!addedPaired[i]) out.unpairedAdded.push_back(added[i]);
  }
  return out;
}

}  // namespace drevalon
