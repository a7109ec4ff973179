// The compact cell offsets: 4 bytes per value while values fit, 8 bytes from the first that does not,
// with every value read back unchanged either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "table/internal/cell_table.h"

namespace drevalon::table_internal {
namespace {

constexpr std::size_t k4G = std::size_t{1} << 32;

std::vector<std::size_t> valuesOf(const Positions& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.size(); ++i) out.push_back(p[i]);
  return out;
}

TEST(CellPositions, StartsWithZero) {
  const Positions p;
  EXPECT_EQ(valuesOf(p), std::vector<std::size_t>{0});
  EXPECT_EQ(p.back(), 0u);
}

TEST(CellPositions, ValuesPastThirtyTwoBitsWidenWithoutLosingEarlierOnes) {
  Positions p;
  p.push_back(7);
  p.push_back(k4G - 1);  // still fits
  p.push_back(k4G);      // the first that does not
  p.push_back(k4G + 12345);
  EXPECT_EQ(valuesOf(p), (std::vector<std::size_t>{0, 7, k4G - 1, k4G, k4G + 12345}));
  EXPECT_EQ(p.back(), k4G + 12345);
  p.truncate(2);
  EXPECT_EQ(valuesOf(p), (std::vector<std::size_t>{0, 7}));
  p.push_back(9);
  EXPECT_EQ(p.back(), 9u);
}

TEST(CellPositions, ReservingForLargeValuesWidensAtOnce) {
  Positions p;
  p.reserve(4, k4G + 1);
  p.push_back(3);
  p.push_back(k4G + 1);
  EXPECT_EQ(valuesOf(p), (std::vector<std::size_t>{0, 3, k4G + 1}));
}

TEST(CellPositions, TableCellsReadBackAfterRewindingARow) {
  // A blank line and the header are read and then dropped again (truncate), between real rows.
  const std::string csv = "id,name\n7,Ada\n\n8,\"B,c\"\n";
  const CellTable t = readCells(std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
  ASSERT_EQ(t.rowCount(), 2u);
  EXPECT_EQ(t.cell(0, 0), "7");
  EXPECT_EQ(t.cell(0, 1), "Ada");
  EXPECT_EQ(t.cell(1, 1), "B,c");
  EXPECT_EQ(t.joinedRow(1), "8\x1F" "B,c");
}

}  // namespace
}  // namespace drevalon::table_internal
