// The SQLite explanation rules over hand-made results, and the module's registration.
#include "sqlite/sqlite_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/localization.h"
#include "sqlite/sqlite_change.h"
#include "sqlite/sqlite_comparator.h"
#include "sqlite/sqlite_module.h"

namespace drevalon {
namespace {

using ::testing::ElementsAre;

// Builds a result as the SQLite comparator would report it. It is identical exactly when the list
// is empty, so an empty list stands for equal files, and every rule under test sees the SQLite
// comparator's ID.
CompareResult resultOf(std::vector<AnyChange> changes) {
  CompareResult r;
  r.comparatorID = SQLiteComparator::staticID();
  r.identical = changes.empty();
  r.changes = std::move(changes);
  return r;
}

// Renders each resource in the current locale, so reasoning lists can be matched as plain English
// strings.
std::vector<std::string> texts(const std::vector<LocalizedStringResource>& resources) {
  std::vector<std::string> out;
  for (const auto& r : resources) out.push_back(drevalonLocalized(r));
  return out;
}

class SQLiteRulesTest : public ::testing::Test {
 protected:
  // Fixes the locale to English so the expected texts hold; TearDown resets it so later tests
  // start from the default.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
  // One instance of each rule serves all the steps of a test; evaluate is called on them
  // repeatedly with different facts.
  SQLDataOnlyRule dataOnly;
  SQLSchemaChangeRule schema;
};

TEST_F(SQLiteRulesTest, AnIdenticalResultHasNoExplanation) {
  // An empty change list gives an identical result, and neither rule explains it.
  const ChangeFacts facts(resultOf({}));
  EXPECT_FALSE(dataOnly.evaluate(facts));
  EXPECT_FALSE(schema.evaluate(facts));
}

TEST_F(SQLiteRulesTest, RowsChangesOnlyAreSummedUp) {
  // Row counts are summed column by column across both tables: added 3+1=4, removed 1+0=1,
  // modified 2+0=2, over 2 tables, which gives "+4 −1 ~2".
  const ChangeFacts facts(resultOf({SQLRowsChanged("a", 3, 1, 2, true), SQLRowsChanged("b", 1, 0, 0, true)}));
  const auto e = dataOnly.evaluate(facts);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID.rawValue(), "sqlite.dataOnly");
  EXPECT_EQ(drevalonLocalized(e->headline),
            "Only data changed (2 table(s)): +4 \u22121 ~2 rows. The schema is unchanged.");
  EXPECT_EQ(e->headline.key, "sqlite.verdict.dataOnly");
  EXPECT_EQ(e->confidence, Confidence::certain);
  // Data-only reports specificity 13 and priority 0; the schema rule below reports specificity 3.
  EXPECT_EQ(e->specificity, 13);
  EXPECT_EQ(e->priority, 0);
  EXPECT_THAT(texts(e->reasoning), ElementsAre("Table a: +3 \u22121 ~2 row(s).", "Table b: +1 \u22120 ~0 row(s)."));
  // Row changes alone involve no schema change, so the schema rule stays silent.
  EXPECT_FALSE(schema.evaluate(facts));

  // A table compared by digest alone changed by an unknown number of rows: its count difference
  // (here none) is no count of changed rows, so nothing is summed.
  const auto inexact = dataOnly.evaluate(
      ChangeFacts(resultOf({SQLRowsChanged("a", 3, 1, 2, true), SQLRowsChanged::inexact("b", 250000, 250000)})));
  // One digest-only table is enough to lower confidence from certain to likely and to switch to
  // the headline that gives no row totals.
  ASSERT_TRUE(inexact);
  EXPECT_EQ(inexact->confidence, Confidence::likely);
  EXPECT_EQ(inexact->headline.key, "sqlite.verdict.dataOnlyInexact");
  EXPECT_EQ(drevalonLocalized(inexact->headline),
            "Only data changed (2 table(s)); how many rows changed is not known. The schema is unchanged.");

