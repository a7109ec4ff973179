#include "dmg/dmg_comparator.h"

#include <chrono>
#include <optional>

#include "core/drevalon_error.h"
#include "core/item_inspector.h"
#include "core/security_scoped_access.h"
#include "dmg/dmg_change.h"
#include "dmg/dmg_reader.h"
#include "dmg/internal/dmg_bundle.h"
#include "platform/task_group.h"

namespace drevalon {

const ComparatorID& DMGComparator::staticID() {
  static const ComparatorID id("dmg");
  return id;
}

DMGComparator::DMGComparator() : descriptor_{staticID(), std::vector<UTType>{UTType::diskImage()}, 10} {}

MatchConfidence DMGComparator::confidence(const ComparisonPair& pair) const {
  const UTType& udif = UTType::udifDiskImage();
  const auto isUDIF = [&](const UTType& t) { return t == udif || t.conforms(udif); };
  return isUDIF(pair.a.contentType()) && isUDIF(pair.b.contentType()) ? MatchConfidence::supported
                                                                        : MatchConfidence::no;
}

CompareResult DMGComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(dmg_bundle::resource("dmg.progress.reading", "Reading disk images\u2026"));

  // Declared before the group, which stops and joins its children before these are gone.
  std::optional<ItemSummary> summaryA, summaryB;
  TaskGroup<void> group;
  const std::size_t summaryATask = group.add([&](std::stop_token) { summaryA = ItemInspector::summary(pair.a); });
  const std::size_t summaryBTask = group.add([&](std::stop_token) { summaryB = ItemInspector::summary(pair.b); });

  const DMGReader reader;
  // The reader's own reasons ("Too small to be a disk image") do not say which file failed.
  const auto readSide = [&](const ComparisonItem& item, const char* side) {
    try {
      return withSecurityScopedAccess(item, [&](const std::filesystem::path& url) { return reader.read(url); });
    } catch (const DrevalonError& error) {
      if (error.kind() != DrevalonError::Kind::unreadableItem) throw;
      throw DrevalonError::unreadableItem(item.displayName() + " (" + side + "): " + error.reason());
    }
  };
  const DMGModel a = readSide(pair.a, "Before");
  const DMGModel b = readSide(pair.b, "After");
  group.await(summaryATask);
  group.await(summaryBTask);
  group.awaitAll();

  // Trailers without a master checksum cannot vouch for equal contents; the service has already
  // found the two files' bytes to differ, so such a pair is reported as changed, not identical.
  const bool same = a.masterChecksum == b.masterChecksum && a.dataForkLength == b.dataForkLength &&
                    !(a.hasNoChecksum() && b.hasNoChecksum());

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = ItemPairSummary{std::move(*summaryA), std::move(*summaryB)};
  if (!same) result.changes.push_back(DiskImageChanged(a.sectorCount, b.sectorCount));
  result.identical = result.changes.empty();
  // Equal trailers vouch for the recorded checksum, not for the bytes (the service has normally
  // found those to differ already): the reason says what was compared.
  if (result.identical) {
    result.identicalBasis = dmg_bundle::resource(
        "dmg.identical.checksum",
        "Both disk images record the same checksum and data size; only these records were compared, not the "
        "images' bytes.");
  }
  // Only the trailers were compared: a change always leaves the contents themselves unexamined.
  result.truncated = !result.changes.empty();
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace drevalon
