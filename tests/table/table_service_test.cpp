// The table comparator on real file pairs through a real CompareService built with the table
// module and the core rules: comparator choice, changes in order, headline, insights, progress,
// the payload, errors and cancellation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/localization.h"
#include "test_support/change_descriptions.h"
#include "platform/cancellation.h"
#include "table/table_change.h"
#include "table/table_comparator.h"
#include "table/table_module.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using test_support::describe;

// Holds the English locale, a temporary folder for the files, and helpers that run a full
// comparison.
class TableServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Writes in binary mode so bytes such as the Latin-1 \xE9 reach disk unchanged; the temporary
  // stream closes at the end of its statement, before fromURL reads the path.
  ComparisonItem file(const std::string& name, const std::string& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return ComparisonItem::fromURL(path);
  }

  // Builds a new service per call from the core rules plus the table module, with its own cache of
  // size 1 << 20, so no cached result carries from one run to the next.
  static CompareService service() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    TableModule::registerInto(registry, rules);
    return CompareService(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  }

  struct Run {
    std::vector<ProgressUpdate> progress;
    int partials = 0;
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  // Drains the stream until next() returns nothing; a thrown error is stored as text so tests can
  // assert on it, and events seen before the throw stay recorded.
  static Run run(const ComparisonItem& a, const ComparisonItem& b) {
    Run r;
    const CompareService svc = service();
    auto stream = svc.compare(a, b, ComparisonOptions{});
    try {
      // One event may carry progress, partial changes or a verdict, and each is checked
      // independently.
      while (auto event = stream.next()) {
        if (event->progress()) r.progress.push_back(*event->progress());
        if (event->partialChanges()) ++r.partials;
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  test_support::TempDir dir;
};

// One file pair and its expected outcome; changes are written in describe()'s "kind@id" form.
struct PairCase {
  std::string name;
  std::string fileA, a, fileB, b;
  std::string comparator;
  std::vector<std::string> changes;
  std::string headlineKey;
  std::string headline;               // resolved in English
  std::vector<std::string> insights;  // rule ids besides the headline's, in rank order
};

TEST_F(TableServiceTest, RealPairs) {
  // The delimiter-only pair leaves the story silent so the core re-save verdict takes the
  // headline; CSV against TSV still reports the delimiter next to column and row changes; keyless
  // rows are named by position with "#"; the Latin-1 "café" matches the UTF-8 one as the same row,
  // so only a modification is reported.
  const PairCase cases[] = {
      {"price of one product", "a.csv", "id,name,price\n5,pen,1\n7,ink,10\n", "b.csv",
       "id,name,price\n5,pen,1\n7,ink,12\n", "table", {"table.rowModified@7"},
       "table.verdict.story", "The table changed: 1 row(s) changed.", {}},
      {"comma to semicolon only", "a.csv", "id,name\n1,a\n2,b\n", "b.csv", "id;name\n1;a\n2;b\n", "table",
       {"table.delimiterChanged"}, "core.verdict.resave", "No meaningful change \u2014 the file was merely re-saved.", {}},
      {"CSV against TSV with a new column and a row", "a.csv", "id,qty\n1,4\n2,5\n", "b.tsv",
       "id\tqty\tnote\n1\t4\tok\n2\t5\t\n3\t6\tnew\n", "table",
       {"table.delimiterChanged", "table.columnAdded@note", "table.rowAdded@3"},
       "table.verdict.story", "The table changed: 1 column(s) changed and 1 row(s) added.", {}},
      {"positional rows without a key", "a.csv", "g,v\nx,1\nx,1\ny,2\n", "b.csv", "g,v\nx,1\nz,9\nx,1\n", "table",
       {"table.rowAdded@#2", "table.rowRemoved@#3"}, "table.verdict.story", "The table changed: 1 row(s) added and 1 row(s) removed.",
       {}},
      {"Latin-1 before, UTF-8 after", "a.csv", "k,v\ncaf\xE9,1\n", "b.csv", "k,v\ncaf\u00E9,2\n", "table",
       {"table.rowModified@caf\u00E9"}, "table.verdict.story", "The table changed: 1 row(s) changed.", {}},
      {"TSV rows reordered and one removed", "a.tsv", "sku\tqty\nA1\t1\nB2\t2\nC3\t3\n", "b.tsv",
       "sku\tqty\nC3\t3\nA1\t1\n", "table", {"table.rowRemoved@B2"}, "table.verdict.story", "The table changed: 1 row(s) removed.",
       {}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefixing the case index (0 to 5) keeps files of different cases apart in the shared folder,
    // and the test checks it back in the display names.
    const std::string prefix = std::to_string(&c - cases) + "-";
    const Run r = run(file(prefix + c.fileA, c.a), file(prefix + c.fileB, c.b));
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.verdict);
    const CompareResult& result = r.verdict->result;
    EXPECT_EQ(result.comparatorID.rawValue(), c.comparator);
    EXPECT_EQ(describe(result.changes), c.changes);
    // Even the re-save pair is not identical, since a delimiter change is still a change.
    EXPECT_FALSE(result.identical);
    EXPECT_FALSE(result.truncated);
    EXPECT_EQ(result.items.a.displayName, prefix + c.fileA);
    EXPECT_EQ(result.items.b.displayName, prefix + c.fileB);
    ASSERT_NE(result.payloadAs<TableDiffPayload>(), nullptr);
    std::vector<std::string> insights;
    for (const Explanation& e : r.verdict->insights) insights.push_back(e.ruleID.rawValue());
    // No case yields insights besides the headline's rule.
    EXPECT_EQ(insights, c.insights);
    EXPECT_EQ(r.verdict->headline.key, c.headlineKey);
    EXPECT_EQ(drevalonLocalized(r.verdict->headline), c.headline);

    // Two stages without fractions, in order; no partial changes.
    ASSERT_EQ(r.progress.size(), 2u);
    EXPECT_EQ(r.progress[0].stage.key, "table.progress.parsing");
    EXPECT_EQ(r.progress[0].stage.defaultValue, "Parsing table\u2026");
    EXPECT_EQ(r.progress[1].stage.key, "table.progress.rows");
    EXPECT_EQ(r.progress[1].stage.defaultValue, "Comparing rows\u2026");
    for (const auto& p : r.progress) EXPECT_EQ(p.fraction, std::nullopt);
    EXPECT_EQ(r.partials, 0);
  }
}

// Rows are matched by id although the after file moves it to the second column: row 1's v goes
// from a to A, row 2 is gone, row 3 is new; the header is the after file's, and the new column w
// gives no changed cell.
TEST_F(TableServiceTest, PayloadHoldsTheAfterHeaderAndTheRowChanges) {
  const Run r = run(file("p.csv", "id,v\n1,a\n2,b\n"), file("q.csv", "v,id,w\nA,1,x\nc,3,y\n"));
  ASSERT_TRUE(r.verdict);
  const auto* payload = r.verdict->result.payloadAs<TableDiffPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->typeName(), "table");
  EXPECT_EQ(payload->header(), (std::vector<std::string>{"v", "id", "w"}));
  using S = TableDiffPayload::Status;
  const std::vector<TableDiffPayload::Row> rows = {
      {"1", S::modified, {{"v", "a", "A"}}}, {"2", S::removed, {}}, {"3", S::added, {}}};
  EXPECT_EQ(payload->rows(), rows);
}

// The English verdict's result is re-explained after switching to French without comparing again,
// so headline and reasoning follow the locale at re-explain time.
TEST_F(TableServiceTest, ReexplainingFollowsTheComparisonLanguage) {
  const Run r = run(file("x.csv", "id,v\n1,a\n"), file("y.csv", "id,v\n1,b\n2,c\n"));
  ASSERT_TRUE(r.verdict);
  DrevalonLocale::setCurrent(Locale("fr"));
  const Verdict again = service().reexplain(r.verdict->result);
  EXPECT_EQ(drevalonLocalized(again.headline),
            "Le tableau a chang\u00E9 : 1 ligne(s) ajout\u00E9e(s) et 1 ligne(s) modifi\u00E9e(s).");
  // The first reason is row 1's modification, so it precedes the added row 2 among the changes.
  EXPECT_EQ(drevalonLocalized(again.reasoning.at(0)), "Ligne 1 : 1 cellule(s) modifi\u00E9e(s).");
}

// Items point at absent files and the comparator is called directly; when both sides are missing,
// the error names the before file, so that side is read first.
TEST_F(TableServiceTest, MissingItemsFailBeforeSideFirst) {
  const ComparisonItem good = file("good.csv", "a\n1\n");
  auto missing = [this](const std::string& name) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::url(dir.path() / name), UTType::commaSeparatedText(),
                          name);
  };
  const ComparisonItem missingA = missing("missing-a.csv");
  const ComparisonItem missingB = missing("missing-b.csv");
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);

  const struct {
    std::string name;
    const ComparisonItem& a;
    const ComparisonItem& b;
    std::string mentions;
  } cases[] = {{"before missing", missingA, good, "missing-a.csv"},
               {"after missing", good, missingB, "missing-b.csv"},
               {"both missing: the Before failure", missingA, missingB, "missing-a.csv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reaching the next line means compare returned instead of throwing.
    try {
      TableComparator().compare(ComparisonPair(c.a, c.b), context);
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.mentions));
    }
  }
}

