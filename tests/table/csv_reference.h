// A literal, slow transcription of the CSV reading rules over ICU's grapheme clusters, used to
// check the fast reader (which looks at bytes and asks for cluster classes only near non-ASCII
// text) in the tests and in the reader's fuzz target.
//
//   Table expected = csv_reference::read(bytes);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode.h"
#include "table/csv_reader.h"

namespace drevalon::csv_reference {

// Valid UTF-8 passes through with only a leading byte order mark removed. Any other input maps
// each byte to the code point of the same value, so decoding never fails.
inline std::string decode(std::span<const std::uint8_t> bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (unicode::isValidUTF8(raw)) return std::string(raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw);
  std::string text;
  for (std::uint8_t b : bytes) unicode::appendUTF8(text, b);
  return text;
}

// A line break is compared as a whole cluster, and CRLF is one cluster, so it ends one row, not
// two.
inline bool isLineBreak(std::string_view c) { return c == "\r" || c == "\n" || c == "\r\n"; }

inline Table read(std::span<const std::uint8_t> bytes) {
  const std::string text = decode(bytes);
  const std::vector<std::string_view> chars = unicode::graphemes(text);

  // The delimiter vote: a doubled quote toggles twice and leaves the state unchanged. A comma
  // fused with a following combining mark forms a different cluster and does not count.
  int counts[3] = {0, 0, 0};
  const std::string_view candidates[3] = {",", ";", "\t"};
  bool inQuotes = false;
  for (std::string_view c : chars) {
    if (isLineBreak(c)) break;
    if (c == "\"") {
      inQuotes = !inQuotes;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      if (!inQuotes && c == candidates[k]) ++counts[k];
    }
  }
  // Only a strictly higher count replaces the current best, so ties keep the order comma,
  // semicolon, tab, and all zeros give comma.
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  const std::string_view delimiter = candidates[best];

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // A row that is a single empty field is dropped, which covers blank lines and a lone "" line.
  auto endRow = [&] {
    row.push_back(field);
    field.clear();
    if (!(row.size() == 1 && row[0].empty())) rows.push_back(row);
    row.clear();
  };
  inQuotes = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::string_view c = chars[i];
    if (inQuotes) {
      if (c == "\"") {
        if (i + 1 < chars.size() && chars[i + 1] == "\"") {
          field += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens quoting only at the start of a field. Anywhere else it is kept as text, as in
    // "ab\"cd".
    if (c == "\"" && field.empty()) {
      inQuotes = true;
    } else if (c == delimiter) {
      row.push_back(field);
      field.clear();
    } else if (isLineBreak(c)) {
      endRow();
    } else {
      field += c;
    }
  }
  // Input without a final line break still closes its last row, and an unclosed quote keeps its
  // text.
  if (!field.empty() || !row.empty()) endRow();

  Table table;
  table.delimiter = std::string(delimiter);
  if (!rows.empty()) {
    table.header = rows[0];
    table.rows.assign(rows.begin() + 1, rows.end());
  }
  return table;
}

}  // namespace drevalon::csv_reference
