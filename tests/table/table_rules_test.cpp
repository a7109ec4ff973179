// The table story rule on facts made from change lists, and the module's registration.
#include "table/table_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/localization.h"
#include "table/table_change.h"
#include "table/table_comparator.h"
#include "table/table_module.h"

namespace drevalon {
namespace {

// Wraps the changes in a CompareResult tagged with the table comparator's ID and builds facts from
// it, so each test hands the rule the same shape a real comparison would; the by-value vector is
// moved in.
ChangeFacts factsOf(std::vector<AnyChange> changes) {
  CompareResult result;
  result.comparatorID = ComparatorID("table");
  result.changes = std::move(changes);
  return ChangeFacts(result);
}

// Resolves each reasoning resource in the current locale, so tests compare the sentences a reader
// would see rather than keys.
std::vector<std::string> resolved(const std::vector<LocalizedStringResource>& resources) {
  std::vector<std::string> out;
  for (const auto& r : resources) out.push_back(drevalonLocalized(r));
  return out;
}

// Pins the locale to English before each test and resets it after, so expected strings are
// predictable and the German switch in a later test cannot leak into the others.
class TableStoryRuleTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

// Each case lists changes in a scrambled order, yet the headline parts always come out as columns,
// added, removed, changed, joined by commas and a final "and"; added and removed columns both
// count as "column(s) changed" (ColumnRemoved plus ColumnAdded give 2), while a delimiter change
// adds no part.
TEST_F(TableStoryRuleTest, HeadlinesFromTheCounts) {
  const struct {
    std::string name;
    std::vector<AnyChange> changes;
    std::string headline;
  } cases[] = {
      {"two rows added", {RowAdded("#1"), RowAdded("#2")}, "The table changed: 2 row(s) added."},
      {"columns then changed rows",
       {ColumnRemoved("price"), ColumnAdded("cost"), RowModified("1", {{"a", "x", "y"}}), RowModified("2", {}),
        RowModified("3", {})},
       "The table changed: 2 column(s) changed and 3 row(s) changed."},
      {"all four parts in their order",
       {RowModified("9", {}), RowRemoved("8"), RowAdded("7"), ColumnAdded("c"), DelimiterChanged("comma", "tab")},
       "The table changed: 1 column(s) changed, 1 row(s) added, 1 row(s) removed and 1 row(s) changed."},
      {"one column only", {ColumnRemoved("x")}, "The table changed: 1 column(s) changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rule per case shows no state is carried between evaluations.
    const auto e = TableStoryRule().evaluate(factsOf(c.changes));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ruleID.rawValue(), "table.story");
    EXPECT_EQ(e->headline.key, "table.verdict.story");
    EXPECT_EQ(drevalonLocalized(e->headline), c.headline);
    // Rule ID, headline key, confidence, specificity 3 and priority 0 are expected to be the same
    // whatever the counts are.
    EXPECT_EQ(e->confidence, Confidence::certain);
    EXPECT_EQ(e->specificity, 3);
    EXPECT_EQ(e->priority, 0);
  }
}

// A delimiter change alone, or no change at all, leaves nothing to count, so the rule gives no
// explanation.
TEST_F(TableStoryRuleTest, DoesNotApplyWithoutRowOrColumnChanges) {
  EXPECT_FALSE(TableStoryRule().evaluate(factsOf({DelimiterChanged("comma", "semicolon")})));
  EXPECT_FALSE(TableStoryRule().evaluate(factsOf({})));
}

// Reasoning is the summaries of the first four changes in input order, including the delimiter
// change that adds no headline part; in the six-change list d and e are cut.
TEST_F(TableStoryRuleTest, ReasonsAreTheFirstFourSummariesWhateverTheirKind) {
  const auto two = TableStoryRule().evaluate(factsOf({RowAdded("#1"), RowAdded("#2")}));
  ASSERT_TRUE(two);
  EXPECT_EQ(resolved(two->reasoning), (std::vector<std::string>{"Added row #1.", "Added row #2."}));

  const auto six = TableStoryRule().evaluate(
      factsOf({DelimiterChanged("comma", "tab"), RowRemoved("a"), RowRemoved("b"), RowAdded("c"), RowAdded("d"),
               RowAdded("e")}));
  ASSERT_TRUE(six);
  EXPECT_EQ(resolved(six->reasoning),
            (std::vector<std::string>{"The field delimiter changed from comma to tab.", "Removed row a.", "Removed row b.",
                                      "Added row c."}));
}

// Guess is a minimal Change whose confidence is possible.
TEST_F(TableStoryRuleTest, ConfidenceIsTheFactsLowest) {
  // Table records are all certain; a foreign record of lower confidence lowers the story's.
  struct Guess final : Change {
    ChangeKind typeKind() const override { return ChangeKind("test.guess"); }
    ChangeCategory category() const override { return ChangeCategory::content; }
    ChangeImpact impact() const override { return ChangeImpact::minor; }
    Confidence confidence() const override { return Confidence::possible; }
    LocalizedStringResource summary() const override {
      LocalizedStringResource r;
      r.key = "test.guess";
      r.defaultValue = "guess";
      return r;
    }
  };
  // A certain RowAdded next to a possible Guess shows the story takes the lowest confidence among
  // all changes, not only the table ones.
  const auto e = TableStoryRule().evaluate(factsOf({RowAdded("#1"), Guess()}));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->confidence, Confidence::possible);
}

// The German locale set here is undone by TearDown; the counted parts are localised as well as the
// frame sentence around them.
TEST_F(TableStoryRuleTest, PartsFollowTheComparisonLanguage) {
  DrevalonLocale::setCurrent(Locale("de"));
  const auto e = TableStoryRule().evaluate(factsOf({ColumnAdded("x"), RowAdded("#1"), RowRemoved("#2")}));
  ASSERT_TRUE(e);
  EXPECT_EQ(drevalonLocalized(e->headline),
            "Die Tabelle hat sich ge\u00E4ndert: 1 Spalte(n) ge\u00E4ndert, 1 Zeile(n) hinzugef\u00FCgt und 1 Zeile(n) "
            "entfernt.");
}

// Measures the core book's universal rules first, so the test can check that registration adds
// exactly one table rule and leaves other comparators' packs at the universal count.
TEST(TableModuleTest, RegistersTheComparatorAndItsRule) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  const std::size_t universal = rules.universal().size();
  TableModule::registerInto(registry, rules);

