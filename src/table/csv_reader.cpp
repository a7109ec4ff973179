#include "table/csv_reader.h"

#include <array>
#include <cstring>

#include <unicode/uchar.h>

#include "platform/unicode.h"
#include "table/internal/cell_table.h"

namespace drevalon {
namespace {

// The bytes that can play a role: the quote, the delimiter candidates and the line breaks. All
// other bytes are cell content whatever characters they belong to.
constexpr std::array<bool, 256> kRoleBytes = [] {
  std::array<bool, 256> roles{};
  for (unsigned char c : {'"', ',', ';', '\t', '\r', '\n'}) roles[c] = true;
  return roles;
}();

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The scalar that ends just before byte `end` of valid UTF-8 text.
char32_t scalarBefore(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && isContinuationByte(static_cast<unsigned char>(text[start]))) --start;
  return unicode::decodeScalar(text.substr(start, end - start)).scalar;
}

int graphemeBreakClass(char32_t scalar) {
  return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// Whether the ASCII role byte at `i` is a user-perceived character of its own (CR LF counts as
// one, starting at the CR). Tab, CR and LF are controls, and clusters always break around
// controls. A quote, comma or semicolon joins a preceding Prepend scalar and any following
// Extend, ZWJ or SpacingMark scalars; nothing else in the cluster rules can touch an ASCII
// character of class Other. ASCII scalars have none of those classes, so the lookups run only
// next to non-ASCII text.
bool standsAlone(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == '\t' || c == '\r' || c == '\n') return true;
  if (i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0x80 &&
      graphemeBreakClass(scalarBefore(text, i)) == U_GCB_PREPEND) {
    return false;
  }
  if (i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
    const int next = graphemeBreakClass(unicode::decodeScalar(text.substr(i + 1, 4)).scalar);
    if (next == U_GCB_EXTEND || next == U_GCB_ZWJ || next == U_GCB_SPACING_MARK) return false;
  }
  return true;
}

// The role character at `i`, or 0 when byte `i` is plain content.
char roleAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (!kRoleBytes[c] || !standsAlone(text, i)) return 0;
  return static_cast<char>(c);
}

// The text to split: the bytes themselves when they are strict UTF-8 (less a leading byte-order
// mark, so a file saved with one reads like the same file without), else their ISO Latin-1
// reading (every byte the code point of its value), kept in `decoded`.
std::string_view decode(std::span<const std::uint8_t> bytes, std::string& decoded) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (unicode::isValidUTF8(raw)) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return raw.starts_with(bom) ? raw.substr(bom.size()) : raw;
  }
  decoded.reserve(bytes.size() + bytes.size() / 2);
  for (std::uint8_t b : bytes) unicode::appendUTF8(decoded, b);
  return decoded;
}

// Splits the text into the first row (the header) and the data rows of a CellTable. A cell's
// bytes go straight into the table's one buffer: no string per cell, no vector per row.
class RowSplitter {
 public:
  RowSplitter(std::string_view text, char delimiter, table_internal::CellTable& out)
      : text_(text), delimiter_(delimiter), out_(out) {}

  void split() {
    const std::size_t n = text_.size();
    // Every cell's separator stands for the delimiter or line break after it, or for the end of
    // the text: the cells never need more than the text and one byte. Delimiters and line feeds
    // bound the number of cells and rows, so neither list grows by copying.
    out_.text.reserve(n + 1);
    std::size_t breaks = 0, delimiters = 0;
    for (char c : text_) {
      breaks += c == '\n' ? 1 : 0;
      delimiters += c == delimiter_ ? 1 : 0;
    }
    out_.cellStarts.reserve(breaks + delimiters + 2, n + 1);
    out_.rowStarts.reserve(breaks + 2, breaks + delimiters + 1);

    std::size_t i = 0;
    bool inQuotes = false;
    while (i < n) {
      // Plain content runs are copied whole; only role bytes need a closer look.
      std::size_t run = i;
      while (run < n && !kRoleBytes[static_cast<unsigned char>(text_[run])]) ++run;
      if (run > i) {
        out_.text.append(text_, i, run - i);
        i = run;
        continue;
      }
      const char role = roleAt(text_, i);
      if (role == 0) {
        out_.text.push_back(text_[i]);
        ++i;
        continue;
      }
      if (inQuotes) {
        if (role == '"') {
          if (i + 1 < n && text_[i + 1] == '"' && roleAt(text_, i + 1) == '"') {
            out_.text.push_back('"');
            i += 2;
          } else {
            inQuotes = false;
            ++i;
          }
        } else {
          out_.text.push_back(role);
          ++i;
        }
        continue;
      }
      if (role == '"' && cellEmpty()) {
        inQuotes = true;
        ++i;
      } else if (role == delimiter_) {
        endCell();
        ++i;
      } else if (role == '\r' || role == '\n') {
        i += (role == '\r' && i + 1 < n && text_[i + 1] == '\n') ? 2 : 1;
        endRow();
      } else {
        out_.text.push_back(role);
        ++i;
      }
    }
    if (!cellEmpty() || cellsInRow() > 0) endRow();
  }

