/*
 * Tests JSONParser on whole strings and on piece-by-piece byte sources. It covers the byte offset
 * and message of each fault, the value tree it builds, byte order mark handling, repeated keys,
 * and numbers that keep their source text alongside an exact decimal value. It also covers escapes
 * and UTF-8 checks, a million levels of nesting, and truncated input. errorCases is shared by the
 * whole-string and in-pieces tests, so both ways of reading must report identical faults. exactly
 * prints a tree with each number's source text, so two reads compare stricter than value equality.
 */
#include "json/json_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace drevalon {
namespace {

using SV = StructuredValue;
using Field = StructuredValue::Field;

// A fresh parser on the whole string; faulty input throws JSONParser::ParseError.
SV parse(std::string_view text) { return JSONParser().parse(text); }

// One faulty input, with the byte offset and the message the parser must report for it.
struct ErrorCase {
  std::string input;
  std::size_t offset;
  std::string message;
};

// Q stands for a double quote and B for a backslash, as in the written cases.
std::string qb(std::string text) {
  // Every uppercase Q and B is replaced, so any case passed through qb can't hold those letters as
  // themselves; hex digits in its escapes are written in lowercase or as F.
  for (char& c : text) {
    if (c == 'Q') c = '"';
    else if (c == 'B') c = '\\';
  }
  return text;
}

// Offsets are byte positions. At end of input the offset equals the input's length, as in "[1," at
// 3. Literal faults point at the first wrong byte ("trUe" at 2) or at the end ("tru" at 3). Number
// faults point at the number's first byte ("1e" at 0). For quote, backslash, "ud83d", quote, the
// fault is at 7, the byte right after the lone high surrogate.
std::vector<ErrorCase> errorCases() {
  return {
      {"", 0, "unexpected end of input"},
      {"   \n", 4, "unexpected end of input"},
      {"[", 1, "unexpected end of input"},
      {"[1,", 3, "unexpected end of input"},
      {qb("{QaQ:"), 5, "unexpected end of input"},
      {qb("{QaQ: "), 6, "unexpected end of input"},
      {"\xEF\xBB\xBFx", 0, "unexpected character"},
      {std::string("\xFF\xFE{\0}\0", 6), 0, "unexpected character"},  // UTF-16 with a byte order mark
      {"[1,]", 3, "unexpected character"},
      {"[1 2]", 3, "expected ']'"},
      {"[1", 2, "expected ']'"},
      {qb("{QaQ:1,}"), 7, "expected '\"'"},
      {"{a:1}", 1, "expected '\"'"},
      {"{", 1, "expected '\"'"},
      {qb("{QaQ 1}"), 5, "expected ':'"},
      {qb("{QaQ"), 4, "expected ':'"},
      {qb("{QaQ:1"), 6, "expected '}'"},
      {qb("{QaQ:1 QbQ:2}"), 7, "expected '}'"},
      {"tru", 3, "invalid literal"},
      {"trUe", 2, "invalid literal"},
      {"nul", 3, "invalid literal"},
      {"fals ", 4, "invalid literal"},
      {"[nulL]", 4, "invalid literal"},
      {"truex", 4, "unexpected trailing content"},
      {"1.2.3", 3, "unexpected trailing content"},
      {qb("QabcQ x"), 6, "unexpected trailing content"},
      {"{} {}", 3, "unexpected trailing content"},
      {".5", 0, "unexpected character"},
      {"+1", 0, "unexpected character"},
      {"-", 0, "invalid number"},
      {"[0, -x]", 4, "invalid number"},
      {"1e", 0, "invalid number"},
      {"[1E+]", 1, "invalid number"},
      {"-.", 0, "invalid number"},
      {qb("QBud83dQ"), 7, "unpaired surrogate"},
      {qb("QBud83dxQ"), 7, "unpaired surrogate"},
      {qb("QBud83dBnQ"), 8, "unpaired surrogate"},
      {qb("QBud83dB"), 8, "unpaired surrogate"},
      {qb("QBud83d"), 7, "unpaired surrogate"},
      {qb("QBude00Q"), 7, "invalid code point"},
      {qb("QBud83dBu0041Q"), 13, "invalid low surrogate"},
      {qb("QBud83dBud83dQ"), 13, "invalid low surrogate"},
      {qb("Q\xFFQ"), 3, "invalid UTF-8 in string"},
      {qb("[QokQ, Qa\xC3Q]"), 11, "invalid UTF-8 in string"},
      {qb("Q\xC0\x80Q"), 4, "invalid UTF-8 in string"},          // overlong NUL
      {qb("Q\xED\xA0\x80Q"), 5, "invalid UTF-8 in string"},      // encoded surrogate
      {qb("Q\xF4\x90\x80\x80Q"), 6, "invalid UTF-8 in string"},  // past U+10FFFF
      {qb("Q\x80Q"), 3, "invalid UTF-8 in string"},
      {qb("QBxQ"), 3, "invalid escape"},
      {qb("QB'Q"), 3, "invalid escape"},
      {qb("QabB"), 4, "unterminated escape"},
      {qb("QBu12"), 5, "unterminated unicode escape"},
      {qb("QBud83dBu"), 9, "unterminated unicode escape"},
      {qb("QBu12G4Q"), 5, "invalid unicode escape"},
      {qb("Qabc"), 4, "unterminated string"},
      {qb("Q"), 1, "unterminated string"},
      {qb("{QaQ:Qx"), 7, "unterminated string"},
      {qb("{QaBQ:1}"), 8, "unterminated string"},
      // Escape faults come before invalid UTF-8, which is only checked at the closing quote.
      {qb("Q\xFF" "BxQ"), 4, "invalid escape"},
      {qb("Q\xFF"), 2, "unterminated string"},
  };
}

// Each case must throw ParseError, and what() joins offset and message, e.g. "JSON parse error at
// byte 3: unexpected character".
TEST(JSONParserTest, FailuresNameTheOffsetAndMessage) {
  for (const auto& c : errorCases()) {
    try {
      parse(c.input);
      ADD_FAILURE() << "no error for " << c.input;
    } catch (const JSONParser::ParseError& e) {
      EXPECT_EQ(e.offset, c.offset) << c.input;
      EXPECT_EQ(e.message, c.message) << c.input;
      EXPECT_EQ(std::string(e.what()), "JSON parse error at byte " + std::to_string(c.offset) + ": " + c.message);
      EXPECT_EQ(e.description(), e.what());
    }
  }
}

TEST(JSONParserTest, DescriptionReadsAsWritten) {
  // Built directly, the error keeps the offset and message exactly as given.
  const JSONParser::ParseError e(3, "unexpected character");
  EXPECT_EQ(e.description(), "JSON parse error at byte 3: unexpected character");
  EXPECT_EQ(e.offset, 3u);
  EXPECT_EQ(e.message, "unexpected character");
}

// Whitespace around the document, \r\n\t included, is skipped; numbers keep their source text
// ("-2.50") while decimalValue compares by value with -2.5.
TEST(JSONParserTest, ValueModel) {
  const SV v = parse(qb(" {QaQ: [1, -2.50, true, false, null, QxQ], QbQ: {}, QcQ: []} \r\n\t"));
  const auto fields = *v.fields();
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].key(), "a");
  EXPECT_EQ(fields[1].key(), "b");
  EXPECT_EQ(fields[2].key(), "c");
  const auto items = *fields[0].value().items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(*items[0].raw(), "1");
  EXPECT_EQ(*items[1].raw(), "-2.50");
  EXPECT_EQ(*items[1].decimalValue(), *Decimal::parse("-2.5"));
  EXPECT_EQ(items[2], SV::boolean(true));
  EXPECT_EQ(items[3], SV::boolean(false));
  EXPECT_EQ(items[4].kind(), SV::Kind::null);
  EXPECT_EQ(*items[5].stringValue(), "x");
  EXPECT_TRUE(fields[1].value().fields()->empty());
  EXPECT_TRUE(fields[2].value().items()->empty());
}

