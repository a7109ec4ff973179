/*
 * Tests the explanation layer: ChangeFacts, which summarizes the changes of a CompareResult;
 * ExplanationRuleBook, which lists a comparator's rule packs ahead of the universal rules; and
 * ExplanationEngine, which evaluates the rules and builds a Verdict with a headline, confidence,
 * reasoning lines and insights. TestChange lets a test choose kind, category, confidence and
 * impact per change, and FixedRule always fires with a chosen specificity, priority and emitted
 * rule id. The ranking cases trace how the engine orders the explanations it gets, and the
 * built-in tests run the core book against small change lists.
 */
#include "core/explanation.h"

#include <gtest/gtest.h>

#include "core/localization.h"

namespace drevalon {
namespace {

// typeKind() is fixed while kind() comes from each instance; the facts tests show counting goes by
// kind().
struct TestChange : Change {
  TestChange(std::string k, ChangeCategory c, Confidence conf = Confidence::certain, ChangeImpact i = ChangeImpact::minor)
      : kindText(std::move(k)), cat(c), conf(conf), imp(i) {}
  ChangeKind typeKind() const override { return ChangeKind("test.change"); }
  ChangeKind kind() const override { return ChangeKind(kindText); }
  ChangeCategory category() const override { return cat; }
  ChangeImpact impact() const override { return imp; }
  Confidence confidence() const override { return conf; }
  LocalizedStringResource summary() const override { return coreResource("test.change." + kindText, "Change " + kindText); }
  std::string kindText;
  ChangeCategory cat;
  Confidence conf;
  ChangeImpact imp;
};

// The comparator id "text" selects any rule packs registered under that id.
CompareResult resultWith(std::vector<AnyChange> changes, bool identical = false) {
  CompareResult r;
  r.comparatorID = ComparatorID("text");
  r.identical = identical;
  r.changes = std::move(changes);
  return r;
}

// evaluate ignores the facts and always fires, with the rule id as its headline's default text, so
// the tests read the winning rule from headline.defaultValue. The emitted id may differ from id()
// so two explanations can carry the same rule id.
struct FixedRule : ExplanationRule {
  FixedRule(std::string id, std::int64_t specificity, std::int64_t priority, std::string ruleIDOverride = "")
      : ruleId(std::move(id)), spec(specificity), prio(priority), emitted(ruleIDOverride.empty() ? ruleId : ruleIDOverride) {}
  RuleID id() const override { return RuleID(ruleId); }
  std::optional<Explanation> evaluate(const ChangeFacts&) const override {
    return Explanation{RuleID(emitted), coreResource("h." + ruleId, ruleId), Confidence::likely, {}, spec, prio};
  }
  std::string ruleId;
  std::int64_t spec, prio;
  std::string emitted;
};

RulePtr rule(std::string id, std::int64_t specificity, std::int64_t priority = 0, std::string emitted = "") {
  return std::make_shared<FixedRule>(std::move(id), specificity, priority, std::move(emitted));
}

// With no changes, maxImpact is none and minConfidence is certain, and only() is false for any
// set, even one holding all four categories.
TEST(ChangeFactsTest, EmptyResult) {
  ChangeFacts facts(resultWith({}));
  EXPECT_TRUE(facts.isEmpty());
  EXPECT_EQ(facts.totalCount(), 0);
  EXPECT_EQ(facts.maxImpact(), ChangeImpact::none);
  EXPECT_EQ(facts.minConfidence(), Confidence::certain);
  EXPECT_FALSE(facts.has(ChangeKind("a.b")));
  EXPECT_EQ(facts.count(ChangeCategory::content), 0);
  EXPECT_FALSE(facts.only(std::set<ChangeKind>{}));
  EXPECT_FALSE(facts.only(std::set<ChangeCategory>{ChangeCategory::content, ChangeCategory::structure,
                                                    ChangeCategory::metadata, ChangeCategory::cosmetic}));
}

// The two a.x changes count as 2 and typeKind is never matched, while changesOf<TestChange>
// selects by C++ type and finds all 3.
TEST(ChangeFactsTest, CountsUseTheInstanceKind) {
  ChangeFacts facts(resultWith({TestChange("a.x", ChangeCategory::content, Confidence::likely, ChangeImpact::major),
                                TestChange("a.y", ChangeCategory::metadata), TestChange("a.x", ChangeCategory::content)}));
  EXPECT_EQ(facts.count(ChangeKind("a.x")), 2);
  EXPECT_FALSE(facts.has(ChangeKind("test.change")));
  EXPECT_EQ(facts.changes(ChangeKind("a.x")).size(), 2u);
  EXPECT_EQ(facts.changesOf<TestChange>().size(), 3u);
  EXPECT_EQ(facts.count(ChangeCategory::metadata), 1);
  EXPECT_EQ(facts.maxImpact(), ChangeImpact::major);
  EXPECT_EQ(facts.minConfidence(), Confidence::likely);
  EXPECT_FALSE(facts.only(std::set<ChangeKind>{}));
  // only() is true when every change's kind is in the set, and extra kinds such as z.z do no harm;
  // a set with a.x alone misses a.y.
  EXPECT_TRUE(facts.only(std::set<ChangeKind>{ChangeKind("a.x"), ChangeKind("a.y"), ChangeKind("z.z")}));
  EXPECT_FALSE(facts.only(std::set<ChangeKind>{ChangeKind("a.x")}));
}

struct RankingCase {
  const char* name;
  std::vector<RulePtr> rules;
  std::string head;
  std::vector<std::string> insights;
};

TEST(ExplanationEngineTest, RankingAndInsightPicking) {
  // Specificity decides first, priority second and rule id last, where "encodingOnly" sorts before
  // "whitespaceOnly" and "a" before "ab". In the last case r.a heads, r.b emits the id r.a again
  // and is dropped, r.c and r.d follow, and r.e is left out. Together with the zero-specificity
  // case this fits a window of the three rules ranked after the head, from which repeated ids and
  // zero specificity are removed without refilling.
  const RankingCase cases[] = {
      {"specificity beats priority", {rule("r.low", 11, 50), rule("r.high", 12, -5)}, "r.high", {"r.low"}},
      {"priority breaks specificity ties", {rule("r.b", 5, -1), rule("r.a", 5, 0)}, "r.a", {"r.b"}},
      {"rule id breaks full ties", {rule("text.whitespaceOnly", 12), rule("text.encodingOnly", 12)}, "text.encodingOnly",
       {"text.whitespaceOnly"}},
      {"prefix sorts first", {rule("ab", 1), rule("a", 1)}, "a", {"ab"}},
      {"zero specificity is never an insight", {rule("r.a", 12), rule("r.b", 2), rule("r.c", 0), rule("r.d", 0)}, "r.a",
       {"r.b"}},
      {"skipped places are not refilled",
       {rule("r.a", 9), rule("r.b", 8, 0, "r.a"), rule("r.c", 7), rule("r.d", 6), rule("r.e", 5)}, "r.a", {"r.c", "r.d"}},
  };
  for (const auto& c : cases) {
    ExplanationRuleBook book(c.rules);
    // Every FixedRule fires whatever the result holds, so an empty result is enough.
    Verdict v = ExplanationEngine(book).verdict(resultWith({}));
    EXPECT_EQ(v.headline.defaultValue, c.head) << c.name;
    std::vector<std::string> insights;
    for (const auto& e : v.insights) insights.push_back(e.ruleID.rawValue());
    EXPECT_EQ(insights, c.insights) << c.name;
  }
}

// With no rules at all the engine falls back to a fixed headline at possible confidence, with no
// reasoning and no insights.
TEST(ExplanationEngineTest, EmptyBookGivesTheUnknownVerdict) {
  Verdict v = ExplanationEngine(ExplanationRuleBook()).verdict(resultWith({}));
  EXPECT_EQ(v.headline.key, "core.verdict.unknown");
  EXPECT_EQ(v.headline.defaultValue, "The items differ.");
  EXPECT_EQ(v.confidence, Confidence::possible);
  EXPECT_TRUE(v.reasoning.empty());
  EXPECT_TRUE(v.insights.empty());
}

TEST(ExplanationRuleBookTest, PacksComeBeforeUniversalRulesAndDuplicatesStay) {
  // The same pack added twice is kept twice: rules for "text" gives both pack copies first and the
  // universal rule last, while "json" gets only the universal rule.
  ExplanationRuleBook book({rule("u.one", 1)});
  book.add({rule("p.one", 1)}, ComparatorID("text"));
  book.add({rule("p.one", 1)}, ComparatorID("text"));
  auto rules = book.rules(ComparatorID("text"));
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]->id().rawValue(), "p.one");
  EXPECT_EQ(rules[2]->id().rawValue(), "u.one");
  EXPECT_EQ(book.rules(ComparatorID("json")).size(), 1u);
  // The core book's universal rules come in this order: identical, resave, metadata-only,
  // fallback.
  auto core = ExplanationRuleBook::core().universal();
  ASSERT_EQ(core.size(), 4u);
  EXPECT_EQ(core[0]->id().rawValue(), "core.identical");
  EXPECT_EQ(core[1]->id().rawValue(), "core.resave");
  EXPECT_EQ(core[2]->id().rawValue(), "core.metadataOnly");
  EXPECT_EQ(core[3]->id().rawValue(), "core.fallback");
}