 private:
  bool cellEmpty() const { return out_.text.size() == out_.cellStarts.back(); }
  std::size_t cellsInRow() const { return out_.cellStarts.size() - 1 - out_.rowStarts.back(); }

  void endCell() {
    out_.text.push_back(table_internal::CellTable::kSeparator);
    out_.cellStarts.push_back(out_.text.size());
  }

  void endRow() {
    endCell();
    auto& starts = out_.cellStarts;
    const std::size_t first = out_.rowStarts.back();
    // A row of one empty cell is a blank line, not a row.
    if (cellsInRow() == 1 && starts[first + 1] - starts[first] == 1) {
      rewindTo(first);
      return;
    }
    if (!headerRead_) {
      headerRead_ = true;
      out_.header.reserve(cellsInRow());
      for (std::size_t k = first; k + 1 < starts.size(); ++k) {
        out_.header.emplace_back(out_.text, starts[k], starts[k + 1] - 1 - starts[k]);
      }
      rewindTo(first);
      return;
    }
    out_.rowStarts.push_back(starts.size() - 1);
  }

  // Drops the cells from number `first` on, which all belong to the row being read.
  void rewindTo(std::size_t first) {
    out_.text.resize(out_.cellStarts[first]);
    out_.cellStarts.truncate(first + 1);
  }

  std::string_view text_;
  char delimiter_;
  table_internal::CellTable& out_;
  bool headerRead_ = false;
};

}  // namespace

std::string CSVReader::detectDelimiter(std::string_view text) {
  static constexpr char kCandidates[] = {',', ';', '\t'};
  std::size_t counts[3] = {0, 0, 0};
  bool inQuotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') break;  // controls always stand alone: the first line ends here
    if (!kRoleBytes[static_cast<unsigned char>(c)]) continue;
    const char role = roleAt(text, i);
    if (role == '"') {
      inQuotes = !inQuotes;
    } else if (role != 0 && !inQuotes) {
      for (std::size_t k = 0; k < 3; ++k) counts[k] += (role == kCandidates[k]) ? 1 : 0;
    }
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return std::string(1, kCandidates[best]);
}

Table CSVReader::read(std::span<const std::uint8_t> bytes) const { return table_internal::readCells(bytes).toTable(); }

namespace table_internal {

CellTable readCells(std::span<const std::uint8_t> bytes) {
  // ISO Latin-1 accepts every byte, so decoding has no failure to report.
  std::string decoded;
  const std::string_view text = decode(bytes, decoded);
  CellTable table;
  table.delimiter = CSVReader::detectDelimiter(text);
  RowSplitter(text, table.delimiter.front(), table).split();
  return table;
}

void CellTable::addRow(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) {
    text += cell;
    text.push_back(kSeparator);
    cellStarts.push_back(text.size());
  }
  rowStarts.push_back(cellStarts.size() - 1);
}

Table CellTable::toTable() const {
  Table table;
  table.header = header;
  table.delimiter = delimiter;
  table.rows.reserve(rowCount());
  for (std::size_t r = 0; r < rowCount(); ++r) {
    std::vector<std::string>& row = table.rows.emplace_back();
    row.reserve(cellCount(r));
    for (std::size_t c = 0; c < cellCount(r); ++c) row.emplace_back(cell(r, c));
  }
  return table;
}

CellTable CellTable::fromTable(const Table& table) {
  CellTable cells;
  cells.header = table.header;
  cells.delimiter = table.delimiter;
  std::size_t cellCount = 0;
  for (const auto& row : table.rows) cellCount += row.size();
  cells.rowStarts.reserve(table.rows.size() + 1, cellCount);
  for (const auto& row : table.rows) cells.addRow(row);
  return cells;
}

}  // namespace table_internal

}  // namespace drevalon
