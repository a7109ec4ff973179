/*
 * Tests PlistReader, which reads XML, binary and OpenStep property lists into StructuredValue
 * trees and reports which of the three formats it found. Binary inputs are built with
 * BinaryPlistAssembler, and damaged ones are made by overriding its trailer fields, offsets or
 * header. Two kinds of error are kept apart. DeserializationError is for bytes that cannot be
 * decoded. DrevalonError is for values that decode but have no place in the tree, such as a UID, a
 * set or NaN. The failure helper turns either outcome into one string, so each test matches a
 * fixed prefix plus a reason substring.
 */
#include "json/plist_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "json/plist_fixture_builder.h"

namespace drevalon {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using SV = StructuredValue;
using Format = PlistReader::Format;
using test_support::BinaryPlistAssembler;
using test_support::Bytes;
using test_support::bytesOf;
using test_support::xmlPlist;
namespace obj = test_support::bplist_object;

// Each call reads through a fresh PlistReader. The format is detected from the content, not chosen
// by the caller, so a binary fixture and an XML string go through the same entry point.
PlistReader::Result read(const Bytes& bytes) { return PlistReader().read(bytes); }
PlistReader::Result read(std::string_view text) { return PlistReader().read(text); }

SV str(std::string s) { return SV::string(std::move(s)); }
// Builds a number from its parsed Decimal while keeping the raw text. The parse result is
// dereferenced, so raw must be valid. For example, num("1") is what a binary integer 1 reads as,
// unlike the string str("1").
SV num(const std::string& raw) { return SV::number(*Decimal::parse(raw), raw); }

// Returns the keys in the order the tree stores them, so tests can check both the sorting and any
// repeated keys.
std::vector<std::string> keysOf(const SV& v) {
  std::vector<std::string> keys;
  const auto fields = *v.fields();  // a span into the tree; the optional around it is a temporary
  for (const auto& f : fields) keys.push_back(f.key());
  return keys;
}

// The failure of a read as text: "Deserialization: <what>", "DrevalonError: <what>" or "ok".
std::string failure(std::string_view bytes) {
  // The DeserializationError handler comes first, so that type is labelled "Deserialization" even
  // if it is also a DrevalonError. Any other exception leaves the helper and fails the test.
  try {
    PlistReader().read(bytes);
    return "ok";
  } catch (const PlistReader::DeserializationError& e) {
    return std::string("Deserialization: ") + e.what();
  } catch (const DrevalonError& e) {
    return std::string("DrevalonError: ") + e.what();
  }
}
// Views the fixture bytes as characters without copying them, so binary lists go through the same
// text overload and the same two catch clauses.
std::string failure(const Bytes& bytes) {
  return failure(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Converts to whole seconds since the Unix epoch. duration_cast truncates, so a half second is
// dropped. 2001-01-01T00:00:00Z gives 978307200.
std::chrono::seconds unixSeconds(const SV& date) {
  return std::chrono::duration_cast<std::chrono::seconds>(date.dateValue()->time_since_epoch());
}

// ---------------------------------------------------------------------------------------------
// Formats and the three storage forms

TEST(PlistReaderTest, FormatRawValuesAreExactAndCaseSensitive) {
  // Each raw value is a fixed spelling, including its capitalisation, and formatFromRawValue below
  // maps each one back.
  EXPECT_EQ(rawValue(Format::xml), "XML");
  EXPECT_EQ(rawValue(Format::binary), "binary");
  EXPECT_EQ(rawValue(Format::openStep), "OpenStep");
  EXPECT_EQ(PlistReader::formatFromRawValue("binary"), Format::binary);
  EXPECT_EQ(PlistReader::formatFromRawValue("XML"), Format::xml);
  EXPECT_EQ(PlistReader::formatFromRawValue("OpenStep"), Format::openStep);
  // Only an exact match is accepted: a change of case, an empty string or a trailing space each
  // give nullopt.
  for (const char* text : {"Binary", "xml", "openstep", "", "binary "}) {
    EXPECT_EQ(PlistReader::formatFromRawValue(text), std::nullopt) << text;
  }
}

// One dictionary is written in XML, OpenStep and binary. All three must read as equal values and
// each must report its own format.
TEST(PlistReaderTest, TheSameDictionaryInThreeFormsGivesEqualValues) {
  const std::string xml = xmlPlist(R"(<dict>
    <key>name</key><string>Ada &amp; "Bob"</string>
    <key>tags</key><array><string>a</string><string>b</string></array>
    <key>blob</key><data>Af8=</data>
    <key>empty</key><dict/>
  </dict>)");
  // This version uses both comment styles, the bare words a and b as strings, and <01ff> as hex
  // data.
  const std::string openStep = R"(// a comment
{ name = "Ada & \"Bob\""; tags = (a, b); blob = <01ff>; /* inline */ empty = {}; })";
  // Keys and values are added in file order, not sorted order, so any sorting seen later comes
  // from the reader.
  BinaryPlistAssembler bp;
  const auto kName = bp.add(obj::ascii("name")), kTags = bp.add(obj::ascii("tags")), kBlob = bp.add(obj::ascii("blob")),
             kEmpty = bp.add(obj::ascii("empty"));
  const auto vName = bp.add(obj::ascii("Ada & \"Bob\"")), a = bp.add(obj::ascii("a")), b = bp.add(obj::ascii("b"));
  const auto vTags = bp.add(obj::array({a, b})), vBlob = bp.add(obj::data({0x01, 0xFF})), vEmpty = bp.add(obj::dict({}, {}));
  // The dictionary lists all key references first, then the values in the same order. As the last
  // object added, it becomes top.
  bp.top = bp.add(obj::dict({kName, kTags, kBlob, kEmpty}, {vName, vTags, vBlob, vEmpty}));

  const auto fromXML = read(xml);
  const auto fromBinary = read(bp.bytes());
  const auto fromOpenStep = read(openStep);
  EXPECT_EQ(fromXML.format, Format::xml);
  EXPECT_EQ(fromBinary.format, Format::binary);
  EXPECT_EQ(fromOpenStep.format, Format::openStep);
  // Comparing across formats shows that no form adds its own typing. For example, the binary ASCII
  // strings and the XML <string> elements read alike.
  EXPECT_EQ(fromXML.value, fromBinary.value);
  EXPECT_EQ(fromXML.value, fromOpenStep.value);

  // The expected fields are written already sorted, as the loop below also requires of all three
  // reads.
  const SV expected = SV::object({
      {"blob", SV::data({0x01, 0xFF})},
      {"empty", SV::object({})},
      {"name", str("Ada & \"Bob\"")},
      {"tags", SV::array({str("a"), str("b")})},
  });
  EXPECT_EQ(fromXML.value, expected);
  // Fields come sorted, whatever the order in the file.
  for (const auto* result : {&fromXML, &fromBinary, &fromOpenStep}) {
    EXPECT_EQ(keysOf(result->value), (std::vector<std::string>{"blob", "empty", "name", "tags"}));
  }
}

TEST(PlistReaderTest, KeysSortByCodePointsOfTheComposedForm) {
  // b, a, B in the file give B, a, b; "é" (written decomposed) sorts by its composed form U+00E9,
  // after "z"; a supplementary character sorts after U+FFFD (code points, not UTF-16 units).
  const std::string keys[] = {"b", "a", "B", "e\xCC\x81", "z", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"};
  std::string xmlBody = "<dict>";
  std::string openStep = "{";
  for (const std::string& k : keys) {
    xmlBody += "<key>" + k + "</key><true/>";
    openStep += "\"" + k + "\" = x;";
  }
  xmlBody += "</dict>";
  openStep += "}";
  // Keys keep the spelling used in the file; only their order uses the composed form. U+00E9 is
  // above 'z' (0x7A), so the decomposed é follows "z". U+1F600 follows U+FFFD because 0x1F600 >
  // 0xFFFD, although its first UTF-16 unit, 0xD83D, is below 0xFFFD.
  const std::vector<std::string> expected = {"B", "a", "b", "z", "e\xCC\x81", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80"};
  EXPECT_EQ(keysOf(read(xmlPlist(xmlBody)).value), expected);
  EXPECT_EQ(keysOf(read(openStep).value), expected);
  // The binary case goes through BinaryPlistWriter, which writes each key as its own string
  // object. The fields are given unsorted, in the same order as the XML and OpenStep files.
  const SV binary = read(test_support::BinaryPlistWriter::write(
                             SV::object({{"b", SV::boolean(true)}, {"a", SV::boolean(true)}, {"B", SV::boolean(true)},
                                         {"e\xCC\x81", SV::boolean(true)}, {"z", SV::boolean(true)},
                                         {"\xF0\x9F\x98\x80", SV::boolean(true)}, {"\xEF\xBF\xBD", SV::boolean(true)}})))
                        .value;
  EXPECT_EQ(keysOf(binary), expected);
}

TEST(PlistReaderTest, ARepeatedKeyKeepsEveryOccurrenceInWrittenOrder) {
  // Sorted among the other keys, the occurrences of a repeated key keep the order they were
  // written in, so that a comparison pairs the first with the first and the second with the second.
  const SV expected = SV::object({{"a", str("0")}, {"k", str("1")}, {"k", str("2")}});
  // The file holds k=1, then a=0, then k=2. After sorting, "a" comes first, and the two "k"
  // entries must still hold 1 and then 2.
  const SV fromXML = read(xmlPlist("<dict><key>k</key><string>1</string><key>a</key><string>0</string>"
                                   "<key>k</key><string>2</string></dict>"))
                         .value;
  ASSERT_EQ(keysOf(fromXML), (std::vector<std::string>{"a", "k", "k"}));
  EXPECT_EQ((*fromXML.fields())[1].value(), str("1"));
  EXPECT_EQ((*fromXML.fields())[2].value(), str("2"));
  EXPECT_EQ(fromXML, expected);
  // OpenStep has no number type, so the bare 1, 0 and 2 read as strings and match the same
  // expected value as the XML.
  EXPECT_EQ(read("{ k = 1; a = 0; k = 2; }").value, expected);
  // Since occurrences are paired in written order, changing only the second "k" from 2 to 3 makes
  // the values unequal.
  EXPECT_NE(read("{ k = 1; a = 0; k = 2; }").value, read("{ k = 1; a = 0; k = 3; }").value);
  BinaryPlistAssembler bp;
  const auto k = bp.add(obj::ascii("k")), one = bp.add(obj::integer(1)), two = bp.add(obj::integer(2));
  // The same key object is referenced twice. The values are binary integers, so they read as
  // numbers, which is why num is used rather than str.
  bp.top = bp.add(obj::dict({k, k}, {one, two}));
  const SV v = read(bp.bytes()).value;
  // This assertion stops the test before front() and back() below are called on a list that does
  // not have both fields.
  ASSERT_EQ(v.fields()->size(), 2u);
  EXPECT_EQ(v.fields()->front().value(), num("1"));
  EXPECT_EQ(v.fields()->back().value(), num("2"));
}

TEST(PlistReaderTest, EmptyContainersInEveryForm) {
  const struct {
    std::string bytes;
    SV expected;
  } cases[] = {
      {xmlPlist("<dict/>"), SV::object({})},
      {xmlPlist("<dict></dict>"), SV::object({})},
      {xmlPlist("<array/>"), SV::array({})},
      {xmlPlist("<string/>"), str("")},
      {"{}", SV::object({})},
      {"()", SV::array({})},
      {"\"\"", str("")},
      {"<>", SV::data({})},
  };
  for (const auto& c : cases) {
    const SV v = read(c.bytes).value;
    EXPECT_EQ(v, c.expected) << c.bytes;
    // The kind is checked apart from equality, so an empty container or string of the wrong kind
    // is caught even if == treated them alike.
    EXPECT_EQ(v.kind(), c.expected.kind()) << c.bytes;
  }
  // The binary empty dictionary and empty array use the default 2-byte offsets and 1-byte
  // references.
  BinaryPlistAssembler dict;
  dict.top = dict.add(obj::dict({}, {}));
  EXPECT_EQ(read(dict.bytes()).value, SV::object({}));
  BinaryPlistAssembler array;
  array.top = array.add(obj::array({}));
  EXPECT_EQ(read(array.bytes()).value, SV::array({}));
}

// ---------------------------------------------------------------------------------------------
// XML values

TEST(PlistReaderTest, XMLScalarsKeepBooleansApartFromNumbers) {
  // The data element splits its base64 over two lines, with spaces around each part. The expected
  // bytes show that the whitespace is ignored.
  const SV v = read(xmlPlist(R"(<array>
    <true/><false/><integer>1</integer><real>1.5</real>
    <date>2001-01-01T00:00:00Z</date><data>
      SGVs
      bG8=
    </data></array>)"))
                   .value;
  const auto items = *v.items();
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0], SV::boolean(true));
  EXPECT_EQ(items[1], SV::boolean(false));
  EXPECT_EQ(items[2].kind(), SV::Kind::number);
  EXPECT_EQ(*items[2].raw(), "1");
  // The integer 1 must not equal the boolean true, so booleans never become the numbers 1 and 0.
  EXPECT_NE(items[2], SV::boolean(true));
  EXPECT_EQ(*items[3].raw(), "1.5");
  EXPECT_EQ(items[4].kind(), SV::Kind::date);
  // The start of 2001 is Unix second 978307200. This is the same reference point that binary dates
  // count from.
  EXPECT_EQ(unixSeconds(items[4]).count(), 978307200);
  EXPECT_EQ(items[5], SV::data({'H', 'e', 'l', 'l', 'o'}));
}

// The raw text is the canonical spelling of the value, not the text in the file. Leading zeros, a
// plus sign and surrounding spaces are dropped, hex 0x1F becomes 31, 1.50 becomes 1.5 and 1e3
// becomes 1000. An integer -0 becomes "0", while a real -0.0 keeps "-0".
TEST(PlistReaderTest, XMLNumbersRenderAsTheirValue) {
  const struct {
    std::string element;
    std::string raw;
  } cases[] = {
      {"<integer>007</integer>", "7"},
      {"<integer>-0</integer>", "0"},
      {"<integer> 42 </integer>", "42"},
      {"<integer>+5</integer>", "5"},
      {"<integer>0x1F</integer>", "31"},
      {"<integer>18446744073709551615</integer>", "18446744073709551615"},
      {"<integer>-9223372036854775808</integer>", "-9223372036854775808"},
      {"<real>0.1</real>", "0.1"},
      {"<real>1.50</real>", "1.5"},
      {"<real>1e3</real>", "1000"},
      {"<real>1</real>", "1"},
      {"<real>-0.0</real>", "-0"},
      {"<real>+2.5e-3</real>", "0.0025"},
  };
  for (const auto& c : cases) {
    const SV v = read(xmlPlist(c.element)).value;
    ASSERT_EQ(v.kind(), SV::Kind::number) << c.element;
    EXPECT_EQ(*v.raw(), c.raw) << c.element;
    // The stored Decimal must agree with the canonical raw text, so the two views of the number
    // cannot drift apart.
    EXPECT_EQ(*v.decimalValue(), *Decimal::parse(c.raw)) << c.element;
  }
  // A real that holds a whole number equals the integer.
  EXPECT_EQ(read(xmlPlist("<real>1.0</real>")).value, read(xmlPlist("<integer>1</integer>")).value);
}

// Each body is wrapped in a full plist document, so an empty body gives a <plist> element with no
// value.
TEST(PlistReaderTest, XMLValuesThatAreNotWellFormedFail) {
  const struct {
    std::string body;
    std::string reason;
  } cases[] = {
      {"<integer></integer>", "empty <integer>"},
      {"<integer>1.5</integer>", "is not an integer"},
      {"<integer>18446744073709551616</integer>", "is not an integer"},
      {"<integer>-9223372036854775809</integer>", "is not an integer"},
      {"<real>abc</real>", "is not a number"},
      {"<real></real>", "empty <real>"},
      {"<date>2024-02-30T00:00:00Z</date>", "is not a date"},
      {"<date>2024-01-01</date>", "is not a date"},
      {"<data>@@@@</data>", "not valid base64"},
      {"<true>yes</true>", "text inside <true>"},
      {"<dict><key>a</key></dict>", "has no value"},
      {"<dict><string>a</string></dict>", "where a <key> belongs"},
      {"<dict><key>a</key><key>b</key></dict>", "without a value"},
      {"<array><key>a</key></array>", "<key> outside a <dict>"},
      {"<array>text</array>", "text inside <array>"},
      {"<string><string/></string>", "<string> inside <string>"},
      {"<widget/>", "unknown element <widget>"},
      {"<string>a</string><string>b</string>", "more than one value"},
      {"", "<plist> holds no value"},
      {"<array><string>a</array>", "mismatched tag"},
  };
  for (const auto& c : cases) {
    const std::string message = failure(xmlPlist(c.body));
    // Every XML decoding error names a line after this prefix.
    EXPECT_THAT(message, StartsWith("Deserialization: Cannot read the XML property list: line ")) << c.body;
    EXPECT_THAT(message, HasSubstr(c.reason)) << c.body;
  }
}

// A document without a <plist> wrapper is read as its single value, whether or not it starts with
// an XML declaration.
TEST(PlistReaderTest, XMLWithoutPlistWrapperOrInUTF16IsRead) {
  EXPECT_EQ(read("<?xml version=\"1.0\"?><dict><key>a</key><string>b</string></dict>").value,
            SV::object({{"a", str("b")}}));
  EXPECT_EQ(read("<array><integer>1</integer></array>").value, SV::array({num("1")}));
  // UTF-16 little-endian with a byte order mark.
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>\xC3\xA9</string></plist>";
  std::string utf16 = "\xFF\xFE";
  // Builds UTF-16 little-endian text by hand. Each ASCII byte is followed by a zero byte. The
  // two-byte UTF-8 é becomes the single unit 0x00E9, written as E9 00, and the loop skips its
  // second byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\xC3\xA9") == 0) {
      utf16 += std::string("\xE9\x00", 2);
      ++i;
    } else {
      utf16 += text[i];
      utf16 += '\0';
    }
  }
  const auto result = read(utf16);
  EXPECT_EQ(result.format, Format::xml);
  // The value comes back as UTF-8, the same bytes the test began with.
  EXPECT_EQ(result.value, str("\xC3\xA9"));
}

// ---------------------------------------------------------------------------------------------
// Hostile XML

TEST(PlistReaderTest, XMLMayDeclareNoEntitiesAndLoadsNothingExternal) {
  // Every DOCTYPE below declares entities in its internal subset, whether simple, nested, external
  // or parameter entities. Each must fail with the XML prefix and the reason given, so no entity
  // text ever reaches a value. The last case declares nothing but uses an undeclared name, which
  // must also be refused.
  const struct {
    std::string document;
    std::string reason;
  } cases[] = {
      {"<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"x\">]><plist><string>&a;</string></plist>",
       "declares the entity \"a\""},
      {"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">"
       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><plist><string>&lol3;</string></plist>",
       "entity declarations are not allowed"},
      {"<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
       "<plist><string>&xxe;</string></plist>",
       "declares the entity \"xxe\""},
      {"<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY % pe SYSTEM \"http://example.invalid/x.dtd\"> %pe;]>"
       "<plist><string>x</string></plist>",
       "declares the entity \"pe\""},
      // With an external subset that is never read, an unknown entity is skipped by expat
      // unless the reader refuses it.
      {std::string(test_support::kXMLPrologue) + "<plist><string>&unknown;</string></plist>",
       "undeclared entity \"unknown\""},
  };
  for (const auto& c : cases) {
    // Unlike the malformed-value test, only the prefix without "line " is required here.
    const std::string message = failure(c.document);
    EXPECT_THAT(message, StartsWith("Deserialization: Cannot read the XML property list")) << c.document;
    EXPECT_THAT(message, HasSubstr(c.reason)) << c.document;
  }
  // The usual DOCTYPE, character references and predefined entities are fine.
  EXPECT_EQ(read(xmlPlist("<string>&lt;&#x41;&#66;&gt;</string>")).value, str("<AB>"));
}

TEST(PlistReaderTest, DeeplyNestedXMLIsReadWithoutRecursion) {
  // 200000 levels of arrays are read into one tree. The walk below then checks that every level
  // arrived.
  constexpr int kDepth = 200000;
  std::string text = "<plist>";
  for (int i = 0; i < kDepth; ++i) text += "<array>";
  for (int i = 0; i < kDepth; ++i) text += "</array>";
  text += "</plist>";
  const SV root = read(text).value;
  int depth = 0;
  const SV* at = &root;
  // The walk counts steps from parent to child, so 200000 nested arrays give 199999 steps. It
  // stops at the innermost, empty array.
  while (at->items() && !at->items()->empty()) {
    at = &at->items()->front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth - 1);
}

// ---------------------------------------------------------------------------------------------
// Binary values

TEST(PlistReaderTest, BinaryScalarsOfEverySize) {
  // One array holds each binary scalar width and string form. The first nine items must be numbers
  // with the raw texts listed below.
  BinaryPlistAssembler bp;
  std::vector<std::uint64_t> refs = {
      bp.add(obj::integer(200, 0)),                      // 1 byte, unsigned
      bp.add(obj::integer(65535, 1)),                    // 2 bytes
      bp.add(obj::integer(4000000000LL, 2)),             // 4 bytes, unsigned
      bp.add(obj::integer(-5, 3)),                       // 8 bytes, signed
      bp.add(obj::integer128(0, 0xFFFFFFFFFFFFFFFFULL)),  // 16 bytes
      bp.add(obj::integer128(0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFEULL)),
      bp.add(obj::real(0.1)),
      bp.add(obj::real32(0.1f)),
      bp.add(obj::real(2.0)),
      bp.add(obj::boolean(false)),
      bp.add(obj::utf16(u"caf\u00e9 \U0001F600")),
      bp.add(obj::utf16(u"\xD800x")),  // a lone surrogate
      bp.add(obj::ascii("plain")),
      bp.add(obj::data({0, 1, 2})),
      bp.add(obj::date(86400.5)),
      bp.add(obj::ascii(std::string(40, 'x'))),  // length in an extra integer object
  };
  bp.top = bp.add(obj::array(refs));
  const auto result = read(bp.bytes());
  EXPECT_EQ(result.format, Format::binary);
  const auto items = *result.value.items();
  ASSERT_EQ(items.size(), refs.size());
  // 1-byte 200 and 4-byte 4000000000 read as unsigned, while 8-byte -5 is signed. A 16-byte
  // integer with high word 0 and low word all ones is 2^64-1. With all ones in the high word and
  // ...FE in the low word, it is -2 in 128-bit two's complement. The 4-byte real 0.1f renders as
  // 0.1, not as the longer double value of that float.
  const char* raws[] = {"200", "65535", "4000000000", "-5", "18446744073709551615", "-2", "0.1", "0.1", "2"};
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(items[i].kind(), SV::Kind::number) << i;
    EXPECT_EQ(*items[i].raw(), raws[i]) << i;
  }
  EXPECT_EQ(items[9], SV::boolean(false));
  EXPECT_EQ(items[10], str("caf\xC3\xA9 \xF0\x9F\x98\x80"));
  // The lone high surrogate becomes U+FFFD (EF BF BD in UTF-8), followed by the x, instead of
  // failing the read.
  EXPECT_EQ(items[11], str("\xEF\xBF\xBDx"));
  EXPECT_EQ(items[12], str("plain"));
  EXPECT_EQ(items[13], SV::data({0, 1, 2}));
  // 86400.5 seconds after 2001 is one day plus half a second. That is Unix 978307200 + 86400
  // seconds and 500 ms, so fractions of a second are kept.
  EXPECT_EQ(items[14].dateValue()->time_since_epoch(),
            std::chrono::seconds(978307200 + 86400) + std::chrono::milliseconds(500));
  // 40 characters do not fit in the 4-bit count, so counted() writes the marker 0x5F followed by
  // an 8-byte integer object that holds 40.
  EXPECT_EQ(items[15], str(std::string(40, 'x')));
}

