// Byte-count and date texts for the user, in the SYSTEM locale (ICU's default locale, which
// follows LC_ALL / LC_MESSAGES / LANG), never in the comparison locale. A locale id (and a
// time zone id) may be given to override the system's, mainly for tests.
//
//   drevalon::formatByteCount(0, "en_US");          // "Zero KB"
//   drevalon::formatByteCount(1'234'567, "en_US");  // "1.2 MB"
//   drevalon::formatDateAbbreviatedShortTime(std::chrono::system_clock::now());
//
// Byte counts use decimal units (1 KB = 1000 bytes), all units from bytes to EB, and the
// file-size style: below 1000 the exact count with the word byte(s); KB with no fraction
// digits, MB with at most 1, GB and larger with at most 2 (half-up rounding, trailing zeros
// dropped; a value that rounds to 1000 moves to the next unit). English table:
//   0 -> "Zero KB", 1 -> "1 byte", 532 -> "532 bytes", 1000 -> "1 KB", 1500 -> "2 KB",
//   999499 -> "999 KB", 999500 -> "1 MB", 1234567 -> "1.2 MB", 1500000000 -> "1.5 GB",
//   12345678901 -> "12.35 GB", -2048 -> "-2 KB".
// Other languages use ICU's short unit names and plural rules ("532 Byte", "1,5 MB"),
// with zero written as a number.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace drevalon {

// Throws std::invalid_argument when `localeID` cannot be parsed.
std::string formatByteCount(std::int64_t bytes, std::string_view localeID = {});

// The exact count in bytes, grouped as the locale groups digits: "30,720 bytes", "1 byte",
// "30.720 Byte". For two sizes whose rounded texts would read the same.
std::string formatExactByteCount(std::int64_t bytes, std::string_view localeID = {});

// Abbreviated date and shortened time (ICU DateFormat kMedium / kShort), e.g.
// "Dec 14, 2026, 5:08\u202FAM" in en_US. Empty ids mean the system locale and time zone
// (TZ). Throws std::invalid_argument for an unknown time zone id or a bad locale id.
// Any precision is accepted; instants are kept in microseconds here, whose range (±292 000 years)
// covers the far-past and far-future dates that real documents hold.
std::string formatDateAbbreviatedShortTimeMicroseconds(std::chrono::sys_time<std::chrono::microseconds> when,
                                                       std::string_view localeID, std::string_view timeZoneID);
template <class Duration>
std::string formatDateAbbreviatedShortTime(std::chrono::sys_time<Duration> when, std::string_view localeID = {},
                                           std::string_view timeZoneID = {}) {
  return formatDateAbbreviatedShortTimeMicroseconds(std::chrono::floor<std::chrono::microseconds>(when), localeID,
                                                    timeZoneID);
}

}  // namespace drevalon
