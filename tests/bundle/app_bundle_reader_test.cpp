/*
 * Tests the app-bundle reader in two layers: parseInfoPlist turning raw Info.plist bytes into
 * AppBundle fields, and AppBundleReader::readAppDirectory walking a bundle folder on disk. Fixture
 * helpers from bundle_test write plists, executable headers and whole app layouts into a TempDir
 * that each AppDirectoryTest owns, and a fresh reader reads them back. The folder cases check the
 * fields it fills, the order in which executable candidates are tried, and the "size:N"
 * fingerprints in the file map keyed by bundle-relative paths. They also check that links, FIFOs,
 * names that climb upward and oversized plists never make it read outside the bundle or block.
 * Unlistable folders are expected to raise DrevalonError and a stopped token CancellationError.
 */
#include "bundle/app_bundle_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <set>
#include <stop_token>
#include <string>

#include "bundle/internal/info_plist.h"
#include "bundle_fixtures.h"
#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using bundle_test::AppSpec;
using bundle_test::fatHead;
using bundle_test::kArm64;
using bundle_test::kX86_64;
using bundle_test::thinHead;
using bundle_test::writeFile;
using bundle_test::xmlPlist;
namespace fs = std::filesystem;

// Views the string's chars as unsigned bytes without copying and parses them into a default
// AppBundle, so every field starts unset and any value seen afterwards came from the plist.
AppBundle parsed(const std::string& bytes) {
  AppBundle bundle;
  bundle_internal::parseInfoPlist(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), bundle);
  return bundle;
}

// ---- Info.plist --------------------------------------------------------------------------------

TEST(InfoPlist, XMLBinaryAndOpenStepFormsFillTheSameFields) {
  // The same five pairs feed both the XML and the binary encoder, so all three encodings must
  // yield identical fields.
  const std::vector<std::pair<std::string, std::string>> keys{{"CFBundleIdentifier", "com.example.demo"},
                                                              {"CFBundleShortVersionString", "1.1"},
                                                              {"CFBundleVersion", "11"},
                                                              {"MinimumOSVersion", "15.0"},
                                                              {"CFBundleExecutable", "Demo"}};
  // Quoted values and bare words are mixed on purpose: the bare 11 and com.example.demo must come
  // back as the same strings as the quoted "1.1" and "15.0".
  const std::string openStep =
      "{ CFBundleIdentifier = com.example.demo; CFBundleShortVersionString = \"1.1\"; CFBundleVersion = 11; "
      "MinimumOSVersion = \"15.0\"; CFBundleExecutable = Demo; }";
  // The initializer list copies each encoding into a std::string; only the first expectation
  // streams the bytes, which is enough to tell which encoding failed.
  for (const std::string& bytes : {xmlPlist(keys), bundle_test::binaryPlist(keys), openStep}) {
    const AppBundle b = parsed(bytes);
    EXPECT_EQ(b.bundleIdentifier, "com.example.demo") << bytes;
    EXPECT_EQ(b.shortVersion, "1.1");
    EXPECT_EQ(b.buildNumber, "11");
    EXPECT_EQ(b.minimumOSVersion, "15.0");
    EXPECT_EQ(b.executableName, "Demo");
  }
}

TEST(InfoPlist, OnlyTextValuesCountAndThePresentMinimumOSKeyWins) {
  // The extra raw XML passes MinimumOSVersion as a real and CFBundleVersion as an integer; both
  // fields stay unset, and LSMinimumSystemVersion does not fill the gap because the
  // MinimumOSVersion key is present even though its value is not text.
  const AppBundle b = parsed(xmlPlist({{"LSMinimumSystemVersion", "12.0"}, {"CFBundleIdentifier", "com.example.x"}},
                                      "<key>MinimumOSVersion</key><real>15</real>\n"
                                      "<key>CFBundleVersion</key><integer>42</integer>\n"));
  EXPECT_EQ(b.minimumOSVersion, std::nullopt);
  EXPECT_EQ(b.buildNumber, std::nullopt);
  EXPECT_EQ(b.bundleIdentifier, "com.example.x");
  // With no MinimumOSVersion key at all, LSMinimumSystemVersion is the value taken.
  EXPECT_EQ(parsed(xmlPlist({{"LSMinimumSystemVersion", "12.0"}})).minimumOSVersion, "12.0");
}