TEST(PlistReaderTest, XMLAndBinaryDatesAgree) {
  BinaryPlistAssembler bp;
  // -978307200 + 1700000000 seconds after 2001 is Unix second 1700000000, the instant the XML date
  // spells out.
  bp.top = bp.add(obj::date(-978307200.0 + 1700000000.0));
  EXPECT_EQ(read(bp.bytes()).value, read(xmlPlist("<date>2023-11-14T22:13:20Z</date>")).value);
  // A date before 1970 gives negative Unix seconds: one second before the epoch is -1.
  EXPECT_EQ(unixSeconds(read(xmlPlist("<date>1969-12-31T23:59:59Z</date>")).value).count(), -1);
}

// The leaf is referenced five times and the inner array twice. The result must be the plain tree
// with every reference filled in.
TEST(PlistReaderTest, SharedObjectsAreConvertedOnceAndShared) {
  BinaryPlistAssembler bp;
  const auto leaf = bp.add(obj::ascii("leaf"));
  const auto inner = bp.add(obj::array({leaf, leaf}));
  bp.top = bp.add(obj::array({inner, inner, leaf}));
  EXPECT_EQ(read(bp.bytes()).value,
            SV::array({SV::array({str("leaf"), str("leaf")}), SV::array({str("leaf"), str("leaf")}), str("leaf")}));
}