TEST(JSONParserTest, AnyValueMayStandAtTheTop) {
  EXPECT_EQ(*parse("42").raw(), "42");
  EXPECT_EQ(*parse(qb(" QhiQ ")).stringValue(), "hi");
  EXPECT_EQ(parse("null").kind(), SV::Kind::null);
  EXPECT_EQ(parse("true"), SV::boolean(true));
}

// The mark's three bytes are not counted: "[1,]" after a mark fails at 3, just as it does without
// one.
TEST(JSONParserTest, ByteOrderMarkIsSkippedAndOffsetsCountAfterIt) {
  EXPECT_TRUE(parse("\xEF\xBB\xBF{}").fields()->empty());
  try {
    parse("\xEF\xBB\xBF[1,]");
    ADD_FAILURE();
  } catch (const JSONParser::ParseError& e) {
    EXPECT_EQ(e.offset, 3u);
  }
  // Only one mark is skipped, and only at the start.
  EXPECT_THROW(parse("\xEF\xBB\xBF\xEF\xBB\xBF{}"), JSONParser::ParseError);
  EXPECT_THROW(parse(" \xEF\xBB\xBF{}"), JSONParser::ParseError);
}

// A repeated key is kept as a second field, not merged, and both values stay in source order.
TEST(JSONParserTest, RepeatedKeysStayInOrder) {
  const SV v = parse(qb("{QaQ:1,QaQ:2}"));
  const auto fields = *v.fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].key(), "a");
  EXPECT_EQ(*fields[0].value().raw(), "1");
  EXPECT_EQ(fields[1].key(), "a");
  EXPECT_EQ(*fields[1].value().raw(), "2");
}

