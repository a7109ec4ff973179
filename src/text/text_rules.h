// The text module's explanation rules: "only whitespace changed", "only re-saved with another
// encoding or line endings", and the paragraph story ("Text changed: 2 paragraph(s) added and
// 1 paragraph(s) edited."). Modules whose comparators report text changes add the same list.
//
//   rules.add(TextRules::all(), ComparatorID("text"));
#pragma once

#include <optional>
#include <vector>

#include "core/explanation.h"

namespace drevalon {

struct TextRules {
  TextRules() = delete;
  // A new list: WhitespaceOnlyRule, EncodingOnlyRule, ParagraphStoryRule.
  static std::vector<RulePtr> all();
};

// Only whitespace-only, line-ending and encoding changes, at least one whitespace-only change.
// Specificity 12; every change's summary as a reason.
struct WhitespaceOnlyRule final : ExplanationRule {
  RuleID id() const override { return RuleID("text.whitespaceOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// At least one change, and only encoding and line-ending changes. Specificity 12; every summary.
struct EncodingOnlyRule final : ExplanationRule {
  RuleID id() const override { return RuleID("text.encodingOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// At least one paragraph added, removed or edited: "Text changed: <counts>." with the count phrases
// resolved while the rule evaluates, under the comparison locale. Specificity 2; the first four
// summaries as reasons.
struct ParagraphStoryRule final : ExplanationRule {
  RuleID id() const override { return RuleID("text.paragraphStory"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

}  // namespace drevalon