TEST(PlistReaderTest, DeeplyNestedBinaryIsReadWithoutRecursion) {
  constexpr std::uint64_t kDepth = 200000;
  BinaryPlistAssembler bp;
  // 200000 objects need references up to 199999, which is past the 65535 that 2 bytes hold. Each
  // object takes 5 bytes (marker plus a 4-byte reference), so offsets near one million also need 4
  // bytes.
  bp.offsetSize = 4;
  bp.refSize = 4;
  // Object i refers only to object i+1, and top stays at its default of 0, so the chain starts at
  // the root. The last object added is the empty innermost array.
  for (std::uint64_t i = 0; i + 1 < kDepth; ++i) bp.add(obj::array({i + 1}, 4));
  bp.add(obj::array({}, 4));
  const SV root = read(bp.bytes()).value;
  std::uint64_t depth = 0;
  const SV* at = &root;
  // No items() guard is needed because every level in this list is an array.
  while (!at->items()->empty()) {
    at = &at->items()->front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth - 1);
}

// ---------------------------------------------------------------------------------------------
// Hostile binary lists: each a clear error, nothing else

struct DamagedCase {
  // name labels the case in the failure output. reason must appear in the message; an empty reason
  // leaves only the prefix checked.
  std::string name;
  Bytes bytes;
  std::string reason;
};

