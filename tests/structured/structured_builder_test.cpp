#include "structured/structured_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace drevalon {
namespace {

using SV = StructuredValue;
using Field = StructuredValue::Field;

Decimal dec(std::string_view text) { return *Decimal::parse(text); }

// {"a key longer than any inline text": [1.50, "x", true, null], "b": {"c": "long text ..."}}
SV buildSample(StructuredDocumentBuilder& build) {
  std::vector<SV> items;
  items.push_back(build.number(dec("1.50"), "1.50"));
  items.push_back(build.string("x"));
  items.push_back(SV::boolean(true));
  items.push_back(SV::null());
  std::vector<Field> inner;
  inner.emplace_back("c", build.string(std::string(200, 'z')));
  std::vector<Field> fields;
  fields.emplace_back("a key longer than any inline text", build.array(items));
  fields.emplace_back("b", build.object(inner));
  return build.object(fields);
}

SV heapSample() {
  return SV::object({
      Field("a key longer than any inline text",
            SV::array({SV::number(dec("1.5"), "1.5"), SV::string("x"), SV::boolean(true), SV::null()})),
      Field("b", SV::object({Field("c", SV::string(std::string(200, 'z')))})),
  });
}

TEST(StructuredDocumentBuilderTest, ValuesReadAndCompareLikeHeapValues) {
  StructuredDocumentBuilder build(64);
  const SV root = buildSample(build);
  ASSERT_EQ(root.kind(), SV::Kind::object);
  const auto fields = *root.fields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].key(), "a key longer than any inline text");
  const auto items = *fields[0].value().items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].raw(), "1.50");
  EXPECT_EQ(*items[0].decimalValue(), dec("1.5"));
  EXPECT_EQ(items[1].stringValue(), "x");
  EXPECT_EQ(items[2].boolValue(), true);
  EXPECT_EQ(items[3].kind(), SV::Kind::null);
  EXPECT_EQ(root, heapSample());
  EXPECT_EQ(root.hashValue(), heapSample().hashValue());
  EXPECT_EQ(root.preview(), "{2 key(s)}");
}

TEST(StructuredDocumentBuilderTest, AValueKeepsItsDocumentAfterTheBuilderAndTheRootAreGone) {
  std::optional<SV> kept;
  {
    StructuredDocumentBuilder build;
    SV root = buildSample(build);
    kept = (*root.fields())[1].value();  // {"c": "zzz..."}
  }
  ASSERT_EQ(kept->kind(), SV::Kind::object);
  const Field& c = (*kept->fields())[0];
  EXPECT_EQ(c.key(), "c");
  EXPECT_EQ(c.value().stringValue(), std::string(200, 'z'));
  // A field copied out of the document owns what it holds.
  const Field copy = c;
  kept.reset();
  EXPECT_EQ(copy.value().stringValue(), std::string(200, 'z'));
}

TEST(StructuredDocumentBuilderTest, AnArrayLargerThanABlockIsKeptWhole) {
  StructuredDocumentBuilder build(16);
  std::vector<SV> items;
  for (int i = 0; i < 100000; ++i) items.push_back(build.number(Decimal(static_cast<std::int64_t>(i)), std::to_string(i)));
  const SV array = build.array(items);
  const auto read = *array.items();
  ASSERT_EQ(read.size(), 100000u);
  EXPECT_EQ(read[0].raw(), "0");
  EXPECT_EQ(read[99999].raw(), "99999");
  EXPECT_EQ(items[0].kind(), SV::Kind::null);  // moved in
}

TEST(StructuredDocumentBuilderTest, ChildrenFromElsewhereAreRefusedAndLeftAsTheyWere) {
  StructuredDocumentBuilder build;
  StructuredDocumentBuilder other;
  std::vector<SV> heap{build.string("mine"), SV::string("from the heap")};
  EXPECT_THROW(build.array(heap), std::invalid_argument);
  EXPECT_EQ(heap[0].stringValue(), "mine");
  EXPECT_EQ(heap[1].stringValue(), "from the heap");

  std::vector<Field> foreign;
  foreign.emplace_back("k", other.string("another document"));
  EXPECT_THROW(build.object(foreign), std::invalid_argument);
  EXPECT_EQ(foreign[0].value().stringValue(), "another document");
}

