// The YAML reader: scalar typing, comments, keys, block rules, unsupported features, bad bytes and
// hostile shapes (deep nesting, long lines).
#include "yaml/yaml_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drevalon_error.h"
#include "yaml/yaml_tree_text.h"

namespace drevalon {
namespace {

using test_support::treeText;
using SV = StructuredValue;

// The tree as text, or "unsupported <line> <reason>", or "unreadable <message>".
std::string outcome(std::string_view document) {
  // Turns every outcome into one comparable string: the tree text on success, or "unsupported
  // <line> <reason>", or "unreadable <reason>". The handlers are tried in order, so an Unsupported
  // is reported as unsupported.
  try {
    return treeText(YAMLParser().parse(document));
  } catch (const YAMLParser::Unsupported& e) {
    return "unsupported " + std::to_string(e.line) + " " + e.reason;
  } catch (const DrevalonError& e) {
    return "unreadable " + e.reason();
  }
}

// One table row: a readable name that becomes the test name, the input document and the expected
// outcome string.
struct DocumentCase {
  const char* name;
  std::string document;
  std::string expected;
};

class YAMLDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(YAMLDocumentTest, ReadsAsExpected) {
  EXPECT_EQ(outcome(GetParam().document), GetParam().expected) << GetParam().document;
}

// In the expected strings, n(...) is a number, s(...) a string, {k=v, ...} a mapping in document
// order and [...] a sequence. Several rows show the reader's limits rather than full YAML: a block
// scalar reads as the string "|", a flow collection stays text, escapes are not processed, and an
// unquoted apostrophe opens a quoted region that hides a later "#".
const DocumentCase kDocuments[] = {
    // Empty documents.
    {"empty", "", "null"},
    {"blank lines comments and markers", "\n   \n# only a comment\n---\n...\n---\n", "null"},
    {"tab and ideographic space only", "\t\n\u3000\n", "null"},
    // Document markers.
    {"marker before content", "---\na: 1\n", "{a=n(1)}"},
    {"marker after content", "a: 1\n---\nb: 2\n", "unsupported 2 multi-document YAML"},
    {"end marker as last line", "a: 1\n# c\n...", "unsupported 3 multi-document YAML"},
    {"marker with comment counts", "a: 1\n--- # next\n", "unsupported 2 multi-document YAML"},
    {"marker-like text is a key", "a: 1\n---x: 2\n", "{a=n(1)}"},
    // Anchors and aliases where a node starts; inside plain or quoted text they are text.
    {"anchor on a value", "b: &x 1\n", "unsupported 1 anchors"},
    {"anchor on a key", "&k a: 1\n", "unsupported 1 anchors"},
    {"anchor on a sequence item", "- &x a\n", "unsupported 1 anchors"},
    {"anchor on a complex key", "? &k a\n", "unsupported 1 anchors"},
    {"anchor after a tag", "a: !!str &x v\n", "unsupported 1 anchors"},
    {"anchor on a flow item", "a: [b, &x c]\n", "unsupported 1 anchors"},
    {"alias as a value", "x: *ref\n", "unsupported 1 aliases"},
    {"alias as the first flow item", "a: [*x, b]\n", "unsupported 1 aliases"},
    {"alias in a flow mapping", "a: {b: *x}\n", "unsupported 1 aliases"},
    {"alias after an anchor is the anchor", "a: &y *x\n", "unsupported 1 anchors"},
    {"alias of a merge key", "<<: *base\n", "unsupported 1 aliases"},
    {"ampersand inside a word", "- d&d\n", "[s(d&d)]"},
    {"ampersand after a space in a key", "b\u00fcrom\u00f6bel-experte-gmb-h &co-kg: 1\n",
     "{b\u00fcrom\u00f6bel-experte-gmb-h &co-kg=n(1)}"},
    {"ampersand inside a value", "title: Tom&Jerry\n", "{title=s(Tom&Jerry)}"},
    {"ampersand before a letter beyond ASCII", "title: Tom&\u00C9ric\n", "{title=s(Tom&\u00C9ric)}"},
    {"ampersand before a space", "a: b & c\n", "{a=s(b & c)}"},
    {"star inside a value", "x: 2*y\n", "{x=s(2*y)}"},
    {"star before a digit", "a: 3*4\n", "{a=s(3*4)}"},
    {"star before a full stop", "glob: *.txt\n", "{glob=s(*.txt)}"},
    {"ampersand inside single quotes", "# c\n\nx: '&a'\n", "{x=s(&a)}"},
    {"star inside double quotes", "x: \"a, *b\"\n", "{x=s(a, *b)}"},
    {"comma outside a flow collection", "a: Tom, &co\n", "{a=s(Tom, &co)}"},
    {"anchor in a comment is not read", "a: 1 # &anchor *alias\n", "{a=n(1)}"},
    {"anchor found before an earlier plain scalar", "hello\nb: &x 1\n", "unsupported 2 anchors"},
    // Plain scalar at a mapping's indentation.
    {"one word", "hello", "unsupported 1 plain scalar outside mapping"},
    {"line numbers count every line", "# c\n\na: 1\nhello\n", "unsupported 4 plain scalar outside mapping"},
    // Comments.
    {"comment after a value", "a: 1 # note\n", "{a=n(1)}"},
    {"hash inside single quotes", "a: 'x # y'\n", "{a=s(x # y)}"},
    {"apostrophe opens a quoted region", "a: it's # note\n", "{a=s(it's # note)}"},
    {"hash needs no space", "a: x#y\n", "{a=s(x)}"},
    {"hash inside double quotes", "a: \"x # y\"\n", "{a=s(x # y)}"},
    {"double quote inside single quotes does not open", "a: '\"' # c\n", "{a=s(\")}"},
    {"backslash does not escape a quote", "a: \"x\\\" # y\"\n", "{a=s(x\\)}"},
    // Scalars in context.
    {"empty value not followed by deeper line", "a:\nb: 2\n", "{a=null, b=n(2)}"},
    {"empty value at the end", "a:", "{a=null}"},
    {"quoted digits", "a: \"42\"\n", "{a=s(42)}"},
    {"flow collection is text", "a: [a, b]\n", "{a=s([a, b])}"},
    {"block scalar indicator ends the root", "text: |\n  line one\n  line two\nafter: 1\n", "{text=s(|)}"},
    // Keys.
    {"time value splits at the first colon", "time: 12:30\n", "{time=s(12:30)}"},
    {"double-quoted key", "\"key\": 1\n", "{key=n(1)}"},
    {"single-quoted key", "'key': 1\n", "{key=n(1)}"},
    {"no space after the colon", "key:value\na:1\n", "{key=s(value), a=n(1)}"},
    {"quotes do not protect a colon in a key", "\"a:b\": 1\n", "{\"a=s(b\": 1)}"},
    {"repeated key kept twice", "a: 1\nb: 2\na: 3\n", "{a=n(1), b=n(2), a=n(3)}"},
    // Block mappings.
    {"nested mappings", "a:\n  b:\n    c: 1\n  d: 2\ne: 3\n", "{a={b={c=n(1)}, d=n(2)}, e=n(3)}"},
    {"indented root", "  a: 1\n  b: 2\n", "{a=n(1), b=n(2)}"},
    {"deeper line after a value ends the root", "a: 1\n  b: 2\nc: 3\n", "{a=n(1)}"},
    {"tab-indented line has indentation 0", "a:\n\tb: 1\n", "{a=null, b=n(1)}"},
    {"dash-led text makes an empty mapping", "-x: 1\n", "null"},
    // Sequences.
    {"same-indentation dashes end the mapping", "items:\n- a\n- b\nnext: 1\n", "{items=null}"},
    {"indented dashes are the value", "items:\n  - a\n  - b\nnext: 1\n", "{items=[s(a), s(b)], next=n(1)}"},
    {"dash without space is an item", "- a\n-b\n", "[s(a), s(b)]"},
    {"sequence item time splits", "- 12:30\n", "[{12=n(30)}]"},
    {"quoted item keeps its colon", "- 'a: b'\n- \"c: d\"\n", "[s(a: b), s(c: d)]"},
    {"lone dash at the end is null", "- a\n-\n", "[s(a), null]"},
    {"lone dash takes the next block", "-\n  a: 1\n  b: 2\n- c\n", "[{a=n(1), b=n(2)}, s(c)]"},
    {"lone dash before a dash at the same indentation nests", "-\n- x\n- y\n", "[[s(x), s(y)]]"},
    {"scalars typed in items", "- 1\n- yes\n- ~\n- '1'\n", "[n(1), true, null, s(1)]"},
    // Mapping items of a sequence.
    {"item field holds a nested sequence", "- tags:\n  - a\n", "[{tags=[s(a)]}]"},
    {"later field holds a sequence at its indentation", "- name: x\n  tags:\n  - a\n", "[{name=s(x), tags=[s(a)]}]"},
    {"first field holds a mapping", "- a:\n  b: 2\n", "[{a={b=n(2)}}]"},
    {"empty later field followed by a sibling", "- x: 1\n  a:\n  b: 2\n", "[{x=n(1), a=null, b=n(2)}]"},
    {"first field needs more than one extra space", "- a:\n b: 1\n", "[{a=null, b=n(1)}]"},
    {"later field needs more than two extra spaces", "  - a: 1\n    b:\n    c: 3\n", "[{a=n(1), b=null, c=n(3)}]"},
    {"later field with a block three spaces deeper", "  - a: 1\n    b:\n     c: 3\n", "[{a=n(1), b={c=n(3)}}]"},
    {"field lines at any deeper indentation", "- a: 1\n      b: 2\n  c: 3\n", "[{a=n(1), b=n(2), c=n(3)}]"},
    {"field line without a colon", "- a: 1\n  plain\n", "[{a=n(1), plain=null}]"},
    {"field line key loses its quotes", "- a: 1\n  'b c': 2\n", "[{a=n(1), b c=n(2)}]"},
    {"two mapping items", "- a: 1\n  b: 2\n- a: 3\n", "[{a=n(1), b=n(2)}, {a=n(3)}]"},
    {"empty later field takes a following dash line", "- x: 1\n  b:\n- c\n", "[{x=n(1), b=[s(c)]}]"},
    // Line ends and byte order mark.
    {"CR LF ends lines", "a: 1\r\nb:\r\n  - x\r\n", "{a=n(1), b=[s(x)]}"},
    {"lone CR stays in the line", "a: 1\rb: 2\n", "{a=s(1\rb: 2)}"},
    {"byte order mark dropped", "\xEF\xBB\xBF" "a: 1\n", "{a=n(1)}"},
    // Characters are user-perceived characters; trimming and indentation use their own sets.
    {"colon with a combining mark is no colon", "a:\u0301 b\n", "unsupported 1 plain scalar outside mapping"},
    {"hash with a combining mark is no comment", "a: x #\u0301y\n", "{a=s(x #\u0301y)}"},
    {"dash with a combining mark is no dash", "-\u0301 a: 1\n", "{-\u0301 a=n(1)}"},
    {"space separators trimmed", "a:\u00A0value\u3000\n", "{a=s(value)}"},
    {"no-break space is no indentation", "a:\n\u00A0 b: 1\n", "{a=null, b=n(1)}"},
    // Bytes that are not UTF-8.
    {"invalid byte", "a: \xFF\n", "unreadable Not UTF-8 YAML"},
    {"encoded surrogate", "a: \xED\xA0\x80\n", "unreadable Not UTF-8 YAML"},
    {"truncated sequence", "a: \xC3", "unreadable Not UTF-8 YAML"},
};

// Registers one test per row of kDocuments, named by the generator below.
INSTANTIATE_TEST_SUITE_P(Documents, YAMLDocumentTest, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<DocumentCase>& info) {
                           std::string name;
                           // Every non-alphanumeric character becomes an underscore, so "one word"
                           // becomes "one_word". The cast to unsigned char keeps isalnum defined
                           // for any byte. The row names must still differ after this mapping,
                           // because the generated names have to be unique.
                           for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Per these cases, a number needs a leading digit or minus, so "+5", ".5", "1." and "0x1F" stay
// strings. yes, no, true and false in any case are booleans, but on, off and y are strings. Quotes
// are removed without unescaping, so 'it''s' keeps both apostrophes.
TEST(YAMLParserTest, ScalarTyping) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"8080", "n(8080)"},     {"007", "n(007)"},       {"1.5e3", "n(1.5e3)"},  {"-3", "n(-3)"},
      {"1E-2", "n(1E-2)"},     {"2.50", "n(2.50)"},     {"+5", "s(+5)"},        {".5", "s(.5)"},
      {"1.", "s(1.)"},         {"0x1F", "s(0x1F)"},     {"1e", "s(1e)"},        {"--1", "s(--1)"},
      {"1_000", "s(1_000)"},   {"\u0661\u0662", "s(\u0661\u0662)"},
      {"Yes", "true"},         {"TRUE", "true"},        {"yes", "true"},        {"No", "false"},
      {"false", "false"},      {"on", "s(on)"},         {"off", "s(off)"},      {"y", "s(y)"},
      {"~", "null"},           {"", "null"},            {"Null", "null"},       {"NULL", "null"},
      {"\"42\"", "s(42)"},     {"'true'", "s(true)"},   {"''", "s()"},          {"'it''s'", "s(it''s)"},
      {"\"a\\nb\"", "s(a\\nb)"}, {"\"", "s(\")"},        {"'x\"", "s('x\")"},    {"hello world", "s(hello world)"},
  };
  // parseScalar is called on the bare scalar text, without any key or line around it.
  for (const auto& c : cases) EXPECT_EQ(treeText(YAMLParser::parseScalar(c.text)), c.expected) << c.text;

