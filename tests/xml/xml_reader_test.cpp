/*
 * Exercises XMLReader end to end through the parse helper, which turns a string into bytes and
 * reads it with a fresh reader. The tests pin down how an element's text is built from its own
 * runs, and that the tree keeps names as written and children in document order. They also cover
 * attribute order by name bytes, which encodings are decoded or refused, and that every malformed
 * document fails with one error kind and reason. The rest checks that entity expansion is bounded,
 * that 100000-deep nesting works, and that one reader survives a failed read.
 */
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "xml/xml_test_support.h"

namespace drevalon {
namespace {

using xml_test::bytesOf;
using xml_test::parse;

// One text-extraction case: a document whose root must be named a, and the exact text expected for
// that root.
struct TextCase {
  std::string name;
  std::string document;
  std::string rootText;
};

TEST(XMLReaderTest, AnElementsTextIsItsOwnRunsJoinedAndTrimmedAtTheEnds) {
  // Only the root's own character runs count; child text, CDATA sections, comments and processing
  // instructions add nothing. Runs on either side of a child are joined as they are, so "x " and "
  // y" give "x  y" with two spaces. Trimming happens only at the two ends and covers U+2028,
  // U+00A0, U+2029 and U+0085 as well as ASCII white space.
  const TextCase cases[] = {
      {"surrounding spaces trimmed", "<a>  hello  </a>", "hello"},
      {"runs around a child joined", "<a>one<b>two</b>three</a>", "onethree"},
      {"inner white space kept", "<a>x <b/> y</a>", "x  y"},
      {"indentation only", "<a>\n  <b/>\n\t<c/>\r\n</a>", ""},
      {"CDATA only", "<a><![CDATA[hidden <text>]]></a>", ""},
      {"CDATA beside text", "<a>left<![CDATA[ mid ]]>right</a>", "leftright"},
      {"character references decoded", "<a>&lt;&amp;&#x41;&#233;&gt;</a>", "<&A\u00e9>"},
      {"internal entity expanded", "<!DOCTYPE a [<!ENTITY e \"expanded\">]><a>&e;</a>", "expanded"},
      {"Unicode line and paragraph separators trimmed", "<a>\u2028\u00a0word\u2029\u0085</a>", "word"},
      {"comments and processing instructions leave nothing", "<a>x<!-- note --><?pi data?>y</a>", "xy"},
      {"external entity not fetched", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><a>[&x;]</a>", "[]"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const XMLNode root = parse(c.document);
    EXPECT_EQ(root.name, "a");
    EXPECT_EQ(root.text, c.rootText);
  }
}

TEST(XMLReaderTest, TheTreeHoldsNamesAttributesAndChildrenInDocumentOrder) {
  // The XML declaration, the comment before the root and the processing instruction after it leave
  // no trace. The xmlns:x declaration is kept as an ordinary attribute, and &amp; in an attribute
  // value is decoded.
  const XMLNode root = parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- lead -->\n"
      "<r xmlns:x=\"urn:x\" v=\"1 &amp; 2\">\n  <x:item id=\"7\">one</x:item>\n  <b>two<c/></b>\n</r>\n<?tail?>");
  // The root's text is empty because its only own runs are indentation, which trimming removes.
  const XMLNode expected(
      "r", {{"xmlns:x", "urn:x"}, {"v", "1 & 2"}}, "",
      {XMLNode("x:item", {{"id", "7"}}, "one", {}), XMLNode("b", {}, "two", {XMLNode("c", {}, "", {})})});
  EXPECT_EQ(root, expected);
  // The names stay exactly as written, prefix included.
  EXPECT_EQ(root.children[0].name, "x:item");
  EXPECT_EQ(root.children[1].children[0].name, "c");
}

TEST(XMLReaderTest, AttributeOrderDoesNotMatter) {
  // Quote style, attribute order, and the empty-element form versus a start and end tag pair all
  // read to equal trees.
  EXPECT_EQ(parse("<a p=\"1\" q=\"2\"/>"), parse("<a q='2' p='1'></a>"));
  EXPECT_NE(parse("<a p=\"1\" q=\"2\"/>"), parse("<a q='2' p='3'/>"));
}

// The parser is fed large documents in slices: texts, names and attributes cut by a slice's end
// still read whole, and indentation split across slices is still trimmed away.
TEST(XMLReaderTest, ADocumentLongerThanOneSliceReadsWhole) {
  std::string longText;
  // Builds one text of at least 3 MiB (3 << 20 = 3145728 bytes) of numbered words with a non-ASCII
  // letter, so multi-byte characters can straddle slice ends. Trailing spaces are then dropped so
  // the expected text needs no trimming.
  for (int i = 0; longText.size() < (std::size_t{3} << 20); ++i) longText += "word" + std::to_string(i) + " \u00e9 ";
  while (longText.back() == ' ') longText.pop_back();
  std::string document = "<r>\n";
  std::size_t siblings = 0;
  // Adds numbered sibling elements, each with a 100-byte attribute, until the document passes 5
  // MiB (5 << 20 bytes); siblings counts them for the checks below.
  while (document.size() < (std::size_t{5} << 20)) {
    document += "  <e id=\"" + std::to_string(siblings++) + "\" note=\"" + std::string(100, 'n') + "\">x</e>\n";
  }
  // The long element opens with 2 MiB of spaces and closes with blank lines, so the leading white
  // space to trim spans more than one slice.
  document += "  <long>" + std::string(std::size_t{2} << 20, ' ') + longText + "\n\n</long>\n</r>\n";

  const XMLNode root = parse(document);
  // One child per sibling plus the long element.
  ASSERT_EQ(root.children.size(), siblings + 1);
  EXPECT_EQ(root.text, "");
  for (std::size_t i = 0; i < siblings; ++i) {
    ASSERT_EQ(root.children[i].attributes.at("id"), std::to_string(i));
    ASSERT_EQ(root.children[i].attributes.at("note"), std::string(100, 'n'));
    ASSERT_EQ(root.children[i].text, "x");
  }
  EXPECT_EQ(root.children.back().name, "long");
  EXPECT_EQ(root.children.back().text, longText);
}

TEST(XMLReaderTest, AttributesWalkInTheByteOrderOfTheirNames) {
  // Byte order puts uppercase M (0x4D) before lowercase a (0x61), and b:x between alpha and zeta,
  // whatever order the attributes were written in.
  const XMLNode root = parse("<a zeta='1' alpha='2' Mid='3' b:x='4'/>");
  std::vector<std::string> names;
  for (const auto& [name, value] : root.attributes) names.push_back(name + "=" + value);
  EXPECT_EQ(names, (std::vector<std::string>{"Mid=3", "alpha=2", "b:x=4", "zeta=1"}));
}

TEST(XMLReaderTest, DeclaredEncodingsAreDecoded) {
  // ISO Latin 1 and UTF-16 with a byte-order mark give the same tree as UTF-8.
  const XMLNode utf8 = parse("<a n=\"caf\u00e9\">na\u00efve</a>");
  // The bytes after the declaration are single-byte Latin 1, not UTF-8, so only decoding by the
  // declared encoding yields the same tree as utf8.
  std::vector<std::uint8_t> latin1 = bytesOf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"caf\xe9\">na\xefve</a>");
  EXPECT_EQ(XMLReader().read(latin1), utf8);
  // FF FE is the little-endian UTF-16 byte-order mark, and each following character is written as
  // its low byte then a zero byte. No XML declaration is present, so the mark alone must select
  // the encoding.
  std::vector<std::uint8_t> utf16 = {0xFF, 0xFE};
  for (char c : std::string("<a n=\"caf")) utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), 0});
  utf16.insert(utf16.end(), {0xE9, 0});
  for (char c : std::string("\">na")) utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), 0});
  utf16.insert(utf16.end(), {0xEF, 0});
  for (char c : std::string("ve</a>")) utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), 0});
  EXPECT_EQ(XMLReader().read(utf16), utf8);
}

