// The table comparison on tables read from small CSV texts: delimiter, columns, the key column
// choice, keyed rows, positional rows, the payload, and the budget of the positional alignment.
#include "table/table_comparator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/localization.h"
#include "test_support/change_descriptions.h"
#include "table/csv_reader.h"
#include "table/table_rules.h"

namespace drevalon {
namespace {

Table tableOf(std::string_view text) {
  return CSVReader().read(std::vector<std::uint8_t>(text.begin(), text.end()));
}

using test_support::describe;

class TableComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

struct ComparisonCase {
  std::string name;
  std::string before;
  std::string after;
  std::vector<std::string> changes;
};

TEST_F(TableComparisonTest, ReportsTheChangesInOrder) {
  const ComparisonCase cases[] = {
      {"delimiter only", "id,name\n1,a\n2,b\n", "id;name\n1;a\n2;b\n", {"table.delimiterChanged"}},
      {"one cell by key", "id,name,price\n5,a,1\n7,b,10\n", "id,name,price\n5,a,1\n7,b,12\n", {"table.rowModified@7"}},
      {"rows reordered under a key", "id,v\n1,a\n2,b\n3,c\n", "id,v\n3,c\n1,a\n2,b\n", {}},
      {"removals in text order", "id,v\n8,a\n9,b\n10,c\n", "id,v\n8,a\n", {"table.rowRemoved@10", "table.rowRemoved@9"}},
      {"renamed column under a key", "id,price\n1,5\n2,6\n", "id,cost\n1,7\n2,8\n",
       {"table.columnRemoved@price", "table.columnAdded@cost"}},
      {"columns reordered under a key", "id,a,b\n1,x,y\n2,z,w\n", "b,id,a\nw,2,z\ny,1,x\n", {}},
      {"columns reordered without a key", "a,b\nx,y\nx,y\n", "b,a\ny,x\ny,x\n",
       {"table.rowRemoved@#1", "table.rowRemoved@#2", "table.rowAdded@#1", "table.rowAdded@#2"}},
      {"no unique column: positional", "g,v\nx,1\nx,1\ny,2\n", "g,v\nx,1\nz,9\nx,1\ny,2\n", {"table.rowAdded@#2"}},
      {"before has no rows", "a,b\n", "a,b\n1,2\n3,4\n5,6\n",
       {"table.rowAdded@#1", "table.rowAdded@#2", "table.rowAdded@#3"}},
      {"after has only its header", "id,v\nb,1\nA,2\na,3\n", "id,v\n",
       {"table.rowRemoved@A", "table.rowRemoved@a", "table.rowRemoved@b"}},
      {"removals and changes mixed, then additions", "id,v\n1,a\n2,b\n3,c\n4,d\n", "id,v\n5,e\n2,B\n4,d\n0,z\n",
       {"table.rowRemoved@1", "table.rowModified@2", "table.rowRemoved@3", "table.rowAdded@0", "table.rowAdded@5"}},
      {"repeated name removed twice", "id,x,x\n1,a,b\n", "id\n1\n", {"table.columnRemoved@x", "table.columnRemoved@x"}},
      {"second common column is the key", "g,id,v\nx,1,a\ny,2,b\n", "g,id,v\nx,1,a\nx,2,c\n", {"table.rowModified@2"}},
      {"composed and decomposed keys and cells match", "k,v\ncaf\u00E9,\u00E9\n", "k,v\ncafe\u0301,e\u0301\n", {}},
      {"headers match canonically", "n\u00E4me,v\nx,1\n", "na\u0308me,v\nx,1\n", {}},
      {"delimiter then columns then rows", "id,a\n1,x\n", "id\tb\n2\ty\n",
       {"table.delimiterChanged", "table.columnRemoved@a", "table.columnAdded@b", "table.rowRemoved@1",
        "table.rowAdded@2"}},
      {"positional replacement", "v\nx\nx\nold\nx\n", "v\nx\nx\nnew\nx\n", {"table.rowRemoved@#3", "table.rowAdded@#3"}},
      {"empty header on both sides", "", "", {}},
  };
  for (const ComparisonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = TableComparator::compareTables(tableOf(c.before), tableOf(c.after));
    EXPECT_EQ(describe(result.changes), c.changes);
    EXPECT_FALSE(result.truncated);
  }
}

// A small cap stands for the real one: rows past it are counted, not kept (nor given payload
// rows), and the story counts every row; keyed and positional comparisons alike.
TEST_F(TableComparisonTest, PastTheCapRowsAreCountedNotKept) {
  struct CapCase {
    std::string name;
    std::string before;
    std::string after;
    std::vector<std::string> kept;
    std::string headline;
  };
  const std::vector<CapCase> cases = {
      {"positional", "c\n", "c\nx\nx\nx\nx\nx\n", {"table.rowAdded@#1", "table.rowAdded@#2"},
       "The table changed: 5 row(s) added."},
      {"keyed", "id,v\n1,a\n2,b\n3,c\n", "id,v\n1,A\n2,B\n3,C\n4,d\n", {"table.rowModified@1", "table.rowModified@2"},
       "The table changed: 1 row(s) added and 3 row(s) changed."},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto comparison = TableComparator::compareTables(tableOf(c.before), tableOf(c.after), TableComparator::kMaxAlignmentSteps, 2);
    EXPECT_EQ(describe(comparison.changes), c.kept);
    EXPECT_EQ(comparison.payloadRows.size(), 2u);
    EXPECT_TRUE(comparison.truncated);
    CompareResult result;
    result.changes = comparison.changes;
    result.truncated = comparison.truncated;
    result.dropped = comparison.dropped;
    const auto story = TableStoryRule().evaluate(ChangeFacts(result));
    ASSERT_TRUE(story.has_value());
    EXPECT_EQ(drevalonLocalized(story->headline), c.headline);
  }
}

TEST_F(TableComparisonTest, RecordsCarryTheirTextsDetailsAndClasses) {
  const auto result = TableComparator::compareTables(tableOf("id,name,price\n7,b,10\n8,c,1\n"),
                                                     tableOf("id;name;price;extra\n7;B;12;q\n9;d;2;r\n"));
  ASSERT_EQ(describe(result.changes),
            (std::vector<std::string>{"table.delimiterChanged", "table.columnAdded@extra", "table.rowModified@7",
                                      "table.rowRemoved@8", "table.rowAdded@9"}));
  const auto& delimiter = *result.changes[0].as<DelimiterChanged>();
  EXPECT_EQ(delimiter.old(), "comma");
  EXPECT_EQ(delimiter.new_(), "semicolon");
  EXPECT_EQ(result.changes[0].location(), std::nullopt);
  EXPECT_EQ(drevalonLocalized(result.changes[0].summary()), "The field delimiter changed from comma to semicolon.");
  EXPECT_EQ(drevalonLocalized(result.changes[1].summary()), "Added column extra.");
  // The column that exists on one side only takes no part in the cell comparison.
  const std::vector<ChangeDetail> cells = {{"name", "b", "B"}, {"price", "10", "12"}};
  EXPECT_EQ(result.changes[2].details(), cells);
  EXPECT_EQ(result.changes[2].as<RowModified>()->cellChanges(), cells);
  EXPECT_EQ(drevalonLocalized(result.changes[2].summary()), "Row 7: 2 cell(s) changed.");
  EXPECT_EQ(drevalonLocalized(result.changes[3].summary()), "Removed row 8.");
  EXPECT_EQ(drevalonLocalized(result.changes[4].summary()), "Added row 9.");

  const struct {
    std::size_t index;
    ChangeCategory category;
    ChangeImpact impact;
  } classes[] = {{0, ChangeCategory::cosmetic, ChangeImpact::cosmetic},
                 {1, ChangeCategory::structure, ChangeImpact::minor},
                 {2, ChangeCategory::content, ChangeImpact::minor},
                 {3, ChangeCategory::content, ChangeImpact::minor},
                 {4, ChangeCategory::content, ChangeImpact::minor}};
  for (const auto& c : classes) {
    EXPECT_EQ(result.changes[c.index].category(), c.category) << c.index;
    EXPECT_EQ(result.changes[c.index].impact(), c.impact) << c.index;
    EXPECT_EQ(result.changes[c.index].confidence(), Confidence::certain) << c.index;
  }
  EXPECT_EQ(drevalonLocalized(ColumnRemoved("price").summary()), "Removed column price.");
  EXPECT_EQ(ColumnRemoved("price").location(), ChangeLocation::named("price"));
  EXPECT_TRUE(RowAdded("9").details().empty());
}

TEST_F(TableComparisonTest, HugeCellsAndNamesAreQuotedByTheirStart) {
  // A change quotes at most 4096 bytes of a cell, key or column name, cut before a scalar, so a cell
  // of megabytes is not copied into every change and payload row that shows it. The row is still
  // changed, whichever part of the cell differs.
  const std::string big(5000, 'v');
  const std::string accented = std::string(4095, 'w') + "\u00E9" + "tail";  // é straddles the cut
  const std::string cut = std::string(4096, 'v') + "\u2026";
  const struct {
    std::string before, after;
    std::vector<ChangeDetail> cells;
  } cases[] = {
      {"id,name\n1," + big + "\n", "id,name\n1,x\n", {{"name", cut, "x"}}},
      {"id,name\n1," + big + "\n", "id,name\n1," + big + "w\n", {{"name", cut, cut}}},
      {"id,name\n1,x\n", "id,name\n1," + accented + "\n", {{"name", "x", std::string(4095, 'w') + "\u2026"}}},
      {"id," + big + "\n1,a\n", "id," + big + "\n1,b\n", {{cut, "a", "b"}}},
  };
  for (const auto& c : cases) {
    const auto result = TableComparator::compareTables(tableOf(c.before), tableOf(c.after));
    ASSERT_EQ(result.changes.size(), 1u);
    const auto* row = result.changes[0].as<RowModified>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->cellChanges(), c.cells);
    ASSERT_EQ(result.payloadRows.size(), 1u);
    EXPECT_EQ(result.payloadRows[0].cells, c.cells);
  }
  const auto columns = TableComparator::compareTables(tableOf("id," + big + "\n1,a\n"), tableOf("id\n1\n"));
  ASSERT_EQ(columns.changes.size(), 1u);
  EXPECT_EQ(columns.changes[0].as<ColumnRemoved>()->name(), cut);
}

TEST_F(TableComparisonTest, AbsentCellsCompareAsEmptyText) {
  // Row 1 lacks its v cell after; row 2 gains a third cell that the header does not name.
  const auto result = TableComparator::compareTables(tableOf("id,v\n1,a\n2,b\n"), tableOf("id,v\n1\n2,b,extra\n"));
  ASSERT_EQ(describe(result.changes), (std::vector<std::string>{"table.rowModified@1", "table.rowModified@2"}));
  EXPECT_EQ(result.changes[0].details(), (std::vector<ChangeDetail>{{"v", "a", ""}}));
  EXPECT_EQ(result.changes[1].details(), (std::vector<ChangeDetail>{{"#3", "", "extra"}}));
}

TEST_F(TableComparisonTest, CellsBeyondTheHeadersCompareByPositionAsNumberedColumns) {
  const struct {
    const char* name;
    const char* before;
    const char* after;
    std::vector<std::string> changes;
    std::vector<ChangeDetail> details;  // of the first change
  } cases[] = {
      {"changed", "a,b\n1,2,3\n", "a,b\n1,2,4\n", {"table.rowModified@1"}, {{"#3", "3", "4"}}},
      {"gained", "a,b\n1,2\n", "a,b\n1,2,3\n", {"table.rowModified@1"}, {{"#3", "", "3"}}},
      {"lost, two past the header", "a,b\n1,2,3,4\n", "a,b\n1,2\n", {"table.rowModified@1"},
       {{"#3", "3", ""}, {"#4", "4", ""}}},
      {"after a named change", "a,b\n1,x,3\n", "a,b\n1,y,4\n", {"table.rowModified@1"},
       {{"b", "x", "y"}, {"#3", "3", "4"}}},
      {"equal", "a,b\n1,2,3\n", "a,b\n1,2,3\n", {}, {}},
      // A position that one header names belongs to that column, which the other side lacks.
      {"named on one side", "a,b\n1,2,3\n", "a,b,c\n1,2,4\n", {"table.columnAdded@c"}, {}},
  };
  for (const auto& c : cases) {
    const auto result = TableComparator::compareTables(tableOf(c.before), tableOf(c.after));
    EXPECT_EQ(describe(result.changes), c.changes) << c.name;
    if (!result.changes.empty() && !c.details.empty()) {
      EXPECT_EQ(result.changes[0].details(), c.details) << c.name;
    }
  }
}

TEST_F(TableComparisonTest, KeyColumnRules) {
  {
    const auto result =
        TableComparator::compareTables(tableOf("v,id\nfirst\nsecond\nthird,3\n"), tableOf("v,id\nSECOND\nthird,3\n"));
    // The first common column that passes is the key: v repeats nothing on either side, so rows
    // match by v although their v values changed.
    EXPECT_EQ(describe(result.changes),
              (std::vector<std::string>{"table.rowRemoved@first", "table.rowRemoved@second", "table.rowAdded@SECOND"}));
  }
  {
    // An empty key is a key like any other: the row with an empty id has no partner after.
    const auto result = TableComparator::compareTables(tableOf("id,v\n1,a\n\"\",x\n2,b\n"), tableOf("id,v\n1,a\n2,b\n"));
    EXPECT_EQ(describe(result.changes), std::vector<std::string>{"table.rowRemoved@"});
  }
  {
    // Rows without a cell for the key column share the empty key; only the later one is compared
    // (the earlier "y" row would have given a change).
    const auto result = TableComparator::compareTables(tableOf("v,id\nx,1\ny\nx\n"), tableOf("v,id\nx,1\nx,\n"));
    EXPECT_EQ(describe(result.changes), std::vector<std::string>{});
    const auto swapped = TableComparator::compareTables(tableOf("v,id\nx,1\nx\ny\n"), tableOf("v,id\nx,1\nx,\n"));
    EXPECT_EQ(describe(swapped.changes), std::vector<std::string>{"table.rowModified@"});
  }
  {
    // A key whose values repeat after is not a key; the next column is tried.
    const auto result =
        TableComparator::compareTables(tableOf("a,b\n1,x\n2,y\n"), tableOf("a,b\n1,x\n1,y\n"));
    EXPECT_EQ(describe(result.changes), std::vector<std::string>{"table.rowModified@y"});
    EXPECT_EQ(result.changes[0].details(), (std::vector<ChangeDetail>{{"a", "2", "1"}}));
  }
  {
    // Values that are canonically equal repeat.
    const auto result = TableComparator::compareTables(tableOf("k\n\u00E9\ne\u0301\n"), tableOf("k\n\u00E9\n"));
    EXPECT_EQ(describe(result.changes), std::vector<std::string>{"table.rowRemoved@#2"});
  }
  {
    // Keys sort by code point: "10" before "9", "B" before "a".
    const auto result = TableComparator::compareTables(tableOf("k\n9\n10\na\nB\n"), tableOf("k\n"));
    EXPECT_EQ(describe(result.changes), (std::vector<std::string>{"table.rowRemoved@10", "table.rowRemoved@9",
                                                                  "table.rowRemoved@B", "table.rowRemoved@a"}));
  }
}

// A name that a header repeats pairs by occurrence: the first x with the first x, the second with
// the second. Both x columns used to read the first x cell, so the second cell's change was lost.
TEST_F(TableComparisonTest, RepeatedColumnNamesCompareByOccurrence) {
  const auto both = TableComparator::compareTables(tableOf("id,x,x\n1,a,b\n"), tableOf("id,x,x\n1,c,d\n"));
  ASSERT_EQ(describe(both.changes), std::vector<std::string>{"table.rowModified@1"});
  EXPECT_EQ(both.changes[0].details(), (std::vector<ChangeDetail>{{"x", "a", "c"}, {"x", "b", "d"}}));
  EXPECT_EQ(drevalonLocalized(both.changes[0].summary()), "Row 1: 2 cell(s) changed.");

  // Only the second x changed.
  const auto second = TableComparator::compareTables(tableOf("id,x,x\n1,a,b\n"), tableOf("id,x,x\n1,a,d\n"));
  ASSERT_EQ(describe(second.changes), std::vector<std::string>{"table.rowModified@1"});
  EXPECT_EQ(second.changes[0].details(), (std::vector<ChangeDetail>{{"x", "b", "d"}}));

  // One x fewer: the second x was removed, the first compares with the only one left.
  const auto fewer = TableComparator::compareTables(tableOf("id,x,x\n1,a,b\n"), tableOf("id,x\n1,c\n"));
  ASSERT_EQ(describe(fewer.changes), (std::vector<std::string>{"table.columnRemoved@x", "table.rowModified@1"}));
  EXPECT_EQ(fewer.changes[1].details(), (std::vector<ChangeDetail>{{"x", "a", "c"}}));

  // Repeats moved around other columns still pair by occurrence.
  const auto moved = TableComparator::compareTables(tableOf("id,x,y,x\n1,a,m,b\n"), tableOf("x,id,x,y\na,1,b,m\n"));
  EXPECT_TRUE(moved.changes.empty());
}

TEST_F(TableComparisonTest, WideHeadersOverShortRows) {
  // 20 000 columns, rows of one or two cells: the key choice and the row comparison look only at
  // the cells that exist, and the columns beyond both rows compare as empty texts.
  std::string header;
  for (int c = 0; c < 20000; ++c) header += (c > 0 ? ",c" : "c") + std::to_string(c);
  std::string keyed = header + "\n", keyedAfter = header + "\n";
  for (int r = 0; r < 20000; ++r) {
    keyed += std::to_string(r) + "\n";
    keyedAfter += std::to_string(r) + (r == 777 ? ",x,,y\n" : "\n");
  }
  const auto byKey = TableComparator::compareTables(tableOf(keyed), tableOf(keyedAfter));
  ASSERT_EQ(describe(byKey.changes), std::vector<std::string>{"table.rowModified@777"});
  EXPECT_EQ(byKey.changes[0].details(), (std::vector<ChangeDetail>{{"c1", "", "x"}, {"c3", "", "y"}}));

  // The same width where the first column repeats: every column is tried as key and none has
  // values, so rows are aligned by position.
  std::string repeated = header + "\n", repeatedAfter = header + "\n";
  for (int r = 0; r < 20000; ++r) {
    repeated += "v\n";
    repeatedAfter += (r == 5 ? "w\n" : "v\n");
  }
  const auto byPosition = TableComparator::compareTables(tableOf(repeated), tableOf(repeatedAfter));
  EXPECT_EQ(describe(byPosition.changes), (std::vector<std::string>{"table.rowRemoved@#6", "table.rowAdded@#6"}));
}

TEST_F(TableComparisonTest, PayloadListsExactlyTheRowChangesInOrder) {
  const auto result = TableComparator::compareTables(tableOf("id,v\n1,a\n2,b\n3,c\n"), tableOf("v,id,w\nA,1,x\nd,4,y\n"));
  ASSERT_EQ(describe(result.changes),
            (std::vector<std::string>{"table.columnAdded@w", "table.rowModified@1", "table.rowRemoved@2",
                                      "table.rowRemoved@3", "table.rowAdded@4"}));
  using S = TableDiffPayload::Status;
  const std::vector<TableDiffPayload::Row> expected = {
      {"1", S::modified, {{"id", "1", "1"}, {"v", "a", "A"}}},
      {"2", S::removed, {}},
      {"3", S::removed, {}},
      {"4", S::added, {}},
  };
  // The key column compares too; its values are equal, so it never shows.
  ASSERT_EQ(result.payloadRows.size(), 4u);
  EXPECT_EQ(result.payloadRows[0].cells, (std::vector<ChangeDetail>{{"v", "a", "A"}}));
  for (std::size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(result.payloadRows[i], expected[i]) << i;
  EXPECT_EQ(result.payloadRows[0].key, "1");
  EXPECT_EQ(result.payloadRows[0].status, S::modified);
}

TEST_F(TableComparisonTest, PositionalAlignmentBeyondItsBudgetIsCoarseAndTruncated) {
  // One column whose values repeat ("x" twice on each side): no key. The 1500 rows between
  // stand in reverse order after, so the shortest script has about 3000 edits.
  std::string before = "v\nx\n", after = "v\nx\n";
  for (int i = 0; i < 1500; ++i) {
    before += "r" + std::to_string(i) + "\n";
    after += "r" + std::to_string(1499 - i) + "\n";
  }
  before += "x\n";
  after += "x\n";
  const Table a = tableOf(before), b = tableOf(after);

  const auto coarse = TableComparator::compareTables(a, b, /*maxAlignmentSteps=*/1);
  EXPECT_TRUE(coarse.truncated);
  ASSERT_EQ(coarse.changes.size(), 3000u);
  // The common first and last rows stay matched; the rest is removed, then added.
  EXPECT_EQ(describe(coarse.changes).front(), "table.rowRemoved@#2");
  EXPECT_EQ(describe(coarse.changes)[1499], "table.rowRemoved@#1501");
  EXPECT_EQ(describe(coarse.changes)[1500], "table.rowAdded@#2");
  EXPECT_EQ(describe(coarse.changes).back(), "table.rowAdded@#1501");
  EXPECT_EQ(coarse.payloadRows.size(), 3000u);

  const auto exact = TableComparator::compareTables(a, b);
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.changes.size(), 2998u);  // one of the reversed rows stays matched
}

TEST_F(TableComparisonTest, LargeKeyedTablesCompareQuickly) {
  // 50 000 rows in another order with 1 % of the cells changed: hashed and ordered indexes, no
  // pairwise work.
  std::string before = "id,name,qty\n", after = "id,name,qty\n";
  for (int i = 0; i < 50000; ++i) before += std::to_string(i) + ",n" + std::to_string(i) + ",1\n";
  for (int i = 49999; i >= 0; --i) after += std::to_string(i) + ",n" + std::to_string(i) + (i % 100 == 0 ? ",2\n" : ",1\n");
  const auto result = TableComparator::compareTables(tableOf(before), tableOf(after));
  EXPECT_EQ(result.changes.size(), 500u);
  for (const AnyChange& c : result.changes) ASSERT_EQ(c.kind(), TableChangeKind::rowModified);
}

}  // namespace
}  // namespace drevalon
