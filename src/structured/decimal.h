// Decimal: an exact decimal number (sign, significant digits, power of ten).
//
// Structured documents write numbers as decimal text, and two texts that name the same
// number (1, 1.0, 1e0, 10e-1) must compare and hash alike. A binary double cannot promise
// that, so numbers are kept exactly: any count of digits, and an exponent of any size
// (an exponent of more than 18 digits is kept as decimal text rather than overflowing).
//
//   auto a = drevalon::Decimal::parse("1.50");   // 15 x 10^-1
//   auto b = drevalon::Decimal::parse("15e-1");
//   assert(a && b && *a == *b);
//   assert(a->text() == "1.5");
//
// The value is canonical: no leading or trailing zeros in the digits, and zero is unsigned
// with exponent 0, so equality of the fields is numeric equality.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drevalon {

class Decimal {
 public:
  // Zero.
  Decimal() = default;
  explicit Decimal(std::int64_t value);
  explicit Decimal(std::uint64_t value);

  // Reads a decimal number written as: an optional minus sign, digits, an optional full stop
  // followed by digits, and an optional exponent (e or E, an optional sign, at least one digit).
  // At least one digit must stand before or after the full stop ("1.", "-.5" and "007" read;
  // "-", ".", "1e" and "1e+" do not). No white space, grouping or locale forms. Returns nothing
  // when the text is not such a number. Time and memory are linear in the length of the text.
  static std::optional<Decimal> parse(std::string_view text);

  // True when `text` is accepted by parse(). Allocates nothing.
  static bool isValidText(std::string_view text);

  bool isZero() const { return digits_.empty(); }
  bool isNegative() const { return negative_; }

  // The significant digits, without leading or trailing zeros ("" for zero).
  const std::string& significand() const { return digits_; }

  // The power of ten that the significand is scaled by, when it has at most 18 digits.
  std::optional<std::int64_t> exponent() const;

  // The exponent in decimal text ("-3", "0", "123456789012345678901234567890").
  std::string exponentText() const;

  // Plain decimal text: digits, a full stop where needed, a leading minus sign for negative
  // numbers, no exponent ("1500", "-0.25", "0"). A number whose plain form would need more than
  // 256 padding zeros is written as significand, "e" and exponent instead ("15e2000") so that
  // the text stays bounded; parse() reads both forms back to the same value.
  std::string text() const;

  // Hash consistent with ==, fed through the process-wide seeded hasher.
  std::size_t hashValue() const;

  friend bool operator==(const Decimal& a, const Decimal& b) {
    return a.negative_ == b.negative_ && a.exponent_ == b.exponent_ &&
           a.bigExponent_ == b.bigExponent_ && a.digits_ == b.digits_;
  }

 private:
  // Exponents are kept as int64 while they have at most 18 digits; beyond that, the exponent
  // is held as canonical decimal text in bigExponent_ and exponent_ is 0. One value thus has
  // exactly one representation.
  static constexpr std::int64_t kMaxSmallExponent = 999'999'999'999'999'999;

  void setExponent(bool negativeExponentText, std::string_view exponentDigits, std::int64_t delta);

  bool negative_ = false;
  std::string digits_;
  std::int64_t exponent_ = 0;
  std::string bigExponent_;
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::Decimal> {
  std::size_t operator()(const drevalon::Decimal& d) const noexcept { return d.hashValue(); }
};