TEST(StructuredDocumentBuilderTest, DocumentValuesMayStandInHeapContainers) {
  SV mixed;
  {
    StructuredDocumentBuilder build;
    mixed = SV::array({build.string("kept"), SV::object({Field("n", build.number(dec("2e3"), "2e3"))})});
  }
  EXPECT_EQ(mixed, SV::array({SV::string("kept"), SV::object({Field("n", SV::number(dec("2000"), "2000"))})}));
}

// A document read in parts: its top level holds the values of every part's builder, and keeps
// them (and their shared keys) after the parts' builders are gone.
TEST(StructuredDocumentBuilderTest, ATopLevelJoinsThePartsOfADocumentAndKeepsThem) {
  SV array;
  SV object;
  {
    std::vector<SV> items;
    std::vector<Field> fields;
    {
      StructuredDocumentBuilder first;
      StructuredDocumentBuilder second;
      items.push_back(first.string("one"));
      items.push_back(SV::boolean(true));
      std::vector<Field> inner;
      inner.push_back(second.field("k", second.number(dec("2"), "2")));
      items.push_back(second.object(inner));
      items.push_back(SV());
      items.push_back(first.string("one"));
      fields.push_back(first.field("a", first.string("x")));
      fields.push_back(second.field("b", second.string("y")));
      fields.push_back(second.field("a", second.string("z")));  // the same key, from another document
    }
    StructuredDocumentBuilder top;
    array = top.arrayOfParts(items);
    object = top.objectOfParts(fields);
  }
  EXPECT_EQ(array, SV::array({SV::string("one"), SV::boolean(true), SV::object({Field("k", SV::number(dec("2"), "2"))}),
                              SV(), SV::string("one")}));
  EXPECT_EQ(array.hashValue(), SV::array({SV::string("one"), SV::boolean(true),
                                          SV::object({Field("k", SV::number(dec("2"), "2"))}), SV(),
                                          SV::string("one")})
                                   .hashValue());
  const SV expected = SV::object({Field("a", SV::string("x")), Field("b", SV::string("y")), Field("a", SV::string("z"))});
  EXPECT_EQ(object, expected);
  EXPECT_EQ(object.hashValue(), expected.hashValue());
  EXPECT_EQ((*object.fields())[2].key(), "a");
  // A child of no document cannot stand in a document's container: the container is a value of
  // its own.
  StructuredDocumentBuilder top;
  std::vector<SV> mixed{SV::string("on the heap"), top.string("in the document")};
  EXPECT_EQ(top.arrayOfParts(mixed), SV::array({SV::string("on the heap"), SV::string("in the document")}));
}

TEST(StructuredDocumentBuilderTest, FieldsShareTheirKeyAndKeepItWhenTheyLeaveTheDocument) {
  std::optional<Field> copied;
  SV heapObject;
  SV documentObject;
  {
    StructuredDocumentBuilder build;
    std::vector<Field> first;
    first.push_back(build.field("a key shared by many fields", SV::null()));
    std::vector<Field> second;
    second.push_back(build.field("a key shared by many fields", build.string("v")));
    EXPECT_EQ(&first[0].key(), &second[0].key());
    copied.emplace(first[0]);
    // Neither of these holds a value of the document that would keep its keys.
    heapObject = SV::object(first);
    documentObject = build.object(second);
    EXPECT_EQ(second[0].key(), "");  // moved in
  }
  EXPECT_EQ(copied->key(), "a key shared by many fields");
  EXPECT_EQ(copied->value().kind(), SV::Kind::null);
  EXPECT_EQ((*heapObject.fields())[0].key(), "a key shared by many fields");
  EXPECT_EQ((*documentObject.fields())[0].key(), "a key shared by many fields");
  EXPECT_EQ(documentObject, SV::object({Field("a key shared by many fields", SV::string("v"))}));
}


