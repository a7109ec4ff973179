// Pairing removed with added paragraphs inside one run of the paragraph diff.
//
// The rule: repeatedly take, among the entries still unpaired, the pair whose content words have
// the highest Jaccard index, provided it is at least 0.4; of equal scores the earliest removed
// entry, then the earliest added one. Scores never change between rounds, so every removed entry
// scores its candidates once and keeps its best few in order; a queue over the entries' best free
// candidates gives the pairs in the rule's order, and an entry scores again only when all of the
// candidates it kept were taken by others. Memory stays proportional to the number of entries, so
// a document rewritten throughout (thousands of paragraphs, all alike) pairs exactly. Content-word
// sets are built once per paragraph, as sorted word ids.
//
// Qualifying pairs are found without scoring every pair when the run is large: words are ranked
// rarest first, and two sets with Jaccard >= 0.4 must share a word among the first
// |S| - ceil(0.4 |S|) + 1 of each (prefix filtering), so only pairs that share such a word are
// scored. The result is exactly the brute-force result (tests compare the two).
//
//   auto pairs = text_internal::pairParagraphs(removedTexts, addedTexts);
//   for (auto [r, a] : pairs) ...   // in pairing order
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace drevalon::text_internal {

struct PairingLimits {
  // Runs with at most this many removed x added pairs are scored pair by pair.
  std::size_t bruteForcePairs = 4096;
  // Work allowed for scoring the candidate pairs of one run, in set elements walked: far beyond a
  // run of 5 000 removed and 5 000 added paragraphs that all qualify.
  std::uint64_t maxScoringSteps = 20'000'000'000ULL;
  // Candidates each removed entry keeps between scans (at least 1).
  std::size_t candidatesPerEntry = 64;
};

// Thrown when a run would need more scoring than the limit allows; the caller keeps the run's
// paragraphs as removed and added and marks the result truncated. `what()` says so.
struct PairingBudgetExceeded : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<std::pair<std::size_t, std::size_t>> pairParagraphs(std::span<const std::string_view> removed,
                                                                std::span<const std::string_view> added,
                                                                const PairingLimits& limits = {});

// The sorted distinct ids of each paragraph's content words (lower-cased, canonically equivalent
// words share an id); ids are shared by all the given paragraphs.
std::vector<std::vector<std::uint32_t>> contentWordSets(std::span<const std::string_view> paragraphs);

}  // namespace drevalon::text_internal
