#include "yaml/yaml_comparator.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/item_inspector.h"
#include "core/side_error.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "structured/structured_diff.h"
#include "text/text_comparator.h"
#include "yaml/yaml_change.h"
#include "yaml/yaml_module.h"
#include "yaml/yaml_parser.h"

namespace drevalon {

namespace {

std::vector<UTType> yamlTypes() {
  std::vector<UTType> types;
  if (auto known = UTType::fromIdentifier("public.yaml")) types.push_back(*known);
  types.push_back(UTType::fromFilenameExtension("yaml", UTType::data()).value_or(UTType::plainText()));
  return types;
}

// One side's tree. A feature the parser does not follow leaves as Unsupported, for the text
// comparison to stand in; any other failure names the file and its side.
StructuredValue parseSide(const YAMLParser& parser, const std::vector<std::uint8_t>& bytes, const ComparisonItem& item,
                          bool before) {
  try {
    return parser.parseEntire(std::span<const std::uint8_t>(bytes));
  } catch (const YAMLParser::Unsupported&) {
    throw;
  } catch (...) {
    rethrowNamingSide(item, before);
  }
}

}  // namespace

const ComparatorID& YAMLComparator::staticID() {
  static const ComparatorID id("yaml");
  return id;
}

YAMLComparator::YAMLComparator() : descriptor_{staticID(), yamlTypes(), 10} {}

CompareResult YAMLComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(yaml_bundle::resource("yaml.progress.parsing", "Parsing YAML\u2026"));

  // Each side is read entire: lines the block rules leave unread (after a block scalar, or a
  // sequence at its key's indentation) would otherwise be missing from both trees, and two files
  // that differ only there would be called equal. Such a side falls back to text like an
  // unsupported feature does.
  const YAMLParser parser;
  // Declared before the reads, so the reads (which stop and join their children when they end)
  // are gone before the slots the children write into.
  std::optional<std::vector<std::uint8_t>> bytesA, bytesB;
  std::optional<StructuredValue> old, new_;
  std::optional<ItemSummary> summaryA, summaryB;
  std::optional<YAMLParser::Unsupported> unsupported;

  std::optional<TaskGroup<void>> reads;
  reads.emplace();
  const std::size_t bytesATask = reads->add([&](std::stop_token) { bytesA = ItemInspector::data(pair.a); });
  const std::size_t bytesBTask = reads->add([&](std::stop_token) { bytesB = ItemInspector::data(pair.b); });
  try {
    reads->await(bytesATask);
    old.emplace(parseSide(parser, *bytesA, pair.a, true));
    bytesA.reset();  // a side's bytes are held only while they are parsed
    reads->await(bytesBTask);
    new_.emplace(parseSide(parser, *bytesB, pair.b, false));
    bytesB.reset();

    TaskGroup<void> summaries;
    const std::size_t summaryATask = summaries.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
    const std::size_t summaryBTask = summaries.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });
    summaries.await(summaryATask);
    summaries.await(summaryBTask);
  } catch (const YAMLParser::Unsupported& e) {
    unsupported.emplace(e);
  }

  if (unsupported) {
    // The read of b may still run when a's parse failed: it is asked to stop now and joined once
    // the text comparison is done. a's bytes are not needed any more.
    reads->cancelAll();
    bytesA.reset();  // a was awaited before any parse could fail
    CompareResult result = TextComparator().compare(pair, context);
    reads.reset();
    result.comparatorID = descriptor_.id;
    // Room for the note that the text comparison stood in, even in a result at the cap.
    capChanges(result, kMaximumChangeCount - 1);
    result.changes.emplace_back(YAMLParseLimited(unsupported->reason));
    result.elapsed = std::chrono::steady_clock::now() - start;
    return result;
  }
  reads.reset();
  checkCancellation();

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  ChangeCollector changes;
  StructuredDiff::collectDetectingFormatting(*old, *new_, changes);
  changes.moveInto(result);
  result.payload = std::make_shared<StructuredDiffPayload>(*old, *new_);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon
