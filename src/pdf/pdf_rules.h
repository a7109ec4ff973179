// The PDF module's explanation rules.
//
//   for (const RulePtr& rule : PDFRules::all()) rule->evaluate(ChangeFacts(result));
//   // "pdf.pageStory":    "The document changed: 1 page(s) added and 2 page(s) edited."
//   // "pdf.metadataOnly": "Only the document's properties changed — every page is untouched."
//   // "pdf.encryption":   "The document was password-protected."
//
// Every explanation gives the summaries of the result's first four changes as its reasons.
#pragma once

#include <optional>
#include <vector>

#include "core/explanation.h"

namespace drevalon {

// Added, removed, edited and reordered pages, and pages that could not be read (alone, they say
// that the documents were compared only in part). Specificity 3, priority 0, the lowest confidence
// of the result's changes.
class PageStoryRule final : public ExplanationRule {
 public:
  explicit PageStoryRule(RuleID id = RuleID("pdf.pageStory")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

// Every change is a document attribute. Specificity 13, priority 0, certain.
class PDFMetadataOnlyRule final : public ExplanationRule {
 public:
  explicit PDFMetadataOnlyRule(RuleID id = RuleID("pdf.metadataOnly")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

// Password protection gained or lost, by the first encryption change; without one, a document
// that could not be opened for its password (both documents locked, say). Specificity 4, priority 0.
class EncryptionRule final : public ExplanationRule {
 public:
  explicit EncryptionRule(RuleID id = RuleID("pdf.encryption")) : id_(std::move(id)) {}
  RuleID id() const override { return id_; }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;

 private:
  RuleID id_;
};

struct PDFRules {
  PDFRules() = delete;
  // [PageStoryRule, PDFMetadataOnlyRule, EncryptionRule].
  static std::vector<RulePtr> all();
};

}  // namespace drevalon
