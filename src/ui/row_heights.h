// RowHeights: the heights of a long list of rows of different heights, where a row's top and the
// row at a given height are found in O(log n) and one row's new height moves every row below it at
// once (a Fenwick tree over the heights). The scrolling views that paint only the rows in sight
// keep their measured and estimated heights in it.
//
//   RowHeights heights;
//   heights.reset({20, 20, 40});
//   heights.set(0, 30);
//   heights.offset(2);   // 50: the top of row 2
//   heights.rowAt(55);   // 2
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drevalon {

// Sums of row heights with updates and searches in O(log n).
class RowHeights {
 public:
  void reset(std::vector<std::int64_t> heights);
  void set(std::size_t row, std::int64_t height);
  std::int64_t height(std::size_t row) const { return heights_[row]; }
  // The sum of the heights of the rows before `row`.
  std::int64_t offset(std::size_t row) const;
  std::int64_t total() const { return offset(heights_.size()); }
  // The row that holds position `y` (the last row for positions past the end).
  std::size_t rowAt(std::int64_t y) const;
  std::size_t size() const { return heights_.size(); }

 private:
  std::vector<std::int64_t> heights_;
  std::vector<std::int64_t> tree_;
};

}  // namespace drevalon
