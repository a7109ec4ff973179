/*
 * Tests the three structured explanation rules. factsOf wraps a change list in a CompareResult
 * under the "json" comparator and builds ChangeFacts from it. evaluateAll runs the
 * formatting-only, serialization-only and key-story rules on the same facts, so each test can
 * check which rules fire and which stay silent. Tests cover rule order and identity, English and
 * German headlines, confidence, specificity and priority, the reasoning keys, and how the rule
 * book picks between two rules that both apply.
 */
#include "structured/structured_rules.h"

#include <gtest/gtest.h>

#include "builders.h"
#include "core/localization.h"
#include "english_locale.h"
#include "structured/structured_change.h"

namespace drevalon {
namespace {

using namespace drevalon::test;

// The comparator is always "json" here. The test that needs another comparator builds its
// CompareResult directly.
ChangeFacts factsOf(std::vector<AnyChange> changes) {
  CompareResult result;
  result.comparatorID = ComparatorID("json");
  result.changes = std::move(changes);
  return ChangeFacts(result);
}

// Reduces reasoning entries to their resource keys, so tests compare keys without localizing.
std::vector<std::string> keysOf(const std::vector<LocalizedStringResource>& resources) {
  std::vector<std::string> out;
  for (const auto& r : resources) out.push_back(r.key);
  return out;
}

// One slot per rule; an empty slot means that rule did not apply to the facts.
struct Outcome {
  std::optional<Explanation> formatting, serialization, story;
};

Outcome evaluateAll(const std::vector<AnyChange>& changes) {
  const ChangeFacts facts = factsOf(changes);
  return {FormattingOnlyRule().evaluate(facts), SerializationFormatOnlyRule().evaluate(facts),
          KeyStoryRule().evaluate(facts)};
}

// The rule IDs and their order are fixed. all() builds new rule objects on each call, so the
// pointers from two calls differ.
TEST(StructuredRulesTest, AllListsTheThreeRulesInOrder) {
  const auto rules = StructuredRules::all();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]->id().rawValue(), "structured.formattingOnly");
  EXPECT_EQ(rules[1]->id().rawValue(), "structured.serializationOnly");
  EXPECT_EQ(rules[2]->id().rawValue(), "structured.keyStory");
  EXPECT_NE(StructuredRules::all()[0], rules[0]);  // a new list each time
}

// A lone FormattingOnlyChanged fires only the formatting rule, with specificity 12 and one
// reasoning key. The story rule stays silent because nothing was added, removed or changed.
TEST(StructuredRulesTest, FormattingOnly) {
  EnglishLocale english;
  const Outcome only = evaluateAll({FormattingOnlyChanged()});
  ASSERT_TRUE(only.formatting.has_value());
  EXPECT_EQ(only.formatting->ruleID.rawValue(), "structured.formattingOnly");
  EXPECT_EQ(drevalonLocalized(only.formatting->headline), "The data is identical \u2014 only the formatting changed.");
  EXPECT_EQ(only.formatting->confidence, Confidence::certain);
  EXPECT_EQ(only.formatting->specificity, 12);
  EXPECT_EQ(only.formatting->priority, 0);
  EXPECT_EQ(keysOf(only.formatting->reasoning), std::vector<std::string>{"structured.change.formattingOnly"});
  EXPECT_FALSE(only.serialization.has_value());
  EXPECT_FALSE(only.story.has_value());

  // A reorder does not stop the rule. Its key joins the reasoning ahead of the formatting key, in
  // the order of the changes.
  const Outcome reordered = evaluateAll({KeysReordered("$"), FormattingOnlyChanged()});
  ASSERT_TRUE(reordered.formatting.has_value());
  EXPECT_EQ(keysOf(reordered.formatting->reasoning),
            (std::vector<std::string>{"structured.change.keysReordered", "structured.change.formattingOnly"}));
}

// Both identical-data rules fire on the same facts, with one reasoning entry per change.
TEST(StructuredRulesTest, StorageFormatAndFormattingBothApply) {
  EnglishLocale english;
  const Outcome o = evaluateAll({SerializationFormatChanged("binary", "XML"), FormattingOnlyChanged()});
  ASSERT_TRUE(o.serialization.has_value());
  ASSERT_TRUE(o.formatting.has_value());
  EXPECT_FALSE(o.story.has_value());
  EXPECT_EQ(o.serialization->ruleID.rawValue(), "structured.serializationOnly");
  EXPECT_EQ(drevalonLocalized(o.serialization->headline),
            "The data is identical \u2014 the file was converted from binary to XML.");
  EXPECT_EQ(o.serialization->specificity, 13);
  EXPECT_EQ(o.serialization->priority, 0);
  EXPECT_EQ(o.serialization->confidence, Confidence::certain);
  EXPECT_EQ(o.serialization->reasoning.size(), 2u);
  // The storage-format rule heads the verdict by its specificity.
  ExplanationRuleBook book = ExplanationRuleBook::core();
  book.add(StructuredRules::all(), ComparatorID("plist"));
  CompareResult result;
  result.comparatorID = ComparatorID("plist");
  result.changes = {SerializationFormatChanged("binary", "XML"), FormattingOnlyChanged()};
  const Verdict verdict = ExplanationEngine(book).verdict(result);
  EXPECT_EQ(verdict.headline.key, "structured.verdict.serializationOnly");
}

