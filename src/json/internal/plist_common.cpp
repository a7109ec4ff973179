/*
 * Shared helpers for the plist readers: raising format errors, naming the first unsupported value,
 * ordering dictionary keys, and turning integers, reals, dates, base64 and UTF-16 into the values
 * the comparison uses. Dictionary fields are ordered by each key's NFC form, then its raw bytes,
 * then its position, and makeObject and the binary reader both build objects in that order.
 * Numbers carry a parsed Decimal together with the text it was parsed from. Date helpers scale
 * seconds into the ticks of StructuredValue::Date and return nothing where the result would leave
 * the tick range.
 */
#include "json/internal/plist_common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/drevalon_error.h"
#include "platform/unicode.h"

namespace drevalon::plist_internal {

void fail(PlistReader::Format format, const std::string& reason) {
  throw PlistReader::DeserializationError(format, reason);
}

void UnsupportedValues::throwIfAny() const {
  // Only the first recorded name is reported; when nothing was recorded this returns without
  // throwing.
  if (first_) throw DrevalonError::unreadableItem("Unsupported plist value: " + *first_);
}

namespace {

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Returns indices rather than sorted keys, so a caller can pair each key with its value by
// position.
std::vector<std::size_t> dictionaryOrder(std::span<const std::string> keys) {
  struct Entry {
    std::string sortKey;
    std::size_t index;
  };
  std::vector<Entry> entries;
  entries.reserve(keys.size());
  // Keys that differ only in Unicode composition share a sortKey, so they sort next to each other.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // ASCII is its own canonical composition; only other keys pay for normalisation.
    entries.push_back(Entry{isASCII(keys[i]) ? keys[i] : unicode::nfc(keys[i]), i});
  }
  // std::string compares bytes as unsigned values, and UTF-8 byte order is code-point order.
  std::sort(entries.begin(), entries.end(), [&keys](const Entry& a, const Entry& b) {
    // Ties on the NFC form fall back to the raw bytes and then to position, which makes the order
    // total and the same on every run.
    if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
    if (keys[a.index] != keys[b.index]) return keys[a.index] < keys[b.index];
    return a.index < b.index;  // the occurrences of a repeated key in the order they were written
  });
  std::vector<std::size_t> order;
  order.reserve(entries.size());
  for (const Entry& e : entries) order.push_back(e.index);
  return order;
}

// keys and values must have the same length, and both are left moved-from; with no keys the result
// is an empty object.
StructuredValue makeObject(std::vector<std::string>& keys, std::vector<StructuredValue>& values) {
  std::vector<StructuredValue::Field> fields;
  if (!keys.empty()) {
    std::vector<std::size_t> order = dictionaryOrder(keys);
    fields.reserve(order.size());
    for (std::size_t i : order) fields.emplace_back(std::move(keys[i]), std::move(values[i]));
  }
  return StructuredValue::object(std::move(fields));
}

// Digits are written backwards from the end of the buffer; 48 characters exceed the 39 digits and
// sign of any 128-bit value. For -120, the magnitude 120 yields '0', '2', '1', then '-', giving
// "-120".
std::string integerText(__int128 value) {
  const bool negative = value < 0;
  // Work on the magnitude as unsigned so that the most negative value does not overflow.
  unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
                                         : static_cast<unsigned __int128>(value);
  char buffer[48];
  std::size_t at = sizeof buffer;
  do {
    buffer[--at] = static_cast<char>('0' + static_cast<int>(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) buffer[--at] = '-';
  return std::string(buffer + at, sizeof buffer - at);
}

StructuredValue integerNumber(__int128 value) {
  std::string text = integerText(value);
  std::optional<Decimal> decimal = Decimal::parse(text);
  return StructuredValue::number(std::move(*decimal), std::move(text));
}

namespace {

template <class Real>
std::optional<StructuredValue> realNumberOf(Real value) {
  // Non-finite values give nothing; callers then note them by name through nonFiniteRealName.
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same value, so
  // the float overload prints 0.1f as "0.1" rather than as a long double-precision expansion.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return std::nullopt;
  std::string text(buffer, end);
  std::optional<Decimal> decimal = Decimal::parse(text);
  if (!decimal) return std::nullopt;
  return StructuredValue::number(std::move(*decimal), std::move(text));
}

}  // namespace

std::optional<StructuredValue> realNumber(double value) { return realNumberOf(value); }
std::optional<StructuredValue> realNumber(float value) { return realNumberOf(value); }

std::string nonFiniteRealName(double value) {
  // Only called for non-finite values, so anything that is not NaN is an infinity whose sign picks
  // the name.
  if (std::isnan(value)) return "real nan";
  return value < 0 ? "real -inf" : "real inf";
}

namespace {

using Date = StructuredValue::Date;
using Rep = Date::duration::rep;
using Period = Date::duration::period;

// The largest tick count trusted after a floating-point conversion, a little inside the
// representable range so that rounding cannot step past it.
constexpr long double kMaxTicks = static_cast<long double>(std::numeric_limits<Rep>::max()) * 0.999L;

}  // namespace

std::optional<Date> dateFromReferenceSeconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  // The input counts from the reference date; adding kReferenceDateUnixSeconds moves it to Unix
  // seconds, and long double keeps the fraction before scaling to ticks.
  const long double ticks = (static_cast<long double>(seconds) + static_cast<long double>(kReferenceDateUnixSeconds)) *
                            static_cast<long double>(Period::den) / static_cast<long double>(Period::num);
  // Written as a negated <= so that a NaN produced by the arithmetic also fails the check.
  if (!(std::fabs(ticks) <= kMaxTicks)) return std::nullopt;
  return Date(Date::duration(static_cast<Rep>(std::llround(ticks))));
}

std::optional<Date> dateFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
  // 1e17 seconds is far beyond any tick range, and keeps the products below within 128 bits.
  if (seconds > 100'000'000'000'000'000LL || seconds < -100'000'000'000'000'000LL) return std::nullopt;
  // If ticks were microseconds, 1 second and 500 nanoseconds gives 1000000500 × 1000000 /
  // 1000000000, which truncates to 1000000 ticks.
  const __int128 totalNanoseconds = static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds;
  const __int128 ticks =
      totalNanoseconds * static_cast<__int128>(Period::den) / (static_cast<__int128>(Period::num) * 1'000'000'000);
  if (ticks > static_cast<__int128>(std::numeric_limits<Rep>::max()) ||
      ticks < static_cast<__int128>(std::numeric_limits<Rep>::min())) {
    return std::nullopt;
  }
  return Date(Date::duration(static_cast<Rep>(ticks)));
}

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, using years that begin in March
// so that a leap day falls at a year's end. For 1970-01-01: year 1969, era 4, yearOfEra 369,
// dayOfYear 306, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  // Subtracting 399 makes the division round down for negative years.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

namespace {

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isBase64Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// White space is skipped anywhere. After the first '=', any further data character fails the
// decoding.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;  // characters of the current group of four
  bool padding = false;
  for (char c : text) {
    if (isBase64Space(c)) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = base64Value(c);
    if (v < 0 || padding) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++pending == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      pending = 0;
    }
  }
  // Two leftover characters carry 12 bits, enough for one byte; three carry 18 bits, enough for
  // two. For "TQ==", bits = 19 << 6 | 16 = 1232, and 1232 >> 4 = 77.
  switch (pending) {
    case 0:
      break;
    case 2:
      out.push_back(static_cast<std::uint8_t>(bits >> 4));
      break;
    case 3:
      out.push_back(static_cast<std::uint8_t>(bits >> 10));
      out.push_back(static_cast<std::uint8_t>(bits >> 2));
      break;
    default:  // one character cannot hold a byte
      return std::nullopt;
  }
  return out;
}

int hexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

void appendUTF8(std::string& out, char32_t scalar) { unicode::appendUTF8(out, scalar); }

std::string utf16UnitsToUTF8(std::span<const char16_t> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    // A high surrogate followed by a low one forms one code point; for example, D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00));
      ++i;
    } else {
      appendUTF8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

std::string utf16ToUTF8(std::span<const std::uint8_t> bytes, bool bigEndian) {
  // An odd final byte is dropped.
  std::vector<char16_t> units(bytes.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint8_t first = bytes[2 * i];
    const std::uint8_t second = bytes[2 * i + 1];
    units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return utf16UnitsToUTF8(units);
}

// Gives a 1-based line number; an offset past the end counts the newlines of the whole text.
std::size_t lineOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

}  // namespace drevalon::plist_internal
