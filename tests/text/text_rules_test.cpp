/*
 * Tests the three text explanation rules against hand-built change lists. Each rule evaluates a
 * ChangeFacts built from a CompareResult tagged with the text comparator, and either returns an
 * Explanation or nothing. The fixture pins the English locale before each test and resets it
 * afterwards, so localized headlines and reasons are compared as English strings. The tests check
 * the rule ids and order, which rule claims which mix of changes, headline phrasing, reason counts
 * and caps, the locale at evaluation, and that TextModule registers one comparator with the same
 * rule pack.
 */
#include "text/text_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/generic_binary_comparator.h"
#include "core/localization.h"
#include "text/text_change.h"
#include "text/text_comparator.h"
#include "text/text_module.h"

namespace drevalon {
namespace {

class TextRulesTest : public testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Only comparatorID and changes are set; every other field keeps its default.
  static CompareResult result(std::vector<AnyChange> changes) {
    CompareResult r;
    r.comparatorID = ComparatorID("text");
    r.changes = std::move(changes);
    return r;
  }
  // An empty optional means the rule does not apply to these changes.
  static std::optional<Explanation> run(const ExplanationRule& rule, std::vector<AnyChange> changes) {
    return rule.evaluate(ChangeFacts(result(std::move(changes))));
  }
  // Resolves each reasoning entry in the current locale, so tests compare plain strings.
  static std::vector<std::string> reasons(const Explanation& e) {
    std::vector<std::string> out;
    for (const auto& r : e.reasoning) out.push_back(drevalonLocalized(r));
    return out;
  }

  // One instance of each rule, reused by every check within a test.
  WhitespaceOnlyRule whitespace;
  EncodingOnlyRule encoding;
  ParagraphStoryRule story;
};

// The pointer check shows each call builds new rule objects rather than handing out the same ones.
TEST_F(TextRulesTest, AllInOrderWithTheirIds) {
  const std::vector<RulePtr> rules = TextRules::all();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0]->id().rawValue(), "text.whitespaceOnly");
  EXPECT_EQ(rules[1]->id().rawValue(), "text.encodingOnly");
  EXPECT_EQ(rules[2]->id().rawValue(), "text.paragraphStory");
  EXPECT_NE(TextRules::all()[0].get(), rules[0].get()) << "a new list each time";
}

// An encoding change alone fits only the encoding rule, which rates it at specificity 12, priority
// 0 and certain confidence.
TEST_F(TextRulesTest, OnlyAnEncodingChange) {
  const std::vector<AnyChange> changes{EncodingChanged("UTF-16LE", "UTF-8")};
  auto e = run(encoding, changes);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID.rawValue(), "text.encodingOnly");
  EXPECT_EQ(drevalonLocalized(e->headline),
            "The text is unchanged \u2014 the file was re-saved with different encoding or line endings.");
  EXPECT_EQ(reasons(*e), (std::vector<std::string>{"Text encoding changed from UTF-16LE to UTF-8."}));
  EXPECT_EQ(e->specificity, 12);
  EXPECT_EQ(e->priority, 0);
  EXPECT_EQ(e->confidence, Confidence::certain);
  EXPECT_FALSE(run(whitespace, changes));
  EXPECT_FALSE(run(story, changes));
}

// Line-ending changes join a whitespace-only change under the whitespace rule, with one reason per
// change in input order; a line-ending change alone is not enough.
TEST_F(TextRulesTest, WhitespaceWithLineEndings) {
  const std::vector<AnyChange> changes{LineEndingChanged("CR", "LF"), WhitespaceOnlyChanged()};
  auto e = run(whitespace, changes);
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), "The text is the same \u2014 only whitespace or formatting changed.");
  EXPECT_EQ(reasons(*e), (std::vector<std::string>{"Line endings changed from CR to LF.",
                                                   "Only whitespace or formatting changed."}));
  EXPECT_EQ(e->specificity, 12);
  EXPECT_FALSE(run(encoding, changes));
  EXPECT_FALSE(run(whitespace, {LineEndingChanged("CR", "LF")})) << "needs a whitespace-only change";
}

// The story gives one reason per change, plus exactly one incomplete notice when an edit was built
// without word counts.
TEST_F(TextRulesTest, EditsWithoutWordCountsMakeTheStoryIncomplete) {
  const std::string incomplete =
      "The comparison is incomplete: the words changed inside edited paragraphs were not computed.";
  const AnyChange uncounted = ParagraphModified(0, SharedText(std::string("a b")), SharedText(std::string("a c")),
                                                ParagraphModified::WordsNotCounted{});
  const struct {
    const char* name;
    std::vector<AnyChange> changes;
    bool saysIncomplete;
  } cases[] = {
      {"counted edit", {ParagraphModified(0, "a b", "a c", 1, 1)}, false},
      {"uncounted edit", {uncounted}, true},
      {"uncounted edit after an added paragraph", {ParagraphAdded(0, "x"), uncounted}, true},
      {"added paragraph only", {ParagraphAdded(0, "x")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = run(story, c.changes);
    ASSERT_TRUE(e);
    const std::vector<std::string> shown = reasons(*e);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), incomplete), c.saysIncomplete ? 1 : 0);
    EXPECT_EQ(shown.size(), c.changes.size() + (c.saysIncomplete ? 1 : 0));
  }
}