TEST(InfoPlist, NoDictionaryOrNoPropertyListLeavesTheBundleAsItWas) {
  // A plist whose root is an array rather than a dictionary; the loop adds a dictionary cut off
  // mid-way, non-plist bytes and an empty input.
  const std::string array = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>";
  for (const std::string& bytes : {array, std::string("<plist><dict><key>a</key>"), std::string("\x01\x02garbage"),
                                   std::string()}) {
    AppBundle b;
    // Pre-setting a field shows that a failed parse leaves earlier values in place instead of
    // clearing the bundle.
    b.bundleIdentifier = "kept";
    bundle_internal::parseInfoPlist(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), b);
    EXPECT_EQ(b.bundleIdentifier, "kept") << bytes;
    EXPECT_EQ(b.shortVersion, std::nullopt);
  }
}

// ---- Bundle folders ------------------------------------------------------------------------------

class AppDirectoryTest : public ::testing::Test {
 protected:
  // Each TEST_F gets its own temporary folder and reader, so cases never see each other's files.
  test_support::TempDir dir;
  AppBundleReader reader;
};

// The bundle sits under a folder name with a space and an accented letter, and holds a hidden file
// and a non-ASCII file name, to check that paths survive as UTF-8 keys.
TEST_F(AppDirectoryTest, MacOSLayoutWithSpacesAndNonASCIIInItsPath) {
  AppSpec spec;
  spec.localizations = {"en", "de", "Base"};
  spec.frameworks = {"Kit.framework"};
  const fs::path app = bundle_test::makeApp(dir.path() / "Démo App" / "Demo.app", spec);
  writeFile(app / "Contents" / "Resources" / ".DS_Store", "x");
  writeFile(app / "Contents" / "Resources" / "naïve file.txt", "abc");

  const AppBundle b = reader.readAppDirectory(app);
  EXPECT_EQ(b.bundleIdentifier, "com.example.demo");
  EXPECT_EQ(b.shortVersion, "1.0");
  EXPECT_EQ(b.buildNumber, "10");
  EXPECT_EQ(b.minimumOSVersion, "12.0");
  EXPECT_EQ(b.executableName, "Demo");
  // Localizations come from the .lproj folder names, Base included, and are kept in a sorted set.
  EXPECT_EQ(b.localizations, (std::set<std::string>{"Base", "de", "en"}));
  EXPECT_EQ(b.frameworks, (std::set<std::string>{"Kit.framework"}));
  // Architectures are a vector compared in order, so the order the reader reports them in is part
  // of the expectation.
  EXPECT_EQ(b.architectures, (std::vector<std::string>{"x86_64", "arm64"}));
  // File values are "size:" followed by the byte count, keyed by the path relative to the bundle
  // root with forward slashes.
  EXPECT_EQ(b.files.at("Contents/MacOS/Demo"), "size:" + std::to_string(spec.executableBytes.size()));
  EXPECT_EQ(b.files.at("Contents/Resources/.DS_Store"), "size:1");
  EXPECT_EQ(b.files.at("Contents/Resources/naïve file.txt"), "size:3");
  // A file inside a framework is listed like any other; 16 is the size of the framework binary the
  // fixture writes.
  EXPECT_EQ(b.files.at("Contents/Frameworks/Kit.framework/Versions/A/Kit"), "size:16");
  EXPECT_EQ(b.files.count("Contents/Resources/de.lproj"), 0u);  // folders are no files
}

// In the flat layout Info.plist sits at the bundle root and the executable is looked up first as
// MacOS/<name>, then as <name> beside the plist.
TEST_F(AppDirectoryTest, FlatLayoutReadsInfoPlistAtTheTopAndTriesMacOSThenTheBareName) {
  const fs::path app = dir.path() / "Flat.app";
  writeFile(app / "Info.plist", xmlPlist({{"CFBundleExecutable", "Flat"}, {"CFBundleIdentifier", "com.example.flat"}}));
  writeFile(app / "Flat", thinHead(kArm64));
  AppBundle b = reader.readAppDirectory(app);
  EXPECT_EQ(b.bundleIdentifier, "com.example.flat");
  EXPECT_EQ(b.architectures, (std::vector<std::string>{"arm64"}));
  // 32 is the byte count thinHead produces for one architecture.
  EXPECT_EQ(b.files.at("Flat"), "size:32");

  // Adding MacOS/Flat makes it the first candidate, so the x86_64 header there replaces the arm64
  // one at the root.
  writeFile(app / "MacOS" / "Flat", thinHead(kX86_64));
  b = reader.readAppDirectory(app);
  EXPECT_EQ(b.architectures, (std::vector<std::string>{"x86_64"}));
}