  // The number keeps its decimal value next to the text as written.
  const SV n = YAMLParser::parseScalar("1.5e3");
  ASSERT_NE(n.decimalValue(), nullptr);
  // The decimal value of "1.5e3" must compare equal to 1500.
  EXPECT_EQ(*n.decimalValue(), *Decimal::parse("1500"));
  // The tree for "007" renders as n(007), yet it equals a number built from 7, so equality
  // compares the decimal value and ignores the text as written.
  EXPECT_EQ(YAMLParser::parseScalar("007"), SV::number(Decimal(std::int64_t{7})));
  // Very long digit runs and exponents stay exact numbers.
  const std::string longDigits(5000, '9');
  // Five thousand nines and a 25-digit exponent must still type as numbers rather than falling
  // back to strings.
  EXPECT_EQ(YAMLParser::parseScalar(longDigits).kind(), SV::Kind::number);
  EXPECT_EQ(YAMLParser::parseScalar("1e99999999999999999999999").kind(), SV::Kind::number);
}

TEST(YAMLParserTest, StripComment) {
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"a: 1 # note", "a: 1 "}, {"# whole line", ""},        {"a: 'x # y'", "a: 'x # y'"},
      {"a: it's # x", "a: it's # x"}, {"a: \"it's\" # x", "a: \"it's\" "}, {"a: x#y", "a: x"},
      {"no comment", "no comment"}, {"a: '#' # b", "a: '#' "}, {"a: #\u0301 b", "a: #\u0301 b"},
  };
  // Per these cases, the line is cut at the first "#" outside quotes, with no space needed before
  // it, and the space before the "#" is kept. An apostrophe inside a word opens a quoted region,
  // so "it's # x" keeps its hash, and a "#" followed by a combining mark is not a hash.
  for (const auto& c : cases) EXPECT_EQ(YAMLParser::stripComment(c.line), c.expected) << c.line;
}

