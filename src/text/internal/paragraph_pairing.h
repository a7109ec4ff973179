// Pairing removed with added paragraphs inside one run of the paragraph diff.
//
// The rule: repeatedly take, among the entries still unpaired, the pair whose content words have
// the highest Jaccard index, provided it is at least 0.4; of equal scores the earliest removed
// entry, then the earliest added one. Scores never change between rounds, so the same pairs come
// out, in the same order, from sorting the qualifying pairs once (score descending, removed index,
// added index) and taking each pair whose two entries are still free. Content-word sets are built
// once per paragraph, as sorted word ids.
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
  // Work allowed for scoring the candidate pairs of one run, in set elements walked.
  std::uint64_t maxScoringSteps = 4'000'000'000ULL;
  // Qualifying pairs one run may hold at once.
  std::size_t maxQualifyingPairs = 8'000'000;
};

// Thrown when a run would need more than the limits: a very large run of paragraphs that are nearly
// all alike. `what()` says so.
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