// Numbers keep their significant digits inside their source text when it holds them as one run,
// and apart otherwise: every shape reads back, compares and hashes as the same number made on
// the heap does.
struct NumberShape {
  const char* name;
  const char* raw;
  const char* value;
};

class StructuredDocumentNumberTest : public ::testing::TestWithParam<NumberShape> {};

TEST_P(StructuredDocumentNumberTest, ReadsBackAndMatchesTheHeapNumber) {
  const NumberShape& shape = GetParam();
  StructuredDocumentBuilder build(64);
  const SV inDocument = build.number(dec(shape.value), shape.raw);
  const SV onHeap = SV::number(dec(shape.value), shape.raw);
  for (const SV* v : {&inDocument, &onHeap}) {
    EXPECT_EQ(v->raw(), shape.raw);
    ASSERT_NE(v->decimalValue(), nullptr);
    EXPECT_EQ(*v->decimalValue(), dec(shape.value));
    EXPECT_EQ(v->preview(), shape.raw);
  }
  EXPECT_EQ(inDocument, onHeap);
  EXPECT_EQ(inDocument.hashValue(), onHeap.hashValue());
  // Asked again, the kept Decimal is the one given before.
  EXPECT_EQ(inDocument.decimalValue(), inDocument.decimalValue());
  // One more significant digit makes another number.
  const std::string other = std::string(shape.value) == "0" ? "1" : std::string(shape.value) + "1";
  const SV different = build.number(dec(other), other);
  EXPECT_NE(inDocument, different);
  EXPECT_NE(onHeap, SV::number(dec(other), other));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StructuredDocumentNumberTest,
    ::testing::Values(NumberShape{"Integer", "459454768014", "459454768014"},
                      NumberShape{"NegativeFraction", "-130.935", "-130.935"},
                      NumberShape{"TrailingZeros", "1200", "1200"},
                      NumberShape{"LeadingZeros", "0.000120", "0.000120"},
                      NumberShape{"Zero", "0", "0"},
                      NumberShape{"NegativeZero", "-0.0", "-0.0"},
                      NumberShape{"OtherNotation", "0x1F", "31"},
                      NumberShape{"DigitsNotInTheText", "1_000_5", "10005"},
                      NumberShape{"Exponent", "-2.5E+7", "-2.5E+7"},
                      NumberShape{"HugeExponent", "1e99999999999999999999", "1e99999999999999999999"},
                      NumberShape{"TinyExponent", "-7.25e-99999999999999999999", "-7.25e-99999999999999999999"}),
    [](const ::testing::TestParamInfo<NumberShape>& info) { return std::string(info.param.name); });