// Builds one damaged or oversized binary list per case. Each must be rejected with the binary
// prefix and its reason rather than read.
std::vector<DamagedCase> damagedBinaryLists() {
  std::vector<DamagedCase> cases;
  // A well-formed two-object list: "a" at index 0 and a one-element array at index 1 as top. Most
  // cases below break one field of it.
  auto simple = [] {
    BinaryPlistAssembler bp;
    const auto a = bp.add(obj::ascii("a"));
    bp.top = bp.add(obj::array({a}));
    return bp;
  };
  {
    BinaryPlistAssembler bp;
    bp.add(obj::ascii("a"));
    // The array names object 7 while the list holds only objects 0 and 1.
    bp.top = bp.add(obj::array({0, 7}));
    cases.push_back({"object reference out of range", bp.bytes(), "refers to object 7, past the last object"});
  }
  {
    BinaryPlistAssembler bp;
    bp.top = bp.add(obj::array({0}));
    cases.push_back({"array containing itself", bp.bytes(), "object 0 contains itself"});
  }
  {
    BinaryPlistAssembler bp;
    const auto k = bp.add(obj::ascii("k"));
    // The inner array refers to object 3, which is the top dictionary, so the dictionary reaches
    // itself through its value. Object 2 is never referenced.
    const auto inner = bp.add(obj::array({3}));
    bp.add(obj::ascii("unused"));
    bp.top = bp.add(obj::dict({k}, {inner}));
    cases.push_back({"cycle through a dictionary", bp.bytes(), "contains itself"});
  }
  {
    BinaryPlistAssembler bp = simple();
    bp.offsetTableOffset = 100000;
    cases.push_back({"offset table past the end", bp.bytes(), "outside the file's object area"});
  }
  {
    BinaryPlistAssembler bp = simple();
    bp.offsetOverrides = {{0, 60000}};
    cases.push_back({"object offset past the end", bp.bytes(), "object 0 starts at byte 60000"});
  }
  {
    BinaryPlistAssembler bp = simple();
    // With 2^60 objects, the offset table alone would be 2^61 bytes at 2 bytes per entry, so it
    // runs past the end.
    bp.objectCount = std::uint64_t{1} << 60;
    cases.push_back({"count of 2^60 objects", bp.bytes(), "runs past the end of the file"});
  }
  {
    // A long offset table whose entries all name the same few bytes.
    BinaryPlistAssembler bp = simple();
    // Offsets of 1 byte and 5000 entries give a 5000-byte table. The 4998 added empty objects are
    // all redirected to byte 8, right after the header, while the object area is only 4 bytes: "a"
    // takes 2 and the array 2.
    bp.offsetSize = 1;
    bp.objectCount = 5000;
    for (std::size_t i = 2; i < 5000; ++i) bp.objects.push_back({});
    for (std::size_t i = 2; i < 5000; ++i) bp.offsetOverrides.push_back({i, 8});
    cases.push_back({"more objects than bytes", bp.bytes(), "lists 5000 objects, more than the object area"});
  }
  {
    BinaryPlistAssembler bp;
    // The marker claims 2^60 entries, but only one 1-byte reference follows.
    bp.top = bp.add(obj::references(0xA, {0}, 1, std::uint64_t{1} << 60));
    cases.push_back({"array claiming 2^60 entries", bp.bytes(), "claims 1152921504606846976 entries"});
  }
  {
    BinaryPlistAssembler bp;
    // A data marker that claims 2^60 bytes, with none written after it.
    bp.top = bp.add(obj::counted(0x4, std::uint64_t{1} << 60));
    cases.push_back({"data claiming 2^60 bytes", bp.bytes(), "more than the file holds"});
  }
  {
    BinaryPlistAssembler bp = simple();
    // Top names object 5 in a list of two objects.
    bp.top = 5;
    cases.push_back({"top object out of range", bp.bytes(), "the top object 5 is past the last object"});
  }
  {
    BinaryPlistAssembler bp = simple();
    bp.objectCount = 0;
    cases.push_back({"no objects", bp.bytes(), "holds no objects"});
  }
  {
    BinaryPlistAssembler bp = simple();
    bp.offsetSize = 9;
    cases.push_back({"offset size 9", bp.bytes(), "offset size 9 is not 1 to 8"});
  }
  {
    BinaryPlistAssembler bp = simple();
    bp.refSize = 0;
    cases.push_back({"reference size 0", bp.bytes(), "reference size 0 is not 1 to 8"});
  }
  {
    BinaryPlistAssembler bp = simple();
    bp.header = "bplist01";
    cases.push_back({"other version", bp.bytes(), "version \"01\" is not supported"});
  }
  {
    // Version bytes that are no printable text are shown escaped, never raw.
    BinaryPlistAssembler bp = simple();
    // The header is built with an explicit length of 8 so all the version bytes are kept. The
    // message must show them as \xFF\x0A.
    bp.header = std::string("bplist\xFF\n", 8);
    cases.push_back({"version of raw bytes", bp.bytes(), "version \"\\xFF\\x0A\" is not supported"});
  }
  // Nine bytes cannot hold the trailer, which is 6 padding bytes, 2 size bytes and three 8-byte
  // fields: 32 bytes in all.
  cases.push_back({"too short", bytesOf("bplist00\x08"), "too short"});
  {
    // Dropping the last byte cuts the trailer's offset-table offset. No particular reason is
    // required, only the binary prefix.
    Bytes truncated = simple().bytes();
    truncated.resize(truncated.size() - 1);
    cases.push_back({"trailer cut off", truncated, ""});
  }
  {
    BinaryPlistAssembler bp;
    // ascii() copies its bytes without checking them, so this ASCII string holds 0xE9.
    bp.top = bp.add(obj::ascii("caf\xE9"));
    cases.push_back({"ASCII string with a high byte", bp.bytes(), "holds the byte 0xE9"});
  }
  {
    BinaryPlistAssembler bp;
    bp.top = bp.add({0x0F});
    cases.push_back({"fill marker", bp.bytes(), "unknown marker 0x0F"});
  }
  {
    BinaryPlistAssembler bp;
    bp.top = bp.add({0x75, 'a', 'b', 'c', 'd', 'e'});
    cases.push_back({"unknown type", bp.bytes(), "unknown marker 0x75"});
  }
  {
    BinaryPlistAssembler bp;
    // 0x15 asks for an integer of 2^5 = 32 bytes, which is treated as an unknown marker.
    bp.top = bp.add({0x15, 0, 0});
    cases.push_back({"integer of 32 bytes", bp.bytes(), "unknown marker 0x15"});
  }
  {
    BinaryPlistAssembler bp;
    // 0x13 promises 8 bytes, but only 2 follow before the offset table starts.
    bp.top = bp.add({0x13, 0, 0});
    cases.push_back({"integer cut off by the offset table", bp.bytes(), "is cut off"});
  }
  {
    BinaryPlistAssembler bp;
    // A count marker of 0xF must be followed by a usable integer. Here it is a 16-byte integer
    // marker (0x14) with almost no bytes after it.
    bp.top = bp.add({0x5F, 0x14, 0});
    cases.push_back({"length that is a 16-byte integer", bp.bytes(), "has no valid length"});
  }
  {
    BinaryPlistAssembler bp;
    // The key is an empty array, and a dictionary key may not be a container.
    const auto key = bp.add(obj::array({}));
    const auto value = bp.add(obj::boolean(true));
    bp.top = bp.add(obj::dict({key}, {value}));
    cases.push_back({"container as a key", bp.bytes(), "has a container as a key"});
  }
  {
    // Each array refers twice to the next: 2^80 values from a few hundred bytes.
    BinaryPlistAssembler bp;
    // Top is object 0 by default. Each of the 80 levels doubles the leaves, giving 2^80 copies of
    // "leaf".
    constexpr std::uint64_t kLevels = 80;
    for (std::uint64_t i = 0; i < kLevels; ++i) bp.add(obj::array({i + 1, i + 1}));
    bp.add(obj::ascii("leaf"));
    cases.push_back({"expansion bomb", bp.bytes(), "expand to a tree far larger than the file"});
  }
  {
    // One long key shared by many dictionaries' entries.
    BinaryPlistAssembler bp;
    // Each of the 3000 array entries reaches the same 60000-byte key. Fully expanded, that is
    // 180,000,000 bytes of keys from a file of about 66 thousand bytes.
    bp.refSize = 2;
    bp.offsetSize = 4;
    const auto longKey = bp.add(obj::ascii(std::string(60000, 'k')));
    const auto value = bp.add(obj::boolean(true));
    const auto dict = bp.add(obj::dict({longKey}, {value}, 2));
    bp.top = bp.add(obj::array(std::vector<std::uint64_t>(3000, dict), 2));
    cases.push_back({"shared long keys", bp.bytes(), "expand to a tree far larger than the file"});
  }
  return cases;
}

