/*
 * Turns a CompareResult into a Verdict. ChangeFacts counts the result's changes once, and each
 * rule the book gives for the comparator (its pack, then the universal rules) may offer an
 * Explanation. The engine ranks the offers by specificity, then priority, then normalised rule id.
 * The top offer supplies the headline, confidence and reasons, and up to three of the next offers
 * become insights.
 */
#include "core/explanation.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_coding.h"
#include "core/localization.h"
#include "platform/unicode.h"

namespace drevalon {

void to_json(nlohmann::json& j, const RuleID& id) { j = id.rawValue(); }
void from_json(const nlohmann::json& j, RuleID& id) { id = RuleID(json_coding::asString(j, {})); }

ChangeFacts::ChangeFacts(const CompareResult& result)
    : comparatorID_(result.comparatorID),
      identical_(result.identical),
      identicalBasis_(result.identicalBasis),
      truncated_(result.truncated),
      changes_(result.changes) {
  for (const auto& change : changes_) {
    ++countsByKind_[change.kind()];
    ++countsByCategory_[change.category()];
    maxImpact_ = std::max(maxImpact_, change.impact());
    // Confidence comes only from the kept changes; dropped groups below add counts and impact but
    // cannot lower minConfidence.
    minConfidence_ = std::min(minConfidence_, change.confidence());
  }
  // Changes found past the cap count as well, so a rule that counts kinds stays exact.
  for (const DroppedChanges& d : result.dropped) {
    // Dropped changes enter the kind counts, so has(kind) and count(kind) can report a kind for
    // which changes(kind) returns nothing.
    countsByKind_[d.kind] += d.count;
    countsByCategory_[d.category] += d.count;
    maxImpact_ = std::max(maxImpact_, d.impact);
    droppedCount_ += d.count;
  }
}

std::int64_t ChangeFacts::count(const ChangeKind& kind) const {
  auto it = countsByKind_.find(kind);
  return it == countsByKind_.end() ? 0 : it->second;
}

std::int64_t ChangeFacts::count(ChangeCategory category) const {
  auto it = countsByCategory_.find(category);
  return it == countsByCategory_.end() ? 0 : it->second;
}

// Checks every counted kind, dropped ones included, against the set. A result with no kept changes
// is never "only" anything, so it cannot match.
bool ChangeFacts::only(const std::set<ChangeKind>& kinds) const {
  if (changes_.empty()) return false;
  return std::all_of(countsByKind_.begin(), countsByKind_.end(), [&](const auto& entry) { return kinds.count(entry.first) > 0; });
}

bool ChangeFacts::only(const std::set<ChangeCategory>& categories) const {
  if (changes_.empty()) return false;
  return std::all_of(countsByCategory_.begin(), countsByCategory_.end(),
                     [&](const auto& entry) { return categories.count(entry.first) > 0; });
}

std::vector<AnyChange> ChangeFacts::changes(const ChangeKind& kind) const {
  std::vector<AnyChange> out;
  for (const auto& change : changes_) {
    if (change.kind() == kind) out.push_back(change);
  }
  return out;
}

// Appends to the comparator's pack, creating it on first use; a rule added twice stays twice.
void ExplanationRuleBook::add(const std::vector<RulePtr>& rules, const ComparatorID& id) {
  auto& pack = packs_[id];
  pack.insert(pack.end(), rules.begin(), rules.end());
}

void ExplanationRuleBook::addUniversal(const std::vector<RulePtr>& rules) {
  universal_.insert(universal_.end(), rules.begin(), rules.end());
}

std::vector<RulePtr> ExplanationRuleBook::rules(const ComparatorID& id) const {
  std::vector<RulePtr> out;
  if (auto it = packs_.find(id); it != packs_.end()) out = it->second;
  out.insert(out.end(), universal_.begin(), universal_.end());
  return out;
}

ExplanationRuleBook ExplanationRuleBook::core() {
  return ExplanationRuleBook({std::make_shared<IdenticalRule>(), std::make_shared<ResaveRule>(),
                              std::make_shared<MetadataOnlyRule>(), std::make_shared<FallbackSummaryRule>()});
}

Verdict ExplanationEngine::verdict(const CompareResult& result) const {
  const ChangeFacts facts(result);
  std::vector<Explanation> explanations;
  for (const auto& rule : book_.rules(result.comparatorID)) {
    if (auto explanation = rule->evaluate(facts)) explanations.push_back(std::move(*explanation));
  }
  // Rule ids compare by code point after canonical normalisation.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(explanations.size());
  // Each key is normalised once here, not on every comparison inside the sort.
  for (std::size_t i = 0; i < explanations.size(); ++i) keys.emplace_back(unicode::nfc(explanations[i].ruleID.rawValue()), i);
  std::vector<std::size_t> order(explanations.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Higher specificity wins, then higher priority, then code-point order of the ids. Because the
  // sort is stable, offers that tie on all three keep rule-book order, pack before universal.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const auto& a = explanations[x];
    const auto& b = explanations[y];
    if (a.specificity != b.specificity) return a.specificity > b.specificity;
    if (a.priority != b.priority) return a.priority > b.priority;
    return unicode::compareCodePoints(keys[x].first, keys[y].first) < 0;
  });

