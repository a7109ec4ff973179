// CompareService: the single entry point of the comparison engine.
//
// It chooses the comparator for a pair, skips it when the two items are byte-identical, runs it,
// stamps the elapsed time and explains the result. `compare` returns at once with an event
// stream: progress and partial changes in the order the comparator reports them, then exactly one
// verdict, or the end with an error. Dropping the stream cancels the comparison.
//
//   CompareService service(registry, ExplanationRuleBook::core(), std::make_shared<ComparisonCache>(64 << 20));
//   auto events = service.compare(before, after, ComparisonOptions{});
//   while (auto event = events.next()) {
//     if (auto* verdict = event->verdict()) show(*verdict);
//   }
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "core/comparator.h"
#include "core/comparison_cache.h"
#include "core/comparison_item.h"
#include "core/explanation.h"
#include "platform/async_stream.h"

namespace drevalon {

struct CompareEvent {
  std::variant<ProgressUpdate, std::vector<AnyChange>, Verdict> value;

  const ProgressUpdate* progress() const { return std::get_if<ProgressUpdate>(&value); }
  const std::vector<AnyChange>* partialChanges() const { return std::get_if<std::vector<AnyChange>>(&value); }
  const Verdict* verdict() const { return std::get_if<Verdict>(&value); }
};

class CompareService {
 public:
  CompareService(ComparatorRegistry registry, ExplanationRuleBook rules, std::shared_ptr<ComparisonCache> cache);

  // Starts the comparison at once on a worker the stream owns. The worker shares ownership of the
  // registry, the explanation engine and the cache, so the stream may outlive the service.
  AsyncStream<CompareEvent> compare(ComparisonItem before, ComparisonItem after, ComparisonOptions options) const;
  // The same pipeline, with every event ignored; blocks until the verdict or throws.
  Verdict verdict(const ComparisonItem& before, const ComparisonItem& after, const ComparisonOptions& options) const;
  // A new verdict for a stored result under the current rules and comparison locale.
  Verdict reexplain(const CompareResult& result) const { return parts_->engine.verdict(result); }

  const ComparatorRegistry& registry() const { return parts_->registry; }
  const ExplanationEngine& explanationEngine() const { return parts_->engine; }
  const std::shared_ptr<ComparisonCache>& cache() const { return parts_->cache; }

 private:
  // What a comparison uses, shared by the service and every stream it started.
  struct Parts {
    ComparatorRegistry registry;
    ExplanationEngine engine;
    std::shared_ptr<ComparisonCache> cache;
  };
  using Sink = std::function<void(CompareEvent)>;
  static Verdict run(const Parts& parts, const ComparisonPair& pair, const ComparisonOptions& options,
                     const Sink& sink);

  std::shared_ptr<const Parts> parts_;
};

}  // namespace drevalon
