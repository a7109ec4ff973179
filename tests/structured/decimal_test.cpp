/*
 * Tests the exact decimal number type: parsing text, rejecting malformed text, canonical parts
 * (sign, significand digits, exponent), equality and hashing across spellings, exponents too large
 * for exponent(), very long significands, the plain text form, and construction from integers. The
 * cases show one canonical form: trailing zeros of the digits move into the exponent, so
 * "-001.2300e2" becomes significand "123" with exponent 0. The helper D lets each test keep
 * running after a bad parse.
 */
#include "structured/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace drevalon {
namespace {

// A failed parse is recorded against its text and yields Decimal(), so the test goes on with zero
// instead of aborting.
Decimal D(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

TEST(DecimalTest, TextsOfTheSameNumberAreEqualAndHashAlike) {
  const std::vector<std::vector<std::string>> groups = {
      {"1", "1.0", "1.00", "1e0", "10e-1", "0.1e1", "100e-2", "1.", "001", "1E+0", "0.00001e5"},
      {"100", "1e2", "1E2", "1e+2", "0.001e5", "100.000", "10e1"},
      {"0", "-0", "0.0", "-0.000", "0e5", "0e-99999999999999999999999", "00", "-.0", "0."},
      {"-2.5", "-25e-1", "-0.25e1", "-2.50"},
  };
  // Each group is spellings of one number. Every member is checked against the group's first, so
  // all of them share one value and one hash.
  for (const auto& group : groups) {
    std::optional<Decimal> first;
    for (const auto& text : group) {
      auto d = Decimal::parse(text);
      ASSERT_TRUE(d.has_value()) << text;
      if (!first) {
        // The first text only sets the reference. It is never compared with itself.
        first = d;
        continue;
      }
      EXPECT_EQ(*first, *d) << group.front() << " vs " << text;
      EXPECT_EQ(first->hashValue(), d->hashValue()) << group.front() << " vs " << text;
    }
  }
}

// The last pairs share their digits and differ only in an exponent far beyond 64 bits, so equality
// must compare exponents as exact text.
TEST(DecimalTest, DifferentNumbersAreUnequal) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"1", "-1"},
      {"1", "10"},
      {"1", "0.1"},
      {"1.5", "15"},
      {"1e2", "1e3"},
      // Exact beyond 38 significant digits.
      {"1.0000000000000000000000000000000000000001", "1"},
      {"123456789012345678901234567890123456789012345678901", "123456789012345678901234567890123456789012345678902"},
      {"1e99999999999999999999", "1e99999999999999999998"},
      {"1e-99999999999999999999", "1e99999999999999999999"},
  };
  for (const auto& [a, b] : pairs) EXPECT_NE(D(a), D(b)) << a << " vs " << b;
}

TEST(DecimalTest, RejectsTextsThatAreNoNumber) {
  // Refused: an explicit plus sign, surrounding spaces, hex, digit separators, words, a non-ASCII
  // character, and an exponent or number with no digits.
  for (std::string_view text : {"", "-", ".", "-.", "1e", "1e+", "1E-", "e5", "+1", "1.2.3", " 1", "1 ", "0x10",
                                "1e5.5", "--1", "1_000", "1,5", "Infinity", "NaN", "1e--5", "١"}) {
    EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
    // isValidText must agree with parse on every text, rejected and accepted alike.
    EXPECT_FALSE(Decimal::isValidText(text)) << text;
  }
  // Accepted edge forms: a trailing point, a missing whole part, leading zeros, negative zero and
  // a zero-padded exponent.
  for (std::string_view text : {"1.", "-.5", "007", "-0", "1e0005", "0.0e-0"}) {
    EXPECT_TRUE(Decimal::parse(text).has_value()) << text;
    EXPECT_TRUE(Decimal::isValidText(text)) << text;
  }
}

TEST(DecimalTest, ComponentsAreCanonical) {
  // Traced: -1.2300 × 10^2 = -123. Trailing zeros are dropped, leaving significand "123" and
  // exponent 0.
  const Decimal d = D("-001.2300e2");
  EXPECT_TRUE(d.isNegative());
  EXPECT_EQ(d.significand(), "123");
  EXPECT_EQ(d.exponent(), 0);
  // Zero drops its sign and exponent, so every zero equals the default value.
  const Decimal zero = D("-0.000e7");
  EXPECT_TRUE(zero.isZero());
  EXPECT_FALSE(zero.isNegative());
  EXPECT_EQ(zero.exponent(), 0);
  EXPECT_EQ(zero, Decimal());
}