// Each case pairs the source text with the decimal's plain text. The source text is kept verbatim
// while the decimal text is normalized: "1.5e3" gives "1500", "-0" gives "0", and leading zeros
// ("007") and a trailing point ("1.") are accepted.
TEST(JSONParserTest, NumbersKeepTheirTextAndExactValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.5e3", "1500"}, {"-0", "0"}, {"01", "1"}, {"007", "7"}, {"1.", "1"}, {"0.1", "0.1"},
      {"1E+2", "100"},   {"-1e-2", "-0.01"}, {"123456789012345678901234567890.5", "123456789012345678901234567890.5"},
  };
  for (const auto& [text, plain] : cases) {
    const SV v = parse(text);
    EXPECT_EQ(*v.raw(), text);
    EXPECT_EQ(v.decimalValue()->text(), plain) << text;
  }
  // Equality goes by decimal value, not source text, so "1.0" equals "1" and "-0" equals "0".
  EXPECT_EQ(parse("1.0"), parse("1"));
  EXPECT_EQ(parse("100"), parse("1e2"));
  EXPECT_EQ(parse("-0"), parse("0"));
  // A number of 100 000 digits and a huge exponent read exactly.
  const std::string longNumber = "9" + std::string(99999, '0');
  const SV big = parse("[" + longNumber + "]");
  EXPECT_EQ(*(*big.items())[0].raw(), longNumber);
  EXPECT_EQ((*big.items())[0], parse("9e99999"));
  // Exponents far beyond 64-bit range still compare exactly: 1e(N) equals 10e(N-1) but differs
  // from 1e(N-1).
  EXPECT_EQ(parse("1e99999999999999999999"), parse("10e99999999999999999998"));
  EXPECT_NE(parse("1e99999999999999999999"), parse("1e99999999999999999998"));
}