TEST(YAMLParserTest, SplitKeyValue) {
  const struct {
    std::string text;
    std::string key;
    std::string value;
  } cases[] = {
      {"a: 1", "a", "1"},           {"a:1", "a", "1"},         {" a :  b c ", "a", "b c"},
      {"time: 12:30", "time", "12:30"}, {"\"k\": v", "k", "v"},   {"'k': v", "k", "v"},
      {"\"k': v", "\"k'", "v"},     {"\": v", "\"", "v"},      {"\"\": v", "", "v"},
      {": v", "", "v"},             {"a:", "a", ""},           {"plain", "plain", ""},
  };
  // Per these cases, the text is split at the first colon and both sides are trimmed. A key loses
  // its quotes only when they match, so "\"k'" keeps both of them. Text with no colon becomes the
  // whole key with an empty value.
  for (const auto& c : cases) {
    const YAMLParser::KeyValue kv = YAMLParser::splitKeyValue(c.text);
    EXPECT_EQ(kv.key, c.key) << c.text;
    EXPECT_EQ(kv.value, c.value) << c.text;
  }
}

TEST(YAMLParserTest, SignificantLinesKeepIndentationTextAndNumber) {
  // The text has five lines: an indented pair with a comment, a blank line, a comment-only line, a
  // tab-led pair and a dash line with trailing spaces.
  const std::string text = "  a: 1 # c\n\n# only\n\t b: 2\n   - x  \n";
  const std::vector<YAMLParser::Line> lines = YAMLParser::significantLines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].indent, 2);
  EXPECT_EQ(lines[0].text, "a: 1");
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[1].indent, 0);  // a tab ends the count
  EXPECT_EQ(lines[1].text, "b: 2");
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[2].indent, 3);
  EXPECT_EQ(lines[2].text, "- x");
  EXPECT_EQ(lines[2].number, 5);
}

