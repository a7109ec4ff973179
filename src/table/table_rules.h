// TableStoryRule ("table.story"): one headline for a table result that tells how many columns
// changed and how many rows were added, removed and changed.
//
//   TableStoryRule rule;
//   auto e = rule.evaluate(ChangeFacts(result));
//   drevalonLocalized(e->headline);   // "The table changed: 1 column(s) changed and 2 row(s) added."
//
// A result with only a delimiter change gets no story (the universal rules speak for it).
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

struct TableStoryRule final : ExplanationRule {
  RuleID id() const override { return RuleID("table.story"); }
  // Parts in the order columns, rows added, rows removed, rows changed, each only when its count
  // is above 0, resolved under the comparison locale now; reasons: the first four summaries;
  // confidence: the facts' lowest; specificity 3, priority 0.
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
