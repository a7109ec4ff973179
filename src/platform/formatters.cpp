/*
 * Turns byte counts into short or exact locale-aware text and timestamps into medium-date,
 * short-time text, all through ICU. scale picks a power-of-1000 unit and rounds in integer
 * arithmetic to a decimal string. That string goes to a per-thread cached number formatter, which
 * only adds digit grouping, separators and, outside English, ICU's short unit name. English output
 * adds its own unit symbols and "Zero KB". Date formatters are cached per thread by locale and
 * time zone.
 */
#include "platform/formatters.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace drevalon {
namespace {

// An empty identifier means the process default locale. An identifier ICU marks bogus is rejected
// rather than silently replaced.
icu::Locale resolveLocale(std::string_view localeID) {
  if (localeID.empty()) return icu::Locale::getDefault();
  icu::Locale locale(std::string(localeID).c_str());
  if (locale.isBogus()) throw std::invalid_argument("unknown locale identifier: " + std::string(localeID));
  return locale;
}

// Units from bytes up; the index is the power of 1000.
struct ByteUnit {
  const char* englishSymbol;  // nullptr for bytes, which are spelled out
  int fractionDigits;
};
// The index is the power of 1000 and the unit's position in icuUnit. fractionDigits is how many
// decimals scale keeps.
constexpr std::array<ByteUnit, 7> kUnits = {{
    {nullptr, 0},
    {"KB", 0},
    {"MB", 1},
    {"GB", 2},
    {"TB", 2},
    {"PB", 2},
    {"EB", 2},
}};

// `status` is touched only for index 6 or above, the exabyte lookup by identifier.
icu::MeasureUnit icuUnit(std::size_t index, UErrorCode& status) {
  switch (index) {
    case 0: return icu::MeasureUnit::getByte();
    case 1: return icu::MeasureUnit::getKilobyte();
    case 2: return icu::MeasureUnit::getMegabyte();
    case 3: return icu::MeasureUnit::getGigabyte();
    case 4: return icu::MeasureUnit::getTerabyte();
    case 5: return icu::MeasureUnit::getPetabyte();
    default: return icu::MeasureUnit::forIdentifier("exabyte", status);
  }
}

// The magnitude in the chosen unit as an exact decimal text, already rounded half-up to
// the unit's fraction digits, so ICU only has to lay out digits and separators.
struct ScaledCount {
  std::size_t unit;
  std::string decimal;
};

// Example for 1,234,567: the loop stops at MB (1,234,567 / 10^6 = 1). With one digit, step is
// 10^5, so rounded = (1,234,567 + 50,000) / 100,000 = 12. That gives whole 1 and fraction 2, which
// prints "1.2".
ScaledCount scale(std::uint64_t magnitude) {
  if (magnitude < 1000) return {0, std::to_string(magnitude)};
  std::size_t unit = 1;
  std::uint64_t divisor = 1000;
  // The unit stops at EB, index 6, however large the magnitude.
  while (unit + 1 < kUnits.size() && magnitude / divisor >= 1000) {
    ++unit;
    divisor *= 1000;
  }
  for (;;) {
    const int digits = kUnits[unit].fractionDigits;
    std::uint64_t step = divisor;
    for (int d = 0; d < digits; ++d) step /= 10;
    // Half-up rounding to a multiple of `step`, done in 128 bits to stay exact near INT64_MAX.
    unsigned __int128 rounded = (static_cast<unsigned __int128>(magnitude) + step / 2) / step;
    std::uint64_t pow10 = 1;
    for (int d = 0; d < digits; ++d) pow10 *= 10;
    const unsigned __int128 whole = rounded / pow10;
    // Rounding can reach 1000 of a unit. For 999,999 in KB, rounded = 1000, so the loop moves to
    // MB, where rounded = 10 gives "1".
    if (whole >= 1000 && unit + 1 < kUnits.size()) {
      ++unit;
      divisor *= 1000;
      continue;
    }
    std::string text = std::to_string(static_cast<std::uint64_t>(whole));
    if (digits > 0) {
      std::string fraction = std::to_string(static_cast<std::uint64_t>(rounded % pow10));
      // Left-pads the fraction to the unit's digits, then drops trailing zeros: GB rounded 1005
      // gives "05", printed "10.05", while 1000 prints "10".
      fraction.insert(0, static_cast<std::size_t>(digits) - fraction.size(), '0');
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      if (!fraction.empty()) text += "." + fraction;
    }
    return {unit, text};
  }
}

// Formatters are costly to set up and not meant for concurrent use, so each thread keeps
// its own, keyed by everything that shapes them.
icu::number::LocalizedNumberFormatter& numberFormatter(const icu::Locale& locale, std::size_t unit,
                                                        bool withUnit) {
  thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> cache;
  std::string key = std::string(locale.getName()) + '|' + std::to_string(unit) + '|' + (withUnit ? 'u' : 'n');
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // The whole cache is cleared past 64 entries, so a reference returned earlier holds only until a
  // later call on this thread clears it.
  if (cache.size() > 64) cache.clear();
  UErrorCode status = U_ZERO_ERROR;
  // maxFraction equals scale's digit count, so the already-rounded text is not rounded again.
  auto unlocalized = icu::number::NumberFormatter::with()
                         .precision(icu::number::Precision::maxFraction(kUnits[unit].fractionDigits))
                         .roundingMode(UNUM_ROUND_HALFUP);
  if (withUnit) {
    icu::MeasureUnit measure = icuUnit(unit, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no byte unit");
    unlocalized = unlocalized.unit(measure).unitWidth(UNUM_UNIT_WIDTH_SHORT);
  }
  return cache.emplace(key, unlocalized.locale(locale)).first->second;
}

std::string formatDecimal(icu::number::LocalizedNumberFormatter& formatter, const std::string& decimal) {
  UErrorCode status = U_ZERO_ERROR;
  // The number is passed as decimal text, so no conversion through double can change its digits.
  icu::UnicodeString text = formatter.formatDecimal(decimal, status).toString(status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU number formatting failed");
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string formatByteCount(std::int64_t bytes, std::string_view localeID) {
  const icu::Locale locale = resolveLocale(localeID);
  const bool negative = bytes < 0;
  // Negating bytes + 1 first lets INT64_MIN work: -(INT64_MIN + 1) is INT64_MAX, and adding 1
  // gives 2^63.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
  const bool english = std::string_view(locale.getLanguage()) == "en";

  // English zero is "Zero KB". In other languages zero is shown as "0" in the KB unit (index 1).
  if (magnitude == 0 && english) return "Zero KB";
  const ScaledCount scaled = magnitude == 0 ? ScaledCount{1, "0"} : scale(magnitude);
  const std::string signedDecimal = (negative ? "-" : "") + scaled.decimal;

  if (!english) return formatDecimal(numberFormatter(locale, scaled.unit, true), signedDecimal);

  std::string number = formatDecimal(numberFormatter(locale, scaled.unit, false), signedDecimal);
  // Only a magnitude of exactly 1 is singular, so -1 also prints "byte".
  if (scaled.unit == 0) return number + (magnitude == 1 ? " byte" : " bytes");
  return number + " " + kUnits[scaled.unit].englishSymbol;
}

// The full integer is written with no scaling, in the byte unit, with the locale's grouping and no
// fraction.
std::string formatExactByteCount(std::int64_t bytes, std::string_view localeID) {
  const icu::Locale locale = resolveLocale(localeID);
  const std::string decimal = std::to_string(bytes);
  if (std::string_view(locale.getLanguage()) != "en") return formatDecimal(numberFormatter(locale, 0, true), decimal);
  const std::string number = formatDecimal(numberFormatter(locale, 0, false), decimal);
  return number + (bytes == 1 ? " byte" : " bytes");
}

std::string formatDateAbbreviatedShortTimeMicroseconds(std::chrono::sys_time<std::chrono::microseconds> when,
                                                       std::string_view localeID, std::string_view timeZoneID) {
  const icu::Locale locale = resolveLocale(localeID);
  std::unique_ptr<icu::TimeZone> zone;
  if (timeZoneID.empty()) {
    zone.reset(icu::TimeZone::createDefault());
  } else {
    zone.reset(icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size())))));
    // ICU returns its "unknown" zone for an unrecognized identifier instead of null, so both cases
    // are checked.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
      throw std::invalid_argument("unknown time zone identifier: " + std::string(timeZoneID));
    }
  }
  icu::UnicodeString zoneName;
  zone->getID(zoneName);
  std::string key = locale.getName();
  key += '|';
  // The key is the locale name, "|", and the canonical zone ID. The zone object is adopted only
  // when a new formatter is built, and otherwise freed at the end of the call.
  zoneName.toUTF8String(key);

  thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>> cache;
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 16) cache.clear();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, locale));
    if (!format) throw std::runtime_error("ICU date formatting is not available");
    format->adoptTimeZone(zone.release());
    it = cache.emplace(key, std::move(format)).first;
  }

  // Flooring rounds negative times toward the earlier millisecond: -1500 µs gives -2 ms. UDate
  // counts milliseconds since the epoch.
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch()).count();
  icu::UnicodeString text;
  it->second->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace drevalon
