/*
 * Implements the three structured explanation rules. Each evaluate() reads the change kinds and
 * records in ChangeFacts and returns an Explanation, or nullopt when the rule does not apply. The
 * two same-data rules share one set of allowed kinds and list every change summary as evidence.
 * KeyStoryRule builds its headline from counts of kinds and lists at most four summaries.
 */
#include "structured/structured_rules.h"

#include <memory>
#include <set>
#include <string>

#include "core/localization.h"
#include "structured/internal/structured_bundle.h"
#include "structured/structured_change.h"

namespace drevalon {

namespace {


// One summary per change, in the order of facts.changes(). The same-data rules use all of them as
// evidence, while KeyStoryRule keeps only the first four.
std::vector<LocalizedStringResource> allSummaries(const ChangeFacts& facts) {
  std::vector<LocalizedStringResource> out;
  out.reserve(facts.changes().size());
  for (const AnyChange& change : facts.changes()) out.push_back(change.summary());
  return out;
}

// The kinds that leave the data itself equal. The set is built once, on first use, and shared by
// both same-data rules through facts.only(), so any other kind stops them.
const std::set<ChangeKind>& sameDataKinds() {
  static const std::set<ChangeKind> kinds = {StructuredChangeKind::formattingOnly, StructuredChangeKind::keysReordered,
                                             StructuredChangeKind::serializationFormat};
  return kinds;
}

}  // namespace

std::optional<Explanation> FormattingOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(StructuredChangeKind::formattingOnly) || !facts.only(sameDataKinds())) return std::nullopt;
  return Explanation{id_,
                     structured_bundle::resource("structured.verdict.formattingOnly",
                                        "The data is identical \u2014 only the formatting changed."),
                     Confidence::certain, allSummaries(facts), 12, 0};
}

std::optional<Explanation> SerializationFormatOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(StructuredChangeKind::serializationFormat) || !facts.only(sameDataKinds())) return std::nullopt;
  // The format names in the headline come from the first SerializationFormatChanged record only.
  // With no record to name them, the rule declines.
  const std::vector<SerializationFormatChanged> records = facts.changesOf<SerializationFormatChanged>();
  if (records.empty()) return std::nullopt;
  const SerializationFormatChanged& first = records.front();
  return Explanation{id_,
                     structured_bundle::resource("structured.verdict.serializationOnly",
                                        "The data is identical \u2014 the file was converted from %@ to %@.",
                                        {first.old(), first.new_()}),
                     Confidence::certain, allSummaries(facts), 13, 0};
}

std::optional<Explanation> KeyStoryRule::evaluate(const ChangeFacts& facts) const {
  // Keys and items are counted together, and type changes count as changed values. For example, 1
  // key added, 1 item added, 3 items removed and 4 values changed give added 2, removed 1+2=3,
  // changed 4.
  const std::int64_t added = facts.count(StructuredChangeKind::keyAdded) + facts.count(StructuredChangeKind::itemAdded);
  const std::int64_t removed =
      facts.count(StructuredChangeKind::keyRemoved) + facts.count(StructuredChangeKind::itemRemoved);
  const std::int64_t changed =
      facts.count(StructuredChangeKind::valueChanged) + facts.count(StructuredChangeKind::typeChanged);
  if (added + removed + changed < 1) return std::nullopt;

  // The parts are resolved now, so the headline follows the comparison locale of this evaluation.
  std::vector<std::string> parts;
  // A count of zero leaves its part out, so removals alone give a headline with only "3 removed".
  // The parts are joined by localizedListJoin.
  if (added >= 1)
    parts.push_back(drevalonLocalized(structured_bundle::resource("structured.verdict.part.added", "%lld added", {added})));
  if (removed >= 1)
    parts.push_back(
        drevalonLocalized(structured_bundle::resource("structured.verdict.part.removed", "%lld removed", {removed})));
  if (changed >= 1)
    parts.push_back(
        drevalonLocalized(structured_bundle::resource("structured.verdict.part.changed", "%lld value(s) changed", {changed})));
  return Explanation{id_,
                     structured_bundle::resource("structured.verdict.keyStory", "Data changed: %@.",
                                        {localizedListJoin(parts)}),
                     Confidence::certain, firstSummaries(facts, 4), 2, 0};
}

// Each call makes new rule objects with their default IDs.
std::vector<RulePtr> StructuredRules::all() {
  return {std::make_shared<FormattingOnlyRule>(), std::make_shared<SerializationFormatOnlyRule>(),
          std::make_shared<KeyStoryRule>()};
}

}  // namespace drevalon