// Any paragraph change moves the explanation from the encoding rule to the story rule, which still
// lists the encoding change among its reasons and drops specificity to 2.
TEST_F(TextRulesTest, EncodingChangeWithAnAddedParagraph) {
  const std::vector<AnyChange> changes{EncodingChanged("UTF-16LE", "UTF-8"), ParagraphAdded(0, "New")};
  EXPECT_FALSE(run(whitespace, changes));
  EXPECT_FALSE(run(encoding, changes));
  auto e = run(story, changes);
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline), "Text changed: 1 paragraph(s) added.");
  EXPECT_EQ(reasons(*e), (std::vector<std::string>{"Text encoding changed from UTF-16LE to UTF-8.",
                                                   "Added a paragraph: \u201CNew\u201D"}));
  EXPECT_EQ(e->specificity, 2);
}

// Phrases come out in added, removed, edited order whatever the order of the changes. Two phrases
// are joined by "and"; three use a comma, then "and".
TEST_F(TextRulesTest, StoryPhrasesInOrderJoinedByTheLocalisedList) {
  auto two = run(story, {ParagraphRemoved(0, "a"), ParagraphModified(1, "b", "c", 0, 0), ParagraphRemoved(2, "d")});
  ASSERT_TRUE(two);
  EXPECT_EQ(drevalonLocalized(two->headline), "Text changed: 2 paragraph(s) removed and 1 paragraph(s) edited.");
  auto three = run(story, {ParagraphModified(0, "b", "c", 0, 0), ParagraphAdded(1, "x"), ParagraphRemoved(2, "d")});
  ASSERT_TRUE(three);
  EXPECT_EQ(drevalonLocalized(three->headline),
            "Text changed: 1 paragraph(s) added, 1 paragraph(s) removed and 1 paragraph(s) edited.");
}

// Story reasons stop at four, starting from the first change, while the headline still counts all
// ten. The cosmetic rules have no cap: ten and eleven changes give ten and eleven reasons.
TEST_F(TextRulesTest, ManyChangesGiveFourStoryReasonsButEverySummaryOtherwise) {
  std::vector<AnyChange> paragraphs;
  for (int i = 0; i < 10; ++i) paragraphs.emplace_back(ParagraphAdded(i, "p" + std::to_string(i)));
  auto e = run(story, paragraphs);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->reasoning.size(), 4u);
  EXPECT_EQ(reasons(*e).front(), "Added a paragraph: \u201Cp0\u201D");
  EXPECT_EQ(drevalonLocalized(e->headline), "Text changed: 10 paragraph(s) added.");

  std::vector<AnyChange> cosmetic{EncodingChanged("A", "B")};
  for (int i = 0; i < 9; ++i) cosmetic.emplace_back(LineEndingChanged("CR", "LF"));
  EXPECT_EQ(run(encoding, cosmetic)->reasoning.size(), 10u);
  cosmetic.emplace_back(WhitespaceOnlyChanged());
  EXPECT_EQ(run(whitespace, cosmetic)->reasoning.size(), 11u);
}

// An empty change list gives no explanation from any rule.
TEST_F(TextRulesTest, NoChangesNoRule) {
  EXPECT_FALSE(run(whitespace, {}));
  EXPECT_FALSE(run(encoding, {}));
  EXPECT_FALSE(run(story, {}));
  // Foreign kinds keep the text rules out.
  EXPECT_FALSE(run(encoding, {EncodingChanged("A", "B"), FileSizeChanged(1, 2)}));
}

// german was evaluated under "de", so once "en" is current again its headline shows the German
// phrase inside the English frame.
TEST_F(TextRulesTest, PhrasesFollowTheLocaleAtEvaluation) {
  const CompareResult stored = result({ParagraphAdded(0, "a"), ParagraphAdded(1, "b")});
  DrevalonLocale::setCurrent(Locale("de"));
  auto german = story.evaluate(ChangeFacts(stored));
  DrevalonLocale::setCurrent(Locale("en"));
  auto english = story.evaluate(ChangeFacts(stored));
  ASSERT_TRUE(german && english);
  // The phrase is inside the argument, fixed when the rule ran; the frame follows the resolving locale.
  EXPECT_EQ(drevalonLocalized(english->headline), "Text changed: 2 paragraph(s) added.");
  EXPECT_EQ(drevalonLocalized(german->headline), "Text changed: 2 Absatz/Abs\u00e4tze hinzugef\u00fcgt.");
}

// registerInto adds one comparator with id "text", the text type and priority 0, and files the
// three rules under that id only, so another id such as "json" gets an empty pack.
TEST_F(TextRulesTest, ModuleRegistersTheComparatorAndItsPack) {
  ComparatorRegistry registry;
  ExplanationRuleBook book;
  TextModule::registerInto(registry, book);
  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& comparator = *registry.comparators()[0];
  EXPECT_EQ(comparator.id().rawValue(), "text");
  EXPECT_EQ(TextComparator::staticID().rawValue(), "text");
  EXPECT_EQ(comparator.supportedTypes(), std::vector<UTType>{UTType::text()});
  EXPECT_EQ(comparator.priority(), 0);
  const std::vector<RulePtr> pack = book.rules(ComparatorID("text"));
  ASSERT_EQ(pack.size(), 3u);
  EXPECT_EQ(pack[0]->id().rawValue(), "text.whitespaceOnly");
  EXPECT_EQ(pack[2]->id().rawValue(), "text.paragraphStory");
  EXPECT_TRUE(book.rules(ComparatorID("json")).empty());
}

}  // namespace
}  // namespace drevalon