TEST(XMLReaderTest, SingleByteCharacterSetsAreDecodedThroughICU) {
  // Each case pairs a document in a declared single-byte character set with the root text, as
  // UTF-8, that it must decode to.
  const std::pair<std::string, std::string> cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a q=\"\x93x\x94\">\x80 5</a>", "\u20ac 5"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a q=\"\xa4\">\xa4</a>", "\u20ac"},
      {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xf0\xd2\xc9\xd7\xc5\xd4</a>", "\u041f\u0440\u0438\u0432\u0435\u0442"},
  };
  for (const auto& [document, text] : cases) {
    SCOPED_TRACE(text);
    const XMLNode root = parse(document);
    EXPECT_EQ(root.text, text);
  }
  // Attribute values go through the same decoding as element text.
  EXPECT_EQ(parse(cases[0].first).attributes.at("q"), "\u201cx\u201d");
  // Multi-byte and ASCII-moving sets are refused.
  for (const std::string document : {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x82\xa0</a>",
                                     "<?xml version=\"1.0\" encoding=\"IBM037\"?><a/>",
                                     // names that are not plain charset names never reach ICU's file lookup
                                     "<?xml version=\"1.0\" encoding=\"../../tmp/evil\"?><a/>",
                                     "<?xml version=\"1.0\" encoding=\"no-such-set\"?><a/>"}) {
    SCOPED_TRACE(document);
    // Every refused encoding, including a name that names no character set, surfaces as
    // DrevalonError.
    EXPECT_THROW(parse(document), DrevalonError);
  }
}

