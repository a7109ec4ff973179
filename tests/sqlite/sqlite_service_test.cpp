// SQLite pairs through a real CompareService built with the SQLite module and the core rules:
// the comparator chosen, the headline and the insights a person sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/localization.h"
#include "sqlite/sqlite_module.h"
#include "test_database.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using sqlite_test::makeDatabase;

class SQLiteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  struct Run {
    std::optional<Verdict> verdict;
    std::optional<std::string> error;
  };

  static Run run(const std::filesystem::path& a, const std::filesystem::path& b) {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    SQLiteModule::registerInto(registry, rules);
    const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
    Run r;
    auto stream = service.compare(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
    try {
      while (auto event = stream.next()) {
        if (event->verdict()) r.verdict = *event->verdict();
      }
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return r;
  }

  std::filesystem::path db(const std::string& name, const std::string& sql) const {
    return makeDatabase(dir.path() / name, sql);
  }
  test_support::TempDir dir;
};

TEST_F(SQLiteServiceTest, AMigrationHasTheSchemaHeadline) {
  const Run r = run(db("a.db", "PRAGMA user_version = 3; CREATE TABLE b(id INTEGER PRIMARY KEY, n); CREATE TABLE x(q);"
                               "CREATE INDEX i1 ON b(n); INSERT INTO b(n) VALUES (1), (2);"),
                    db("b.db", "PRAGMA user_version = 4; CREATE TABLE a(z); CREATE TABLE b(id INTEGER PRIMARY KEY, n, c);"
                               "CREATE INDEX i2 ON b(c); INSERT INTO b(n) VALUES (1), (2);"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->result.comparatorID.rawValue(), "sqlite");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline), "The database schema changed \u2014 this looks like a migration.");
  EXPECT_EQ(r.verdict->confidence, Confidence::likely);
  EXPECT_EQ(r.verdict->reasoning.size(), 4u);
}

TEST_F(SQLiteServiceTest, OneRowAddedIsOnlyData) {
  const std::string schema = "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1, 'a');";
  const Run r = run(db("a.db", schema), db("b.db", schema + "INSERT INTO t VALUES (2, 'b');"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(drevalonLocalized(r.verdict->headline),
            "Only data changed (1 table(s)): +1 \u22120 ~0 rows. The schema is unchanged.");
  EXPECT_EQ(r.verdict->confidence, Confidence::certain);
}

TEST_F(SQLiteServiceTest, AUserVersionAloneIsMetadataWithTheSchemaInsight) {
  const std::string schema = "CREATE TABLE t(x); INSERT INTO t VALUES (1);";
  const Run r = run(db("a.db", schema + "PRAGMA user_version = 1;"), db("b.db", schema + "PRAGMA user_version = 2;"));
  ASSERT_TRUE(r.verdict) << r.error.value_or("");
  EXPECT_EQ(r.verdict->headline.key, "core.verdict.metadataOnly");
  std::vector<std::string> insights;
  for (const Explanation& e : r.verdict->insights) insights.push_back(e.ruleID.rawValue());
  EXPECT_THAT(insights, ::testing::Contains("sqlite.schemaChange"));
}

TEST_F(SQLiteServiceTest, AFileThatOnlyLooksLikeADatabaseFailsWithAReason) {
  const auto bad = dir.path() / "bad.db";
  std::ofstream(bad, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(2000, 'x');
  const Run r = run(bad, db("good.db", "CREATE TABLE t(x);"));
  EXPECT_FALSE(r.verdict);
  EXPECT_EQ(r.error, "The Before database \u201C" + bad.string() + "\u201D cannot be read: Not a readable SQLite database");
}

}  // namespace
}  // namespace drevalon