TEST_F(AppDirectoryTest, AnEmptyFirstCandidateFallsThroughButAScriptDoesNot) {
  const fs::path app = dir.path() / "Demo.app";
  writeFile(app / "Contents" / "Info.plist", xmlPlist({{"CFBundleExecutable", "Demo"}}));
  // An empty file at the first candidate is skipped and the search moves on to the bare name at
  // the bundle root.
  writeFile(app / "Contents" / "MacOS" / "Demo", "");
  writeFile(app / "Demo", fatHead({kArm64}));
  writeFile(app / "Contents" / "Demo", thinHead(kX86_64));  // never a candidate
  EXPECT_EQ(reader.readAppDirectory(app).architectures, (std::vector<std::string>{"arm64"}));

  // A non-empty file that holds no recognised header is still taken as the executable, so the
  // search stops there and no architecture is reported.
  writeFile(app / "Contents" / "MacOS" / "Demo", "#!/bin/sh\nexec true\n");
  EXPECT_TRUE(reader.readAppDirectory(app).architectures.empty());
}

TEST_F(AppDirectoryTest, AnyPathHoldingFrameworksNamesAFrameworkAndFrameworkLocalizationsCount) {
  const fs::path app = dir.path() / "Demo.app";
  // The folder name only contains "Frameworks", yet the entry right below it, readme.txt, is
  // reported as a framework.
  writeFile(app / "Contents" / "Resources" / "MyFrameworks" / "readme.txt", "x");
  // A .lproj folder inside a framework's Resources counts as a localization of the app.
  writeFile(app / "Contents" / "Frameworks" / "Kit.framework" / "Resources" / "fr.lproj" / "L.strings", "x");
  const AppBundle b = reader.readAppDirectory(app);
  EXPECT_EQ(b.frameworks, (std::set<std::string>{"Kit.framework", "readme.txt"}));
  EXPECT_EQ(b.localizations, (std::set<std::string>{"fr"}));
  EXPECT_EQ(b.bundleIdentifier, std::nullopt);  // no Info.plist: no failure
  EXPECT_TRUE(b.architectures.empty());
}

// Links inside the bundle are listed with their own size and never followed: not to list a
// folder outside, not to read an Info.plist or an executable outside.
TEST_F(AppDirectoryTest, SymbolicLinksPointingOutsideAreNeverFollowed) {
  const fs::path outside = dir.path() / "outside";
  writeFile(outside / "Info.plist", xmlPlist({{"CFBundleIdentifier", "com.example.stolen"}, {"CFBundleExecutable", "Demo"}}));
  writeFile(outside / "Demo", fatHead({kArm64}));
  writeFile(outside / "secrets" / "key.txt", "secret");

  // A linked Info.plist and a linked resources folder.
  const fs::path app = dir.path() / "Demo.app";
  fs::create_directories(app / "Contents");
  // Both the Info.plist and the Resources folder are links to paths outside the bundle.
  fs::create_symlink(outside / "Info.plist", app / "Contents" / "Info.plist");
  fs::create_symlink(outside / "secrets", app / "Contents" / "Resources");
  AppBundle b = reader.readAppDirectory(app);
  EXPECT_EQ(b.bundleIdentifier, std::nullopt);
  // A link's size is the length of its target path, the size lstat reports for a symbolic link on
  // Linux, which shows the link itself was measured.
  EXPECT_EQ(b.files.at("Contents/Resources"), "size:" + std::to_string((outside / "secrets").string().size()));
  EXPECT_EQ(b.files.count("Contents/Resources/key.txt"), 0u);
  // Only the two link entries appear: nothing below the linked Resources folder is listed.
  EXPECT_EQ(b.files.size(), 2u);

  // A linked executable, and a linked MacOS folder.
  const fs::path linked = dir.path() / "Linked.app";
  writeFile(linked / "Contents" / "Info.plist", xmlPlist({{"CFBundleExecutable", "Demo"}}));
  fs::create_directories(linked / "Contents" / "MacOS");
  // The executable name comes from a real Info.plist, but the candidate is a link, so no header is
  // read through it.
  fs::create_symlink(outside / "Demo", linked / "Contents" / "MacOS" / "Demo");
  b = reader.readAppDirectory(linked);
  EXPECT_EQ(b.executableName, "Demo");
  EXPECT_TRUE(b.architectures.empty());

  fs::remove_all(linked / "Contents" / "MacOS");
  // Replacing the MacOS folder with a link to the outside folder must not let the reader reach the
  // fat header stored there.
  fs::create_symlink(outside, linked / "Contents" / "MacOS");
  EXPECT_TRUE(reader.readAppDirectory(linked).architectures.empty());
}

TEST_F(AppDirectoryTest, ALinkedContentsFolderIsNotEntered) {
  const fs::path outside = dir.path() / "outside";
  writeFile(outside / "Info.plist", xmlPlist({{"CFBundleIdentifier", "com.example.stolen"}}));
  const fs::path app = dir.path() / "Demo.app";
  fs::create_directories(app);
  // Contents itself is the link; the single file entry is that link.
  fs::create_symlink(outside, app / "Contents");
  const AppBundle b = reader.readAppDirectory(app);
  EXPECT_EQ(b.bundleIdentifier, std::nullopt);
  EXPECT_EQ(b.files.size(), 1u);
}