TEST(YAMLParserTest, TheRootEndsEarlyAndLeavesTheIndexAfterIt) {
  const std::vector<YAMLParser::Line> lines = YAMLParser::significantLines("a: 1\n  b: 2\nc: 3\n");
  std::size_t index = 0;
  // At indentation 0, "a: 1" is read, then the deeper line "  b: 2" ends the root. The index is
  // left at 1, on the first line not read, so the caller can tell where reading stopped.
  EXPECT_EQ(treeText(YAMLParser::parseBlock(lines, index, 0)), "{a=n(1)}");
  EXPECT_EQ(index, 1u);
  // Past the last line the block is null.
  std::size_t past = lines.size();
  // An index already equal to the line count gives null instead of reading out of range.
  EXPECT_EQ(YAMLParser::parseBlock(lines, past, 0), SV::null());
}

TEST(YAMLParserTest, ParseEntireRefusesLinesLeftAfterTheRootBlock) {
  const struct {
    std::string document;
    std::int64_t line;
  } unread[] = {
      {"text: |\n  line one\n  line two\nafter: 1\n", 2},
      {"# c\nitems:\n- a\n- b\n", 3},
      {"jobs:\n  build:\n    steps:\n    - uses: x\n    - run: y\n", 4},
      {"a: 1\n  b: 2\nc: 3\n", 2},
      {"-x: 1\n", 1},
      {"  a: 1\nb: 2\n", 2},
  };
  for (const auto& c : unread) {
    // parse() reads the root block and stops; parseEntire() names the first line it left.
    EXPECT_NO_THROW(YAMLParser().parse(c.document)) << c.document;
    try {
      YAMLParser().parseEntire(c.document);
      ADD_FAILURE() << "no error: " << c.document;
    } catch (const YAMLParser::Unsupported& e) {
      EXPECT_EQ(e.line, c.line) << c.document;
      EXPECT_EQ(e.reason, "nesting the reader cannot follow") << c.document;
    }
  }
  // Documents read to their end give the same tree both ways; the other failures are unchanged.
  for (const std::string document : {"", "# only\n", "a:\n  - 1\n  - b: 2\n    c: 3\nd: x\n", "- a\n-\n  - b\n"}) {
    // When the root block reaches the end, both entry points give equal trees, including for empty
    // and comment-only input, which are null.
    EXPECT_EQ(YAMLParser().parseEntire(document), YAMLParser().parse(document)) << document;
  }
  EXPECT_EQ(outcome("hello\n"), "unsupported 1 plain scalar outside mapping");
  EXPECT_THROW(YAMLParser().parseEntire(std::string_view("a: 1\n---\n")), YAMLParser::Unsupported);
  // A marker and bad UTF-8 fail the same way through parseEntire() as through parse().
  EXPECT_THROW(YAMLParser().parseEntire(std::string_view("a: \xFF\n")), DrevalonError);
}

