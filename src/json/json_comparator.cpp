#include "json/json_comparator.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/item_inspector.h"
#include "core/read_both_sides.h"
#include "json/json_module.h"
#include "json/json_parser.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "structured/structured_diff.h"

namespace drevalon {

const ComparatorID& JSONComparator::staticID() {
  static const ComparatorID id("json");
  return id;
}

JSONComparator::JSONComparator() : descriptor_{staticID(), std::vector<UTType>{UTType::json()}, 10} {}

namespace {

// Both sides read and parsed at once: the After side's bytes are read and parsed by a child
// while this thread reads and parses the Before side. The first failure in the order bytes a,
// parse a, bytes b, parse b, summary a, summary b is the one reported, as with any comparator
// of parsed formats, so a broken Before side is always the error named.
Sides<StructuredValue> parseBothSides(const ComparisonPair& pair) {
  const JSONParser parser;
  // Declared before the group, so the group (which stops and joins its children when it is
  // left by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<std::vector<std::uint8_t>> bytesA;
  std::optional<StructuredValue> old, new_;
  TaskGroup<void> group;
  const std::size_t bytesATask = group.add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t afterTask = group.add([&](std::stop_token) {
    std::vector<std::uint8_t> bytes = ItemInspector::data(pair.b);
    new_.emplace(parser.parse(std::span<const std::uint8_t>(bytes)));
  });
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });

  group.await(bytesATask);
  old.emplace(parser.parse(std::span<const std::uint8_t>(*bytesA)));
  bytesA.reset();  // a side's bytes are held only while they are parsed
  group.await(afterTask);
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();  // joins the finished children
  checkCancellation();
  return Sides<StructuredValue>{std::move(*old), std::move(*new_),
                                ItemPairSummary{std::move(*summaryA), std::move(*summaryB)}};
}

}  // namespace

CompareResult JSONComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(json_bundle::resource("json.progress.parsing", "Parsing JSON\u2026"));

  auto sides = parseBothSides(pair);

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  ChangeCollector changes;
  StructuredDiff::collectDetectingFormatting(sides.old, sides.new_, changes);
  changes.moveInto(result);
  result.payload = std::make_shared<StructuredDiffPayload>(sides.old, sides.new_);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon
