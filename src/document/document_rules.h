// The document module's two explanation rules.
//
//   for (const RulePtr& rule : DocumentRules::all()) rule->evaluate(ChangeFacts(result));
//   // "document.sameTextDifferentFormat": only FormatBridged -> "Same text, different formats — PDF
//   //   document and Word document read identically." (certain, specificity 14)
//   // "document.textUnavailable": a TextUnavailable -> "The formats differ and neither holds
//   //   readable text, so the contents could not be compared." (possible, specificity 5)
#pragma once

#include <optional>
#include <vector>

#include "core/explanation.h"

namespace drevalon {

// The text read the same on both sides: the result holds FormatBridged changes and nothing else.
class SameTextDifferentFormatRule final : public ExplanationRule {
 public:
  explicit SameTextDifferentFormatRule(RuleID id = RuleID("document.sameTextDifferentFormat")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  // Headline filled with the formats of the first FormatBridged; reasons the first four summaries.
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

// Neither side held text: the result holds a TextUnavailable.
class TextUnavailableRule final : public ExplanationRule {
 public:
  explicit TextUnavailableRule(RuleID id = RuleID("document.textUnavailable")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

struct DocumentRules {
  DocumentRules() = delete;
  // The same-text rule, then the text-unavailable rule.
  static std::vector<RulePtr> all();
};

}  // namespace drevalon