TEST(YAMLParserTest, UnsupportedCarriesLineAndReason) {
  try {
    YAMLParser().parse(std::string_view("a: 1\n\nb: *ref\n"));
    FAIL() << "no error";
  } catch (const YAMLParser::Unsupported& e) {
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.reason, "aliases");
    // what() joins the line number and the reason in one fixed sentence.
    EXPECT_STREQ(e.what(), "Unsupported YAML at line 3: aliases");
  }
}

// A marker, anchor or alias anywhere in the text is the failure reported, even when the block
// rules fail, or stop reading, on an earlier line; otherwise the earlier failure stands.
TEST(YAMLParserTest, MarkersAnchorsAndAliasesAnywhereComeBeforeBlockFailures) {
  const struct {
    std::string document;
    std::string parsed;   // outcome of parse()
    std::string entire;   // outcome of parseEntire()
  } cases[] = {
      {"a: 1\nplain\nb: *ref\n", "unsupported 3 aliases", "unsupported 3 aliases"},
      {"a: 1\nplain\nb: &x 2\nc: *x\n", "unsupported 3 anchors", "unsupported 3 anchors"},
      {"a: 1\nplain\nb: 2\n---\nc: 3\n", "unsupported 4 multi-document YAML", "unsupported 4 multi-document YAML"},
      {"a: 1\n  b: 2\nc: 3\nd: *ref\n", "unsupported 4 aliases", "unsupported 4 aliases"},
      {"a: 1\n  b: 2\nc: 3\n", "{a=n(1)}", "unsupported 2 nesting the reader cannot follow"},
      {"a: 1\nplain\nb: 2\n", "unsupported 2 plain scalar outside mapping", "unsupported 2 plain scalar outside mapping"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.document), c.parsed) << c.document;
    std::string entire;
    try {
      entire = treeText(YAMLParser().parseEntire(c.document));
    } catch (const YAMLParser::Unsupported& e) {
      entire = "unsupported " + std::to_string(e.line) + " " + e.reason;
    }
    EXPECT_EQ(entire, c.entire) << c.document;
  }
}

