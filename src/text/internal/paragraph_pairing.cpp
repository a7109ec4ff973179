#include "text/internal/paragraph_pairing.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "text/internal/text_scan.h"

namespace drevalon::text_internal {

namespace {

using Kind = Tokenizer::CharacterKind;

// Word -> dense id, by the word's comparison key: lower-cased (root locale, full mapping) and in NFC.
// An open-addressing table over the keys' hashes, with the keys kept in one arena: runs of long
// paragraphs intern hundreds of millions of words, nearly all of them seen before.
class WordIds {
 public:
  WordIds() : slots_(1024, kEmpty) {}

  std::uint32_t idOf(std::string_view word) {
    const std::string_view key = keyOf(word);
    const std::uint64_t hash = hashOf(key);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t id = slots_[slot];
      if (id == kEmpty) break;
      if (hashes_[id] == hash && keyAt(id) == key) return id;
    }
    const auto id = static_cast<std::uint32_t>(hashes_.size());
    hashes_.push_back(hash);
    starts_.push_back(arena_.size());
    arena_.append(key);
    if (2 * hashes_.size() > slots_.size()) grow();
    mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != kEmpty) slot = (slot + 1) & mask;
    slots_[slot] = id;
    return id;
  }
  std::size_t size() const { return hashes_.size(); }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  static std::uint64_t hashOf(std::string_view key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ key.size();
    for (unsigned char c : key) h = (h ^ c) * 0x100000001B3ULL;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return h;
  }

  std::string_view keyAt(std::uint32_t id) const {
    const std::size_t end = id + 1 < starts_.size() ? starts_[id + 1] : arena_.size();
    return std::string_view(arena_).substr(starts_[id], end - starts_[id]);
  }

  void grow() {
    std::vector<std::uint32_t> bigger(slots_.size() * 2, kEmpty);
    const std::size_t mask = bigger.size() - 1;
    for (std::uint32_t id = 0; id < hashes_.size(); ++id) {
      std::size_t slot = hashes_[id] & mask;
      while (bigger[slot] != kEmpty) slot = (slot + 1) & mask;
      bigger[slot] = id;
    }
    slots_.swap(bigger);
  }

  std::string_view keyOf(std::string_view word) {
    bool ascii = true, upper = false;
    for (char c : word) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x80) {
        ascii = false;
        break;
      }
      upper |= (u >= 'A' && u <= 'Z');
    }
    if (ascii) {
      if (!upper) return word;
      buffer_.assign(word);
      for (char& c : buffer_) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    } else {
      buffer_ = unicode::nfc(unicode::lowercased(word));
    }
    return buffer_;
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::size_t> starts_;
  std::string arena_;
  std::string buffer_;
};

