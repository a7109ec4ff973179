/*
 * Defines the document module's two verdicts: one for results whose only change is the format
 * bridge, and one for results where neither side had text. Each rule reads the ChangeFacts and
 * returns nullopt when it does not apply. all() hands both rules to the rule book in a fixed
 * order.
 */
#include "document/document_rules.h"

#include <memory>

#include "document/document_change.h"
#include "document/internal/document_bundle.h"

namespace drevalon {

std::optional<Explanation> SameTextDifferentFormatRule::evaluate(const ChangeFacts& facts) const {
  const std::vector<FormatBridged> bridged = facts.changesOf<FormatBridged>();
  if (bridged.empty()) return std::nullopt;
  // A FormatBridged beside any other kind fails here, for example a paragraph change or a
  // TextUnavailable. So this verdict only fires when the diff added no change.
  if (!facts.only(std::set<ChangeKind>{DocumentChangeKind::formatBridged})) return std::nullopt;
  // The headline uses the first FormatBridged; compare appends exactly one.
  return Explanation{id_,
                     document_bundle::resource("document.verdict.sameText",
                                               "Same text, different formats \u2014 %@ and %@ read identically.",
                                               {bridged.front().oldFormat(), bridged.front().newFormat()}),
                     Confidence::certain,
                     firstSummaries(facts, 4),
                     14,
                     0};
}

std::optional<Explanation> TextUnavailableRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.has(DocumentChangeKind::textUnavailable)) return std::nullopt;
  // Fires on any TextUnavailable, whatever else the result holds, and ranks with specificity 5
  // against the same-text rule's 14.
  return Explanation{id_,
                     document_bundle::resource("document.verdict.textUnavailable",
                                               "The formats differ and neither holds readable text, so the "
                                               "contents could not be compared."),
                     Confidence::possible,
                     firstSummaries(facts, 4),
                     5,
                     0};
}

// The same-text rule comes first, then the text-unavailable rule, each built with its default ID.
std::vector<RulePtr> DocumentRules::all() {
  return {std::make_shared<SameTextDifferentFormatRule>(), std::make_shared<TextUnavailableRule>()};
}

}  // namespace drevalon
