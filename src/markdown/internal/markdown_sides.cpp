#include "markdown/internal/markdown_sides.h"

#include <cstdint>
#include <optional>
#include <stop_token>

#include "core/item_inspector.h"
#include "core/side_error.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"

namespace drevalon::markdown_internal {

Sides readBothSides(const ComparisonPair& pair) {
  // Declared before the group, so the group (which stops and joins its children when it is left
  // by an error) is gone before the slots the children write into.
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<std::vector<std::uint8_t>> bytesA, bytesB;
  Sides sides;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
  const std::size_t bytesATask = group.add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t bytesBTask = group.add([&](std::stop_token) { bytesB = ItemInspector::data(pair.b); });

  const MarkdownReader reader;
  group.await(bytesATask);
  sides.totalBytes += bytesA->size();
  sides.oldBytes = std::move(*bytesA);
  bytesA.reset();
  sides.old = namingSide(pair.a, true, [&] { return reader.readDocument(sides.oldBytes); });
  sides.truncated = sides.old.truncated;
  group.await(bytesBTask);
  sides.totalBytes += bytesB->size();
  sides.newBytes = std::move(*bytesB);
  bytesB.reset();
  sides.new_ = namingSide(pair.b, false, [&] { return reader.readDocument(sides.newBytes); });
  sides.truncated = sides.truncated || sides.new_.truncated;
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();  // joins the finished children
  checkCancellation();
  sides.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  return sides;
}

}  // namespace drevalon::markdown_internal