// A number made from its text alone reads, compares and hashes exactly as the one made from its
// parsed Decimal, whichever of its parts carry zeros; texts that are no number are refused.
TEST(StructuredDocumentBuilderTest, NumbersFromTheirTextMatchNumbersFromTheirValue) {
  StructuredDocumentBuilder build(64);
  int checked = 0;
  for (const char* sign : {"", "-"}) {
    for (const char* whole : {"", "0", "00", "1", "5", "10", "100", "007", "120", "1203"}) {
      for (const char* fraction : {"", ".", ".0", ".00", ".5", ".50", ".05", ".105", ".0070"}) {
        for (const char* exponent : {"", "e3", "E-2", "e+0"}) {
          const std::string raw = std::string(sign) + whole + fraction + exponent;
          const std::optional<Decimal> value = Decimal::parse(raw);
          const std::optional<SV> fromText = build.number(raw);
          ASSERT_EQ(fromText.has_value(), value.has_value()) << raw;
          if (!value) continue;
          ++checked;
          const SV fromValue = build.number(*value, raw);
          EXPECT_EQ(fromText->raw(), raw);
          EXPECT_EQ(*fromText->decimalValue(), *value) << raw;
          EXPECT_EQ(*fromText, fromValue) << raw;
          EXPECT_EQ(fromText->hashValue(), fromValue.hashValue()) << raw;
          const SV onHeap = SV::number(*value);  // written in its plain form
          EXPECT_EQ(*fromText, onHeap) << raw;
          EXPECT_EQ(fromText->hashValue(), onHeap.hashValue()) << raw;
        }
      }
    }
  }
  EXPECT_GT(checked, 500);
  // Numbers made from their text against each other and against numbers with an exponent: equal
  // exactly when their values are, with equal hashes, however their digits stand around the full
  // stop.
  std::vector<std::pair<SV, Decimal>> fromTexts;
  for (const char* raw : {"0", "-0.0", "00.000", "1.5", "1.50", "01.5", "15", "15.0", "150", "1.05", "10.5", "105",
                          "0.105", "0.1050", "12.34", "12.35", "123.4", "1234", "-12.34", "12.340", "0.0012", "0.00120",
                          "1234e-2", "1235e-2", "12.35e0", "105e-1", "15e-1", "-1234e-2"})
    fromTexts.emplace_back(*build.number(std::string_view(raw)), *Decimal::parse(raw));
  for (const auto& [a, aValue] : fromTexts) {
    for (const auto& [b, bValue] : fromTexts) {
      EXPECT_EQ(a == b, aValue == bValue) << *a.raw() << " against " << *b.raw();
      if (aValue == bValue) {
        EXPECT_EQ(a.hashValue(), b.hashValue()) << *a.raw() << " against " << *b.raw();
      }
    }
  }
  for (const char* notANumber : {"", "-", ".", "-.", "1e", "1e+", "abc", "1.2.3", "--1", "1 ", "+1"})
    EXPECT_FALSE(build.number(std::string_view(notANumber)).has_value()) << notANumber;
  EXPECT_NE(*build.number("2.50"), *build.number("2.05"));
  EXPECT_NE(*build.number("100"), *build.number("10"));
  EXPECT_EQ(*build.number("100.0"), *build.number("1e2"));
}

TEST(StructuredDocumentBuilderTest, NumbersDifferingOnlyInTheirPowerOfTenDiffer) {
  StructuredDocumentBuilder build(64);
  EXPECT_NE(build.number(dec("12"), "12"), build.number(dec("120"), "120"));
  EXPECT_NE(build.number(dec("1e99999999999999999999"), "1e99999999999999999999"),
            build.number(dec("1e99999999999999999998"), "1e99999999999999999998"));
  EXPECT_EQ(build.number(dec("1.20"), "1.20"), build.number(dec("12e-1"), "12e-1"));
  EXPECT_EQ(build.number(dec("1.20"), "1.20").hashValue(), build.number(dec("12e-1"), "12e-1").hashValue());
}

