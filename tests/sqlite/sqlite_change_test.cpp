// The SQLite change records: kinds, categories, impacts, confidences, summaries, locations and
// details, in English.
#include "sqlite/sqlite_change.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/localization.h"

namespace drevalon {
namespace {

// One row of the table below: a change record and every answer the change interface must give for
// it. An empty `location` means the record has none, and `details` is compared as one whole list,
// order included.
struct RecordCase {
  std::string name;
  AnyChange change;
  std::string kind;
  ChangeCategory category;
  ChangeImpact impact;
  Confidence confidence;
  std::string summary;
  std::optional<std::string> location;
  std::vector<ChangeDetail> details;
};

// Summaries are compared as English text, so every test starts in English. TearDown resets the
// locale so that a test that switches it, as SummariesAreTranslated does, leaves nothing behind
// for the next test.
class SQLiteChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

TEST_F(SQLiteChangeTest, EachRecordAnswersTheChangeInterface) {
  using C = ChangeCategory;
  using I = ChangeImpact;
  // Detail triples read (name, old, new). SQLColumnsChanged("b", {"email", "phone"}, {}) still
  // yields a "removed" detail, with old "" and new absent, and the added names joined as "email,
  // phone". The inexact rows record drops to Confidence::likely and carries one rowCount detail,
  // even when both counts are 250000. The user version record has no location. The byte 0xFF,
  // invalid UTF-8, comes back as U+FFFD in both summary and location.
  const RecordCase cases[] = {
      {"table added", SQLTableAdded("users"), "sqlite.tableAdded", C::structure, I::major, Confidence::certain,
       "Added table users.", "users", {}},
      {"table removed", SQLTableRemoved("x"), "sqlite.tableRemoved", C::structure, I::major, Confidence::certain,
       "Removed table x.", "x", {}},
      {"columns changed", SQLColumnsChanged("b", {"email", "phone"}, {}), "sqlite.columnsChanged", C::structure,
       I::major, Confidence::certain, "Table b changed its columns.", "b",
       {{"added", std::nullopt, "email, phone"}, {"removed", "", std::nullopt}}},
      {"index added", SQLIndexChanged("i2", true), "sqlite.indexChanged", C::structure, I::minor, Confidence::certain,
       "Added index i2.", "i2", {}},
      {"index removed", SQLIndexChanged("i1", false), "sqlite.indexChanged", C::structure, I::minor,
       Confidence::certain, "Removed index i1.", "i1", {}},
      {"user version", SQLUserVersionChanged(3, -4), "sqlite.userVersion", C::metadata, I::minor, Confidence::certain,
       "Schema version changed from 3 to -4.", std::nullopt, {}},
      {"exact rows", SQLRowsChanged("orders", 3, 1, 0, true), "sqlite.rowsChanged", C::content, I::minor,
       Confidence::certain, "Table orders: +3 \u22121 ~0 row(s).", "orders",
       {{"inserted", std::nullopt, "3"}, {"deleted", "1", std::nullopt}, {"updated", std::nullopt, "0"}}},
      {"inexact rows", SQLRowsChanged::inexact("big", 250000, 250000), "sqlite.rowsChanged", C::content, I::minor,
       Confidence::likely, "Rows in table big changed; how many is not known.", "big",
       {{"rowCount", "250000", "250000"}}},
      {"index changed", SQLIndexChanged("iv", SQLObjectChange::changed, "create index iv on t(v)", "create index iv on t(v, id)"),
       "sqlite.indexChanged", C::structure, I::minor, Confidence::certain, "Changed index iv.", "iv",
       {{"definition", "create index iv on t(v)", "create index iv on t(v, id)"}}},
      {"trigger added", SQLTriggerChanged("tr", SQLObjectChange::added), "sqlite.triggerChanged", C::structure,
       I::minor, Confidence::certain, "Added trigger tr.", "tr", {}},
      {"trigger removed", SQLTriggerChanged("tr", SQLObjectChange::removed), "sqlite.triggerChanged", C::structure,
       I::minor, Confidence::certain, "Removed trigger tr.", "tr", {}},
      {"view changed", SQLViewChanged("v", SQLObjectChange::changed, "create view v as select 1", "create view v as select 2"),
       "sqlite.viewChanged", C::structure, I::minor, Confidence::certain, "Changed view v.", "v",
       {{"definition", "create view v as select 1", "create view v as select 2"}}},
      {"table definition", SQLTableDefinitionChanged("t", "create table t(a int)", "create table t(a text)"),
       "sqlite.tableDefinitionChanged", C::structure, I::major, Confidence::certain, "Table t changed its definition.",
       "t", {{"definition", "create table t(a int)", "create table t(a text)"}}},
      {"invalid UTF-8 in a name is shown replaced", SQLTableAdded("a\xFF"), "sqlite.tableAdded", C::structure,
       I::major, Confidence::certain, "Added table a\uFFFD.", "a\uFFFD", {}},
  };
  for (const RecordCase& c : cases) {
    // A failing expectation in the loop names the case it came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.change.kind().rawValue(), c.kind);
    EXPECT_EQ(c.change.category(), c.category);
    EXPECT_EQ(c.change.impact(), c.impact);
    EXPECT_EQ(c.change.confidence(), c.confidence);
    // The summary is a localizable value; drevalonLocalized renders it in the current locale,
    // English here.
    EXPECT_EQ(drevalonLocalized(c.change.summary()), c.summary);
    const auto location = c.change.location();
    // This is an ASSERT because the dereference of `c.location` below needs a value. A mismatch
    // ends the whole test, not just this case.
    ASSERT_EQ(location.has_value(), c.location.has_value());
    if (location) {
      // Every record here that has a location gives a named one.
      EXPECT_EQ(location->alternative(), ChangeLocation::Alternative::named);
      EXPECT_EQ(location->text(), *c.location);
    }
    // Records without details must give an empty list, not just a missing one.
    EXPECT_EQ(c.change.details(), c.details);
  }
}

TEST_F(SQLiteChangeTest, SummariesAreTranslated) {
  // The locale moves from SetUp's English to German for this test only. The minus sign is U+2212
  // in both languages.
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(drevalonLocalized(SQLRowsChanged("t", 1, 2, 3, true).summary()), "Tabelle t: +1 \u22122 ~3 Zeile(n).");
  EXPECT_EQ(drevalonLocalized(SQLUserVersionChanged(3, 4).summary()), "Schemaversion von 3 auf 4 ge\u00E4ndert.");
}

TEST_F(SQLiteChangeTest, EachRecordTypeCarriesItsKind) {
  // staticKind gives a record type's kind without any record. It is checked both against the enum
  // value and, for views, against the raw string the instances report.
  EXPECT_EQ(SQLTriggerChanged::staticKind(), SQLiteChangeKind::triggerChanged);
  EXPECT_EQ(SQLViewChanged::staticKind().rawValue(), "sqlite.viewChanged");
  EXPECT_EQ(SQLTableAdded::staticKind(), SQLiteChangeKind::tableAdded);
  EXPECT_EQ(SQLRowsChanged::staticKind(), SQLiteChangeKind::rowsChanged);
}

}  // namespace
}  // namespace drevalon