TEST(StructuredRulesTest, StorageFormatNeedsItsRecordAndNothingElse) {
  EnglishLocale english;
  // Any real value change silences both identical-data rules. The story alone applies, counting 1
  // value changed.
  const Outcome withValue = evaluateAll({SerializationFormatChanged("XML", "binary"), ValueChanged("$.a", n("1"), n("2"))});
  EXPECT_FALSE(withValue.serialization.has_value());
  EXPECT_FALSE(withValue.formatting.has_value());
  ASSERT_TRUE(withValue.story.has_value());
  EXPECT_EQ(drevalonLocalized(withValue.story->headline), "Data changed: 1 value(s) changed.");

  // Another record type that reports the storage-format kind does not count.
  struct OtherFormatChange : Change {
    ChangeKind typeKind() const override { return StructuredChangeKind::serializationFormat; }
    ChangeCategory category() const override { return ChangeCategory::cosmetic; }
    ChangeImpact impact() const override { return ChangeImpact::cosmetic; }
    LocalizedStringResource summary() const override { return coreResource("test.other", "Other"); }
  };
  EXPECT_FALSE(evaluateAll({OtherFormatChange()}).serialization.has_value());
}

// Counting gives added = 2 keyAdded, removed = 1 itemRemoved, and value(s) changed = 1 typeChanged
// + 3 valueChanged = 4. Counts of zero are left out of the headline, and the last two parts are
// joined by "and".
TEST(StructuredRulesTest, KeyStoryCountsAndJoinsItsParts) {
  EnglishLocale english;
  const std::vector<AnyChange> changes = {
      KeyAdded("$.a", n("1")),  KeyAdded("$.b", n("2")),           ItemRemoved("$.l", 0, n("3")),
      TypeChanged("$.t", n("1"), s("1")), ValueChanged("$.v", n("1"), n("2")), ValueChanged("$.w", n("1"), n("2")),
      ValueChanged("$.x", n("1"), n("2")),
  };
  const Outcome o = evaluateAll(changes);
  ASSERT_TRUE(o.story.has_value());
  EXPECT_FALSE(o.formatting.has_value());
  EXPECT_EQ(o.story->ruleID.rawValue(), "structured.keyStory");
  EXPECT_EQ(o.story->headline.key, "structured.verdict.keyStory");
  EXPECT_EQ(drevalonLocalized(o.story->headline), "Data changed: 2 added, 1 removed and 4 value(s) changed.");
  EXPECT_EQ(o.story->specificity, 2);
  EXPECT_EQ(o.story->priority, 0);
  EXPECT_EQ(o.story->confidence, Confidence::certain);
  // Four reasoning keys come from seven changes; the three valueChanged records are not among
  // them.
  EXPECT_EQ(keysOf(o.story->reasoning),
            (std::vector<std::string>{"structured.change.keyAdded", "structured.change.keyAdded",
                                      "structured.change.itemRemoved", "structured.change.typeChanged"}));

  // KeysReordered adds nothing to any count but still takes a reasoning entry, so each case
  // expects one reasoning entry per change.
  const std::vector<std::pair<std::vector<AnyChange>, std::string>> cases = {
      {{ItemAdded("$", 0, n("1"))}, "Data changed: 1 added."},
      {{KeyRemoved("$.a", n("1")), ItemRemoved("$", 1, n("1")), KeysReordered("$.o")}, "Data changed: 2 removed."},
      {{KeyAdded("$.a", n("1")), TypeChanged("$.b", n("1"), null())}, "Data changed: 1 added and 1 value(s) changed."},
  };
  for (const auto& [list, headline] : cases) {
    const Outcome c = evaluateAll(list);
    ASSERT_TRUE(c.story.has_value()) << headline;
    EXPECT_EQ(drevalonLocalized(c.story->headline), headline);
    EXPECT_EQ(c.story->reasoning.size(), list.size());
  }
}

// setCurrent switches to German before evaluation, so the headline follows the locale that is
// current during the comparison. The EnglishLocale object is named for restoring the locale
// afterwards.
TEST(StructuredRulesTest, KeyStoryFollowsTheComparisonLocale) {
  EnglishLocale restoreAfterwards;
  DrevalonLocale::setCurrent(Locale("de"));
  const Outcome o = evaluateAll({KeyAdded("$.a", n("1")), KeyAdded("$.b", n("1")), KeyRemoved("$.c", n("1")),
                                 ValueChanged("$.d", n("1"), n("2"))});
  ASSERT_TRUE(o.story.has_value());
  EXPECT_EQ(drevalonLocalized(o.story->headline), "Daten ge\u00e4ndert: 2 hinzugef\u00fcgt, 1 entfernt und 1 Wert(e) ge\u00e4ndert.");
}

// The three lists are no changes, one reorder, and two reorders. None of them contains a
// formatting record, a serialization record or any counted change, so no rule applies.
TEST(StructuredRulesTest, NothingAppliesWithoutTheirChanges) {
  for (const auto& list : std::vector<std::vector<AnyChange>>{{}, {KeysReordered("$")}, {KeysReordered("$"), KeysReordered("$.a")}}) {
    const Outcome o = evaluateAll(list);
    EXPECT_FALSE(o.formatting.has_value());
    EXPECT_FALSE(o.serialization.has_value());
    EXPECT_FALSE(o.story.has_value());
  }
}

}  // namespace
}  // namespace drevalon
