/*
 * Tests StructuredValue, a value with boolean, number, string, date, data, array, object and null
 * alternatives. Equality and hashValue are checked together. Numbers compare by decimal value but
 * keep their raw text, and strings and object keys compare by canonical Unicode equivalence
 * without case folding. Arrays compare in order, and objects compare as maps whose repeated keys
 * pair by occurrence. Further tests cover previews, accessors that answer only for their own
 * alternative, copies sharing one tree, million-level nesting, and concurrent readers getting one
 * hash and one Decimal.
 */
#include "structured/structured_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/formatters.h"

namespace drevalon {
namespace {

using SV = StructuredValue;
using Field = StructuredValue::Field;

// The parsed Decimal is dereferenced without a check, so text must always parse. The text itself
// is kept as the raw form.
SV num(std::string_view text) { return SV::number(*Decimal::parse(text), std::string(text)); }
SV str(std::string text) { return SV::string(std::move(text)); }
SV obj(std::vector<Field> fields) { return SV::object(std::move(fields)); }
SV arr(std::vector<SV> items) { return SV::array(std::move(items)); }

// Concatenates piece count times; a count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// "1.0" and "1" are equal with equal hashes, yet each previews its own raw text. Exponent forms
// such as 1e2 and 100 compare equal too.
TEST(StructuredValueTest, NumbersCompareByDecimalAndPreviewTheirRawText) {
  const SV a = SV::number(*Decimal::parse("1"), "1.0");
  const SV b = SV::number(*Decimal::parse("1"), "1");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());
  EXPECT_EQ(a.preview(), "1.0");
  EXPECT_EQ(b.preview(), "1");
  EXPECT_EQ(num("100"), num("1e2"));
  EXPECT_EQ(num("1e0"), num("10e-1"));
  EXPECT_NE(num("1"), num("2"));
  EXPECT_EQ(*a.raw(), "1.0");
  EXPECT_EQ(*a.decimalValue(), *Decimal::parse("1.00"));
}

// Without raw text, the raw form is the plain decimal digits: -1.5e3 gives "-1500" and 25e-3 gives
// "0.025".
TEST(StructuredValueTest, NumberFromDecimalWritesPlainDigits) {
  const SV v = SV::number(*Decimal::parse("-1.5e3"));
  EXPECT_EQ(*v.raw(), "-1500");
  EXPECT_EQ(SV::number(*Decimal::parse("25e-3")).preview(), "0.025");
}

// kind() must equal each value's position here, which fixes the Kind order from boolean (0) to
// null (7). Number 1 and string "1" must still differ.
TEST(StructuredValueTest, AlternativesNeverEqualEachOther) {
  const std::vector<SV> values = {SV::boolean(true), num("1"), str("1"), SV::date({}), SV::data({1}),
                                  arr({num("1")}), obj({Field("1", num("1"))}), SV::null()};
  const std::vector<std::string_view> names = {"boolean", "number", "string", "date", "data", "array", "object", "null"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].typeName(), names[i]);
    EXPECT_EQ(static_cast<std::size_t>(values[i].kind()), i);
    for (std::size_t j = 0; j < values.size(); ++j) {
      if (i == j) {
        EXPECT_EQ(values[i], values[j]);
      } else {
        EXPECT_NE(values[i], values[j]) << names[i] << " vs " << names[j];
      }
    }
  }
  EXPECT_EQ(SV(), SV::null());
  EXPECT_EQ(SV().kind(), SV::Kind::null);
}