TEST(JSONParserTest, StringsAndEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {qb("QBud83dBude00Q"), "\U0001F600"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00E9\u00e9")", "A\u00e9\u00e9"},
      {qb("QBu0000Q"), std::string("\0", 1)},
      {qb("QBuFFFFQ"), "\uFFFF"},
      {qb("QBu00c3Q"), "\u00c3"},
      {qb("Qa\tb\ncQ"), "a\tb\nc"},
      {qb("Q\x01\x1FQ"), "\x01\x1F"},
      {qb("Qcaf\xC3\xA9Q"), "caf\u00e9"},
      {qb("Q\xF0\x9F\x98\x80 and more text past eight bytesQ"), "\U0001F600 and more text past eight bytes"},
      {qb("QQ"), ""},
  };
  // A surrogate pair escape becomes one four-byte UTF-8 character; raw tabs, newlines and other
  // control bytes inside strings are accepted as they stand.
  for (const auto& [json, text] : cases) EXPECT_EQ(*parse(json).stringValue(), text) << json;
}

TEST(JSONParserTest, MillionLevelsOfNestingParseAndTearDown) {
  // Both parsing and destroying trees this deep must work; the inner block destroys a and b before
  // the object chain is built.
  constexpr std::size_t kDepth = 1'000'000;
  std::string arrays(kDepth, '[');
  arrays += "0";
  arrays.append(kDepth, ']');
  {
    const SV a = parse(arrays);
    const SV b = parse(arrays);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
  }
  std::string objects;
  for (std::size_t i = 0; i < kDepth; ++i) objects += "{\"k\":";
  objects += "\"leaf\"";
  objects.append(kDepth, '}');
  // An object's preview shows only its field count; the outermost object has the one key "k".
  EXPECT_EQ(parse(objects).preview(), "{1 key(s)}");
  // Unterminated at full depth: an error, not a crash, and the partial tree is freed.
  std::string open(kDepth, '[');
  try {
    parse(open);
    ADD_FAILURE();
  } catch (const JSONParser::ParseError& e) {
    // The offset is the input's length, one past the last '['.
    EXPECT_EQ(e.offset, kDepth);
    EXPECT_EQ(e.message, "unexpected end of input");
  }
  // Only the outermost ']' is missing, so the fault reads "expected ']'" at the end, as "[1" does.
  std::string truncated = arrays.substr(0, arrays.size() - 1);
  try {
    parse(truncated);
    ADD_FAILURE();
  } catch (const JSONParser::ParseError& e) {
    EXPECT_EQ(e.offset, truncated.size());
    EXPECT_EQ(e.message, "expected ']'");
  }
}

// Every proper prefix, the empty one included, must be rejected, with an offset never past the
// prefix's end.
TEST(JSONParserTest, TruncatedDocumentsAlwaysFail) {
  const std::string document = qb(
      "{QnameQ: Qcaf\xC3\xA9Q, QlistQ: [1, 2.5e-3, true, null, {QxQ: QBu00e9BnQ}], QemptyQ: {}, QdeepQ: [[[]]]}");
  ASSERT_NO_THROW(parse(document));
  for (std::size_t cut = 0; cut < document.size(); ++cut) {
    const std::string prefix = document.substr(0, cut);
    try {
      parse(prefix);
      ADD_FAILURE() << "accepted truncated document " << prefix;
    } catch (const JSONParser::ParseError& e) {
      EXPECT_LE(e.offset, prefix.size());
    }
  }
}

// Every node with its kind, a number's source text and the fields in their order: two trees
// print alike only when they were read alike.
std::string exactly(const SV& v) {
  // Numbers print their source text, so "1.0" and "1" differ here though they compare equal; a
  // string ends with ';' so neighbouring texts can't run together; booleans and null fall back to
  // preview.
  switch (v.kind()) {
    case SV::Kind::number: return "n:" + std::string(*v.raw());
    case SV::Kind::string: return "s:" + std::string(*v.stringValue()) + ";";
    case SV::Kind::array: {
      std::string out = "[";
      const auto items = *v.items();
      for (const SV& item : items) out += exactly(item) + ",";
      return out + "]";
    }
    case SV::Kind::object: {
      std::string out = "{";
      const auto fields = *v.fields();
      for (const Field& f : fields) out += f.key() + "=" + exactly(f.value()) + ",";
      return out + "}";
    }
    default: return v.preview();
  }
}

