// XMLStoryRule: the verdict of an XML comparison told by counts of elements added and removed
// and of values (attributes and texts) changed.
//
//   ExplanationRuleBook book = ExplanationRuleBook::core();
//   book.add({std::make_shared<XMLStoryRule>()}, ComparatorID("xml"));
//   // "The XML document changed: 2 element(s) added and 1 value(s) changed."
#pragma once

#include <optional>

#include "core/explanation.h"

namespace drevalon {

// Applies when the result holds at least one XML record. Confidence certain, specificity 3,
// priority 0; the reasons are the summaries of the first four changes.
class XMLStoryRule final : public ExplanationRule {
 public:
  explicit XMLStoryRule(RuleID id = RuleID("xml.story")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

}  // namespace drevalon
