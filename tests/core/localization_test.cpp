/*
 * Tests list joining and string lookup under the comparison locale, and how DrevalonLocale follows
 * a replaceable system locale provider until it is set explicitly. It also tests how the core
 * bundle is chosen among candidate directories, including from a copied installed layout run as a
 * child process. Tests that replace the provider put it back with nullptr at their end.
 */
#include "core/localization.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// On Linux, /proc/self/exe is a symlink to the running binary's absolute path.
std::filesystem::path executablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

TEST(ListJoinTest, EnglishSeparators) {
  DrevalonLocale::setCurrent(Locale("en"));
  EXPECT_EQ(localizedListJoin({}), "");
  EXPECT_EQ(localizedListJoin({"a"}), "a");
  EXPECT_EQ(localizedListJoin({"a", "b"}), "a and b");
  EXPECT_EQ(localizedListJoin({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(localizedListJoin({"a", "b", "c", "d"}), "a, b, c and d");
  // Empty items are still joined with the separator, never dropped.
  EXPECT_EQ(localizedListJoin({"", ""}), " and ");
}

TEST(ListJoinTest, TranslatedSeparatorsFollowTheComparisonLocale) {
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_EQ(localizedListJoin({"a", "b", "c"}), "a, b und c");
  DrevalonLocale::setCurrent(Locale("xx"));  // a language without a table
  // With no table for the language, the default text given with the resource is returned.
  EXPECT_EQ(drevalonLocalized(coreResource("core.list.and", " and ")), " and ");
}

TEST(DrevalonLocaleTest, FollowsTheSystemUntilWrittenThenKeepsTheOverride) {
  // Resetting first clears any earlier setCurrent, so the provider is consulted.
  DrevalonLocale::resetForTesting();
  setSystemLocaleProviderForTesting([] { return Locale("fr"); });
  EXPECT_EQ(DrevalonLocale::current().identifier(), "fr");
  setSystemLocaleProviderForTesting([] { return Locale("ru"); });
  EXPECT_EQ(DrevalonLocale::current().identifier(), "ru");
  DrevalonLocale::setCurrent(Locale("de"));
  setSystemLocaleProviderForTesting([] { return Locale("es"); });
  // Once set explicitly, the locale ignores later provider changes.
  EXPECT_EQ(DrevalonLocale::current().identifier(), "de");
  setSystemLocaleProviderForTesting(nullptr);
}

TEST(DrevalonLocaleTest, ResourceBuiltEarlierResolvesInTheLocaleSetLater) {
  setSystemLocaleProviderForTesting([] { return Locale("en"); });
  // The resource captures the locale that is current when it is built, here "en".
  LocalizedStringResource r = coreResource("core.verdict.identical", "The items are identical.");
  EXPECT_EQ(r.locale.identifier(), "en");
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_NE(drevalonLocalized(r), "The items are identical.");
  // resolved() uses the resource's captured locale, while drevalonLocalized uses the current one.
  EXPECT_EQ(r.resolved(), "The items are identical.");  // its own locale is untouched
  setSystemLocaleProviderForTesting(nullptr);
}

TEST(ModuleBundleTest, CandidatesInOrder) {
  // From executable directory "/opt/d/bin" comes "/opt/d/share/drevalon", the share/drevalon
  // beside its parent. From "/usr/local/lib" comes "/usr/local/share/drevalon". The executable
  // directory itself comes last.
  auto c = moduleBundleCandidates("/opt/d/bin", "/usr/local/lib");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "/opt/d/share/drevalon");
  EXPECT_EQ(c[1], "/usr/local/share/drevalon");
  EXPECT_EQ(c[2], "/opt/d/bin");
}

TEST(ModuleBundleTest, FirstCandidateThatHoldsTheBundleWins) {
  test_support::TempDir first, second, third;
  std::filesystem::create_directory(third.path() / "DrevalonKit_DrevalonCore.bundle");
  // The empty candidate is skipped and first holds no bundle, so third wins. Once second also
  // holds one, the earlier candidate wins.
  EXPECT_EQ(locateModuleBundle("DrevalonKit_DrevalonCore.bundle", {first.path(), {}, third.path()}),
            third.path() / "DrevalonKit_DrevalonCore.bundle");
  std::filesystem::create_directory(second.path() / "DrevalonKit_DrevalonCore.bundle");
  EXPECT_EQ(locateModuleBundle("DrevalonKit_DrevalonCore.bundle", {first.path(), second.path(), third.path()}),
            second.path() / "DrevalonKit_DrevalonCore.bundle");
}

TEST(ModuleBundleDeathTest, MissingBundleStopsTheProcess) {
  // The threadsafe style re-runs the binary for the death test. The expected output names the
  // bundle without its suffix.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_support::TempDir empty;
  EXPECT_DEATH(locateModuleBundle("DrevalonKit_DrevalonCore.bundle", {empty.path(), {}, empty.path()}),
               "unable to find bundle named DrevalonKit_DrevalonCore\n");
}

TEST(ModuleBundleTest, BuildTreeFindsTheBundleBesideTheExecutable) {
  // In the build tree the bundle sits beside the test binary.
  EXPECT_EQ(coreBundleURL(), executablePath().parent_path() / "DrevalonKit_DrevalonCore.bundle");
}

// The installed layout puts executables in <prefix>/bin and bundles in <prefix>/share/drevalon.
// A copy of this test binary placed that way must find the bundle there.
TEST(ModuleBundleTest, InstalledLayoutFindsTheBundleUnderShare) {
  // When the variable is set, this process is the copied child. It checks the bundle under share
  // and a German lookup, then returns without copying again.
  if (const char* child = std::getenv("DREVALON_INSTALLED_LAYOUT_CHILD")) {
    EXPECT_EQ(coreBundleURL(), std::filesystem::path(child) / "share" / "drevalon" / "DrevalonKit_DrevalonCore.bundle");
    DrevalonLocale::setCurrent(Locale("de"));
    EXPECT_EQ(localizedListJoin({"a", "b"}), "a und b");
    return;
  }
  test_support::TempDir prefix;
  const auto exe = executablePath();
  std::filesystem::create_directories(prefix.path() / "bin");
  std::filesystem::create_directories(prefix.path() / "share" / "drevalon");
  std::filesystem::copy_file(exe, prefix.path() / "bin" / exe.filename());
  std::filesystem::copy(exe.parent_path() / "DrevalonKit_DrevalonCore.bundle",
                        prefix.path() / "share" / "drevalon" / "DrevalonKit_DrevalonCore.bundle",
                        std::filesystem::copy_options::recursive);
  // Both paths are quoted with single quotes, only this test runs in the child, and its output is
  // discarded.
  const std::string command = "DREVALON_INSTALLED_LAYOUT_CHILD='" + prefix.path().string() + "' '" +
                              (prefix.path() / "bin" / exe.filename()).string() +
                              "' --gtest_filter=ModuleBundleTest.InstalledLayoutFindsTheBundleUnderShare > /dev/null 2>&1";
  // std::system returns 0 only when the child exits with status 0, that is, when all its checks
  // passed.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace drevalon