TEST(XMLReaderTest, BadDocumentsFailWithTheirMessage) {
  // Each malformed case must raise DrevalonError with kind unreadableItem and the same reason
  // text. The cases cover empty or white-space-only input, two roots, a mismatched or unclosed
  // tag, and a repeated attribute. They also cover a character reference to code point 0, an
  // undeclared entity, an unknown declared charset, bytes that are not valid UTF-8, and no element
  // at all.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Not well-formed XML"},
      {"   \n", "Not well-formed XML"},
      {"<a/><b/>", "Not well-formed XML"},
      {"<a><b></a>", "Not well-formed XML"},
      {"<a>", "Not well-formed XML"},
      {"<a x='1' x='2'/>", "Not well-formed XML"},
      {"<a>&#0;</a>", "Not well-formed XML"},
      {"<a>&undeclared;</a>", "Not well-formed XML"},
      {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?><a/>", "Not well-formed XML"},
      {"<a>\xff\xfe</a>", "Not well-formed XML"},
      {"just text", "Not well-formed XML"},
      {"<!-- only a comment -->", "Not well-formed XML"},
  };
  for (const auto& [document, message] : cases) {
    SCOPED_TRACE(document);
    try {
      parse(document);
      // Reached only if parse returned normally, which counts as a failure for this case.
      ADD_FAILURE() << "read succeeded";
    } catch (const DrevalonError& e) {
      EXPECT_EQ(e.kind(), DrevalonError::Kind::unreadableItem);
      EXPECT_EQ(e.reason(), message);
    }
  }
}

TEST(XMLReaderTest, EntityExpansionBombsAreRefused) {
  // Each entity e_i is ten references to e_(i-1), starting from the 10-byte e0, so e1 expands to
  // 100 bytes, e2 to 1000, and so on. The test requires the read to fail rather than finish,
  // without pinning the message.
  std::string bomb = "<!DOCTYPE a [<!ENTITY e0 \"0123456789\">";
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&e" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><a>&e9;</a>";  // 10^10 bytes if expanded
  EXPECT_THROW(parse(bomb), DrevalonError);
}

TEST(XMLReaderTest, VeryDeepNestingReadsComparesCopiesAndFrees) {
  constexpr int kDepth = 100000;
  std::string document;
  for (int i = 0; i < kDepth; ++i) document += "<d>";
  document += "leaf";
  for (int i = 0; i < kDepth; ++i) document += "</d>";
  const XMLNode root = parse(document);
  const XMLNode copy = root;
  EXPECT_EQ(copy, root);
  EXPECT_EQ(copy.hashValue(), root.hashValue());
  // Follows the first child down from the root, counting levels from 1, to confirm all 100000
  // nested d elements survived the read and the copy.
  const XMLNode* node = &root;
  int depth = 1;
  while (!node->children.empty()) {
    node = &node->children.front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(node->text, "leaf");
}

TEST(XMLReaderTest, AReaderCanBeUsedAgain) {
  // A read that fails on an unclosed element must not leave state behind that spoils later reads
  // with the same reader.
  XMLReader reader;
  EXPECT_THROW(reader.read(bytesOf("<a>")), DrevalonError);
  EXPECT_EQ(reader.read(bytesOf("<b>t</b>")), XMLNode("b", {}, "t", {}));
  EXPECT_EQ(reader.read(bytesOf("<c/>")), XMLNode("c", {}, "", {}));
}

}  // namespace
}  // namespace drevalon