TEST_F(AppDirectoryTest, AnExecutableNameThatClimbsOutOfTheBundleIsNotOpened) {
  writeFile(dir.path() / "Evil", fatHead({kArm64}));
  const fs::path app = dir.path() / "Demo.app";
  // From Contents/MacOS, three steps up lead to the temp folder itself, where Evil holds a valid
  // header; the empty architectures show the name was not followed.
  writeFile(app / "Contents" / "Info.plist", xmlPlist({{"CFBundleExecutable", "../../../Evil"}}));
  // The placeholder makes the MacOS folder exist, so only the climbing name is what keeps the
  // executable unread.
  writeFile(app / "Contents" / "MacOS" / "placeholder", "x");
  EXPECT_TRUE(reader.readAppDirectory(app).architectures.empty());
}

TEST_F(AppDirectoryTest, FIFOsNamedLikeInfoPlistOrTheExecutableAreNeverOpened) {
  const fs::path app = dir.path() / "Demo.app";
  fs::create_directories(app / "Contents" / "MacOS");
  // Opening a FIFO for reading blocks until a writer appears, so this test would hang if the
  // reader opened it; the FIFO is still listed as a file entry.
  ASSERT_EQ(::mkfifo((app / "Contents" / "Info.plist").c_str(), 0600), 0);
  AppBundle b = reader.readAppDirectory(app);
  EXPECT_EQ(b.bundleIdentifier, std::nullopt);
  EXPECT_EQ(b.files.count("Contents/Info.plist"), 1u);

  // A FIFO executable cannot be opened as a file, so the next candidate is read.
  fs::remove(app / "Contents" / "Info.plist");
  writeFile(app / "Contents" / "Info.plist", xmlPlist({{"CFBundleExecutable", "Demo"}}));
  // Since MacOS/Demo is a FIFO, the bare-name candidate at the bundle root supplies the
  // architectures.
  ASSERT_EQ(::mkfifo((app / "Contents" / "MacOS" / "Demo").c_str(), 0600), 0);
  writeFile(app / "Demo", fatHead({kArm64}));
  b = reader.readAppDirectory(app);
  EXPECT_EQ(b.architectures, (std::vector<std::string>{"arm64"}));
}

TEST_F(AppDirectoryTest, AnInfoPlistPastTheCapIsLeftUnread) {
  const fs::path app = dir.path() / "Demo.app";
  const std::string plist = xmlPlist({{"CFBundleIdentifier", "com.example.big"}});
  // Pads the plist to exactly total bytes with spaces inserted before the plist element; total
  // must be at least plist.size() or the subtraction wraps.
  const auto padded = [&](std::size_t total) {
    std::string out = plist;
    out.insert(out.find("<plist"), std::string(total - plist.size(), ' '));
    return out;
  };
  // A plist of exactly the cap is read, and one byte more is not, so the limit is inclusive.
  writeFile(app / "Contents" / "Info.plist", padded(AppBundleReader::kMaximumInfoPlistSize));
  EXPECT_EQ(reader.readAppDirectory(app).bundleIdentifier, "com.example.big");
  writeFile(app / "Contents" / "Info.plist", padded(AppBundleReader::kMaximumInfoPlistSize + 1));
  EXPECT_EQ(reader.readAppDirectory(app).bundleIdentifier, std::nullopt);
}

TEST_F(AppDirectoryTest, AFolderThatCannotBeListedFails) {
  try {
    // A path that does not exist cannot be listed; the error text is checked exactly.
    reader.readAppDirectory(dir.path() / "missing.app");
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    EXPECT_STREQ(e.what(), "Cannot enumerate bundle");
  }
  // A regular file with an .app name is also rejected rather than read as an empty bundle.
  writeFile(dir.path() / "file.app", "x");
  EXPECT_THROW(reader.readAppDirectory(dir.path() / "file.app"), DrevalonError);
}

TEST_F(AppDirectoryTest, ACancelledReadEndsWithTheCancellationError) {
  const fs::path app = bundle_test::makeApp(dir.path() / "Demo.app", AppSpec{});
  std::stop_source stop;
  // The stop is requested before the read starts; with this token in scope the read must end with
  // CancellationError, not return a partial bundle.
  stop.request_stop();
  StopTokenScope scope(stop.get_token());
  EXPECT_THROW(reader.readAppDirectory(app), CancellationError);
}

}  // namespace
}  // namespace drevalon