// Every case must be reported as a DeserializationError for the binary format. None may succeed or
// raise the DrevalonError kind.
TEST(PlistReaderTest, DamagedBinaryListsFailWithAClearError) {
  for (const DamagedCase& c : damagedBinaryLists()) {
    const std::string message = failure(c.bytes);
    EXPECT_THAT(message, StartsWith("Deserialization: Cannot read the binary property list: ")) << c.name;
    EXPECT_THAT(message, HasSubstr(c.reason)) << c.name;
  }
}

// A valid list with a dictionary, an array, a UTF-16 string and an integer, cut at every length.
TEST(PlistReaderTest, EveryTruncationOfABinaryListFailsCleanly) {
  BinaryPlistAssembler bp;
  const auto k = bp.add(obj::ascii("key")), s = bp.add(obj::utf16(u"\u00e9t\u00e9")), i = bp.add(obj::integer(7));
  const auto a = bp.add(obj::array({s, i}));
  bp.top = bp.add(obj::dict({k}, {a}));
  const Bytes whole = bp.bytes();
  // The whole list must read, so any failure below comes from the cut alone.
  ASSERT_EQ(failure(whole), "ok");
  // Lengths run from 6 bytes up to one byte short of the whole. Only the error kind is checked,
  // not the reason, because the reason depends on where the cut falls.
  for (std::size_t length = 6; length < whole.size(); ++length) {
    const std::string message = failure(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_THAT(message, StartsWith("Deserialization: ")) << length;
  }
}

// ---------------------------------------------------------------------------------------------
// Values without a place in the tree

TEST(PlistReaderTest, UnsupportedValuesFailWithTheirTypeName) {
  // Places the object as the value of key "k" in a top dictionary, so it is reached through an
  // ordinary container.
  const auto listWith = [](Bytes object) {
    BinaryPlistAssembler bp;
    const auto k = bp.add(obj::ascii("k"));
    const auto v = bp.add(std::move(object));
    bp.top = bp.add(obj::dict({k}, {v}));
    return bp.bytes();
  };
  const struct {
    std::string name;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"UID", listWith(obj::uid(3)), "Unsupported plist value: UID"},
      {"null", listWith(obj::null()), "Unsupported plist value: Null"},
      {"set", listWith(obj::set({0})), "Unsupported plist value: Set"},
      {"NaN", listWith(obj::real(std::numeric_limits<double>::quiet_NaN())), "Unsupported plist value: real nan"},
      {"date beyond any calendar", listWith(obj::date(1e16)),
       "Unsupported plist value: date outside the supported range"},
  };
  // Here the whole message is compared. These values decode but have no place in the tree, so they
  // raise DrevalonError with the type name and no decoding prefix.
  for (const auto& c : cases) EXPECT_EQ(failure(c.bytes), "DrevalonError: " + c.message) << c.name;

  BinaryPlistAssembler bp;
  // An integer used as a key is reported as an unsupported Dictionary, not as an integer.
  const auto intKey = bp.add(obj::integer(1));
  const auto value = bp.add(obj::boolean(true));
  bp.top = bp.add(obj::dict({intKey}, {value}));
  EXPECT_EQ(failure(bp.bytes()), "DrevalonError: Unsupported plist value: Dictionary");

  // XML reals are checked in the same way: NaN and -infinity are refused as unsupported values,
  // not as decoding errors.
  EXPECT_EQ(failure(xmlPlist("<real>nan</real>")), "DrevalonError: Unsupported plist value: real nan");
  EXPECT_EQ(failure(xmlPlist("<array><real>-infinity</real></array>")), "DrevalonError: Unsupported plist value: real -inf");
  // The far past and far future that real property lists hold are ordinary dates.
  for (const char* date : {"<date>4001-01-01T00:00:00Z</date>", "<date>0001-01-01T00:00:00Z</date>"}) {
    // Dates far outside the binary test's limit, such as year 1 and year 4001, still read as
    // ordinary dates from XML.
    auto result = PlistReader().read(xmlPlist(date));
    ASSERT_TRUE(result.value.dateValue()) << date;
  }
}

