/*
 * Turns the counts of XML changes in a comparison's facts into one headline verdict: each nonzero
 * count becomes a localized part, and the parts are joined into a list. The rule gives no verdict
 * when no element was added or removed and no value changed.
 */
#include "xml/xml_rules.h"

#include <string>
#include <vector>

#include "core/localization.h"
#include "xml/xml_change.h"
#include "xml/xml_module.h"

namespace drevalon {

std::optional<Explanation> XMLStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(XMLChangeKind::elementAdded);
  const std::int64_t removed = facts.count(XMLChangeKind::elementRemoved);
  // Attribute and text changes both count as changed values, so one element with a new attribute
  // and a new text adds two.
  const std::int64_t edited = facts.count(XMLChangeKind::attributeChanged) + facts.count(XMLChangeKind::textChanged);
  if (added + removed + edited < 1) return std::nullopt;

  // The parts are resolved now, so the headline follows the comparison locale of this evaluation.
  std::vector<std::string> parts;
  if (added > 0) parts.push_back(drevalonLocalized(xml_bundle::resource("xml.verdict.part.added", "%lld element(s) added", {added})));
  if (removed > 0) {
    parts.push_back(drevalonLocalized(xml_bundle::resource("xml.verdict.part.removed", "%lld element(s) removed", {removed})));
  }
  if (edited > 0) parts.push_back(drevalonLocalized(xml_bundle::resource("xml.verdict.part.edited", "%lld value(s) changed", {edited})));
  return Explanation{id_,
                     xml_bundle::resource("xml.verdict.story", "The XML document changed: %@.", {localizedListJoin(parts)}),
                     Confidence::certain, firstSummaries(facts, 4), 3, 0};
}

}  // namespace drevalon