Verdict coreVerdict(std::vector<AnyChange> changes, bool identical = false) {
  return ExplanationEngine(ExplanationRuleBook::core()).verdict(resultWith(std::move(changes), identical));
}

// The identical flag decides even when a content change is present; the reasoning is the
// byte-for-byte line.
TEST(BuiltInRulesTest, Identical) {
  Verdict v = coreVerdict({TestChange("a.x", ChangeCategory::content)}, true);
  EXPECT_EQ(v.headline.defaultValue, "The items are identical.");
  EXPECT_EQ(v.confidence, Confidence::certain);
  ASSERT_EQ(v.reasoning.size(), 1u);
  EXPECT_EQ(v.reasoning[0].defaultValue, "Their contents match byte for byte.");
  EXPECT_TRUE(v.insights.empty());
}

// An identicalBasis takes the place of the byte-for-byte reasoning line.
TEST(BuiltInRulesTest, IdenticalWithoutEqualBytesGivesWhatWasEqual) {
  CompareResult r = resultWith({}, true);
  LocalizedStringResource basis;
  basis.key = "x.why.entries";
  basis.defaultValue = "Every entry matches.";
  r.identicalBasis = basis;
  Verdict v = ExplanationEngine(ExplanationRuleBook::core()).verdict(r);
  EXPECT_EQ(v.headline.defaultValue, "The items are identical.");
  ASSERT_EQ(v.reasoning.size(), 1u);
  EXPECT_EQ(v.reasoning[0].key, "x.why.entries");
}