TEST(YAMLParserTest, BytesAndTextReadAlike) {
  const std::string text = "a:\n  - 1\n  - two\n";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // A byte span and the same text as a string must give equal trees.
  EXPECT_EQ(YAMLParser().parse(std::span<const std::uint8_t>(bytes)), YAMLParser().parse(text));
  // An empty span is read as an empty document, which gives null.
  EXPECT_EQ(YAMLParser().parse(std::span<const std::uint8_t>()), SV::null());
}

// Depth of the chain of first children, walked without recursion.
std::size_t depthOf(SV v) {
  // The loop follows the first item, or else the first field's value, and counts each step. For
  // example, [[s(x)]] gives 2 and a scalar gives 0. A loop is used instead of recursion so it can
  // measure trees far deeper than the call stack allows.
  std::size_t depth = 0;
  for (;;) {
    if (auto items = v.items(); items && !items->empty()) {
      v = (*items)[0];
    } else if (auto fields = v.fields(); fields && !fields->empty()) {
      v = (*fields)[0].value();
    } else {
      return depth;
    }
    ++depth;
  }
}

TEST(YAMLParserTest, DeepNestingDoesNotExhaustTheStack) {
  // Each lone dash followed by another at the same indentation nests one level deeper.
  constexpr std::size_t kDepth = 300000;
  std::string dashes;
  for (std::size_t i = 0; i < kDepth; ++i) dashes += "-\n";
  dashes += "- leaf\n";
  const SV root = YAMLParser().parse(dashes);
  // Each of the kDepth lone dashes nests one sequence deeper, and the final "- leaf" adds one more
  // level, so the depth is kDepth + 1. With one lone dash, "-\n- leaf\n" reads as [[s(leaf)]],
  // depth 2.
  EXPECT_EQ(depthOf(root), kDepth + 1);

  // Mappings nested by indentation.
  constexpr std::size_t kLevels = 3000;
  std::string nested;
  // Line i has i spaces before "k:", so each key is one level inside the one before. The last
  // line, at kLevels spaces, holds "k: v", so the depth is kLevels + 1. With kLevels = 1 this
  // gives {k={k=s(v)}}, depth 2.
  for (std::size_t i = 0; i < kLevels; ++i) nested += std::string(i, ' ') + "k:\n";
  nested += std::string(kLevels, ' ') + "k: v\n";
  const SV tree = YAMLParser().parse(nested);
  EXPECT_EQ(depthOf(tree), kLevels + 1);
  EXPECT_EQ(tree, YAMLParser().parse(nested));  // equality walks the deep tree too
}

TEST(YAMLParserTest, LongLinesAndManyMarksStayLinear) {
  // One 1 MB line of ampersands before spaces and combining marks: every test is local.
  std::string line = "a: ";
  // Each repetition is "&", a space and U+0301 (two UTF-8 bytes), four bytes in all, so 1 << 18 =
  // 262144 repetitions make about 1 MB. No ampersand is followed by a name, so no anchor is read
  // and the line stays one mapping.
  for (int i = 0; i < 1 << 18; ++i) line += "& \u0301";
  EXPECT_EQ(YAMLParser().parse(line).kind(), SV::Kind::object);
  // Many short lines.
  std::string many;
  // Two hundred thousand items, each a number, must all land in one root sequence.
  for (int i = 0; i < 200000; ++i) many += "- " + std::to_string(i) + "\n";
  const SV list = YAMLParser().parse(many);
  ASSERT_TRUE(list.items());
  EXPECT_EQ(list.items()->size(), 200000u);
}

}  // namespace
}  // namespace drevalon