// Streams the text through a MemoryByteSource, asking the parser to read piece bytes at a time.
SV parseInPieces(std::string_view text, std::size_t piece) {
  MemoryByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return JSONParser().parse(source, piece);
}

// Read a piece at a time, however small the pieces (tokens, escapes, the byte order mark and
// the end of the input all fall across their borders), a document reads as it does whole, and
// a faulty one fails at the same offset with the same message.
TEST(JSONParserTest, ReadingInPiecesReadsTheSame) {
  // One document is only a byte order mark with no value; the last puts 3000 spaces before a
  // 5000-byte string, so both span many pieces.
  const std::vector<std::string> documents = {
      qb("{QnameQ: Qcaf\xC3\xA9Q, QlistQ: [1, 2.5e-3, true, null, false, {QxQ: QBu00e9BnQ}], QemptyQ: {}, "
         "QdeepQ: [[[]]], QlongQ: Qabcdefghijklmnopqrstuvwxyz0123456789Q, QescQ: QaBQbBBcBtdBud83dBude00eQ}"),
      "\xEF\xBB\xBF[-12345678901234567890.125e+300, 0, -0.0]",
      "\xEF\xBB\xBF",
      "  12345  ",
      qb("[QQ, QBQQ, QBBQ, Q\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x98\x80Q]"),
      std::string(3000, ' ') + qb("{QkQ: Q") + std::string(5000, 'x') + qb("BnQ}") + std::string(100, '\n'),
  };
  // With pieces of one byte, every token, escape and multi-byte UTF-8 sequence is split across
  // reads.
  for (const std::size_t piece : {1, 2, 3, 5, 8, 64, 4096}) {
    for (const std::string& document : documents) {
      std::string whole, inPieces;
      try {
        // Success and failure both become a string, so one comparison covers either outcome.
        whole = "ok " + exactly(parse(document));
      } catch (const JSONParser::ParseError& e) {
        whole = e.what();
      }
      try {
        inPieces = "ok " + exactly(parseInPieces(document, piece));
      } catch (const JSONParser::ParseError& e) {
        inPieces = e.what();
      }
      EXPECT_EQ(inPieces, whole) << "piece " << piece << ": " << document.substr(0, 80);
    }
    // The shared fault cases must give the same offset and message in pieces as whole.
    for (const auto& c : errorCases()) {
      try {
        parseInPieces(c.input, piece);
        ADD_FAILURE() << "no error for " << c.input << " in pieces of " << piece;
      } catch (const JSONParser::ParseError& e) {
        EXPECT_EQ(e.offset, c.offset) << c.input << " in pieces of " << piece;
        EXPECT_EQ(e.message, c.message) << c.input << " in pieces of " << piece;
      }
    }
  }
}

// The source's own errors pass through unchanged.
TEST(JSONParserTest, ReadErrorsOfTheSourcePassThrough) {
  // The first fill gives "[1, 2, " (cut to the buffer's size) and every later fill throws, while
  // the document is still open.
  class FailingSource final : public ByteSource {
   public:
    std::size_t fill(std::span<std::uint8_t> buffer) override {
      if (given_) throw std::runtime_error("disk gone");
      given_ = true;
      const std::string_view start = "[1, 2, ";
      const std::size_t n = std::min(buffer.size(), start.size());
      std::copy_n(start.begin(), n, buffer.begin());
      return n;
    }
    // Claims 100 bytes while giving far fewer.
    std::size_t sizeHint() const override { return 100; }

   private:
    bool given_ = false;
  };
  FailingSource source;
  try {
    JSONParser().parse(source, 4);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk gone");
  }
}

}  // namespace
}  // namespace drevalon
