// The comparator interface, the registry that chooses a comparator for a pair, and the context a
// comparator reports through while it works.
//
//   ComparatorRegistry registry;
//   registry.registerComparator(std::make_shared<TextComparator>());
//   std::shared_ptr<const FormatComparator> chosen = registry.comparator(pair);
//   CompareResult r = chosen->compare(pair, context);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/change.h"
#include "core/compare_result.h"
#include "core/comparison_cache.h"
#include "core/comparison_item.h"
#include "platform/localized_string.h"
#include "platform/ut_type.h"

namespace drevalon {

class ExplanationRuleBook;

// How strongly a comparator wants a pair; ordered by raw value.
enum class MatchConfidence : int { no = 0, generic = 1, supported = 2, specialized = 3 };
std::optional<MatchConfidence> matchConfidenceFromRawValue(std::int64_t);

struct ComparatorDescriptor {
  ComparatorID id;
  std::vector<UTType> supportedTypes;
  std::int64_t priority = 0;
};

// Handed to a comparator for one comparison. The callbacks may be called from any thread.
class ComparisonContext {
 public:
  ComparisonContext(ComparisonOptions options, std::shared_ptr<ComparisonCache> cache,
                    std::function<void(ProgressUpdate)> onProgress, std::function<void(std::vector<AnyChange>)> onPartial)
      : options_(std::move(options)), cache_(std::move(cache)), onProgress_(std::move(onProgress)),
        onPartial_(std::move(onPartial)) {}

  const ComparisonOptions& options() const { return options_; }
  ComparisonCache& cache() const { return *cache_; }

  void progress(LocalizedStringResource stage, std::optional<double> fraction = std::nullopt) const {
    if (onProgress_) onProgress_(ProgressUpdate{std::move(stage), fraction});
  }
  void partial(std::vector<AnyChange> changes) const {
    if (onPartial_) onPartial_(std::move(changes));
  }

 private:
  ComparisonOptions options_;
  std::shared_ptr<ComparisonCache> cache_;
  std::function<void(ProgressUpdate)> onProgress_;
  std::function<void(std::vector<AnyChange>)> onPartial_;
};

// Every comparator is an immutable value: one instance serves any number of comparisons at once.
// `compare` blocks the calling thread; it checks drevalon::checkCancellation() as it goes.
class FormatComparator {
 public:
  virtual ~FormatComparator() = default;
  virtual const ComparatorDescriptor& descriptor() const = 0;
  virtual MatchConfidence confidence(const ComparisonPair&) const { return MatchConfidence::supported; }
  virtual CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const = 0;
  // Whether two items whose bytes are equal are thereby identical for this comparator, so that the
  // service may settle the pair without calling `compare`. A comparator that reads more than the
  // items' own bytes (a database's log lying beside it) answers false when that extra is present.
  virtual bool equalBytesSettle(const ComparisonPair&) const { return true; }

  const ComparatorID& id() const { return descriptor().id; }
  const std::vector<UTType>& supportedTypes() const { return descriptor().supportedTypes; }
  std::int64_t priority() const { return descriptor().priority; }
};

using ComparatorPtr = std::shared_ptr<const FormatComparator>;

class ComparatorRegistry {
 public:
  struct Candidate {
    ComparatorPtr comparator;
    std::int64_t distance;
    MatchConfidence confidence;
  };

  // Appends; duplicates are kept.
  void registerComparator(ComparatorPtr comparator) { comparators_.push_back(std::move(comparator)); }
  const std::vector<ComparatorPtr>& comparators() const { return comparators_; }

  // The comparator that suits the pair: smallest type distance, then higher priority, then higher
  // match confidence, then the first registered. A new generic byte comparator when none fits.
  ComparatorPtr comparator(const ComparisonPair& pair) const;

 private:
  std::vector<ComparatorPtr> comparators_;
};

// 0 when `type` is one of `supported`, 1 when it conforms to one, nullopt when it fits none.
std::optional<std::int64_t> typeDistance(const UTType& type, const std::vector<UTType>& supported);

// A format module registers its comparators and rules. Modules are stateless: each provides a
// static `registerInto(ComparatorRegistry&, ExplanationRuleBook&)`.
template <class M>
concept FormatModule = requires(ComparatorRegistry& registry, ExplanationRuleBook& rules) {
  { M::registerInto(registry, rules) };
};

}  // namespace drevalon
