/*
 * Checks formatByteCount, formatExactByteCount and formatDateAbbreviatedShortTime against fixed
 * strings across locales and time zones. When no locale is given, the formatters fall back to
 * ICU's default locale, which two tests change and then put back.
 */
#include "platform/formatters.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace drevalon {
namespace {

using std::chrono::sys_days;
using namespace std::chrono;

const std::string kNarrowNoBreakSpace = "\xE2\x80\xAF";  // what ICU puts before AM/PM

TEST(FormatByteCountTest, EnglishFileSizeTable) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // Units step by 1000, not 1024. Bytes and KB show whole numbers; MB shows up to one decimal and
  // GB and above up to two, with trailing zeros dropped. For example, 1250000 is 1.25 MB, which
  // rounds half-up to 1.3 MB. 999950000 is 999.95 MB, which rounds to 1000.0 MB and so is shown as
  // 1 GB.
  const std::vector<Case> cases = {
      {0, "Zero KB"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {532, "532 bytes"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1499, "1 KB"},
      {1500, "2 KB"},
      {2500, "3 KB"},  // half-up
      {999'499, "999 KB"},
      {999'500, "1 MB"},  // rounds to 1000 KB, so it moves up a unit
      {1'000'000, "1 MB"},
      {1'234'567, "1.2 MB"},
      {1'250'000, "1.3 MB"},
      {10'000'000, "10 MB"},
      {999'949'999, "999.9 MB"},
      {999'950'000, "1 GB"},
      {1'500'000'000, "1.5 GB"},
      {12'345'678'901, "12.35 GB"},
      {12'300'000'000, "12.3 GB"},
      {1'000'000'000'000, "1 TB"},
      {2'718'281'828'459, "2.72 TB"},
      {1'000'000'000'000'000, "1 PB"},
      {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
      {-1, "-1 byte"},
      {-532, "-532 bytes"},
      {-2048, "-2 KB"},
      {-1'500'000, "-1.5 MB"},
      {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatByteCount(c.bytes, "en_US"), c.text);
  }
}

TEST(FormatByteCountTest, OtherLanguagesUseICUUnitsAndSeparators) {
  const std::string de = formatByteCount(1'500'000, "de_DE");
  EXPECT_EQ(de, "1,5 MB");
  const std::string deBytes = formatByteCount(532, "de_DE");
  EXPECT_EQ(deBytes, "532 Byte");
  const std::string fr = formatByteCount(12'345'678'901, "fr_FR");
  EXPECT_NE(fr.find("12,35"), std::string::npos) << fr;
  // Zero is written as a number outside English.
  EXPECT_NE(formatByteCount(0, "de_DE").find('0'), std::string::npos);
  EXPECT_NE(formatByteCount(std::numeric_limits<std::int64_t>::max(), "de_DE").find("9,22"), std::string::npos);
}

TEST(FormatByteCountTest, ExactCountsAreGroupedInTheLocale) {
  struct Case {
    std::int64_t bytes;
    const char* locale;
    const char* text;
  };
  const Case cases[] = {
      {30'720, "en_US", "30,720 bytes"}, {1, "en_US", "1 byte"},        {0, "en_US", "0 bytes"},
      {999, "en_US", "999 bytes"},       {-2'048, "en_US", "-2,048 bytes"}, {30'720, "de_DE", "30.720 Byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(formatExactByteCount(c.bytes, c.locale), c.text);
  }
}

TEST(FormatByteCountTest, FollowsTheSystemLocaleWhenNoneIsGiven) {
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  // The default locale is process-wide. Both strings are captured and the default restored before
  // any expectation runs, so a failure cannot leave the other tests in German.
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  const std::string german = formatByteCount(1'500'000);
  icu::Locale::setDefault(icu::Locale("en_GB"), status);
  const std::string british = formatByteCount(1'500'000);
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(german, "1,5 MB");
  EXPECT_EQ(british, "1.5 MB");
}

TEST(FormatDateTest, AbbreviatedDateShortTime) {
  const auto when = sys_days{year{2026} / December / 14} + hours{5} + minutes{8} + seconds{59};
  // Seconds are dropped, so 05:08:59 UTC shows as 5:08. New York is five hours behind UTC at this
  // time of year, giving 12:08 AM. Berlin is one hour ahead, giving 06:08.
  EXPECT_EQ(formatDateAbbreviatedShortTime(when, "en_US", "UTC"), "Dec 14, 2026, 5:08" + kNarrowNoBreakSpace + "AM");
  EXPECT_EQ(formatDateAbbreviatedShortTime(when, "en_US", "America/New_York"),
            "Dec 14, 2026, 12:08" + kNarrowNoBreakSpace + "AM");
  EXPECT_EQ(formatDateAbbreviatedShortTime(when, "de_DE", "Europe/Berlin"), "14.12.2026, 06:08");
  EXPECT_EQ(formatDateAbbreviatedShortTime(when, "en_GB", "UTC"), "14 Dec 2026, 05:08");
  // Before 1970, and sub-second parts are cut, not rounded up into the next minute.
  const auto old = sys_days{year{1969} / July / 20} + hours{20} + minutes{17} + milliseconds{59'999};
  EXPECT_EQ(formatDateAbbreviatedShortTime(old, "en_US", "UTC"), "Jul 20, 1969, 8:17" + kNarrowNoBreakSpace + "PM");
}

TEST(FormatDateTest, FollowsTheSystemLocaleWhenNoneIsGiven) {
  const auto when = sys_days{year{2026} / December / 14} + hours{5} + minutes{8};
  const icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  // An empty locale means ICU's default, here German, while the zone is still given explicitly.
  const std::string german = formatDateAbbreviatedShortTime(when, {}, "UTC");
  icu::Locale::setDefault(saved, status);
  EXPECT_EQ(german, "14.12.2026, 05:08");
  // With neither locale nor zone given, the output depends on the machine, so the test only checks
  // that it is not empty.
  EXPECT_FALSE(formatDateAbbreviatedShortTime(when).empty());
}

TEST(FormatDateTest, BadIdentifiersAreClearErrors) {
  const auto when = sys_days{year{2026} / December / 14};
  EXPECT_THROW(formatDateAbbreviatedShortTime(when, "en_US", "Not/AZone"), std::invalid_argument);
  // The embedded NUL makes the zone invalid rather than being cut short to "UTC".
  EXPECT_THROW(formatDateAbbreviatedShortTime(when, "en_US", std::string("UTC\0x", 5)), std::invalid_argument);
}

}  // namespace
}  // namespace drevalon