TEST(DecimalTest, HugeExponentsStayExactWithoutOverflow) {
  const Decimal big = D("1e99999999999999999999");
  // exponent() is empty once the exponent is this large, while exponentText() keeps every digit.
  EXPECT_FALSE(big.exponent().has_value());
  EXPECT_EQ(big.exponentText(), "99999999999999999999");
  // "10e…98" moves its trailing zero into the exponent and becomes 1e…99. "0.1e100…0" becomes
  // 1e(10^20 − 1).
  EXPECT_EQ(big, D("10e99999999999999999998"));
  EXPECT_EQ(big, D("0.1e100000000000000000000"));
  EXPECT_EQ(big.hashValue(), D("10e99999999999999999998").hashValue());
  EXPECT_EQ(D("-5e-123456789012345678901234567890").exponentText(), "-123456789012345678901234567890");
  EXPECT_EQ(D("1e123456789012345678901234567890").text(), "1e123456789012345678901234567890");

  // Around the switch between the two exponent forms every value keeps one representation.
  EXPECT_EQ(D("1e1000000000000000000"), D("10e999999999999999999"));
  EXPECT_EQ(D("1e999999999999999999"), D("10e999999999999999998"));
  // 18 nines still fits exponent(). The next line shows that an exponent of 10^18, reached by
  // normalizing 10e(10^18 − 1), has none.
  EXPECT_EQ(D("1e999999999999999999").exponent(), 999999999999999999);
  EXPECT_FALSE(D("10e999999999999999999").exponent().has_value());
  EXPECT_EQ(D("0.1e1000000000000000000").exponent(), 999999999999999999);
  EXPECT_EQ(D("1e-1000000000000000000"), D("0.1e-999999999999999999"));
  // An exponent of 100 000 digits.
  const std::string longExponent = "1e" + std::string(100000, '9');
  EXPECT_EQ(D(longExponent).exponentText(), std::string(100000, '9'));
}

TEST(DecimalTest, ManyDigitsAreKeptExactly) {
  const std::string hundredThousandDigits = "1" + std::string(99999, '0');
  // "1" followed by 99999 zeros normalizes to significand "1", exponent 99999.
  EXPECT_EQ(D(hundredThousandDigits), D("1e99999"));
  const std::string noisy = std::string(50000, '7') + "." + std::string(50000, '3');
  const Decimal d = D(noisy);
  EXPECT_EQ(d.significand().size(), 100000u);
  // 50000 fraction digits give exponent -50000. No trailing zeros exist to drop, so text() returns
  // the input unchanged.
  EXPECT_EQ(d.exponent(), -50000);
  EXPECT_EQ(d.text(), noisy);
}

TEST(DecimalTest, PlainTextForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.5e3", "1500"},    {"-25e-2", "-0.25"}, {"-0", "0"},       {"1e-3", "0.001"},
      {"123.456", "123.456"}, {"1.50", "1.5"},   {"007", "7"},      {"-.5", "-0.5"},
      {"1e300", "1e300"},   {"12e-300", "12e-300"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(D(in).text(), out) << in;
  // 1e256 is still written out in full, while 1e300 above keeps its exponent form.
  EXPECT_EQ(D("1e256").text(), "1" + std::string(256, '0'));
  EXPECT_EQ(D("1e-257").text(), "0." + std::string(256, '0') + "1");
  // Every text form reads back to the same value.
  for (std::string_view in : {"1e300", "12e-300", "1e-257", "-3.25", "1e99999999999999999999"})
    EXPECT_EQ(D(D(in).text()), D(in)) << in;
}

TEST(DecimalTest, FromIntegers) {
  EXPECT_EQ(Decimal(std::int64_t{100}), D("1e2"));
  EXPECT_EQ(Decimal(std::int64_t{-7}), D("-7"));
  EXPECT_EQ(Decimal(std::int64_t{0}), Decimal());
  // The most negative int64 must print without overflowing when negated.
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()).text(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()).text(), "18446744073709551615");
}

}  // namespace
}  // namespace drevalon