TEST(PlistReaderTest, DecodingErrorsWinOverUnsupportedValuesAndTheFirstSortedValueIsNamed) {
  {
    // The UID comes first in the file, the broken reference after it: the list cannot be
    // decoded, so that is the error.
    BinaryPlistAssembler bp;
    const auto u = bp.add(obj::uid(1));
    // Reference 9 does not exist, so decoding fails before the UID is ever reported as
    // unsupported.
    bp.top = bp.add(obj::array({u, 9}));
    EXPECT_THAT(failure(bp.bytes()), StartsWith("Deserialization: "));
  }
  {
    // Keys b (a UID) and a (a set): "a" sorts first, so the set is named.
    BinaryPlistAssembler bp;
    const auto kb = bp.add(obj::ascii("b")), ka = bp.add(obj::ascii("a"));
    const auto u = bp.add(obj::uid(1));
    const auto x = bp.add(obj::boolean(true));
    const auto s = bp.add(obj::set({x}));
    // Key b maps to the UID and key a maps to the set.
    bp.top = bp.add(obj::dict({kb, ka}, {u, s}));
    EXPECT_EQ(failure(bp.bytes()), "DrevalonError: Unsupported plist value: Set");
  }
}

// ---------------------------------------------------------------------------------------------
// OpenStep