  // Rows changes dropped past the cap count as tables, but their rows are not known.
  CompareResult capped = resultOf({SQLRowsChanged("a", 1, 0, 0, true)});
  // Four more row changes are recorded as dropped, so the table count is 1 kept + 4 dropped = 5.
  // Because the dropped ones carry no row numbers, the inexact headline is used.
  capped.truncated = true;
  capped.dropped.push_back(DroppedChanges{SQLiteChangeKind::rowsChanged, ChangeCategory::content, ChangeImpact::minor, 4});
  const auto past = dataOnly.evaluate(ChangeFacts(capped));
  ASSERT_TRUE(past);
  EXPECT_EQ(drevalonLocalized(past->headline),
            "Only data changed (5 table(s)); how many rows changed is not known. The schema is unchanged.");
}

TEST_F(SQLiteRulesTest, ASchemaChangeLooksLikeAMigration) {
  // A user_version change by itself counts as a schema change.
  const ChangeFacts versionOnly(resultOf({SQLUserVersionChanged(3, 4)}));
  const auto e = schema.evaluate(versionOnly);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ruleID.rawValue(), "sqlite.schemaChange");
  EXPECT_EQ(drevalonLocalized(e->headline), "The database schema changed \u2014 this looks like a migration.");
  EXPECT_EQ(e->confidence, Confidence::likely);
  EXPECT_EQ(e->specificity, 3);
  // Data-only declines once any non-row change is present, here and in the mixed case below.
  EXPECT_FALSE(dataOnly.evaluate(versionOnly));

  // In the mixed case the schema rule still fires, and its reasoning lists both changes in input
  // order, the row change included.
  const ChangeFacts mixed(resultOf({SQLUserVersionChanged(3, 4), SQLRowsChanged("t", 1, 0, 0, true)}));
  ASSERT_TRUE(schema.evaluate(mixed));
  EXPECT_THAT(texts(schema.evaluate(mixed)->reasoning),
              ElementsAre("Schema version changed from 3 to 4.", "Table t: +1 \u22120 ~0 row(s)."));
  EXPECT_FALSE(dataOnly.evaluate(mixed));

  // Each schema-side change alone triggers the schema rule: a table added or removed, columns
  // changed, or an index changed. The streamed kind names the one that failed.
  for (const AnyChange& change : std::vector<AnyChange>{SQLTableAdded("a"), SQLTableRemoved("a"),
                                                        SQLColumnsChanged("a", {"c"}, {}), SQLIndexChanged("i", true)}) {
    EXPECT_TRUE(schema.evaluate(ChangeFacts(resultOf({change})))) << change.kind().rawValue();
  }
}

TEST_F(SQLiteRulesTest, ReasonsAreTheFirstFourSummaries) {
  // Six changes go in, but reasoning keeps only the first four summaries in input order. Index j
  // and the row change are left out. An index change with false reads as a removal.
  const ChangeFacts facts(resultOf({SQLUserVersionChanged(1, 2), SQLTableRemoved("a"), SQLTableAdded("b"),
                                    SQLIndexChanged("i", false), SQLIndexChanged("j", true),
                                    SQLRowsChanged("c", 1, 0, 0, true)}));
  EXPECT_THAT(texts(schema.evaluate(facts)->reasoning),
              ElementsAre("Schema version changed from 1 to 2.", "Removed table a.", "Added table b.", "Removed index i."));
}

TEST_F(SQLiteRulesTest, TheModuleRegistersTheComparatorAndItsPack) {
  // A fresh registry and rule book, so the counts reflect only what the SQLite module registers.
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  SQLiteModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  const auto& descriptor = registry.comparators().front()->descriptor();
  EXPECT_EQ(descriptor.id.rawValue(), "sqlite");
  // The comparator claims both the generic data type and the database type, in this order.
  EXPECT_THAT(descriptor.supportedTypes, ElementsAre(UTType::data(), UTType::database()));
  EXPECT_EQ(descriptor.priority, 5);
  std::vector<std::string> ids;
  // Rules are looked up by the comparator's ID; the module registers exactly two, data-only before
  // schema change.
  for (const auto& rule : rules.rules(SQLiteComparator::staticID())) ids.push_back(rule->id().rawValue());
  EXPECT_THAT(ids, ElementsAre("sqlite.dataOnly", "sqlite.schemaChange"));
}

}  // namespace
}  // namespace drevalon
