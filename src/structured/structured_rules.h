// The three explanation rules of structured comparisons (JSON, property lists, YAML): same
// data with other formatting, same data in another storage format, and a short story of keys
// and items added or removed and values changed.
//
//   ExplanationRuleBook book = ExplanationRuleBook::core();
//   book.add(StructuredRules::all(), ComparatorID("json"));
//   // "Data changed: 2 added, 1 removed and 4 value(s) changed."
#pragma once

#include <optional>
#include <vector>

#include "core/explanation.h"

namespace drevalon {

// Applies when the result has a FormattingOnlyChanged and nothing but formatting, reordered
// keys and storage-format changes. Specificity 12.
class FormattingOnlyRule final : public ExplanationRule {
 public:
  explicit FormattingOnlyRule(RuleID id = RuleID("structured.formattingOnly")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

// Applies when the storage format changed and nothing else but formatting and reordered keys.
// Specificity 13, so it heads the formatting rule when both apply.
class SerializationFormatOnlyRule final : public ExplanationRule {
 public:
  explicit SerializationFormatOnlyRule(RuleID id = RuleID("structured.serializationOnly")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

// Counts keys and items added and removed and values and types changed. Specificity 2.
class KeyStoryRule final : public ExplanationRule {
 public:
  explicit KeyStoryRule(RuleID id = RuleID("structured.keyStory")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

struct StructuredRules {
  StructuredRules() = delete;
  // A new list: FormattingOnlyRule, SerializationFormatOnlyRule, KeyStoryRule.
  static std::vector<RulePtr> all();
};

}  // namespace drevalon