bool allAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool isAsciiWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Calls f(word) for each word token of the paragraph. ASCII text is cut directly (every ASCII
// character is a character of its own, and its words are the runs of letters and digits); anything
// else goes through the token walk.
template <class F>
void forEachWordToken(std::string_view paragraph, F&& f) {
  if (allAscii(paragraph)) {
    const auto* s = reinterpret_cast<const unsigned char*>(paragraph.data());
    const std::size_t n = paragraph.size();
    std::size_t i = 0;
    while (i < n) {
      while (i < n && !isAsciiWordByte(s[i])) ++i;
      const std::size_t start = i;
      while (i < n && isAsciiWordByte(s[i])) ++i;
      if (i > start) f(paragraph.substr(start, i - start));
    }
    return;
  }
  TokenCursor tokens(paragraph);
  while (auto token = tokens.next()) {
    if (token->kind == Kind::word) f(token->text);
  }
}

// Sorted distinct ids of the content words of each paragraph. `seen[id]` remembers the last
// paragraph (plus one) that took the id, so repeats are dropped without collecting them.
std::vector<std::vector<std::uint32_t>> buildSets(std::span<const std::string_view> paragraphs, WordIds& ids,
                                                  std::vector<std::uint32_t>& seen, std::uint32_t& stamp) {
  std::vector<std::vector<std::uint32_t>> sets;
  sets.reserve(paragraphs.size());
  for (std::string_view paragraph : paragraphs) {
    checkCancellation();
    ++stamp;
    std::vector<std::uint32_t> set;
    std::size_t words = 0;
    forEachWordToken(paragraph, [&](std::string_view word) {
      if ((++words & 0xFFFFF) == 0) checkCancellation();
      const std::uint32_t id = ids.idOf(word);
      if (id >= seen.size()) seen.resize(id + 1, 0);
      if (seen[id] == stamp) return;
      seen[id] = stamp;
      set.push_back(id);
    });
    std::sort(set.begin(), set.end());
    sets.push_back(std::move(set));
  }
  return sets;
}

std::size_t intersectionSize(const std::vector<std::uint32_t>& x, const std::vector<std::uint32_t>& y) {
  std::size_t i = 0, j = 0, common = 0;
  while (i < x.size() && j < y.size()) {
    if (x[i] < y[j]) {
      ++i;
    } else if (y[j] < x[i]) {
      ++j;
    } else {
      ++common;
      ++i;
      ++j;
    }
  }
  return common;
}

// The Jaccard index as the similarity measure computes it: one division of the two counts.
double jaccard(const std::vector<std::uint32_t>& x, const std::vector<std::uint32_t>& y, std::size_t common) {
  if (x.empty() && y.empty()) return 1.0;
  const std::size_t all = x.size() + y.size() - common;
  return static_cast<double>(common) / static_cast<double>(all);
}

constexpr double kThreshold = 0.4;

// A qualifying added entry of one removed paragraph.
struct Candidate {
  double score;
  std::uint32_t added;
};

// Pairing order within one removed paragraph: higher score first, then the earlier added entry.
bool comesFirst(const Candidate& x, const Candidate& y) {
  if (x.score != y.score) return x.score > y.score;
  return x.added < y.added;
}

// Smallest overlap a set of `size` words needs with any set it scores >= 0.4 against:
// |X ∩ Y| >= 0.4 |X ∪ Y| >= 0.4 |X|, so at least ceil(2 |X| / 5).
std::size_t minimumOverlap(std::size_t size) { return (2 * size + 4) / 5; }
std::size_t prefixLength(std::size_t size) { return size == 0 ? 0 : size - minimumOverlap(size) + 1; }

// Finds the qualifying added entries of one removed paragraph among those still free. A small run
// scores every pair; a large one scores only the added entries that share a word of their prefixes
// with it (see the header).
class RowScorer {
 public:
  RowScorer(std::vector<std::vector<std::uint32_t>> removed, std::vector<std::vector<std::uint32_t>> added,
            std::size_t wordCount, bool indexed, const PairingLimits& limits)
      : removed_(std::move(removed)), added_(std::move(added)), indexed_(indexed), limits_(limits),
        lastSeen_(added_.size(), UINT32_MAX) {
    if (indexed_) buildIndex(wordCount);
  }

  // Appends the qualifying candidates of removed entry `r` whose added entry is not taken.
  void scan(std::size_t r, const std::vector<bool>& addedTaken, std::vector<Candidate>& out) {
    checkCancellation();
    const auto& set = removed_[r];
    if (!indexed_) {
      for (std::size_t a = 0; a < added_.size(); ++a) {
        if (!addedTaken[a]) score(set, a, out);
      }
      return;
    }
    if (set.empty()) {
      // Two empty sets score 1; an empty set against any other scores 0.
      for (std::uint32_t a : emptyAdded_) {
        if (!addedTaken[a]) out.push_back(Candidate{1.0, a});
      }
      return;
    }
    // A fresh stamp per scan, so a rescan of the same entry sees every candidate again.
    const std::uint32_t stamp = ++stamp_;
    const std::size_t p = prefixLength(set.size());
    for (std::size_t k = 0; k < p; ++k) {
      for (std::uint32_t a : postings_[set[k]]) {
        if (lastSeen_[a] == stamp || addedTaken[a]) continue;
        lastSeen_[a] = stamp;
        score(set, a, out);
      }
    }
  }

 private:
  void buildIndex(std::size_t wordCount) {
    // Rank words rarest first (ties by id), and rewrite every set in rank order.
    std::vector<std::uint32_t> frequency(wordCount, 0);
    for (const auto& set : removed_)
      for (std::uint32_t id : set) ++frequency[id];
    for (const auto& set : added_)
      for (std::uint32_t id : set) ++frequency[id];
    std::vector<std::uint32_t> order(wordCount);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return frequency[x] < frequency[y]; });
    std::vector<std::uint32_t> rank(wordCount);
    for (std::uint32_t k = 0; k < wordCount; ++k) rank[order[k]] = k;
    auto rewrite = [&](std::vector<std::vector<std::uint32_t>>& sets) {
      for (auto& set : sets) {
        for (std::uint32_t& id : set) id = rank[id];
        std::sort(set.begin(), set.end());
      }
    };
    rewrite(removed_);
    rewrite(added_);
    // Index of the added sets by the words of their prefixes.
    postings_.assign(wordCount, {});
    for (std::size_t a = 0; a < added_.size(); ++a) {
      if (added_[a].empty()) emptyAdded_.push_back(static_cast<std::uint32_t>(a));
      const std::size_t p = prefixLength(added_[a].size());
      for (std::size_t k = 0; k < p; ++k) postings_[added_[a][k]].push_back(static_cast<std::uint32_t>(a));
    }
  }

  void score(const std::vector<std::uint32_t>& set, std::size_t a, std::vector<Candidate>& out) {
    const auto& other = added_[a];
    const std::size_t smaller = std::min(set.size(), other.size());
    const std::size_t larger = std::max(set.size(), other.size());
    if (5 * smaller < 2 * larger) return;  // Jaccard <= |smaller| / |larger| < 0.4
    const std::uint64_t cost = set.size() + other.size() + 1;
    steps_ += cost;
    if (steps_ > limits_.maxScoringSteps) {
      throw PairingBudgetExceeded("Too many similar paragraphs changed at one place to pair them as edits");
    }
    if ((steps_ & 0xFFFFF) < cost) checkCancellation();
    const double value = jaccard(set, other, intersectionSize(set, other));
    if (value >= kThreshold) out.push_back(Candidate{value, static_cast<std::uint32_t>(a)});
  }

  std::vector<std::vector<std::uint32_t>> removed_;
  std::vector<std::vector<std::uint32_t>> added_;
  bool indexed_;
  const PairingLimits& limits_;
  std::vector<std::vector<std::uint32_t>> postings_;
  std::vector<std::uint32_t> emptyAdded_;
  std::vector<std::uint32_t> lastSeen_;
  std::uint32_t stamp_ = 0;
  std::uint64_t steps_ = 0;
};

