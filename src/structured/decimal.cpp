/*
 * Exact decimal numbers, kept as a sign, significant digits without leading or trailing zeros, and
 * a power of ten. scan checks the grammar and records the digit runs. parse strips zeros across
 * the integer and fraction runs, then setExponent adds the written exponent to the shift that
 * stripping caused: on int64 when it fits, on digit strings otherwise. text() writes the value
 * back plainly or in exponent form. hashValue feeds the fields that equality compares into a
 * hasher seeded once per process.
 */
#include "structured/decimal.h"

#include <algorithm>
#include <random>

#include "structured/internal/hasher.h"

namespace drevalon {

namespace structured_internal {

std::uint64_t processHashSeed() {
  // The static local is initialised once, so every hash in the process shares one seed; two
  // random_device draws fill the 64 bits.
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

}  // namespace structured_internal

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Unsigned decimal magnitudes as digit texts without leading zeros ("" is zero).
int compareMagnitudes(std::string_view a, std::string_view b) {
  // Length decides first because neither text has leading zeros; texts of equal length compare by
  // character, which for digits is numeric order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string addMagnitudes(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(std::max(a.size(), b.size()) + 1);
  int carry = 0;
  // Adds digits from the right and builds the text reversed: 95 + 7 gives 5+7=12 ('2', carry 1),
  // then 9+1=10 ('0', carry 1), then '1', reversed to "102".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    out.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  if (carry) out.push_back('1');
  std::reverse(out.begin(), out.end());
  return out;
}

// a - b for a >= b.
std::string subtractMagnitudes(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size());
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int d = (a[a.size() - 1 - i] - '0') - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += 10;
    out.push_back(static_cast<char>('0' + d));
  }
  while (!out.empty() && out.back() == '0') out.pop_back();
  std::reverse(out.begin(), out.end());
  return out;
}

std::string magnitudeText(std::uint64_t value) { return value == 0 ? std::string() : std::to_string(value); }

// Scan of the accepted grammar; fills the runs when the whole text matches.
struct NumberRuns {
  bool negative = false;
  std::string_view integerDigits;
  std::string_view fractionDigits;
  bool negativeExponent = false;
  std::string_view exponentDigits;
};

bool scan(std::string_view text, NumberRuns& runs) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') {
    runs.negative = true;
    ++i;
  }
  std::size_t start = i;
  while (i < n && isDigit(text[i])) ++i;
  runs.integerDigits = text.substr(start, i - start);
  if (i < n && text[i] == '.') {
    ++i;
    start = i;
    while (i < n && isDigit(text[i])) ++i;
    runs.fractionDigits = text.substr(start, i - start);
  }
  // A lone "-" or "." has no digit on either side of the full stop.
  if (runs.integerDigits.empty() && runs.fractionDigits.empty()) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      runs.negativeExponent = text[i] == '-';
      ++i;
    }
    start = i;
    while (i < n && isDigit(text[i])) ++i;
    runs.exponentDigits = text.substr(start, i - start);
    if (runs.exponentDigits.empty()) return false;
  }
  // Anything left unread, as in "1x" or "1e5.", rejects the whole text.
  return i == n;
}

}  // namespace

Decimal::Decimal(std::int64_t value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the int64 minimum in range: its magnitude 2^63 fits a
  // uint64 but not an int64.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  *this = Decimal(magnitude);
  // Set after the assignment, which resets negative_; zero stays unsigned.
  negative_ = negative && !digits_.empty();
}

Decimal::Decimal(std::uint64_t value) {
  digits_ = magnitudeText(value);
  // Trailing zeros move into the exponent: 1500 becomes digits "15" with exponent 2.
  while (!digits_.empty() && digits_.back() == '0') {
    digits_.pop_back();
    ++exponent_;
  }
}

bool Decimal::isValidText(std::string_view text) {
  NumberRuns runs;
  return scan(text, runs);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  NumberRuns runs;
  if (!scan(text, runs)) return std::nullopt;

  Decimal result;
  const std::string_view a = runs.integerDigits;
  const std::string_view b = runs.fractionDigits;
  const std::size_t total = a.size() + b.size();
  auto digitAt = [&](std::size_t k) { return k < a.size() ? a[k] : b[k - a.size()]; };

  std::size_t first = 0;
  while (first < total && digitAt(first) == '0') ++first;
  if (first == total) return result;  // zero, whatever its sign or exponent
  std::size_t last = total - 1;
  while (digitAt(last) == '0') --last;

  result.digits_.reserve(last - first + 1);
  // The kept digits may span the full stop: for "0012.340", a is "0012" and b is "340", first is 2
  // and last is 5, giving "12" from a and "34" from b.
  if (first < a.size()) result.digits_.append(a.substr(first, std::min(last + 1, a.size()) - first));
  if (last >= a.size()) {
    const std::size_t from = std::max(first, a.size()) - a.size();
    result.digits_.append(b.substr(from, last - a.size() + 1 - from));
  }
  result.negative_ = runs.negative;

  const std::size_t trailingZeros = total - 1 - last;
  // Each fraction digit divides by ten and each dropped trailing zero multiplies by ten:
  // "0012.340" drops one zero and has three fraction digits, so delta is -2 and the value is 1234
  // × 10^-2.
  const std::int64_t delta = static_cast<std::int64_t>(trailingZeros) - static_cast<std::int64_t>(b.size());
  std::string_view exponentDigits = runs.exponentDigits;
  while (!exponentDigits.empty() && exponentDigits.front() == '0') exponentDigits.remove_prefix(1);
  result.setExponent(runs.negativeExponent, exponentDigits, delta);
  return result;
}

