/*
 * Row heights live in a 1-based Fenwick tree, tree_ with n+1 slots, beside the plain heights_ that
 * set() compares against to get the change; offset() sums a prefix and rowAt() descends the tree.
 */
#include "ui/row_heights.h"

#include <algorithm>
#include <utility>

namespace drevalon {

void RowHeights::reset(std::vector<std::int64_t> heights) {
  heights_ = std::move(heights);
  const std::size_t n = heights_.size();
  tree_.assign(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += heights_[i - 1];
    // Built in O(n): each node adds its finished sum to its parent, i plus its lowest set bit;
    // with n=3, node 2's parent is 4, past n, so it is skipped.
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

void RowHeights::set(std::size_t row, std::int64_t height) {
  const std::int64_t delta = height - heights_[row];
  if (delta == 0) return;
  heights_[row] = height;
  for (std::size_t i = row + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

std::int64_t RowHeights::offset(std::size_t row) const {
  std::int64_t sum = 0;
  for (std::size_t i = std::min(row, heights_.size()); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

std::size_t RowHeights::rowAt(std::int64_t y) const {
  if (heights_.empty()) return 0;
  // The number of whole rows whose end lies at or before y.
  std::size_t position = 0;
  std::size_t step = 1;
  while (step * 2 < tree_.size()) step *= 2;
  for (; step > 0; step /= 2) {
    if (position + step < tree_.size() && tree_[position + step] <= y) {
      position += step;
      y -= tree_[position];
    }
  }
  return std::min(position, heights_.size() - 1);
}

}  // namespace drevalon