// The best few candidates of one removed entry, in pairing order. `complete` when they are all of
// its qualifying candidates at the time of the scan.
struct Row {
  std::vector<Candidate> best;
  std::size_t next = 0;
  bool complete = true;
};

// The entry of a removed paragraph in the queue: its best candidate that was free when queued.
struct Head {
  double score;
  std::uint32_t removed;
  std::uint32_t added;
};

// Priority-queue order (the top is the greatest): higher score, then earlier removed, then earlier
// added entry.
bool ranksBelow(const Head& x, const Head& y) {
  if (x.score != y.score) return x.score < y.score;
  if (x.removed != y.removed) return x.removed > y.removed;
  return x.added > y.added;
}

}  // namespace

std::vector<std::vector<std::uint32_t>> contentWordSets(std::span<const std::string_view> paragraphs) {
  WordIds ids;
  std::vector<std::uint32_t> seen;
  std::uint32_t stamp = 0;
  return buildSets(paragraphs, ids, seen, stamp);
}

std::vector<std::pair<std::size_t, std::size_t>> pairParagraphs(std::span<const std::string_view> removed,
                                                                std::span<const std::string_view> added,
                                                                const PairingLimits& limits) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (removed.empty() || added.empty()) return pairs;

  WordIds ids;
  std::vector<std::uint32_t> seen;
  std::uint32_t stamp = 0;
  std::vector<std::vector<std::uint32_t>> removedSets = buildSets(removed, ids, seen, stamp);
  std::vector<std::vector<std::uint32_t>> addedSets = buildSets(added, ids, seen, stamp);

  // Greedy pairing, best score first. Scores of a fixed pair never change while the run is paired,
  // so each removed entry scores its candidates once and keeps the best few in order; the queue
  // holds each entry's best candidate, and one whose candidate was taken meanwhile moves on to its
  // next. Only an entry that used up its kept candidates scores again, among the entries still free.
  // This takes exactly the pairs of the plain loop without holding every qualifying pair at once.
  const bool small = removed.size() <= limits.bruteForcePairs / added.size();
  RowScorer scorer(std::move(removedSets), std::move(addedSets), ids.size(), !small, limits);
  const std::size_t kept = std::max<std::size_t>(1, limits.candidatesPerEntry);
  std::vector<bool> addedTaken(added.size(), false);
  std::vector<Row> rows(removed.size());
  std::vector<Candidate> scratch;
  auto fill = [&](std::size_t r) {
    scratch.clear();
    scorer.scan(r, addedTaken, scratch);
    Row& row = rows[r];
    row.complete = scratch.size() <= kept;
    const auto end = scratch.begin() + static_cast<std::ptrdiff_t>(std::min(kept, scratch.size()));
    std::partial_sort(scratch.begin(), end, scratch.end(), comesFirst);
    row.best.assign(scratch.begin(), end);
    row.next = 0;
  };
  std::vector<Head> queue;
  auto push = [&](std::size_t r) {
    const Row& row = rows[r];
    if (row.next < row.best.size()) {
      queue.push_back(Head{row.best[row.next].score, static_cast<std::uint32_t>(r), row.best[row.next].added});
      std::push_heap(queue.begin(), queue.end(), ranksBelow);
    }
  };
  for (std::size_t r = 0; r < removed.size(); ++r) {
    fill(r);
    push(r);
  }
  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), ranksBelow);
    const Head head = queue.back();
    queue.pop_back();
    if (!addedTaken[head.added]) {
      addedTaken[head.added] = true;
      pairs.emplace_back(head.removed, head.added);
      rows[head.removed] = Row{};  // paired: its candidates are no longer needed
      continue;
    }
    Row& row = rows[head.removed];
    while (row.next < row.best.size() && addedTaken[row.best[row.next].added]) ++row.next;
    if (row.next == row.best.size() && !row.complete) fill(head.removed);
    push(head.removed);
  }
  return pairs;
}

}  // namespace drevalon::text_internal
