// MarkdownStoryRule: the one-line verdict of a Markdown comparison, from the counts of added,
// removed and edited sections.
//
//   MarkdownStoryRule rule;                          // id "markdown.story"
//   std::optional<Explanation> e = rule.evaluate(ChangeFacts(result));
//   drevalonLocalized(e->headline);   // "The document changed: 2 section(s) added and 1 section(s) edited."
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

class MarkdownStoryRule final : public ExplanationRule {
 public:
  explicit MarkdownStoryRule(RuleID id = RuleID("markdown.story")) : id_(std::move(id)) {}

  RuleID id() const override { return id_; }
  // Nothing without section changes. Otherwise certain, specificity 3, priority 0; the parts
  // are resolved now under the comparison locale and joined; the reasons are the summaries of
  // the first four changes.
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

}  // namespace drevalon
