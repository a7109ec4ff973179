/*
 * Builds the table headline from the change counts in the facts. Each count above zero becomes one
 * localized part, and the parts are joined into one sentence.
 */
#include "table/table_rules.h"

#include <string>
#include <vector>

#include "core/localization.h"
#include "table/table_change.h"
#include "table/table_module.h"

namespace drevalon {

std::optional<Explanation> TableStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(TableChangeKind::rowAdded);
  const std::int64_t removed = facts.count(TableChangeKind::rowRemoved);
  const std::int64_t modified = facts.count(TableChangeKind::rowModified);
  // Added and removed columns are summed, so the headline has a single column part whichever way
  // the columns changed.
  const std::int64_t columns = facts.count(TableChangeKind::columnAdded) + facts.count(TableChangeKind::columnRemoved);
  // When every count is zero, no explanation is given; a result whose only change is the delimiter
  // has all four counts at zero.
  if (added + removed + modified + columns < 1) return std::nullopt;

  // Resolved now, so re-explaining after a change of the comparison language shows the new one.
  std::vector<std::string> parts;
  if (columns > 0) {
    parts.push_back(drevalonLocalized(table_bundle::resource("table.verdict.part.columns", "%lld column(s) changed", {columns})));
  }
  if (added > 0) {
    parts.push_back(drevalonLocalized(table_bundle::resource("table.verdict.part.added", "%lld row(s) added", {added})));
  }
  if (removed > 0) {
    parts.push_back(drevalonLocalized(table_bundle::resource("table.verdict.part.removed", "%lld row(s) removed", {removed})));
  }
  if (modified > 0) {
    parts.push_back(
        drevalonLocalized(table_bundle::resource("table.verdict.part.modified", "%lld row(s) changed", {modified})));
  }
  // Example: 1 column removed and 2 rows added give the parts "1 column(s) changed" and "2 row(s)
  // added", joined in the locale's list style inside the story text.
  return Explanation{id(),
                     table_bundle::resource("table.verdict.story", "The table changed: %@.", {localizedListJoin(parts)}),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     3,
                     0};
}

}  // namespace drevalon
