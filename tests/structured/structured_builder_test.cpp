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

}  // namespace
}  // namespace drevalon