// Dates differ at one millisecond. Data compares by both length and bytes.
TEST(StructuredValueTest, ScalarEquality) {
  EXPECT_EQ(SV::boolean(false), SV::boolean(false));
  EXPECT_NE(SV::boolean(false), SV::boolean(true));
  const auto t = SV::Date(std::chrono::seconds(1'700'000'000));
  EXPECT_EQ(SV::date(t), SV::date(t));
  EXPECT_EQ(SV::date(t).hashValue(), SV::date(t).hashValue());
  EXPECT_NE(SV::date(t), SV::date(t + std::chrono::milliseconds(1)));
  EXPECT_EQ(SV::data({1, 2, 3}), SV::data({1, 2, 3}));
  EXPECT_NE(SV::data({1, 2, 3}), SV::data({1, 2}));
  EXPECT_NE(SV::data({1, 2, 3}), SV::data({1, 2, 4}));
}

// Composed and decomposed é are equal with equal hashes, but stringValue still returns the bytes
// as given. Case is never folded: "a" differs from "A".
TEST(StructuredValueTest, StringsCompareByCanonicalEquivalenceWithoutCaseFolding) {
  const SV composed = str("caf\u00e9");
  const SV decomposed = str("cafe\u0301");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.hashValue(), decomposed.hashValue());
  EXPECT_EQ(*decomposed.stringValue(), "cafe\u0301");  // the original is kept
  EXPECT_NE(str("a"), str("A"));
  EXPECT_NE(str("caf\u00e9"), str("cafe"));
  // Canonical reordering of combining marks (dot below and acute).
  EXPECT_EQ(str("e\u0323\u0301"), str("e\u0301\u0323"));
}

// The cut is after 40 characters: 40 x's show in full, while 41 show 40 followed by an ellipsis
// inside the quotes.
TEST(StructuredValueTest, StringPreviewsCutAfterFortyCharacters) {
  EXPECT_EQ(str("").preview(), "\"\"");
  const std::string forty(40, 'x');
  EXPECT_EQ(str(forty).preview(), "\"" + forty + "\"");
  EXPECT_EQ(str(forty + "y").preview(), "\"" + forty + "\u2026\"");
  // Characters are grapheme clusters: an emoji with a skin tone, a flag and a family of four
  // people are one character each, however many code points they take.
  for (std::string_view emoji : {"\U0001F44D\U0001F3FD", "\U0001F1E9\U0001F1EA",
                                 "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", "e\u0301"}) {
    // Forty clusters fit exactly, and forty-five are cut back to forty however many bytes each
    // takes.
    const std::string fortyOfThem = repeat(emoji, 40);
    EXPECT_EQ(str(fortyOfThem).preview(), "\"" + fortyOfThem + "\"");
    EXPECT_EQ(str(repeat(emoji, 45)).preview(), "\"" + fortyOfThem + "\u2026\"");
  }
  // Nothing inside is escaped.
  EXPECT_EQ(str("a\"b\n").preview(), "\"a\"b\n\"");
}

// Container previews give only the top-level count: [1, [2]] is "[2 item(s)]". Data previews give
// the byte count.
TEST(StructuredValueTest, OtherPreviews) {
  EXPECT_EQ(SV::boolean(true).preview(), "true");
  EXPECT_EQ(SV::boolean(false).preview(), "false");
  EXPECT_EQ(arr({}).preview(), "[0 item(s)]");
  EXPECT_EQ(arr({num("1"), arr({num("2")})}).preview(), "[2 item(s)]");
  EXPECT_EQ(obj({Field("a", num("1"))}).preview(), "{1 key(s)}");
  EXPECT_EQ(SV::data({1, 2, 3}).preview(), "<3 bytes>");
  EXPECT_EQ(SV::null().preview(), "null");
}

// The expected text comes from the same formatter, since the result depends on the user's locale.
// The check that it is not empty catches a formatter that returns nothing.
TEST(StructuredValueTest, DatePreviewUsesTheUserLocaleFormatting) {
  const auto t = SV::Date(std::chrono::seconds(1'700'000'000));
  const std::string preview = SV::date(t).preview();
  EXPECT_EQ(preview, formatDateAbbreviatedShortTime(t));
  EXPECT_FALSE(preview.empty());
}

// sameFieldsReordered holds only for equal fields in a different order. It is false for the same
// order, for a changed value, and for an extra key.
TEST(StructuredValueTest, ObjectsCompareAsMapsWhateverTheOrder) {
  const SV ab = obj({Field("a", num("1")), Field("b", num("2"))});
  const SV ba = obj({Field("b", num("2")), Field("a", num("1"))});
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.hashValue(), ba.hashValue());
  EXPECT_TRUE(sameFieldsReordered(*ab.fields(), *ba.fields()));
  EXPECT_FALSE(sameFieldsReordered(*ab.fields(), *ab.fields()));
  const SV ba3 = obj({Field("b", num("2")), Field("a", num("3"))});
  EXPECT_NE(ab, ba3);
  EXPECT_FALSE(sameFieldsReordered(*ab.fields(), *ba3.fields()));
  const SV abc = obj({Field("a", num("1")), Field("b", num("2")), Field("c", num("3"))});
  EXPECT_FALSE(sameFieldsReordered(*ab.fields(), *abc.fields()));
  EXPECT_NE(ab, abc);
  EXPECT_NE(obj({Field("a", num("1"))}), obj({Field("b", num("1"))}));
}

TEST(StructuredValueTest, ArraysCompareInOrder) {
  EXPECT_NE(arr({num("1"), num("2")}), arr({num("2"), num("1")}));
  EXPECT_EQ(arr({num("1"), num("2.0")}), arr({num("1.0"), num("2")}));
  EXPECT_NE(arr({num("1")}), arr({num("1"), num("1")}));
}

TEST(StructuredValueTest, RepeatedKeysCompareByOccurrence) {
  // The first field with a key stands against the other side's first, the second against the
  // second: a repeat that holds another value makes the objects differ.
  const SV k12 = obj({Field("k", num("1")), Field("k", num("2"))});
  const SV k13 = obj({Field("k", num("1")), Field("k", num("3"))});
  const SV k1j5 = obj({Field("k", num("1")), Field("j", num("5"))});
  const SV k1 = obj({Field("k", num("1"))});
  EXPECT_NE(k12, k13);
  EXPECT_NE(k12, k1j5);
  EXPECT_NE(k1j5, k12);
  EXPECT_NE(k12, k1);
  EXPECT_NE(k12, obj({Field("k", num("2")), Field("k", num("1"))}));  // the occurrences swapped values
  EXPECT_EQ(k12, obj({Field("k", num("1.0")), Field("k", num("2"))}));

  // Other keys may move around the occurrences; the occurrences keep their own order.
  const SV kjk = obj({Field("k", num("1")), Field("j", num("0")), Field("k", num("2"))});
  const SV jkk = obj({Field("j", num("0")), Field("k", num("1")), Field("k", num("2"))});
  EXPECT_EQ(kjk, jkk);
  EXPECT_EQ(kjk.hashValue(), jkk.hashValue());
  EXPECT_TRUE(sameFieldsReordered(*kjk.fields(), *jkk.fields()));
  EXPECT_FALSE(sameFieldsReordered(*k12.fields(), *k13.fields()));  // same key sequence: nothing reordered
  // Here the second k comes first, so the occurrences swap values: the objects are not the same
  // fields reordered.
  EXPECT_FALSE(sameFieldsReordered(*kjk.fields(), *obj({Field("j", num("0")), Field("k", num("2")),
                                                        Field("k", num("1"))}).fields()));

  // The same with objects too large for the pairwise key check.
  auto wide = [](std::string_view lastValue, bool reversed) {
    std::vector<Field> fields;
    for (int i = 0; i < 20; ++i) fields.emplace_back("key" + std::to_string(i), num(std::to_string(i)));
    if (reversed) std::reverse(fields.begin(), fields.end());
    fields.emplace_back("key3", num(lastValue));
    return obj(std::move(fields));
  };
  EXPECT_NE(wide("100", false), wide("200", false));
  EXPECT_EQ(wide("100", false), wide("100", true));
  EXPECT_EQ(wide("100", false).hashValue(), wide("100", true).hashValue());
}

TEST(StructuredValueTest, ObjectKeysUseCanonicalEquivalence) {
  const SV composed = obj({Field("\u00e9", num("1")), Field("x", num("2"))});
  const SV decomposed = obj({Field("x", num("2")), Field("e\u0301", num("1"))});
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(composed.hashValue(), decomposed.hashValue());
  // A repeated key written once composed and once decomposed is still one key, repeated.
  const SV repeated = obj({Field("\u00e9", num("1")), Field("e\u0301", num("7"))});
  const SV repeated2 = obj({Field("e\u0301", num("1")), Field("\u00e9", num("7"))});
  EXPECT_EQ(repeated, repeated2);
  EXPECT_EQ(repeated.hashValue(), repeated2.hashValue());
  EXPECT_NE(repeated, obj({Field("\u00e9", num("1")), Field("\u00e9", num("8"))}));
  // A Field compares its key canonically and its value by value, and hashes to match.
  EXPECT_EQ(Field("\u00e9", num("1")), Field("e\u0301", num("1.0")));
  EXPECT_EQ(Field("\u00e9", num("1")).hashValue(), Field("e\u0301", num("1.0")).hashValue());
  EXPECT_NE(Field("a", num("1")), Field("b", num("1")));
}

// An accessor for another alternative returns an empty optional, or nullptr for decimalValue.
// obj({}) still answers fields(), with an empty list.
TEST(StructuredValueTest, AccessorsAnswerOnlyForTheirAlternative) {
  EXPECT_FALSE(arr({}).fields().has_value());
  EXPECT_FALSE(obj({}).items().has_value());
  ASSERT_TRUE(obj({}).fields().has_value());
  EXPECT_TRUE(obj({}).fields()->empty());
  EXPECT_EQ(arr({num("1"), num("2")}).items()->size(), 2u);
  EXPECT_FALSE(num("1").stringValue().has_value());
  EXPECT_FALSE(str("1").raw().has_value());
  EXPECT_EQ(str("1").decimalValue(), nullptr);
  EXPECT_FALSE(SV::null().boolValue().has_value());
  EXPECT_EQ(*SV::boolean(true).boolValue(), true);
  EXPECT_EQ(SV::data({9}).dataValue()->size(), 1u);
  EXPECT_FALSE(SV::data({9}).dateValue().has_value());
  const SV o = obj({Field("name", str("v"))});
  EXPECT_EQ((*o.fields())[0].key(), "name");
  EXPECT_EQ((*o.fields())[0].value(), str("v"));
}

TEST(StructuredValueTest, CopiesShareTheTreeAndOutliveTheOriginal) {
  SV copy;
  {
    SV original = arr({str("a"), obj({Field("k", num("1"))})});
    // The copy and the move are taken from the same original before it goes out of scope. copy
    // must still hold the full tree afterwards.
    copy = original;
    SV moved = std::move(original);
    EXPECT_EQ(moved, copy);
  }
  EXPECT_EQ(copy, arr({str("a"), obj({Field("k", num("1"))})}));
  copy = copy;  // self-assignment keeps the value
  EXPECT_EQ(copy.items()->size(), 2u);
}

// Builds `depth` nested one-item arrays (or one-field objects) around a leaf.
SV nest(std::size_t depth, SV leaf, bool objects) {
  SV v = std::move(leaf);
  for (std::size_t i = 0; i < depth; ++i) {
    if (objects) {
      std::vector<Field> f;
      f.emplace_back("k", std::move(v));
      v = SV::object(std::move(f));
    } else {
      std::vector<SV> items;
      items.push_back(std::move(v));
      v = SV::array(std::move(items));
    }
  }
  return v;
}

// Equality, hashing, preview and destruction all run at a depth of a million, for arrays and for
// objects alike.
TEST(StructuredValueTest, MillionLevelsDeepDoNotExhaustTheStack) {
  constexpr std::size_t kDepth = 1'000'000;
  for (bool objects : {false, true}) {
    SV a = nest(kDepth, num("1"), objects);
    SV b = nest(kDepth, num("1.0"), objects);
    SV c = nest(kDepth, num("2"), objects);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_NE(a, c);
    EXPECT_EQ(a.preview(), objects ? "{1 key(s)}" : "[1 item(s)]");
    // shared copies a, so two handles to the same deep tree are destroyed when the loop body ends.
    SV shared = a;  // destruction of shared and unshared deep trees alike
  }
}

TEST(StructuredValueTest, ConcurrentReadersAgree) {
  std::vector<SV> items;
  for (int i = 0; i < 2000; ++i)
    items.push_back(obj({Field("id", num(std::to_string(i))), Field("name", str("caf\u00e9 " + std::to_string(i)))}));
  // a copies items and b moves them, so the two are separate objects with equal contents.
  const SV a = arr(items);
  const SV b = arr(std::move(items));
  std::vector<std::size_t> hashes(8);
  std::vector<int> equal(8);
  std::vector<std::thread> threads;
  // Eight threads hash a and compare it with b at the same time. Every result must match b's hash,
  // which is computed afterwards on the main thread.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      hashes[t] = a.hashValue();
      equal[t] = a == b;
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) {
    EXPECT_EQ(hashes[t], b.hashValue());
    EXPECT_TRUE(equal[t]);
  }
}

// Numbers keep their source text and their exact value side by side; every form of value
// (zero, long significands, exponents past 18 digits) must survive and compare by value.
struct NumberCase {
  // text must come back unchanged as raw and preview. sameValue is another spelling of the same
  // value, and otherValue is a nearby different one.
  const char* name;
  const char* text;
  const char* sameValue;
  const char* otherValue;
};

class StructuredNumberValueTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(StructuredNumberValueTest, KeepsRawTextAndExactValue) {
  const NumberCase& c = GetParam();
  const SV v = num(c.text);
  const SV same = num(c.sameValue);
  const SV other = num(c.otherValue);
  EXPECT_EQ(*v.raw(), c.text);
  EXPECT_EQ(v.preview(), c.text);
  EXPECT_EQ(v, same);
  EXPECT_EQ(v.hashValue(), same.hashValue());
  EXPECT_NE(v, other);
  ASSERT_NE(v.decimalValue(), nullptr);
  EXPECT_EQ(*v.decimalValue(), *Decimal::parse(c.text));
  EXPECT_EQ(v.decimalValue(), v.decimalValue());  // built once, then kept
}

// -0.00 equals 0 but not 1e-400. Exponents written with twenty digits must still compare exactly,
// and "007." equals 7.
INSTANTIATE_TEST_SUITE_P(
    Forms, StructuredNumberValueTest,
    ::testing::Values(NumberCase{"Zero", "-0.00", "0", "1e-400"},
                      NumberCase{"Negative", "-12.50", "-125e-1", "12.5"},
                      NumberCase{"LongSignificand", "123456789012345678901234567890.5",
                                 "1234567890123456789012345678905e-1", "123456789012345678901234567890.6"},
                      NumberCase{"HugeExponent", "1e12345678901234567890", "10e12345678901234567889",
                                 "1e12345678901234567891"},
                      NumberCase{"HugeNegativeExponent", "-2.5e-12345678901234567890", "-25e-12345678901234567891",
                                 "2.5e-12345678901234567890"},
                      NumberCase{"EmptyFractionAndLeadingZeros", "007.", "7", "70"}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST(StructuredValueTest, StringsKeepEveryByteWhateverTheirLength) {
  // For lengths above 2, byte 1 is set to NUL. It must be kept, and dropping the last byte must
  // make the strings differ.
  for (std::size_t length : {0, 1, 15, 16, 17, 1000, 100000}) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    if (length > 2) text[1] = '\0';
    const SV v = str(text);
    ASSERT_TRUE(v.stringValue()) << length;
    EXPECT_EQ(*v.stringValue(), text) << length;
    EXPECT_EQ(v, str(text)) << length;
    EXPECT_EQ(v.hashValue(), str(text).hashValue()) << length;
    if (length > 0) {
      EXPECT_NE(v, str(text.substr(0, length - 1))) << length;
    }
  }
}

// All eight threads must get the same Decimal pointer, holding -3.1415926535897932384626433832795,
// the value of the shifted digits.
TEST(StructuredValueTest, ConcurrentDecimalRequestsShareOneValue) {
  const SV v = num("-31415926535897932384626433832795e-31");
  std::vector<const Decimal*> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = v.decimalValue(); });
  for (auto& t : threads) t.join();
  for (const Decimal* d : seen) {
    EXPECT_EQ(d, seen[0]);
    EXPECT_EQ(*d, *Decimal::parse("-3.1415926535897932384626433832795"));
  }
}

}  // namespace
}  // namespace drevalon
