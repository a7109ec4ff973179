// The movie explanation rules, both in the rule pack "movie".
//
//   RemuxedOnlyRule ("av.remuxedOnly"): the frames look the same and nothing but the codec or the
//     metadata changed — "The video looks unchanged — the file was re-encoded or its metadata was
//     updated." (likely, specificity 13).
//   VideoStoryRule ("av.story"): a side is damaged or incomplete (the headline says which), else
//     the picture or the duration changed — "The video content changed.", else the number of
//     tracks of a kind changed — "The movie's tracks changed." (likely, specificity 3).
//
//   auto e = RemuxedOnlyRule().evaluate(ChangeFacts(result));
//
// Both give the summaries of the first four changes as reasons.
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

struct RemuxedOnlyRule final : ExplanationRule {
  RuleID id() const override { return RuleID("av.remuxedOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

struct VideoStoryRule final : ExplanationRule {
  RuleID id() const override { return RuleID("av.story"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
