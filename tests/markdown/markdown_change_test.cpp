/*
 * Checks the Markdown change records and the story rule against the texts they resolve to. SetUp
 * pins the locale to English and TearDown resets it, so localized summaries can be compared with
 * fixed strings. The section records are checked for their kind, category, impact, confidence,
 * location and detail rows, and their texts are checked in every listed language. The payload test
 * checks that sections keep the order they were given in. The story rule tests build results with
 * resultWith, pass them through ChangeFacts, and read back the headline, reasoning and ranking
 * fields of the Explanation.
 */
#include "markdown/markdown_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/localization.h"
#include "markdown/internal/markdown_bundle.h"
#include "markdown/markdown_rules.h"

namespace drevalon {
namespace {

class MarkdownChangeTest : public ::testing::Test {
 protected:
  // Every expected summary below is in English, so the locale is set before each test. TearDown
  // resets it so that a test which switches to German does not leak into the next one.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

TEST_F(MarkdownChangeTest, RecordsAnswerTheChangeOperations) {
  // Each row holds one record wrapped in AnyChange, together with the value each accessor should
  // return for it.
  const struct {
    AnyChange change;
    std::string kind;
    ChangeCategory category;
    ChangeImpact impact;
    std::string key;
    std::string summary;
    std::string location;
  } cases[] = {
      {SectionAdded("Usage"), "markdown.sectionAdded", ChangeCategory::structure, ChangeImpact::major,
       "markdown.change.sectionAdded", "Added section \u201CUsage\u201D.", "Usage"},
      {SectionRemoved("A > B"), "markdown.sectionRemoved", ChangeCategory::structure, ChangeImpact::major,
       "markdown.change.sectionRemoved", "Removed section \u201CA > B\u201D.", "A > B"},
      {SectionModified("Usage > Options", 1, 0, 2), "markdown.sectionModified", ChangeCategory::content,
       ChangeImpact::minor, "markdown.change.sectionModified", "Section \u201CUsage > Options\u201D was edited.",
       "Usage > Options"},
      // The intro section: "(intro)" in the summary, the empty named place as location.
      {SectionAdded(""), "markdown.sectionAdded", ChangeCategory::structure, ChangeImpact::major,
       "markdown.change.sectionAdded", "Added section \u201C(intro)\u201D.", ""},
      {SectionRemoved(""), "markdown.sectionRemoved", ChangeCategory::structure, ChangeImpact::major,
       "markdown.change.sectionRemoved", "Removed section \u201C(intro)\u201D.", ""},
      {SectionModified("", 0, 0, 1), "markdown.sectionModified", ChangeCategory::content, ChangeImpact::minor,
       "markdown.change.sectionModified", "Section \u201C(intro)\u201D was edited.", ""},
      // A path that holds placeholder-like text is shown as it is.
      {SectionAdded("100% %@ done"), "markdown.sectionAdded", ChangeCategory::structure, ChangeImpact::major,
       "markdown.change.sectionAdded", "Added section \u201C100% %@ done\u201D.", "100% %@ done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(c.change.kind().rawValue(), c.kind);
    EXPECT_EQ(c.change.category(), c.category);
    EXPECT_EQ(c.change.impact(), c.impact);
    EXPECT_EQ(c.change.confidence(), Confidence::certain);
    EXPECT_EQ(c.change.summary().key, c.key);
    // Only the bundle's file name is checked, so the test does not depend on the directory the
    // bundle sits in.
    EXPECT_EQ(c.change.summary().bundleURL.filename(), "DrevalonKit_DrevalonMarkdown.bundle");
    EXPECT_EQ(drevalonLocalized(c.change.summary()), c.summary);
    // The location is the heading path as a named place, including the empty path of the intro
    // section.
    EXPECT_EQ(c.change.location(), ChangeLocation::named(c.location));
  }
  // Added and removed records carry no detail rows; only SectionModified lists counts, as the next
  // test shows.
  EXPECT_TRUE(AnyChange(SectionAdded("x")).details().empty());
  EXPECT_TRUE(AnyChange(SectionRemoved("x")).details().empty());
}

TEST_F(MarkdownChangeTest, SectionModifiedAlwaysDetailsItsThreeCounts) {
  // All three rows are present even when every count is zero. The removed count fills the first
  // optional slot and leaves the second empty, while added and edited do the reverse.
  const std::vector<ChangeDetail> zeros = SectionModified("x", 0, 0, 0).details();
  EXPECT_EQ(zeros, (std::vector<ChangeDetail>{{"blocks added", std::nullopt, "0"},
                                               {"blocks removed", "0", std::nullopt},
                                               {"blocks edited", std::nullopt, "0"}}));
  // A negative count is not rejected: -1 is stored and shown as "-1".
  const SectionModified counts("Notes", 3, 12, -1);
  EXPECT_EQ(counts.details(), (std::vector<ChangeDetail>{{"blocks added", std::nullopt, "3"},
                                                         {"blocks removed", "12", std::nullopt},
                                                         {"blocks edited", std::nullopt, "-1"}}));
  EXPECT_EQ(counts.headingPath(), "Notes");
  EXPECT_EQ(counts.blocksAdded(), 3);
  EXPECT_EQ(counts.blocksRemoved(), 12);
  EXPECT_EQ(counts.blocksEdited(), -1);
  // as<SectionModified> recovers the concrete record from the type-erased AnyChange, and its
  // accessors still answer, here 12.
  EXPECT_EQ(AnyChange(counts).as<SectionModified>()->blocksRemoved(), 12);
}

TEST_F(MarkdownChangeTest, EveryTextIsTranslatedIntoEveryLanguage) {
  // Covers the progress stage, the three section summaries and the story texts. Three of them take
  // the integer 7 and one takes the string "P", so the placeholder check below knows which value
  // to look for.
  std::vector<LocalizedStringResource> resources = {
      markdown_bundle::resource("markdown.progress.parsing", "Parsing Markdown\u2026"),
      SectionAdded("P").summary(),
      SectionRemoved("P").summary(),
      SectionModified("P", 1, 2, 3).summary(),
      markdown_bundle::resource("markdown.verdict.part.added", "%lld section(s) added", {std::int64_t{7}}),
      markdown_bundle::resource("markdown.verdict.part.removed", "%lld section(s) removed", {std::int64_t{7}}),
      markdown_bundle::resource("markdown.verdict.part.edited", "%lld section(s) edited", {std::int64_t{7}}),
      markdown_bundle::resource("markdown.verdict.story", "The document changed: %@.", {std::string("P")}),
  };
  // For each language, the resolved text must differ from the English default formatted with the
  // same arguments, which shows that a translation exists.
  for (const char* language : {"ar", "bn", "de", "es", "fr", "hi", "id", "ja", "ko", "pt", "ru", "tr", "ur", "zh-Hans"}) {
    // Each resource is taken by value, so setting its locale changes a copy and leaves the shared
    // list alone.
    for (LocalizedStringResource r : resources) {
      r.locale = Locale(language);
      const std::string text = r.resolved();
      EXPECT_NE(text, formatTemplate(r.defaultValue, r.arguments)) << language << " " << r.key;
      // The placeholder is filled, not dropped.
      if (!r.arguments.empty()) {
        // The type of the first argument decides the text to look for: "P" for a string and "7"
        // for the std::int64_t.
        const std::string expected = std::holds_alternative<std::string>(r.arguments[0]) ? "P" : "7";
        EXPECT_NE(text.find(expected), std::string::npos) << language << " " << r.key << ": " << text;
      }
    }
  }
  // One exact German text checks the translation's wording and its German quotation marks, not
  // only that it differs from English.
  LocalizedStringResource german = SectionModified("Usage", 0, 0, 1).summary();
  german.locale = Locale("de");
  EXPECT_EQ(german.resolved(), "Abschnitt \u201EUsage\u201C wurde bearbeitet.");
}

TEST_F(MarkdownChangeTest, PayloadKeepsItsSectionsInOrder) {
  // The first section gets one added block. The second section, with the empty intro path, gets an
  // empty TextDiffPayload to show that empty sections are kept as well.
  TextDiffPayload text;
  text.blocks.emplace_back(TextDiffPayload::Added{SharedText(std::string("new"))});
  const MarkdownDiffPayload payload({{"A", text}, {"", TextDiffPayload{}}});
  ASSERT_EQ(payload.sections.size(), 2u);
  EXPECT_EQ(payload.sections[0].headingPath, "A");
  ASSERT_EQ(payload.sections[0].textPayload.blocks.size(), 1u);
  EXPECT_EQ(std::get<TextDiffPayload::Added>(payload.sections[0].textPayload.blocks[0]).text, "new");
  EXPECT_EQ(payload.sections[1].headingPath, "");
  EXPECT_EQ(payload.typeName(), "markdown");
  EXPECT_TRUE(MarkdownDiffPayload().sections.empty());
}

// ---- The story rule ----------------------------------------------------------------------------

CompareResult resultWith(std::vector<AnyChange> changes) {
  // Builds a minimal result for ChangeFacts by setting only the comparator ID and the changes;
  // every other field keeps its default.
  CompareResult r;
  r.comparatorID = ComparatorID("markdown");
  r.changes = std::move(changes);
  return r;
}

TEST_F(MarkdownChangeTest, StoryRuleTellsTheCountsOfSectionChanges) {
  const MarkdownStoryRule rule;
  EXPECT_EQ(rule.id().rawValue(), "markdown.story");
  // An empty change list gives no explanation. Otherwise the headline counts added, removed and
  // edited sections in that order, whatever order the changes came in. It lists only the parts
  // that are nonzero and joins the last part with "and".
  const struct {
    std::vector<AnyChange> changes;
    std::optional<std::string> headline;
  } cases[] = {
      {{}, std::nullopt},
      {{SectionAdded("a"), SectionAdded("b"), SectionModified("c", 1, 0, 0)},
       "The document changed: 2 section(s) added and 1 section(s) edited."},
      {{SectionRemoved("r")}, "The document changed: 1 section(s) removed."},
      {{SectionRemoved("r"), SectionAdded("a"), SectionModified("m", 0, 0, 1), SectionModified("n", 0, 1, 0)},
       "The document changed: 1 section(s) added, 1 section(s) removed and 2 section(s) edited."},
  };
  for (const auto& c : cases) {
    const std::optional<Explanation> e = rule.evaluate(ChangeFacts(resultWith(c.changes)));
    ASSERT_EQ(e.has_value(), c.headline.has_value()) << c.changes.size();
    if (!e) continue;
    EXPECT_EQ(e->ruleID.rawValue(), "markdown.story");
    EXPECT_EQ(e->headline.key, "markdown.verdict.story");
    EXPECT_EQ(drevalonLocalized(e->headline), *c.headline);
    EXPECT_EQ(e->confidence, Confidence::certain);
    // Every non-empty case carries the same ranking: specificity 3 and priority 0.
    EXPECT_EQ(e->specificity, 3);
    EXPECT_EQ(e->priority, 0);
  }
}

TEST_F(MarkdownChangeTest, StoryRuleGivesNothingForOtherKindsAndQuotesTheFirstFourChanges) {
  // A change of a kind that is not Markdown, with summary key "k" and default text "other". It
  // checks which changes the rule counts and which it quotes.
  struct Other final : Change {
    ChangeKind typeKind() const override { return ChangeKind("text.paragraphAdded"); }
    ChangeCategory category() const override { return ChangeCategory::content; }
    ChangeImpact impact() const override { return ChangeImpact::major; }
    LocalizedStringResource summary() const override {
      LocalizedStringResource r;
      r.key = "k";
      r.defaultValue = "other";
      return r;
    }
  };
  const MarkdownStoryRule rule;
  // Changes of other kinds alone give no explanation, because nothing in them is a section change
  // to count.
  EXPECT_FALSE(rule.evaluate(ChangeFacts(resultWith({Other(), Other()}))));

  // Five changes, one of them of another kind. The reasoning quotes the first four summaries in
  // order, including the Other one. SectionModified "4" is the fifth, so it is counted in the
  // headline but not quoted.
  const std::optional<Explanation> e = rule.evaluate(ChangeFacts(resultWith(
      {SectionRemoved("1"), Other(), SectionAdded("2"), SectionAdded("3"), SectionModified("4", 0, 0, 1)})));
  ASSERT_TRUE(e);
  std::vector<std::string> reasons;
  for (const LocalizedStringResource& r : e->reasoning) reasons.push_back(drevalonLocalized(r));
  EXPECT_EQ(reasons, (std::vector<std::string>{"Removed section \u201C1\u201D.", "other", "Added section \u201C2\u201D.",
                                               "Added section \u201C3\u201D."}));
  EXPECT_EQ(drevalonLocalized(e->headline),
            "The document changed: 2 section(s) added, 1 section(s) removed and 1 section(s) edited.");

  // The parts are resolved under the comparison locale when the rule runs.
  DrevalonLocale::setCurrent(Locale("de"));
  // After the switch to German the headline's parts come out in German too, so they are resolved
  // under the locale that is current when evaluate runs.
  const std::optional<Explanation> german = rule.evaluate(ChangeFacts(resultWith({SectionAdded("a"), SectionRemoved("b")})));
  ASSERT_TRUE(german);
  EXPECT_EQ(drevalonLocalized(german->headline),
            "Das Dokument wurde ge\u00E4ndert: 1 Abschnitt(e) hinzugef\u00FCgt und 1 Abschnitt(e) entfernt.");
}

}  // namespace
}  // namespace drevalon
