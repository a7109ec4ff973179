#include "core/compare_service.h"

#include <chrono>
#include <cstdio>

#include "core/file_hasher.h"
#include "core/generic_binary_comparator.h"
#include "core/item_inspector.h"
#include "platform/logger.h"
#include "platform/task_group.h"

namespace drevalon {
namespace {

const Logger& compareLog() {
  static const Logger logger("com.drevalon.engine", "compare");
  return logger;
}

std::string secondsText(std::chrono::nanoseconds elapsed) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6fs", std::chrono::duration<double>(elapsed).count());
  return buffer;
}

}  // namespace

CompareService::CompareService(ComparatorRegistry registry, ExplanationRuleBook rules, std::shared_ptr<ComparisonCache> cache)
    : registry_(std::move(registry)), engine_(std::move(rules)), cache_(std::move(cache)) {
  registry_.registerComparator(std::make_shared<GenericBinaryComparator>());
  if (!cache_) cache_ = std::make_shared<ComparisonCache>(67108864);
}

AsyncStream<CompareEvent> CompareService::compare(ComparisonItem before, ComparisonItem after,
                                                  ComparisonOptions options) const {
  // The worker holds copies of everything it needs but the service, which outlives its streams.
  return AsyncStream<CompareEvent>::make(
      [this, before = std::move(before), after = std::move(after), options = std::move(options)](
          AsyncStream<CompareEvent>::Continuation& out, std::stop_token) {
        const ComparisonPair pair(before, after);
        Verdict verdict = run(pair, options, [&out](CompareEvent event) { out.yield(std::move(event)); });
        out.yield(CompareEvent{std::move(verdict)});
        out.finish();
      });
}

Verdict CompareService::verdict(const ComparisonItem& before, const ComparisonItem& after,
                                const ComparisonOptions& options) const {
  return run(ComparisonPair(before, after), options, [](CompareEvent) {});
}

Verdict CompareService::run(const ComparisonPair& pair, const ComparisonOptions& options, const Sink& sink) const {
  const auto start = std::chrono::steady_clock::now();
  const ComparisonContext context(
      options, cache_, [&sink](ProgressUpdate update) { sink(CompareEvent{std::move(update)}); },
      [&sink](std::vector<AnyChange> changes) { sink(CompareEvent{std::move(changes)}); });

  const ComparatorPtr chosen = registry_.comparator(pair);
  compareLog().debug("Selected comparator " + chosen->id().rawValue());

  std::optional<CompareResult> result = identicalShortcut(pair, *chosen);
  if (!result) result = chosen->compare(pair, context);
  result->elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);

  Verdict verdict = engine_.verdict(*result);
  compareLog().info("Compared in " + secondsText(result->elapsed) + ": " + std::to_string(result->changes.size()) +
                    " change(s)");
  return verdict;
}

std::optional<CompareResult> CompareService::identicalShortcut(const ComparisonPair& pair,
                                                               const FormatComparator& chosen) const {
  if (pair.a.isDirectory() || pair.b.isDirectory()) return std::nullopt;

  auto [summaryA, summaryB] = concurrently<ItemSummary, ItemSummary>(
      [&](std::stop_token) { return ItemInspector::summary(pair.a); },
      [&](std::stop_token) { return ItemInspector::summary(pair.b); });
  if (!summaryA.byteSize || !summaryB.byteSize || *summaryA.byteSize != *summaryB.byteSize) return std::nullopt;

  auto [digestA, digestB] = concurrently<SHA256Digest, SHA256Digest>(
      [&](std::stop_token) { return ItemInspector::sha256(pair.a); },
      [&](std::stop_token) { return ItemInspector::sha256(pair.b); });
  if (digestA != digestB) return std::nullopt;

  summaryA.sha256 = FileHasher::hex(digestA);
  summaryB.sha256 = FileHasher::hex(digestB);
  CompareResult result;
  result.comparatorID = chosen.id();
  result.items = ItemPairSummary{std::move(summaryA), std::move(summaryB)};
  result.identical = true;
  return result;
}

}  // namespace drevalon
