// DMGRecreatedRule ("dmg.recreated"): the headline for a disk image whose trailer changed.
//
//   DMGRecreatedRule rule;
//   rule.evaluate(ChangeFacts(result))->headline;
//   // "The disk image was re-created — its contents differ."
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

struct DMGRecreatedRule final : ExplanationRule {
  RuleID id() const override { return RuleID("dmg.recreated"); }
  // Applies when the facts hold a "dmg.imageChanged": confidence likely, the first three
  // summaries as reasons, specificity 4, priority 0.
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