  // Reached only when no rule offered anything. With the core rules this cannot happen, because
  // either the identical rule or the fallback rule always offers.
  if (order.empty()) {
    return Verdict{coreResource("core.verdict.unknown", "The items differ."), Confidence::possible, {}, {}, result};
  }
  const Explanation& head = explanations[order[0]];
  std::vector<Explanation> insights;
  // Only ranks 1 to 3 are looked at, and a skipped candidate is not replaced by a later one. For
  // example, a ranking of [resave 11, user 5, fallback 0] yields the insights [user], since
  // specificity 0 is left out.
  for (std::size_t i = 1; i < order.size() && i <= 3; ++i) {
    const Explanation& candidate = explanations[order[i]];
    if (candidate.ruleID != head.ruleID && candidate.specificity >= 1) insights.push_back(candidate);
  }
  return Verdict{head.headline, head.confidence, head.reasoning, std::move(insights), result};
}

std::vector<LocalizedStringResource> firstSummaries(const ChangeFacts& facts, std::size_t k) {
  std::vector<LocalizedStringResource> out;
  // Stops at whichever comes first: `k` or the number of kept changes.
  for (std::size_t i = 0; i < facts.changes().size() && i < k; ++i) out.push_back(facts.changes()[i].summary());
  return out;
}

// Specificity 100 puts this explanation above every other built-in one.
std::optional<Explanation> IdenticalRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.identical()) return std::nullopt;
  return Explanation{id(), coreResource("core.verdict.identical", "The items are identical."), Confidence::certain,
                     {facts.identicalBasis() ? *facts.identicalBasis()
                                             : coreResource("core.why.identical", "Their contents match byte for byte.")},
                     100, 0};
}

std::optional<Explanation> ResaveRule::evaluate(const ChangeFacts& facts) const {
  // Fires when every change is cosmetic. A differing result with no kept changes fails `only` and
  // is left to the fallback rule.
  if (facts.identical() || !facts.only(std::set<ChangeCategory>{ChangeCategory::cosmetic})) return std::nullopt;
  return Explanation{id(),
                     coreResource("core.verdict.resave", "No meaningful change \u2014 the file was merely re-saved."),
                     facts.minConfidence(),
                     {coreResource("core.why.resave", "The bytes differ, but the content is the same.")},
                     11,
                     0};
}

// Needs at least one metadata change, so a purely cosmetic result goes to the resave rule instead.
// The two rules never both fire, so their equal specificity of 11 never has to be broken by id.
std::optional<Explanation> MetadataOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (facts.identical() || !facts.only(std::set<ChangeCategory>{ChangeCategory::metadata, ChangeCategory::cosmetic}) ||
      facts.count(ChangeCategory::metadata) < 1) {
    return std::nullopt;
  }
  return Explanation{id(),
                     coreResource("core.verdict.metadataOnly", "Only metadata changed \u2014 the content is untouched."),
                     facts.minConfidence(), firstSummaries(facts, 3), 11, 0};
}

std::optional<Explanation> FallbackSummaryRule::evaluate(const ChangeFacts& facts) const {
  if (facts.identical()) return std::nullopt;
  // Includes the dropped changes: 2 kept plus 40 dropped gives "Found 42 change(s)." A count of 0
  // means the items differ but nothing was recorded.
  const std::int64_t n = facts.totalCount();
  LocalizedStringResource headline =
      n >= 1 ? coreResource("core.verdict.fallbackCount", "Found %lld change(s).", {n})
             : coreResource("core.verdict.noDetectedChanges", "The items differ, but no specific changes were identified.");
  return Explanation{id(), std::move(headline), facts.minConfidence(), firstSummaries(facts, 3), 0, 0};
}

}  // namespace drevalon
