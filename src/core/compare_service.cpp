/*
 * Runs one comparison end to end: it chooses a comparator, settles byte-identical files without
 * calling it, otherwise runs it, caps its changes, times it and turns the result into a verdict.
 * The streaming compare and the blocking verdict both feed the same static run and differ only in
 * the sink that receives progress and partial changes. The constructor builds the shared Parts
 * once and adds a generic byte comparator and a default cache. Every stream's worker holds that
 * shared Parts, so it stays valid after the service is gone.
 */
#include "core/compare_service.h"

#include <chrono>
#include <cstdio>

#include "core/change_record.h"
#include "core/file_hasher.h"
#include "core/generic_binary_comparator.h"
#include "core/item_inspector.h"
#include "platform/logger.h"
#include "platform/task_group.h"

namespace drevalon {
namespace {

const Logger& compareLog() {
  // A function-local static, built on first use and shared by every comparing thread.
  static const Logger logger("com.drevalon.engine", "compare");
  return logger;
}

std::optional<CompareResult> identicalShortcut(const ComparisonPair& pair, const FormatComparator& chosen);

std::string secondsText(std::chrono::nanoseconds elapsed) {
  char buffer[64];
  // Six decimals of seconds: 1500000 ns prints as 0.001500s.
  std::snprintf(buffer, sizeof buffer, "%.6fs", std::chrono::duration<double>(elapsed).count());
  return buffer;
}

}  // namespace

CompareService::CompareService(ComparatorRegistry registry, ExplanationRuleBook rules, std::shared_ptr<ComparisonCache> cache) {
  auto parts = std::make_shared<Parts>(Parts{std::move(registry), ExplanationEngine(std::move(rules)), std::move(cache)});
  // Registered after the caller's comparators, so on a full tie in selection a caller's comparator
  // keeps precedence.
  parts->registry.registerComparator(std::make_shared<GenericBinaryComparator>());
  // A null cache is replaced by one whose cost limit is 64 × 1024 × 1024.
  if (!parts->cache) parts->cache = std::make_shared<ComparisonCache>(67108864);
  parts_ = std::move(parts);
}

AsyncStream<CompareEvent> CompareService::compare(ComparisonItem before, ComparisonItem after,
                                                  ComparisonOptions options) const {
  // The worker holds its own share of the registry, engine and cache: the service may go first.
  return AsyncStream<CompareEvent>::make(
      [parts = parts_, before = std::move(before), after = std::move(after), options = std::move(options)](
          AsyncStream<CompareEvent>::Continuation& out, std::stop_token) {
        const ComparisonPair pair(before, after);
        // Progress and partial changes are yielded as run produces them; the verdict is yielded
        // only after run returns, so it is the last event before finish.
        Verdict verdict = run(*parts, pair, options, [&out](CompareEvent event) { out.yield(std::move(event)); });
        out.yield(CompareEvent{std::move(verdict)});
        out.finish();
      });
}

Verdict CompareService::verdict(const ComparisonItem& before, const ComparisonItem& after,
                                const ComparisonOptions& options) const {
  // The empty sink drops progress and partial changes; what run throws reaches the caller.
  return run(*parts_, ComparisonPair(before, after), options, [](CompareEvent) {});
}

Verdict CompareService::run(const Parts& parts, const ComparisonPair& pair, const ComparisonOptions& options,
                            const Sink& sink) {
  const auto start = std::chrono::steady_clock::now();
  // Both callbacks capture sink by reference, and they are only reachable through context, which
  // lives no longer than this call.
  const ComparisonContext context(
      options, parts.cache, [&sink](ProgressUpdate update) { sink(CompareEvent{std::move(update)}); },
      [&sink](std::vector<AnyChange> changes) { sink(CompareEvent{std::move(changes)}); });

  const ComparatorPtr chosen = parts.registry.comparator(pair);
  compareLog().debug("Selected comparator " + chosen->id().rawValue());

  std::optional<CompareResult> result = identicalShortcut(pair, *chosen);
  // The comparator runs only when the shortcut gave nothing, so result is always set before it is
  // dereferenced below.
  if (!result) result = chosen->compare(pair, context);
  // The last safety net of the cap: a comparator that kept more changes than a comparison may
  // keep has its list cut there, and the result says that it is incomplete.
  capChanges(*result);
  // The steady clock started before selection, so elapsed covers selection, the shortcut's reads
  // or the comparator's run, and the cap.
  result->elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);

  Verdict verdict = parts.engine.verdict(*result);
  compareLog().info("Compared in " + secondsText(result->elapsed) + ": " + std::to_string(result->changes.size()) +
                    " change(s)");
  return verdict;
}

namespace {

std::optional<CompareResult> identicalShortcut(const ComparisonPair& pair, const FormatComparator& chosen) {
  // A directory or package on either side always sends the pair to the comparator.
  if (pair.a.isDirectory() || pair.b.isDirectory()) return std::nullopt;
  // The comparator can refuse the shortcut when equal bytes would not settle the pair for it.
  if (!chosen.equalBytesSettle(pair)) return std::nullopt;

  // Both summaries are read at the same time, one task per side. Contents are read only when both
  // sizes are known and equal, because files of different sizes cannot be byte-equal.
  auto [summaryA, summaryB] = concurrently<ItemSummary, ItemSummary>(
      [&](std::stop_token) { return ItemInspector::summary(pair.a); },
      [&](std::stop_token) { return ItemInspector::summary(pair.b); });
  if (!summaryA.byteSize || !summaryB.byteSize || *summaryA.byteSize != *summaryB.byteSize) return std::nullopt;

  // Two files of one size usually differ early (a header's counter, a date): reading them side
  // by side stops there, where digesting both would read them whole.
  const std::optional<SHA256Digest> digest = ItemInspector::sharedSha256(pair.a, pair.b);
  // Without a shared digest the pair goes on to the comparator.
  if (!digest) return std::nullopt;

  summaryA.sha256 = FileHasher::hex(*digest);
  // The bytes matched, so one digest describes both sides.
  summaryB.sha256 = summaryA.sha256;
  CompareResult result;
  result.comparatorID = chosen.id();
  result.items = ItemPairSummary{std::move(summaryA), std::move(summaryB)};
  // No changes, payload or identicalBasis are set; the empty basis tells the verdict that the
  // bytes themselves were compared equal.
  result.identical = true;
  return result;
}

}  // namespace

}  // namespace drevalon