// Not identical and without changes gives its own certain headline and no reasoning.
TEST(BuiltInRulesTest, NoDetectedChanges) {
  Verdict v = coreVerdict({});
  EXPECT_EQ(v.headline.key, "core.verdict.noDetectedChanges");
  EXPECT_EQ(v.confidence, Confidence::certain);
  EXPECT_TRUE(v.reasoning.empty());
}

// Only cosmetic changes read as a re-save, with the lowest confidence among them: possible.
TEST(BuiltInRulesTest, ResaveTakesTheLowestConfidence) {
  Verdict v = coreVerdict({TestChange("a.x", ChangeCategory::cosmetic), TestChange("a.y", ChangeCategory::cosmetic, Confidence::possible)});
  EXPECT_EQ(v.headline.defaultValue, "No meaningful change \u2014 the file was merely re-saved.");
  EXPECT_EQ(v.confidence, Confidence::possible);
  ASSERT_EQ(v.reasoning.size(), 1u);
  EXPECT_EQ(v.reasoning[0].key, "core.why.resave");
  EXPECT_TRUE(v.insights.empty());  // the count rule has specificity 0
}

// Five metadata changes give only three reasoning lines, the summaries of m.0 through m.2.
TEST(BuiltInRulesTest, MetadataOnlyListsTheFirstThreeSummaries) {
  std::vector<AnyChange> changes;
  for (int i = 0; i < 5; ++i) changes.push_back(TestChange("m." + std::to_string(i), ChangeCategory::metadata));
  Verdict v = coreVerdict(changes);
  EXPECT_EQ(v.headline.key, "core.verdict.metadataOnly");
  ASSERT_EQ(v.reasoning.size(), 3u);
  EXPECT_EQ(v.reasoning[2].defaultValue, "Change m.2");
}

// A content change rules out the metadata-only reading; the count headline takes the lowest
// confidence, likely, and has two reasoning lines for the two changes.
TEST(BuiltInRulesTest, ContentChangeFallsBackToTheCount) {
  Verdict v = coreVerdict({TestChange("m.a", ChangeCategory::metadata), TestChange("c.a", ChangeCategory::content, Confidence::likely)});
  EXPECT_EQ(v.headline.key, "core.verdict.fallbackCount");
  EXPECT_EQ(v.headline.resolved(), "Found 2 change(s).");
  EXPECT_EQ(v.confidence, Confidence::likely);
  EXPECT_EQ(v.reasoning.size(), 2u);
}

// Cosmetic changes do not count as content, so cosmetic plus metadata still reads as
// metadata-only.
TEST(BuiltInRulesTest, CosmeticPlusMetadataIsMetadataOnly) {
  Verdict v = coreVerdict({TestChange("c.a", ChangeCategory::cosmetic), TestChange("m.a", ChangeCategory::metadata)});
  EXPECT_EQ(v.headline.key, "core.verdict.metadataOnly");
}

}  // namespace
}  // namespace drevalon
