// CSVReader: reads the bytes of a comma-, semicolon- or tab-separated file into a Table (the
// first row as header, the data rows, the detected delimiter). Every cell is the file's text
// less its quoting: no trimming, no type conversion, no padding of short rows.
//
//   Table t = CSVReader().read(bytes);      // "id,name\n7,Ada\n"
//   t.header;                               // {"id", "name"}
//   t.rows;                                 // {{"7", "Ada"}}
//   t.delimiter;                            // ","
//
// Bytes that are not UTF-8 are read as ISO Latin-1, which accepts any byte, so reading does not
// fail on content; a UTF-8 byte-order mark at the start is dropped with the decoding, so a file
// saved with one compares equal to the same file without.
// Characters are user-perceived characters: a quote, delimiter or line break that a combining
// mark joins (or that follows a prepended mark) is ordinary cell content.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // One character: ",", ";" or "\t" when read from a file.
  std::string delimiter;

  friend bool operator==(const Table&, const Table&) = default;
};

struct CSVReader {
  // Reads a whole file. Stateless; any number of reads may run at once. Never fails on content:
  // what is not UTF-8 reads as ISO Latin-1, which every byte sequence is.
  Table read(std::span<const std::uint8_t> bytes) const;

  // The delimiter detected on already decoded UTF-8 text (only its first line is looked at):
  // the most frequent of comma, semicolon and tab outside quotes; a tie goes to the one listed
  // first, so a line without any of them gives comma.
  static std::string detectDelimiter(std::string_view text);
};

}  // namespace drevalon
