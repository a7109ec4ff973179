// The explanation engine: rules look at the facts of a result and offer explanations; the engine
// ranks them and builds the verdict (headline, confidence, reasons, up to three insights).
//
//   ExplanationRuleBook book = ExplanationRuleBook::core();
//   book.add({std::make_shared<MyRule>()}, ComparatorID("text"));
//   Verdict v = ExplanationEngine(book).verdict(result);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/change.h"
#include "core/compare_result.h"
#include "platform/localized_string.h"

namespace drevalon {

class RuleID {
 public:
  RuleID() = default;
  explicit RuleID(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  const std::string& rawValue() const { return rawValue_; }
  const std::string& description() const { return rawValue_; }
  friend bool operator==(const RuleID&, const RuleID&) = default;

 private:
  std::string rawValue_;
};

// A rule identifier is one JSON string; decoding anything else throws DecodingError.
void to_json(nlohmann::json& j, const RuleID& id);
void from_json(const nlohmann::json& j, RuleID& id);

// A user-defined rule's specificity rises by this much when it has an only-condition.
inline constexpr std::int64_t exclusivityBonus = 10;

// The facts about one result that rules query; counts are computed once.
class ChangeFacts {
 public:
  explicit ChangeFacts(const CompareResult& result);

  const ComparatorID& comparatorID() const { return comparatorID_; }
  bool identical() const { return identical_; }
  // What the comparator found equal when it is not the bytes themselves (see CompareResult).
  const std::optional<LocalizedStringResource>& identicalBasis() const { return identicalBasis_; }
  bool truncated() const { return truncated_; }
  const std::vector<AnyChange>& changes() const { return changes_; }
  const std::unordered_map<ChangeKind, std::int64_t>& countsByKind() const { return countsByKind_; }
  const std::map<ChangeCategory, std::int64_t>& countsByCategory() const { return countsByCategory_; }
  ChangeImpact maxImpact() const { return maxImpact_; }
  Confidence minConfidence() const { return minConfidence_; }

  bool isEmpty() const { return changes_.empty(); }
  // Every change found, those the cap kept out of `changes()` included.
  std::int64_t totalCount() const { return static_cast<std::int64_t>(changes_.size()) + droppedCount_; }
  bool has(const ChangeKind& kind) const { return countsByKind_.count(kind) > 0; }
  std::int64_t count(const ChangeKind& kind) const;
  std::int64_t count(ChangeCategory category) const;
  bool only(const std::set<ChangeKind>& kinds) const;
  bool only(const std::set<ChangeCategory>& categories) const;
  std::vector<AnyChange> changes(const ChangeKind& kind) const;
  template <class T>
  std::vector<T> changesOf() const {
    return drevalon::changesOf<T>(changes_);
  }

 private:
  ComparatorID comparatorID_;
  bool identical_;
  std::optional<LocalizedStringResource> identicalBasis_;
  bool truncated_;
  std::vector<AnyChange> changes_;
  std::unordered_map<ChangeKind, std::int64_t> countsByKind_;
  std::map<ChangeCategory, std::int64_t> countsByCategory_;
  ChangeImpact maxImpact_ = ChangeImpact::none;
  Confidence minConfidence_ = Confidence::certain;
  std::int64_t droppedCount_ = 0;
};

struct Explanation {
  RuleID ruleID;
  LocalizedStringResource headline;
  Confidence confidence;
  std::vector<LocalizedStringResource> reasoning;
  std::int64_t specificity;
  std::int64_t priority;
};

class ExplanationRule {
 public:
  virtual ~ExplanationRule() = default;
  virtual RuleID id() const = 0;
  virtual std::optional<Explanation> evaluate(const ChangeFacts& facts) const = 0;
};

using RulePtr = std::shared_ptr<const ExplanationRule>;

struct Verdict {
  LocalizedStringResource headline;
  Confidence confidence;
  std::vector<LocalizedStringResource> reasoning;
  std::vector<Explanation> insights;
  CompareResult result;
};

// The rules as a value: universal rules for every result, packs per comparator id.
class ExplanationRuleBook {
 public:
  ExplanationRuleBook() = default;
  explicit ExplanationRuleBook(std::vector<RulePtr> universal) : universal_(std::move(universal)) {}

  // A new book with the four built-in universal rules.
  static ExplanationRuleBook core();

  const std::vector<RulePtr>& universal() const { return universal_; }
  void add(const std::vector<RulePtr>& rules, const ComparatorID& id);
  void addUniversal(const std::vector<RulePtr>& rules);
  // The pack of `id` followed by the universal rules.
  std::vector<RulePtr> rules(const ComparatorID& id) const;

 private:
  std::vector<RulePtr> universal_;
  std::unordered_map<ComparatorID, std::vector<RulePtr>> packs_;
};

class ExplanationEngine {
 public:
  explicit ExplanationEngine(ExplanationRuleBook book) : book_(std::move(book)) {}
  const ExplanationRuleBook& book() const { return book_; }
  Verdict verdict(const CompareResult& result) const;

 private:
  ExplanationRuleBook book_;
};

// The built-in universal rules.
struct IdenticalRule : ExplanationRule {
  RuleID id() const override { return RuleID("core.identical"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};
struct ResaveRule : ExplanationRule {
  RuleID id() const override { return RuleID("core.resave"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};
struct MetadataOnlyRule : ExplanationRule {
  RuleID id() const override { return RuleID("core.metadataOnly"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};
struct FallbackSummaryRule : ExplanationRule {
  RuleID id() const override { return RuleID("core.fallback"); }
  std::optional<Explanation> evaluate(const ChangeFacts& facts) const override;
};

// The summaries of the first `k` changes, in order.
std::vector<LocalizedStringResource> firstSummaries(const ChangeFacts& facts, std::size_t k);

}  // namespace drevalon

template <>
struct std::hash<drevalon::RuleID> {
  std::size_t operator()(const drevalon::RuleID& id) const noexcept { return std::hash<std::string>()(id.rawValue()); }
};
