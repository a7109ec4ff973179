#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "bundle/app_bundle_reader.h"
#include "bundle_fixtures.h"
#include "core/drevalon_error.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using bundle_test::AppSpec;
using bundle_test::fatHead;
using bundle_test::kArm64;
using bundle_test::kX86_64;
using bundle_test::xmlPlist;
namespace fs = std::filesystem;

// Each test gets a fresh TempDir and reader; write saves the finished archive there under the
// given name and returns its path.
class IPAReaderTest : public ::testing::Test {
 protected:
  fs::path write(test_zip::Writer& zip, const std::string& name = "Demo.ipa") { return zip.writeTo(dir.path() / name); }
  test_support::TempDir dir;
  AppBundleReader reader;
};

TEST_F(IPAReaderTest, ReadsTheAppUnderPayload) {
  AppSpec spec;
  spec.localizations = {"en", "de"};
  spec.frameworks = {"Kit.framework"};
  test_zip::Writer zip;
  bundle_test::addIPAEntries(zip, spec);
  zip.add("Payload/Demo.app/Base.lproj/Main.storyboardc/Info.plist", "x");
  zip.add("Payload/Demo.app/PlugIns/Widget.appex/Frameworks/Inner.framework/Inner", "x");
  zip.add("iTunesMetadata.plist", "outside the app");

  // AppSpec defaults plus two localizations and one framework; the extra entries test nested paths
  // and an entry outside the app.
  const AppBundle b = reader.readIPA(write(zip));
  EXPECT_EQ(b.bundleIdentifier, "com.example.demo");
  EXPECT_EQ(b.shortVersion, "1.0");
  EXPECT_EQ(b.buildNumber, "10");
  EXPECT_EQ(b.executableName, "Demo");
  // The architectures follow the order of the records in the executable's fat header.
  EXPECT_EQ(b.architectures, (std::vector<std::string>{"x86_64", "arm64"}));
  // No folder entries for them: the localisations come from the file paths.
  EXPECT_EQ(b.localizations, (std::set<std::string>{"Base", "de", "en"}));
  // Only top-level Frameworks/ count; an extension's own frameworks do not.
  EXPECT_EQ(b.frameworks, (std::set<std::string>{"Kit.framework"}));
  // A file's value is its CRC-32 and byte count; "PNG-bytes" is nine bytes long, hence the 9 both
  // in the crc32 call and after the last colon.
  EXPECT_EQ(b.files.at("icon.png"), "crc:" + std::to_string(::crc32(0, reinterpret_cast<const Bytef*>("PNG-bytes"), 9)) + ":9");
  // The app folder itself does not become a file with an empty path.
  EXPECT_EQ(b.files.count(""), 0u);
  EXPECT_EQ(b.files.count("iTunesMetadata.plist"), 0u);
  EXPECT_EQ(b.files.size(), 8u);  // Info.plist, Demo, 2 strings, Kit, icon, storyboard plist, Inner
}

TEST_F(IPAReaderTest, DirectoryEntriesEndingInLprojAreLocalizations) {
  test_zip::Writer zip;
  zip.add("Payload/Demo.app/", "");
  zip.add("Payload/Demo.app/ja.lproj/", "");
  zip.add("Payload/Demo.app/Frameworks/Kit.framework/ko.lproj/", "");
  const AppBundle b = reader.readIPA(write(zip));
  // ko counts although it sits inside a framework: a directory ending in .lproj names a
  // localization wherever it appears.
  EXPECT_EQ(b.localizations, (std::set<std::string>{"ja", "ko"}));
  EXPECT_TRUE(b.files.empty());
  EXPECT_TRUE(b.frameworks.empty());  // a directory adds nothing else
}

TEST_F(IPAReaderTest, OnlyTheFirstAppIsRead) {
  test_zip::Writer zip;
  zip.add("Payload/A.app/Info.plist", xmlPlist({{"CFBundleIdentifier", "com.example.a"}}));
  zip.add("Payload/B.app/Info.plist", xmlPlist({{"CFBundleIdentifier", "com.example.b"}}));
  zip.add("Payload/B.app/extra", "x");
  const AppBundle b = reader.readIPA(write(zip));
  EXPECT_EQ(b.bundleIdentifier, "com.example.a");
  // B's Info.plist and extra entry are skipped, so A's Info.plist is the only file.
  EXPECT_EQ(b.files.size(), 1u);
}

TEST_F(IPAReaderTest, LooksLikeIPAOnlyWithAnAppUnderPayload) {
  test_zip::Writer app;
  app.add("Payload/Demo.app/Info.plist", "<plist/>");
  // looksLikeIPA judges the entries, not the file name, so "app.zip" passes.
  EXPECT_TRUE(AppBundleReader::looksLikeIPA(write(app, "app.zip")));

  test_zip::Writer readme;
  readme.add("Payload/readme.txt", "x");
  const fs::path plain = write(readme, "plain.zip");
  // A file directly under Payload/ that is not inside a .app folder does not qualify.
  EXPECT_FALSE(AppBundleReader::looksLikeIPA(plain));
  try {
    reader.readIPA(plain);
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    // readIPA reports the same absence as an error with this exact message.
    EXPECT_STREQ(e.what(), "No Payload/*.app inside the archive");
  }

  // An application listed only after a damaged entry is not one the walk can reach.
  test_zip::Writer damaged;
  damaged.add("readme.txt", "x", {.breakLocalHeader = true});
  damaged.add("Payload/Demo.app/Info.plist", "<plist/>");
  EXPECT_FALSE(AppBundleReader::looksLikeIPA(write(damaged, "damaged.zip")));

  bundle_test::writeFile(dir.path() / "text.ipa", "not a zip archive at all");
  EXPECT_FALSE(AppBundleReader::looksLikeIPA(dir.path() / "text.ipa"));
  // Non-zip bytes give false from the probe but a DrevalonError from readIPA.
  EXPECT_THROW(reader.readIPA(dir.path() / "text.ipa"), DrevalonError);
  EXPECT_FALSE(AppBundleReader::looksLikeIPA(dir.path() / "missing.ipa"));
  // A missing file is also just false for the probe, while readIPA lets the filesystem error
  // through.
  EXPECT_THROW(reader.readIPA(dir.path() / "missing.ipa"), fs::filesystem_error);
}

