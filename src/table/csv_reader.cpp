#include "table/csv_reader.h"

#include <array>
#include <cstring>

#include <unicode/uchar.h>

#include "platform/unicode.h"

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

// Strict UTF-8, else ISO Latin-1 (every byte the code point of its value). The UTF-8 decoding
// drops a leading byte-order mark, so a file saved with one reads like the same file without.
std::string decode(std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (unicode::isValidUTF8(raw)) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return std::string(raw.starts_with(bom) ? raw.substr(bom.size()) : raw);
  }
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  for (std::uint8_t b : bytes) unicode::appendUTF8(text, b);
  return text;
}

class RowSplitter {
 public:
  RowSplitter(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  std::vector<std::vector<std::string>> split() {
    const std::size_t n = text_.size();
    std::size_t i = 0;
    bool inQuotes = false;
    while (i < n) {
      // Plain content runs are copied whole; only role bytes need a closer look.
      std::size_t run = i;
      while (run < n && !kRoleBytes[static_cast<unsigned char>(text_[run])]) ++run;
      if (run > i) {
        field_.append(text_, i, run - i);
        i = run;
        continue;
      }
      const char role = roleAt(text_, i);
      if (role == 0) {
        field_.push_back(text_[i]);
        ++i;
        continue;
      }
      if (inQuotes) {
        if (role == '"') {
          if (i + 1 < n && text_[i + 1] == '"' && roleAt(text_, i + 1) == '"') {
            field_.push_back('"');
            i += 2;
          } else {
            inQuotes = false;
            ++i;
          }
        } else {
          field_.push_back(role);
          ++i;
        }
        continue;
      }
      if (role == '"' && field_.empty()) {
        inQuotes = true;
        ++i;
      } else if (role == delimiter_) {
        row_.push_back(std::move(field_));
        field_.clear();
        ++i;
      } else if (role == '\r' || role == '\n') {
        i += (role == '\r' && i + 1 < n && text_[i + 1] == '\n') ? 2 : 1;
        endRow();
      } else {
        field_.push_back(role);
        ++i;
      }
    }
    if (!field_.empty() || !row_.empty()) endRow();
    return std::move(rows_);
  }

 private:
  void endRow() {
    row_.push_back(std::move(field_));
    field_.clear();
    if (!(row_.size() == 1 && row_.front().empty())) rows_.push_back(std::move(row_));
    row_.clear();
  }

  std::string_view text_;
  char delimiter_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> row_;
  std::string field_;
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

Table CSVReader::read(std::span<const std::uint8_t> bytes) const {
  // ISO Latin-1 accepts every byte, so decoding has no failure to report.
  const std::string text = decode(bytes);
  Table table;
  table.delimiter = detectDelimiter(text);
  auto rows = RowSplitter(text, table.delimiter.front()).split();
  if (!rows.empty()) {
    table.header = std::move(rows.front());
    table.rows.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) table.rows.push_back(std::move(rows[r]));
  }
  return table;
}

}  // namespace drevalon
