/*
 * Tests placeholder substitution in formatTemplate and how a LocalizedStringResource resolves its
 * key through a Bundle folder of per-locale JSON tables. Each BundleTest writes five tables into a
 * fresh temporary folder in SetUp, two of them broken on purpose, and builds resources for the key
 * greet with the English default "Hello %@" and one argument. Resolution tries the locale's lookup
 * chain against those tables and falls back to the default value. Bundle::open is expected to
 * return one cached bundle per folder, however the path is spelled, so later lookups read no
 * files.
 */
#include "platform/localized_string.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/logger.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

TEST(FormatTemplateTest, Placeholders) {
  // Positions 1 and 3 are strings and position 2 is a 64-bit integer; the cases show that %@ and
  // the integer conversions each print whatever argument sits at their position.
  const std::vector<LocalizedArgument> args{std::string("a"), std::int64_t{42}, std::string("c")};
  const std::pair<const char*, const char*> cases[] = {
      {"%@ then %lld then %@", "a then 42 then c"},
      {"%3$@ %1$@ %2$lld", "c a 42"},
      {"100%% of %@", "100% of a"},
      {"%d %ld %lli %qd", "a 42 c "},  // the fourth has no argument: nothing, never a read past the list
      {"no placeholders", "no placeholders"},
      {"%@", "a"},                      // surplus arguments are ignored
      {"%5$@|%0$@|%x|%", "|%0$@|%x|%"}, // out-of-range position and unknown conversions
      {"%2$@ %@", "42 a"},              // numbered and unnumbered placeholders mix without overrun
  };
  // The template is streamed after a failure so the failing case is named in the output.
  for (auto [templ, expected] : cases) EXPECT_EQ(formatTemplate(templ, args), expected) << templ;
  // With no arguments every recognized placeholder becomes empty text, leaving only the two spaces
  // between the three placeholders.
  EXPECT_EQ(formatTemplate("%@ %@ %lld", {}), "  ");
  // A position too large for any index is copied to the output verbatim instead of being parsed
  // into an overflowing number.
  EXPECT_EQ(formatTemplate("%99999999999$@", args), "%99999999999$@");
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // de has a key no other table has, zh-Hans and pt-BR serve the script and region lookups, fr
    // has a number where a string is expected, and ja is not JSON at all.
    write("de.json", R"({"greet":"Hallo %@","only.de":"nur de"})");
    write("zh-Hans.json", R"({"greet":"你好 %@"})");
    write("pt-BR.json", R"({"greet":"Olá %@"})");
    write("fr.json", R"({"greet": 3})");
    write("ja.json", R"(not json)");
  }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so each file is
    // complete before the test body runs.
    std::ofstream(dir.path() / name) << text;
  }
  LocalizedStringResource resource(const char* locale) {
    LocalizedStringResource r;
    r.key = "greet";
    r.defaultValue = "Hello %@";
    r.arguments = {std::string("Ann")};
    r.locale = Locale(locale);
    // Every resource points at this test's own folder, so tables from one test never reach
    // another.
    r.bundleURL = dir.path();
    return r;
  }
  test_support::TempDir dir;
};

TEST_F(BundleTest, FallbackChainExactThenScriptThenLanguageThenEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"de_DE.UTF-8", "Hallo Ann"},  // language
      {"zh_CN", "你好 Ann"},          // language-script through likely subtags
      {"zh-Hans", "你好 Ann"},
      {"pt_BR", "Olá Ann"},           // exact identifier
      {"pt_PT", "Hello Ann"},         // no table for pt
      {"en_US", "Hello Ann"},
      {"C", "Hello Ann"},
  };
  for (auto [locale, expected] : cases) EXPECT_EQ(resource(locale).resolved(), expected) << locale;
}

TEST_F(BundleTest, BrokenTablesAreIgnoredWithAnErrorLine) {
  CaptureLogSink sink;
  EXPECT_EQ(resource("fr").resolved(), "Hello Ann");
  EXPECT_EQ(resource("ja").resolved(), "Hello Ann");
  // The repeated fr lookup must not log again, which is what keeps the error count at two instead
  // of three.
  EXPECT_EQ(resource("fr").resolved(), "Hello Ann");
  int errors = 0;
  for (const auto& record : sink.records()) {
    if (record.level == LogLevel::error) ++errors;
  }
  EXPECT_EQ(errors, 2);  // once per broken table, not per lookup
}

TEST_F(BundleTest, MissingBundleDirectoryGivesTheDefault) {
  auto r = resource("de");
  r.bundleURL = dir.path() / "absent.bundle";
  EXPECT_EQ(r.resolved(), "Hello Ann");
}

TEST_F(BundleTest, AnOpenedBundleIsFoundAgainByItsPathWithoutTheDisk) {
  const auto first = Bundle::open(dir.path());
  ASSERT_NE(first, nullptr);
  // Opening the same folder again yields the same pointer, not a second bundle.
  EXPECT_EQ(Bundle::open(dir.path()), first);
  // The same folder named another way is the same bundle.
  EXPECT_EQ(Bundle::open(dir.path() / "." / ""), first);
  EXPECT_EQ(resource("de").resolved(), "Hallo Ann");
  // Once opened and read, resolving needs nothing more from the disk.
  std::filesystem::rename(dir.path() / "de.json", dir.path() / "moved.json");
  EXPECT_EQ(Bundle::open(dir.path()), first);
  EXPECT_EQ(resource("de").resolved(), "Hallo Ann");
  std::filesystem::rename(dir.path() / "moved.json", dir.path() / "de.json");
}

TEST(LocaleTest, IdentifiersAndChain) {
  // The codeset and the modifier are dropped and the underscore becomes a hyphen; POSIX is treated
  // as English.
  EXPECT_EQ(Locale("pt_BR.UTF-8@euro").identifier(), "pt-BR");
  EXPECT_EQ(Locale("POSIX").identifier(), "en");
  // The chain runs from the exact identifier, through the script from likely subtags, to the bare
  // language.
  EXPECT_EQ(Locale("zh_TW").lookupChain(), (std::vector<std::string>{"zh-TW", "zh-Hant", "zh"}));
  EXPECT_EQ(Locale("de").lookupChain(), (std::vector<std::string>{"de", "de-Latn"}));
}

}  // namespace
}  // namespace drevalon
