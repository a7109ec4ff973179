// A table held as one buffer: every data cell's bytes (less their quoting) one after the other,
// each cell followed by U+001F, and the offsets where the cells and rows begin. A table of a
// million cells is three allocations instead of a string per cell and a vector per row, and a
// row's cells joined with U+001F (what the alignment by position compares) are a view into it.
//
//   CellTable t = table_internal::readCells(bytes);    // "id,name\n7,Ada\n"
//   t.header;                                          // {"id", "name"}
//   t.rowCount();                                      // 1
//   t.cell(0, 1);                                      // "Ada"
//   t.joinedRow(0);                                    // "7\x1FAda"
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/csv_reader.h"

namespace drevalon::table_internal {

// Ascending positions (offsets or numbers), 4 bytes each while every value fits 32 bits and 8 bytes
// from the first that does not on. A cell's start costs as much as a short cell's text otherwise.
class Positions {
 public:
  Positions() { narrow_.push_back(0); }

  std::size_t size() const { return wide_ ? wideValues_.size() : narrow_.size(); }
  std::size_t operator[](std::size_t i) const { return wide_ ? wideValues_[i] : narrow_[i]; }
  std::size_t back() const { return wide_ ? wideValues_.back() : narrow_.back(); }

  // Room for `count` values, none above `largest`.
  void reserve(std::size_t count, std::size_t largest) {
    if (largest > kNarrowMax) widen();
    if (wide_)
      wideValues_.reserve(count);
    else
      narrow_.reserve(count);
  }
  void push_back(std::size_t value) {
    if (!wide_ && value > kNarrowMax) widen();
    if (wide_)
      wideValues_.push_back(value);
    else
      narrow_.push_back(static_cast<std::uint32_t>(value));
  }
  // Keeps the first `count` values (count <= size()).
  void truncate(std::size_t count) {
    if (wide_)
      wideValues_.resize(count);
    else
      narrow_.resize(count);
  }

 private:
  static constexpr std::size_t kNarrowMax = 0xFFFFFFFFu;

  void widen() {
    if (wide_) return;
    wideValues_.reserve(std::max(narrow_.capacity(), narrow_.size() + 1));
    wideValues_.assign(narrow_.begin(), narrow_.end());
    narrow_ = {};
    wide_ = true;
  }

  bool wide_ = false;
  std::vector<std::uint32_t> narrow_;
  std::vector<std::uint64_t> wideValues_;
};

struct CellTable {
  std::vector<std::string> header;
  // One character: ",", ";" or "\t" when read from a file.
  std::string delimiter;
  // The data cells, each followed by the separator.
  std::string text;
  // Where cell k begins in `text`; one entry more than there are cells (the end of the last
  // cell's separator), so cell k ends one byte before cellStarts[k + 1].
  Positions cellStarts;
  // The number of the first cell of row r; one entry more than there are rows.
  Positions rowStarts;

  static constexpr char kSeparator = '\x1F';

  std::size_t rowCount() const { return rowStarts.size() - 1; }
  std::size_t cellCount(std::size_t row) const { return rowStarts[row + 1] - rowStarts[row]; }
  // The cell at `position` of `row`, or the empty text where the row has no such cell.
  std::string_view cell(std::size_t row, std::size_t position) const {
    if (position >= cellCount(row)) return {};
    const std::size_t k = rowStarts[row] + position;
    return std::string_view(text).substr(cellStarts[k], cellStarts[k + 1] - 1 - cellStarts[k]);
  }
  // The row's cells joined with the separator (the empty text for a row without cells).
  std::string_view joinedRow(std::size_t row) const {
    const std::size_t first = rowStarts[row], end = rowStarts[row + 1];
    if (first == end) return {};
    return std::string_view(text).substr(cellStarts[first], cellStarts[end] - 1 - cellStarts[first]);
  }

  // Appends a data row.
  void addRow(const std::vector<std::string>& cells);
  Table toTable() const;
  static CellTable fromTable(const Table& table);
};

// What CSVReader::read reads, in the compact form.
CellTable readCells(std::span<const std::uint8_t> bytes);

}  // namespace drevalon::table_internal