TEST(PlistReaderTest, OpenStepStringsEscapesAndComments) {
  // Unquoted strings may hold / : . - _ and $. Quoted strings take \t, \n, \", \\, the octal \101
  // ('A'), \U00e9 (é) and the surrogate pair \UD83D\UDE00, which joins into U+1F600. An array may
  // end with a comma. A key with no value, like short, takes its own name as its value.
  const auto result = read(R"(
    /* block
       comment */
    {
      plain = some/path:with.dots-and_$;   // line comment
      quoted = "tab\there\nline \"q\" \\ \101\U00e9 \UD83D\UDE00";
      single = 'it is';
      list = ( one, "two", <0aFF 10>, );
      short;
      nested = { inner = ( () ); };
    }
  )");
  EXPECT_EQ(result.format, Format::openStep);
  // The expected fields are given in sorted order, so "list" comes before "nested" and "plain".
  const SV expected = SV::object({
      {"list", SV::array({str("one"), str("two"), SV::data({0x0A, 0xFF, 0x10})})},
      {"nested", SV::object({{"inner", SV::array({SV::array({})})}})},
      {"plain", str("some/path:with.dots-and_$")},
      {"quoted", str("tab\there\nline \"q\" \\ A\xC3\xA9 \xF0\x9F\x98\x80")},
      {"short", str("short")},
      {"single", str("it is")},
  });
  EXPECT_EQ(result.value, expected);
}