TEST_F(IPAReaderTest, TheExecutableHeadIsReadOnlyAtTheAppRoot) {
  AppSpec spec;
  // 300000 filler bytes spread the executable over many read chunks; the two names must still come
  // from its head.
  spec.executableBytes = fatHead({kArm64, kX86_64}) + std::string(300000, 'z');  // many chunks, stopped early
  test_zip::Writer zip;
  bundle_test::addIPAEntries(zip, spec);
  EXPECT_EQ(reader.readIPA(write(zip)).architectures, (std::vector<std::string>{"arm64", "x86_64"}));

  test_zip::Writer elsewhere;
  elsewhere.add("Payload/Demo.app/Info.plist", xmlPlist({{"CFBundleExecutable", "Demo"}}));
  elsewhere.add("Payload/Demo.app/MacOS/Demo", fatHead({kArm64}));
  // CFBundleExecutable names Demo, but the file sits at MacOS/Demo rather than at the app root, so
  // no architectures are read.
  EXPECT_TRUE(reader.readIPA(write(elsewhere, "b.ipa")).architectures.empty());
}

// A CRC-32 failure or damage after the bytes were delivered leaves those bytes in use.
TEST_F(IPAReaderTest, AnInfoPlistFailingItsCRCCheckIsStillRead) {
  test_zip::Writer zip;
  // The stored CRC 0x12345678 does not match the data.
  zip.add("Payload/Demo.app/Info.plist", xmlPlist({{"CFBundleIdentifier", "com.example.crc"}}), {.crc = 0x12345678u});
  const AppBundle b = reader.readIPA(write(zip));
  EXPECT_EQ(b.bundleIdentifier, "com.example.crc");
  // The recorded checksum is the stored one, 0x12345678 written in decimal as 305419896, not one
  // computed from the bytes.
  EXPECT_EQ(b.files.at("Info.plist").substr(0, 14), "crc:305419896:");
}

// An Info.plist that inflates to gigabytes: refused by its declared size before anything is
// inflated, or stopped at the declared size when it lies; no failure, fields absent.
TEST_F(IPAReaderTest, AnInfoPlistBombIsCappedWithoutFailing) {
  // kMaximumInfoPlistSize plus one MiB of spaces go ahead of the plist, so the identifier lies
  // beyond the cap in every variant.
  const std::string zeros(AppBundleReader::kMaximumInfoPlistSize + 1024 * 1024, ' ');
  const std::string bomb = xmlPlist({{"CFBundleIdentifier", "com.example.bomb"}}).insert(0, zeros);

  test_zip::Writer declared;
  // The declared size 0xFFFFFFF0 is far above the cap, so the entry is refused before inflating.
  declared.add("Payload/Demo.app/Info.plist", bomb, {.deflate = true, .declaredSize = 0xFFFFFFF0u});
  AppBundle b = reader.readIPA(write(declared, "declared.ipa"));
  EXPECT_EQ(b.bundleIdentifier, std::nullopt);
  // The size part of the file entry is the declared 0xFFFFFFF0, that is 4294967280.
  EXPECT_EQ(b.files.at("Info.plist").substr(b.files.at("Info.plist").rfind(':')), ":4294967280");

  test_zip::Writer lying;
  // Declared 100 bytes: inflation stops there, long before the spaces end.
  lying.add("Payload/Demo.app/Info.plist", bomb, {.deflate = true, .declaredSize = 100});
  EXPECT_EQ(reader.readIPA(write(lying, "lying.ipa")).bundleIdentifier, std::nullopt);

  test_zip::Writer honest;
  // The declared size is the true one, still above the cap, so this entry is refused as well.
  honest.add("Payload/Demo.app/Info.plist", bomb, {.deflate = true});
  EXPECT_EQ(reader.readIPA(write(honest, "honest.ipa")).bundleIdentifier, std::nullopt);
}

TEST_F(IPAReaderTest, AnArchiveOfAHundredThousandEntriesIsReadWhole) {
  constexpr std::uint64_t kEntries = 100000;
  test_zip::Writer zip;
  zip.add("Payload/Demo.app/Info.plist", xmlPlist({{"CFBundleIdentifier", "com.example.many"}}));
  for (std::uint64_t i = 1; i < kEntries; ++i) zip.add("Payload/Demo.app/r/" + std::to_string(i), "");
  // 0xFFFF in the classic end record is the ZIP marker that sends a reader to the ZIP64 record,
  // where withZip64Count stores the real count of 100000.
  zip.declaredCount = 0xFFFF;
  const fs::path path = dir.path() / "many.ipa";
  bundle_test::writeBytes(path, bundle_test::withZip64Count(zip.finish(), kEntries));

  const AppBundle b = reader.readIPA(path);
  EXPECT_EQ(b.bundleIdentifier, "com.example.many");
  // One Info.plist plus 99999 empty entries make 100000 files; none may be lost to the 16-bit
  // count.
  EXPECT_EQ(b.files.size(), kEntries);
}

}  // namespace
}  // namespace drevalon