// Short texts a document repeats share their storage; every value still reads back its own text,
// however the texts met before it crowd each other out.
TEST(StructuredDocumentBuilderTest, ManyShortTextsReadBackTheirOwnText) {
  StructuredDocumentBuilder build(64);
  std::vector<std::string> texts;
  for (int i = 0; i < 60000; ++i) {
    std::string text = std::to_string(i * 7919 % 50000);
    text.resize(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
    texts.push_back(std::move(text));
  }
  std::vector<SV> values;
  for (const std::string& text : texts) values.push_back(build.string(text));
  const SV root = build.array(values);
  const auto items = *root.items();
  ASSERT_EQ(items.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(items[i].stringValue(), texts[i]) << i;
  // Numbers are shared the same way, and a number never stands in for a text of the same bytes.
  for (const std::string text : {"12", "0.50", "-7"}) {
    const SV asText = build.string(text);
    const std::optional<SV> asNumber = build.number(text);
    ASSERT_TRUE(asNumber);
    EXPECT_EQ(asText.kind(), SV::Kind::string);
    EXPECT_EQ(asNumber->kind(), SV::Kind::number);
    EXPECT_EQ(build.string(text).kind(), SV::Kind::string);
    EXPECT_EQ(build.number(text)->raw(), text);
  }
}

TEST(StructuredDocumentBuilderTest, LongTextsReadBack) {
  StructuredDocumentBuilder build(64);
  const std::string text(100000, 'q');
  const SV inDocument = build.string(text);
  EXPECT_EQ(inDocument.stringValue(), text);
  EXPECT_EQ(inDocument, SV::string(text));
  EXPECT_EQ(build.string("").stringValue(), "");
}

// Keys a document shares carry what hashing and comparing need of them, worked out once; an object
// of shared keys must still compare and hash as the same object with keys of its own, repeated
// keys (also ones equal only under canonical equivalence) included.
TEST(StructuredDocumentBuilderTest, SharedKeysCompareAndHashLikeOwnKeys) {
  using Members = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    Members document;
    Members heap;
    bool equal;
  };
  const std::string composed = "caf\u00e9", decomposed = "cafe\u0301";
  const std::vector<Case> cases = {
      {"plain keys in another order", {{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}, true},
      {"a repeated key pairs by occurrence", {{"a", "1"}, {"a", "2"}}, {{"a", "1"}, {"a", "2"}}, true},
      {"repeats in another order differ", {{"a", "1"}, {"a", "2"}}, {{"a", "2"}, {"a", "1"}}, false},
      {"keys equal under canonical equivalence", {{composed, "1"}, {"b", "2"}}, {{decomposed, "1"}, {"b", "2"}}, true},
      {"a key repeated in two spellings", {{composed, "1"}, {decomposed, "2"}}, {{decomposed, "1"}, {composed, "2"}}, true},
      {"two spellings, values swapped", {{composed, "1"}, {decomposed, "2"}}, {{composed, "2"}, {decomposed, "1"}}, false},
      {"another value", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"b", "3"}}, false},
      {"a missing key", {{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"c", "2"}}, false},
  };
  for (const Case& c : cases) {
    StructuredDocumentBuilder build(64);
    std::vector<Field> shared;
    for (std::size_t i = 0; i < c.document.size(); ++i) {
      const auto& [key, value] = c.document[i];
      // Both ways of taking a shared key.
      SV v = build.string(value);
      shared.push_back(i % 2 == 0 ? build.field(key, std::move(v)) : build.field(build.key(key), std::move(v)));
    }
    const SV inDocument = build.object(shared);
    std::vector<Field> own;
    for (const auto& [key, value] : c.heap) own.emplace_back(key, SV::string(value));
    const SV onHeap = SV::object(std::move(own));
    EXPECT_EQ(inDocument == onHeap, c.equal) << c.name;
    EXPECT_EQ(onHeap == inDocument, c.equal) << c.name;
    if (c.equal) {
      EXPECT_EQ(inDocument.hashValue(), onHeap.hashValue()) << c.name;
    }
    // And against a second document of its own: two arenas, two sets of shared keys.
    StructuredDocumentBuilder other(64);
    std::vector<Field> otherFields;
    for (const auto& [key, value] : c.heap) otherFields.push_back(other.field(key, other.string(value)));
    const SV otherDocument = other.object(otherFields);
    EXPECT_EQ(inDocument == otherDocument, c.equal) << c.name;
    if (c.equal) {
      EXPECT_EQ(inDocument.hashValue(), otherDocument.hashValue()) << c.name;
    }
  }
}

// Texts a document holds know whether they are ASCII; one that is not still compares by
// canonical equivalence, and one that is compares byte for byte.
TEST(StructuredDocumentBuilderTest, TextsCompareAndHashAlikeWhateverTheirForm) {
  StructuredDocumentBuilder build(64);
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"caf\u00e9", "cafe\u0301"}, {"abc", "abc"}, {"\u00c5", "A\u030a"}};
  for (const auto& [left, right] : pairs) {
    const SV a = build.string(left);
    const SV b = SV::string(right);
    EXPECT_EQ(a, b) << left;
    EXPECT_EQ(a.hashValue(), b.hashValue()) << left;
    std::vector<SV> items{build.string(left)};
    EXPECT_EQ(SV::array({b}), build.array(items)) << left;
  }
  EXPECT_NE(build.string("abc"), SV::string("abd"));
  EXPECT_NE(build.string("caf\u00e9"), SV::string("cafe"));
}

}  // namespace
}  // namespace drevalon