  // The registry starts empty, so the table comparator is its only entry.
  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& comparator = registry.comparators()[0];
  EXPECT_NE(dynamic_cast<const TableComparator*>(comparator.get()), nullptr);
  EXPECT_EQ(comparator->id().rawValue(), "table");
  EXPECT_EQ(TableComparator::staticID().rawValue(), "table");
  EXPECT_EQ(comparator->supportedTypes(),
            (std::vector<UTType>{UTType::commaSeparatedText(), UTType::tabSeparatedText()}));
  EXPECT_EQ(comparator->priority(), 10);

  const auto pack = rules.rules(ComparatorID("table"));
  // The table pack is its own rule followed by the universal ones, with table.story at the front.
  ASSERT_EQ(pack.size(), 1 + universal);
  EXPECT_EQ(pack[0]->id().rawValue(), "table.story");
  EXPECT_EQ(rules.rules(ComparatorID("text")).size(), universal);
}

TEST(TableModuleTest, ContentTypesChooseTheComparator) {
  ComparatorRegistry registry;
  // An empty rule book is enough here, since only comparator choice is checked.
  ExplanationRuleBook rules;
  TableModule::registerInto(registry, rules);
  auto item = [](const std::string& name) {
    // The type comes from the extension with its dot dropped by substr(1), so "a.csv" gives "csv";
    // every name used here has a known extension, which the dereference of fromFilenameExtension
    // relies on.
    const std::string extension = std::filesystem::path(name).extension().string().substr(1);
    return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({'a'}, name),
                          *UTType::fromFilenameExtension(extension), name);
  };
  const struct {
    std::string a, b, expected;
  } cases[] = {{"a.csv", "b.csv", "table"}, {"a.tsv", "b.tsv", "table"}, {"a.csv", "b.tsv", "table"},
               {"a.txt", "b.txt", "generic"}};
  // Mixed CSV and TSV still pick the table comparator, while the .txt pair falls to a comparator
  // with ID "generic" even though only the table module was registered.
  for (const auto& c : cases) {
    const ComparisonPair pair(item(c.a), item(c.b));
    EXPECT_EQ(registry.comparator(pair)->id().rawValue(), c.expected) << c.a << " " << c.b;
    // The table comparator's confidence is expected to be supported for every case, the .txt pair
    // included.
    EXPECT_EQ(registry.comparators()[0]->confidence(pair), MatchConfidence::supported);
  }
}

// Every language holds every key the module uses, with the English default's placeholders in the
// same order.
TEST(TableModuleTest, StringTablesTranslateEveryKeyWithItsPlaceholders) {
  // The English defaults double as the key list; a language file must hold exactly this many
  // entries, so an extra or missing key fails.
  const std::vector<std::pair<std::string, std::string>> english = {
      {"table.change.columnAdded", "Added column %@."},
      {"table.change.columnRemoved", "Removed column %@."},
      {"table.change.rowAdded", "Added row %@."},
      {"table.change.rowRemoved", "Removed row %@."},
      {"table.change.rowModified", "Row %@: %lld cell(s) changed."},
      {"table.change.delimiter", "The field delimiter changed from %@ to %@."},
      {"table.progress.parsing", "Parsing table\u2026"},
      {"table.progress.rows", "Comparing rows\u2026"},
      {"table.verdict.part.columns", "%lld column(s) changed"},
      {"table.verdict.part.added", "%lld row(s) added"},
      {"table.verdict.part.removed", "%lld row(s) removed"},
      {"table.verdict.part.modified", "%lld row(s) changed"},
      {"table.verdict.story", "The table changed: %@."},
  };
  // Collects %@, %lld and %% in order of appearance; "Row %@: %lld cell(s) changed." gives {"%@",
  // "%lld"}, so a translation that drops, adds or reorders a placeholder no longer matches.
  auto placeholders = [](const std::string& text) {
    static const std::regex pattern("%(@|lld|%)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
      out.push_back(it->str());
    return out;
  };
  const std::vector<std::string> languages = {"ru", "zh-Hans", "hi", "es", "fr", "ar", "bn",
                                              "pt", "ur", "id", "de", "ja", "tr", "ko"};
  for (const std::string& language : languages) {
    // Each language's strings are a JSON object in the module bundle folder; a missing file stops
    // that language.
    std::ifstream in(table_bundle::moduleBundleURL() / (language + ".json"));
    ASSERT_TRUE(in) << language;
    const nlohmann::json table = nlohmann::json::parse(in);
    EXPECT_EQ(table.size(), english.size()) << language;
    for (const auto& [key, defaultValue] : english) {
      ASSERT_TRUE(table.contains(key)) << language << " " << key;
      const std::string translated = table.at(key).get<std::string>();
      EXPECT_EQ(placeholders(translated), placeholders(defaultValue)) << language << " " << key;
      // A translation equal to the English default counts as untranslated.
      EXPECT_NE(translated, defaultValue) << language << " " << key;
    }
  }
}

}  // namespace
}  // namespace drevalon
