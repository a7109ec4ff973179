// The reading half of the XML comparison: both items' summaries are fetched by two children
// while the After side's bytes are fetched and parsed by a third, and the Before side's bytes
// are fetched by a fourth and parsed in the comparison's own thread, so the two documents are
// parsed at the same time.
//
//   auto sides = xml_internal::readBothSides(pair);
//   sides.old.name; sides.new_.children; sides.items.a;
//
// Failures are reported in the order bytes a, parse a, bytes b, parse b, summary a, summary b,
// cancellation, as when the sides are read one after the other: the first one in that order
// ends the read, after the children still running are stopped and joined, so a broken Before
// side is always the error reported.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "core/compare_result.h"
#include "core/comparison_item.h"
#include "core/item_inspector.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "xml/xml_node.h"
#include "xml/xml_reader.h"

namespace drevalon::xml_internal {

struct Sides {
  XMLNode old;
  XMLNode new_;
  ItemPairSummary items;
};

inline Sides readBothSides(const ComparisonPair& pair) {
  // Declared before the group, so the group (which stops and joins its children when it is left
  // by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<std::vector<std::uint8_t>> bytesA;
  std::optional<XMLNode> old, new_;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
  const std::size_t bytesATask = group.add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t sideBTask = group.add([&](std::stop_token) {
    // A side's bytes are held only while they are parsed.
    const std::vector<std::uint8_t> bytes = ItemInspector::data(pair.b);
    new_.emplace(XMLReader().read(std::span<const std::uint8_t>(bytes)));
  });

  group.await(bytesATask);
  old.emplace(XMLReader().read(std::span<const std::uint8_t>(*bytesA)));
  bytesA.reset();
  group.await(sideBTask);
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();  // joins the finished children
  checkCancellation();
  return Sides{std::move(*old), std::move(*new_), ItemPairSummary{std::move(*summaryA), std::move(*summaryB)}};
}

}  // namespace drevalon::xml_internal
