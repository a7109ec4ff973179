/*
 * Gives ComparatorID its JSON form as a bare string, turns raw integers into MatchConfidence and
 * picks a comparator for a pair. typeDistance scores one content type against a comparator's
 * supported types. ComparatorRegistry::comparator walks the registered comparators in order and
 * keeps the best by distance, then priority, then confidence; when none qualifies it returns a
 * fresh generic byte comparator.
 */
#include "core/comparator.h"

#include <nlohmann/json.hpp>

#include "core/generic_binary_comparator.h"
#include "core/json_coding.h"

namespace drevalon {

void to_json(nlohmann::json& j, const ComparatorID& id) { j = id.rawValue(); }
void from_json(const nlohmann::json& j, ComparatorID& id) { id = ComparatorID(json_coding::asString(j, {})); }

std::optional<MatchConfidence> matchConfidenceFromRawValue(std::int64_t v) {
  // Only 0 through 3 name an enumerator, so 4 or -1 gives nullopt instead of an out-of-range enum
  // value.
  if (v < 0 || v > 3) return std::nullopt;
  return static_cast<MatchConfidence>(v);
}

std::optional<std::int64_t> typeDistance(const UTType& type, const std::vector<UTType>& supported) {
  bool conforms = false;
  for (const auto& candidate : supported) {
    // An exact match returns at once, but a conforming one only records 1 and scanning goes on, so
    // a later exact match still gives 0.
    if (type == candidate) return 0;
    if (!conforms && type.conforms(candidate)) conforms = true;
  }
  if (conforms) return 1;
  return std::nullopt;
}

ComparatorPtr ComparatorRegistry::comparator(const ComparisonPair& pair) const {
  std::optional<Candidate> best;
  for (const auto& comparator : comparators_) {
    const auto& descriptor = comparator->descriptor();
    auto distanceA = typeDistance(pair.a.contentType(), descriptor.supportedTypes);
    if (!distanceA) continue;
    auto distanceB = typeDistance(pair.b.contentType(), descriptor.supportedTypes);
    if (!distanceB) continue;
    MatchConfidence confidence = comparator->confidence(pair);
    if (confidence == MatchConfidence::no) continue;
    // The pair's distance is the worse of the two sides: 0 and 1 give 1, so an exact match on one
    // item cannot hide a loose fit on the other.
    Candidate candidate{comparator, std::max(*distanceA, *distanceB), confidence};
    if (!best) {
      best = std::move(candidate);
      continue;
    }
    const auto bestPriority = best->comparator->priority();
    // Every test is strict, so a candidate that ties on distance, priority and confidence never
    // replaces the earlier one, and registration order decides last.
    const bool better = candidate.distance < best->distance ||
                        (candidate.distance == best->distance && descriptor.priority > bestPriority) ||
                        (candidate.distance == best->distance && descriptor.priority == bestPriority &&
                         candidate.confidence > best->confidence);
    if (better) best = std::move(candidate);
  }
  // Reached when the registry is empty or every comparator refused the pair; each such call builds
  // a new instance.
  if (!best) return std::make_shared<GenericBinaryComparator>();
  return best->comparator;
}

}  // namespace drevalon