// Stop is requested before comparing and the token is installed for this scope, so compare throws
// CancellationError rather than returning a result.
TEST_F(TableServiceTest, ACancelledComparisonEndsWithTheCancellationError) {
  const ComparisonPair pair(file("c.csv", "a\n1\n"), file("d.csv", "a\n2\n"));
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(TableComparator().compare(pair, context), CancellationError);
}

// In-memory sources give the same result as files, with display names taken from the given names.
TEST_F(TableServiceTest, InMemoryItemsCompareLikeFiles) {
  auto item = [](const std::string& text, const std::string& name) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({text.begin(), text.end()}, name),
                          UTType::commaSeparatedText(), name);
  };
  const ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1024), nullptr, nullptr);
  const CompareResult result = TableComparator().compare(ComparisonPair(item("k\n1\n", "before"), item("k\n2\n", "after")), context);
  // With the single column k, the values act as row keys, so 1 becomes 2 as a removed row and an
  // added row, removal listed first.
  EXPECT_EQ(describe(result.changes), (std::vector<std::string>{"table.rowRemoved@1", "table.rowAdded@2"}));
  EXPECT_EQ(result.items.a.displayName, "before");
  EXPECT_EQ(result.items.b.displayName, "after");
}

}  // namespace
}  // namespace drevalon
