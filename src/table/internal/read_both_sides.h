// The reading half of the table comparison: both items' summaries are fetched by two children
// while the After side's bytes are fetched and read by a third, and the Before side's bytes are
// fetched by a fourth and read in the comparison's own thread, so the two tables are read at the
// same time.
//
//   auto sides = table_internal::readBothSides(pair);
//   sides.old.header; sides.new_.rowCount(); sides.items.a;
//
// The first failure in the order bytes a, read a, bytes b, read b, summary a, summary b,
// cancellation ends the read, after the children still running are stopped and joined; the
// order is the one of reading the sides one after the other, Before first.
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
#include "table/internal/cell_table.h"

namespace drevalon::table_internal {

struct Sides {
  CellTable old;
  CellTable new_;
  ItemPairSummary items;
};

inline Sides readBothSides(const ComparisonPair& pair) {
  // Declared before the group, so the group (which stops and joins its children when it is left
  // by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<std::vector<std::uint8_t>> bytesA;
  std::optional<CellTable> old, new_;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
  const std::size_t bytesATask = group.add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t sideBTask = group.add([&](std::stop_token) {
    // A side's bytes are held only while they are read.
    const std::vector<std::uint8_t> bytes = ItemInspector::data(pair.b);
    new_.emplace(readCells(std::span<const std::uint8_t>(bytes)));
  });

  group.await(bytesATask);
  old.emplace(readCells(std::span<const std::uint8_t>(*bytesA)));
  bytesA.reset();
  group.await(sideBTask);
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();
  checkCancellation();
  return Sides{std::move(*old), std::move(*new_), ItemPairSummary{std::move(*summaryA), std::move(*summaryB)}};
}

}  // namespace drevalon::table_internal
