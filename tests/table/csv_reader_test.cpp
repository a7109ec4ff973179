// The CSV reader: decoding, delimiter detection, row splitting and the header split, checked on
// the rules' edge cases and against the literal grapheme-cluster reading of the rules.
#include "table/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "table/csv_reference.h"

namespace drevalon {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Copies the text into bytes so that string literals, including ones that are not valid UTF-8 such
// as "\xE9", reach the reader as raw input.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
Table readText(std::string_view s) { return CSVReader().read(bytesOf(s)); }

// One rule case: its name becomes the test's parameter name through the lambda at the end of the
// instantiation, so each name must be unique and made only of letters, digits and underscores.
struct ReadCase {
  std::string name;
  std::string input;
  std::vector<std::string> header;
  Rows rows;
  std::string delimiter;
};

class CSVReaderCases : public ::testing::TestWithParam<ReadCase> {};

// Header, rows and delimiter are checked one by one so that a failure points at the part that
// differs, then the whole Table is checked against the reference reading.
TEST_P(CSVReaderCases, ReadsTheTable) {
  const ReadCase& c = GetParam();
  const Table t = readText(c.input);
  EXPECT_EQ(t.header, c.header);
  EXPECT_EQ(t.rows, c.rows);
  EXPECT_EQ(t.delimiter, c.delimiter);
  // The fast reader agrees with the literal reading of the rules.
  EXPECT_EQ(t, csv_reference::read(bytesOf(c.input)));
}

// Example from the cases below: in "SemicolonWinsTwoToOne" the first line holds two semicolons and
// one comma, so the semicolon wins and "c,d" stays one field. The combining-mark cases check that
// a role character fused into a grapheme cluster loses its role.
INSTANTIATE_TEST_SUITE_P(
    Rules, CSVReaderCases,
    ::testing::Values(
        ReadCase{"LF", "a,b\nc,d\n", {"a", "b"}, {{"c", "d"}}, ","},
        ReadCase{"CRLF", "a,b\r\nc,d\r\n", {"a", "b"}, {{"c", "d"}}, ","},
        ReadCase{"LoneCR", "a,b\rc,d\r", {"a", "b"}, {{"c", "d"}}, ","},
        ReadCase{"NoFinalBreak", "a,b\nc,d", {"a", "b"}, {{"c", "d"}}, ","},
        ReadCase{"SemicolonWinsTwoToOne", "a;b;c,d\n", {"a", "b", "c,d"}, {}, ";"},
        ReadCase{"QuotedCommaNotCounted", "\"x,y\";z\n", {"x,y", "z"}, {}, ";"},
        ReadCase{"Tab", "a\tb\nc\td\n", {"a", "b"}, {{"c", "d"}}, "\t"},
        ReadCase{"TieGoesToCommaFirst", "a,b;c\n", {"a", "b;c"}, {}, ","},
        ReadCase{"TieSemicolonBeforeTab", "a;b\tc\n", {"a", "b\tc"}, {}, ";"},
        ReadCase{"NoCandidateGivesComma", "abc\n", {"abc"}, {}, ","},
        ReadCase{"DelimiterFromFirstLineOnly", "a\nb;c;d\n", {"a"}, {{"b;c;d"}}, ","},
        ReadCase{"FirstLineEndsInsideQuotes", "\"a\nb;c\",d\n", {"a\nb;c", "d"}, {}, ","},
        ReadCase{"DoubledQuotes", "\"he said \"\"hi\"\"\"\n", {"he said \"hi\""}, {}, ","},
        ReadCase{"BlankLinesDropped", "a,b\n\n\nc,d\n", {"a", "b"}, {{"c", "d"}}, ","},
        ReadCase{"LoneEmptyQuotedFieldDropped", "a,b\n\"\"\nc,d\n", {"a", "b"}, {{"c", "d"}}, ","},
        ReadCase{"DelimitersOnly", "a,b\n,\n", {"a", "b"}, {{"", ""}}, ","},
        ReadCase{"TrailingDelimiter", "a,b,\n", {"a", "b", ""}, {}, ","},
        ReadCase{"RaggedRowsKept", "a,b\n1,2,3\n4\n", {"a", "b"}, {{"1", "2", "3"}, {"4"}}, ","},
        ReadCase{"QuotedLineBreak", "a,\"b\nc\",d\n", {"a", "b\nc", "d"}, {}, ","},
        ReadCase{"UnclosedQuoteTakesTheRest", "a,\"unclosed\nrest\n", {"a", "unclosed\nrest\n"}, {}, ","},
        ReadCase{"TextAfterClosingQuote", "\"ab\"cd\n", {"abcd"}, {}, ","},
        ReadCase{"QuoteInsideField", "ab\"cd\n", {"ab\"cd"}, {}, ","},
        ReadCase{"SpaceBeforeQuote", "x, \"a,b\"\n", {"x", " \"a", "b\""}, {}, ","},
        ReadCase{"Latin1", "c\xE9\n", {"c\u00E9"}, {}, ","},
        ReadCase{"Latin1C1ControlsStay", "\x80;\x9F\n", {"\u0080", "\u009F"}, {}, ";"},
        ReadCase{"Empty", "", {}, {}, ","},
        ReadCase{"OnlyLineBreaks", "\r\n\n\r", {}, {}, ","},
        ReadCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFid,name\n1,a\n", {"id", "name"}, {{"1", "a"}}, ","},
        ReadCase{"CombiningMarkAfterQuote", "\"\u0301a,b\n", {"\"\u0301a", "b"}, {}, ","},
        ReadCase{"CombiningMarkAfterDelimiter", "a,\u0301b,c\n", {"a,\u0301b", "c"}, {}, ","},
        ReadCase{"CombiningMarkAfterLineBreakStartsTheNextRow", "a,b\n\u0301c,d\n", {"a", "b"}, {{"\u0301c", "d"}},
                 ","},
        ReadCase{"PrependJoinsTheDelimiter", "a\u0600,b;c\n", {"a\u0600,b", "c"}, {}, ";"},
        ReadCase{"MarkedQuoteDoesNotCloseQuotes", "\"a\"\u0301b\",c\n", {"a\"\u0301b", "c"}, {}, ","},
        ReadCase{"MarkedSecondQuoteIsNotADoubledQuote", "\"a\"\"\u0301,b\n", {"a\"\u0301", "b"}, {}, ","}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The first line ends at the first line break even inside quotes. In the first check, two tabs
// outweigh one semicolon, and the six semicolons after the break are not counted. In the second,
// all three semicolons are inside quotes, so the comma wins.
TEST(CSVReaderTest, DetectsTheDelimiterOfTheFirstLineOnly) {
  EXPECT_EQ(CSVReader::detectDelimiter("a\tb\tc;d\n;;;;;;"), "\t");
  EXPECT_EQ(CSVReader::detectDelimiter("\"a;b;c\",d"), ",");
  EXPECT_EQ(CSVReader::detectDelimiter("\"\"a;b"), ";");  // a doubled quote flips twice
  EXPECT_EQ(CSVReader::detectDelimiter(""), ",");
}

TEST(CSVReaderTest, SameCountsAlwaysGiveTheSameDelimiter) {
  // Ties are settled by the order comma, semicolon, tab, whatever order the characters stand in.
  for (std::string line : {",;\t", "\t;,", ";\t,", "\t,;"}) EXPECT_EQ(CSVReader::detectDelimiter(line), ",") << line;
  // With no comma present, a tie goes to the semicolon over the tab.
  for (std::string line : {";\t", "\t;"}) EXPECT_EQ(CSVReader::detectDelimiter(line), ";") << line;
}

TEST(CSVReaderTest, AnyBytesRead) {
  // Not UTF-8: every byte becomes its Latin-1 character, so nothing is lost and nothing fails.
  std::vector<std::uint8_t> all;
  // The 256 bytes taken in order are not valid UTF-8, so the whole input takes the byte-by-byte
  // Latin-1 path.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  const Table t = CSVReader().read(all);
  // Only the header cells are checked for valid UTF-8 here; the comparison with the reference
  // below covers every row.
  std::string joined;
  for (const auto& cell : t.header) joined += cell;
  EXPECT_TRUE(unicode::isValidUTF8(joined));
  EXPECT_EQ(t, csv_reference::read(all));
}

TEST(CSVReaderTest, AgreesWithTheLiteralReadingOnGeneratedInput) {
  // Small alphabets with every role character, combining and spacing marks, a prepended mark and
  // a zero-width joiner, so that clusters form around the role characters in every way.
  const std::vector<std::string> pieces = {",", ";", "\t", "\"", "\r", "\n", "\r\n", "a", " ", "\u0301",
                                           "\u0903", "\u200D", "\u0600", "\u00E9", "\xF0\x9F\x98\x80", "\xE9"};
  // A fixed seed makes every round, and any failing input, reproducible.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    // Up to 23 pieces. A lone "\r" followed by "\n" can form a CRLF cluster, and the bare "\xE9"
    // piece makes the whole input invalid UTF-8, so both decoding paths are exercised.
    const int length = static_cast<int>(rng() % 24);
    for (int i = 0; i < length; ++i) input += pieces[rng() % pieces.size()];
    const auto bytes = bytesOf(input);
    // ASSERT stops at the first mismatch and prints the input that caused it.
    ASSERT_EQ(CSVReader().read(bytes), csv_reference::read(bytes)) << ::testing::PrintToString(input);
  }
}

TEST(CSVReaderTest, LongInputsStayLinear) {
  // One huge quoted field and many short rows: single passes, no quadratic work.
  std::string big = "\"" + std::string(1 << 20, 'x') + "\n";
  // The quote never closes, so the single field takes the rest of the input: 2^20 x's plus the
  // final "\n", hence the size of 2^20 + 1.
  const Table open = readText(big);
  ASSERT_EQ(open.header.size(), 1u);
  EXPECT_EQ(open.header[0].size(), (1u << 20) + 1);

  std::string many = "k,v\n";
  // Numbers 0 to 99999 as keys, so the last row must read "99999".
  for (int i = 0; i < 100000; ++i) many += std::to_string(i) + ",x\n";
  const Table t = readText(many);
  EXPECT_EQ(t.rows.size(), 100000u);
  EXPECT_EQ(t.rows.back(), (std::vector<std::string>{"99999", "x"}));
}

}  // namespace
}  // namespace drevalon