// Text without braces that holds key = value pairs reads as a dictionary, and a file with only a
// comment reads as an empty one. A single word or a single quoted string reads as a string.
TEST(PlistReaderTest, OpenStepStringsFilesAndBareValues) {
  const struct {
    std::string text;
    SV expected;
  } cases[] = {
      {"\"greeting\" = \"Hello\";\n\"farewell\" = \"Bye\";\n", SV::object({{"farewell", str("Bye")}, {"greeting", str("Hello")}})},
      {"/* only a comment */\n", SV::object({})},
      {"hello", str("hello")},
      {"  \"quoted\"  ", str("quoted")},
      {"(a, b)", SV::array({str("a"), str("b")})},
  };
  for (const auto& c : cases) {
    const auto result = read(c.text);
    EXPECT_EQ(result.format, Format::openStep) << c.text;
    EXPECT_EQ(result.value, c.expected) << c.text;
  }
  // UTF-16 with a byte order mark, as strings files often are.
  const std::u16string text = u"\"k\" = \"\u00e9\";";
  // Builds UTF-16 big-endian text by hand: first the byte order mark FE FF, then each unit with
  // its high byte first.
  std::string utf16be = "\xFE\xFF";
  for (char16_t u : text) {
    utf16be += static_cast<char>(u >> 8);
    utf16be += static_cast<char>(u & 0xFF);
  }
  EXPECT_EQ(read(utf16be).value, SV::object({{"k", str("\xC3\xA9")}}));
  // A leading UTF-8 byte order mark (EF BB BF) is skipped before parsing.
  EXPECT_EQ(read("\xEF\xBB\xBF{a=b;}").value, SV::object({{"a", str("b")}}));
}

TEST(PlistReaderTest, OpenStepFaultsNameTheLine) {
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"{\n  a = \"unterminated;\n}\n", "line 2: unterminated quoted string"},
      {"( 'open", "line 1: unterminated quoted string"},
      {"\"ends in an escape\\", "unterminated quoted string"},
      {"{ a = b; /* open comment", "unterminated comment"},
      {"{ a = <0102", "unterminated data"},
      {"<012>", "odd number of hex digits"},
      {"<01zz>", "unexpected 'z' in data"},
      {"{ a = b }", "expected ';' after the value"},
      {"{ a b; }", "expected '=' after the key"},
      {"{ = b; }", "expected a key, found '='"},
      {"(a b)", "expected ',' or ')' in the array"},
      {"(a,\n\n", "line 1: the array is not closed"},
      {"{ a = (", "the array is not closed"},
      {"{ a = b;", "the dictionary is not closed"},
      {"#", "unexpected '#'"},
      {"{\"a\": 1}", "expected '=' after the key"},
      {"caf\xC3", "neither UTF-8 nor UTF-16"},
      // A surrogate escape without its other half names no character.
      {"{ a = \"\\UD800\"; }", "line 1: the escape \\UD800 is half of a surrogate pair without its other half"},
      {"{ a = \"x\\Udc00y\"; }", "the escape \\UDC00 is half of a surrogate pair"},
      {"{ a = \"\n\\UD83D\\U0041\"; }", "line 2: the escape \\UD83D is half"},
      {"{ a = \"\\UDE00\\UD83D\"; }", "the escape \\UDE00 is half"},
  };
  // Every OpenStep fault carries this prefix. Several reasons also name the line, counted from 1.
  for (const auto& c : cases) {
    const std::string message = failure(c.text);
    EXPECT_THAT(message, StartsWith("Deserialization: Cannot read the OpenStep property list: ")) << c.text;
    EXPECT_THAT(message, HasSubstr(c.reason)) << c.text;
  }
}

TEST(PlistReaderTest, DeeplyNestedOpenStepIsReadWithoutRecursion) {
  constexpr int kDepth = 200000;
  // The nesting is made of 200000 opening parentheses followed by 200000 closing ones.
  const std::string text = std::string(kDepth, '(') + std::string(kDepth, ')');
  const SV root = read(text).value;
  int depth = 0;
  const SV* at = &root;
  while (!at->items()->empty()) {
    at = &at->items()->front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth - 1);
}

// ---------------------------------------------------------------------------------------------
// Not a property list at all

TEST(PlistReaderTest, BytesThatAreNoPropertyListFailWithTheDeserialisersError) {
  // Empty input gets its own message, with no format named.
  EXPECT_EQ(failure(""), "Deserialization: Cannot read the property list: the file is empty");
  // JSON, plain words, the PNG signature and HTML must each fail as undecodable input, never as
  // unsupported values. The PNG string is given an explicit length of 10 so that its two zero
  // bytes are kept.
  for (const std::string& text : {std::string("{\"a\": [1, 2]}"), std::string("hello world"),
                                 std::string("\x89PNG\r\n\x1a\n\0\0", 10), std::string("<html><body/></html>")}) {
    const std::string message = failure(text);
    EXPECT_THAT(message, StartsWith("Deserialization: ")) << text;
    EXPECT_THAT(message, ::testing::Not(HasSubstr("Unsupported plist value"))) << text;
  }
  // The bare header "bplist00" is enough for the error to report the binary format, even though
  // nothing else of the list exists.
  try {
    read("bplist00");
    FAIL() << "no error";
  } catch (const PlistReader::DeserializationError& e) {
    EXPECT_EQ(e.format(), Format::binary);
  }
}

}  // namespace
}  // namespace drevalon