void Decimal::setExponent(bool negativeExponentText, std::string_view exponentDigits, std::int64_t delta) {
  exponent_ = 0;
  bigExponent_.clear();
  // Eighteen digits plus delta cannot overflow __int128; the sum is kept small only within
  // ±kMaxSmallExponent.
  if (exponentDigits.size() <= 18) {
    __int128 e = 0;
    for (char c : exponentDigits) e = e * 10 + (c - '0');
    if (negativeExponentText) e = -e;
    e += delta;
    if (e <= kMaxSmallExponent && e >= -kMaxSmallExponent) {
      exponent_ = static_cast<std::int64_t>(e);
      return;
    }
  }
  // Signed sum of the exponent text and delta, on digit texts.
  const bool deltaNegative = delta < 0;
  const std::string deltaDigits =
      magnitudeText(deltaNegative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(delta)
                                  : static_cast<std::uint64_t>(delta));
  bool negative = negativeExponentText;
  std::string magnitude;
  // Like signs add; opposite signs subtract the smaller magnitude from the larger, and the result
  // takes the larger one's sign.
  if (negativeExponentText == deltaNegative || deltaDigits.empty()) {
    magnitude = addMagnitudes(exponentDigits, deltaDigits);
  } else if (compareMagnitudes(exponentDigits, deltaDigits) >= 0) {
    magnitude = subtractMagnitudes(exponentDigits, deltaDigits);
  } else {
    magnitude = subtractMagnitudes(deltaDigits, exponentDigits);
    negative = deltaNegative;
  }
  if (magnitude.size() <= 18) {
    // Back inside the small range: keep the single representation.
    std::int64_t e = 0;
    for (char c : magnitude) e = e * 10 + (c - '0');
    exponent_ = negative ? -e : e;
    return;
  }
  // The sign prefix makes the text unique per value, as == and hashValue need.
  bigExponent_ = (negative ? "-" : "") + magnitude;
}

std::optional<std::int64_t> Decimal::exponent() const {
  if (!bigExponent_.empty()) return std::nullopt;
  return exponent_;
}

std::string Decimal::exponentText() const {
  return bigExponent_.empty() ? std::to_string(exponent_) : bigExponent_;
}

std::string Decimal::text() const {
  if (digits_.empty()) return "0";
  constexpr std::int64_t kMaxPadding = 256;
  std::string out = negative_ ? "-" : "";
  const auto n = static_cast<std::int64_t>(digits_.size());
  // A nonnegative exponent up to 256 is written as trailing zeros: digits "15" with exponent 2
  // give "1500".
  if (bigExponent_.empty() && exponent_ >= 0 && exponent_ <= kMaxPadding) {
    out += digits_;
    out.append(static_cast<std::size_t>(exponent_), '0');
    return out;
  }
  if (bigExponent_.empty() && exponent_ < 0) {
    const std::int64_t fraction = -exponent_;
    // The full stop falls inside the digits: "125" with exponent -1 gives "12.5".
    if (fraction < n) {
      out.append(digits_, 0, static_cast<std::size_t>(n - fraction));
      out += '.';
      out.append(digits_, static_cast<std::size_t>(n - fraction));
      return out;
    }
    // Otherwise zeros pad after "0.": "25" with exponent -4 gives "0.0025".
    if (fraction - n <= kMaxPadding) {
      out += "0.";
      out.append(static_cast<std::size_t>(fraction - n), '0');
      out += digits_;
      return out;
    }
  }
  // A large or long exponent falls back to exponent form: "15" with exponent 300 gives "15e300".
  out += digits_;
  out += 'e';
  out += exponentText();
  return out;
}

std::size_t Decimal::hashValue() const {
  structured_internal::Hasher h;
  h.combine(negative_ ? 1 : 0);
  h.combine(digits_);
  // All four fields that == compares feed the hash, so equal values hash alike.
  h.combine(static_cast<std::uint64_t>(exponent_));
  h.combine(bigExponent_);
  return static_cast<std::size_t>(h.finalize());
}

}  // namespace drevalon
