// The two verdicts of a bundle comparison, which exclude each other:
//   NewBuildRule ("bundle.newBuild"): a version or build changed and the identifier did not —
//     "Probably a new build of the app: version 1.0 → 1.1, 1 new localization(s)."  (likely)
//   DifferentAppRule ("bundle.differentApp"): the identifier changed —
//     "These are two different apps: com.example.demo vs com.example.other."      (certain)
//
//   std::optional<Explanation> e = NewBuildRule().evaluate(ChangeFacts(result));
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

// Specificity 5, priority 0; the first five change summaries as reasons.
struct NewBuildRule final : ExplanationRule {
  RuleID id() const override { return RuleID("bundle.newBuild"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// Specificity 6, priority 0; the first four change summaries as reasons.
struct DifferentAppRule final : ExplanationRule {
  RuleID id() const override { return RuleID("bundle.differentApp"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
