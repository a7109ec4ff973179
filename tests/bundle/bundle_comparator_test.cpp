/*
 * Tests bundle comparison in two layers: bundleChanges on hand-built AppBundle values, and a
 * CompareService with the folder, archive and bundle modules registered, which drives
 * AppComparator and IPAComparator over app folders and zip packages written to a temp folder. The
 * first layer pins the fixed order of change records, when two values count as equal, and which
 * files are left out of the resources count. The second checks which comparator is chosen, verdict
 * headlines, keys and confidence, and when a result may be called identical. It also checks
 * progress reporting, error texts that name the failing side, and how damaged or unreadable
 * archive entries are reported.
 */
#include "bundle/bundle_comparator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "archive/archive_module.h"
#include "bundle/bundle_change.h"
#include "bundle/bundle_module.h"
#include "bundle_fixtures.h"
#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "folder/folder_module.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

using bundle_test::AppSpec;
using bundle_test::fatHead;
using bundle_test::kArm64;
using bundle_test::kX86_64;
namespace fs = std::filesystem;

// Keeps the records' order, so comparisons against these lists also check the order bundleChanges
// emits.
std::vector<std::string> kindsOf(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(c.kind().rawValue());
  return out;
}

// Resolves each summary with the default locale; the expected strings throughout are the English
// texts.
std::vector<std::string> summariesOf(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(drevalonLocalized(c.summary()));
  return out;
}

// A flat-layout bundle whose files map uses "crc:" fingerprints; the executable is Demo, so the
// Demo entry is the binary and never a resource.
AppBundle app(std::string identifier, std::string version, std::string build) {
  AppBundle b;
  b.bundleIdentifier = std::move(identifier);
  b.shortVersion = std::move(version);
  b.buildNumber = std::move(build);
  b.executableName = "Demo";
  b.architectures = {"arm64"};
  b.files = {{"Demo", "crc:1:100"}, {"Info.plist", "crc:2:50"}, {"icon.png", "crc:3:9"}};
  return b;
}

// ---- The difference --------------------------------------------------------------------------

TEST(BundleChanges, VersionAndBuildOnlyGiveExactlyThoseTwoInOrder) {
  const auto changes = bundleChanges(app("com.a", "1.0", "10"), app("com.a", "1.1", "11"));
  EXPECT_EQ(kindsOf(changes), (std::vector<std::string>{"bundle.version", "bundle.build"}));
  // Two equal bundles yield no record at all, not an empty resources record.
  EXPECT_TRUE(bundleChanges(app("com.a", "1.0", "10"), app("com.a", "1.0", "10")).empty());
}

TEST(BundleChanges, AFieldPresentOnOneSideOnlyGivesNoRecord) {
  AppBundle a = app("com.a", "1.0", "10"), b = app("com.b", "2.0", "20");
  a.minimumOSVersion = "12.0";
  // Only a has the minimum OS, only b lacks identifier, version and build, so every field is
  // present on one side alone and none is compared.
  b.bundleIdentifier.reset();
  b.shortVersion.reset();
  b.buildNumber.reset();
  EXPECT_TRUE(bundleChanges(a, b).empty());
}

TEST(BundleChanges, FixedOrderFromIdentifierToResources) {
  AppBundle a = app("com.a", "1.0", "10"), b = app("com.b", "1.1", "11");
  a.minimumOSVersion = "12.0";
  b.minimumOSVersion = "13.0";
  a.localizations = {"de", "en"};
  b.localizations = {"en", "fr", "ja"};
  a.frameworks = {"Old.framework", "Kit.framework"};
  b.frameworks = {"Kit.framework", "New.framework"};
  b.architectures = {"arm64", "x86_64"};
  // icon.png gets another fingerprint (modified) and added.txt is new, giving the +1 −0 ~1
  // resources record at the end.
  b.files["icon.png"] = "crc:4:9";
  b.files["added.txt"] = "crc:5:1";
  const auto changes = bundleChanges(a, b);
  // Order is identifier, version, build, minimum OS, added then removed localizations in sorted
  // order, added then removed frameworks, executable, resources.
  EXPECT_EQ(summariesOf(changes),
            (std::vector<std::string>{
                "Bundle identifier changed from com.a to com.b \u2014 this is a different app.",
                "App version changed from 1.0 to 1.1.", "Build number changed from 10 to 11.",
                "Minimum OS requirement changed from 12.0 to 13.0.", "Added localization: fr.",
                "Added localization: ja.", "Removed localization: de.", "Added framework New.framework.",
                "Removed framework Old.framework.", "The app binary changed (architectures: arm64 \u2192 arm64, x86_64).",
                "Bundle resources changed: +1 \u22120 ~1 file(s)."}));
}

TEST(BundleChanges, CanonicallyEquivalentTextsAreEqual) {
  // é written as one code point and as e plus a combining acute accent are canonically equivalent,
  // so neither the identifier nor the localization set reports a change.
  AppBundle a = app("com.caf\u00e9", "1.0", "10"), b = app("com.cafe\u0301", "1.0", "10");
  a.localizations = {"caf\u00e9"};
  b.localizations = {"cafe\u0301"};
  EXPECT_TRUE(bundleChanges(a, b).empty());
}

TEST(BundleChanges, ArchitectureListsCompareInOrder) {
  AppBundle a = app("com.a", "1.0", "10"), b = app("com.a", "1.0", "10");
  a.architectures = {"arm64", "x86_64"};
  // The same two architectures in reverse order already count as an executable change, because the
  // lists are compared as sequences.
  b.architectures = {"x86_64", "arm64"};
  EXPECT_EQ(kindsOf(bundleChanges(a, b)), (std::vector<std::string>{"bundle.executable"}));
  b.architectures = a.architectures;
  // With equal architectures, a new fingerprint for the executable file gives the short summary,
  // and the file is not also counted as a modified resource.
  b.files["Demo"] = "crc:9:100";
  const auto changes = bundleChanges(a, b);
  EXPECT_EQ(summariesOf(changes), (std::vector<std::string>{"The app binary changed."}));
}

TEST(BundleChanges, RenamedExecutableIsNoExecutableChangeAndNeitherNameIsAResource) {
  AppBundle a = app("com.a", "1.0", "10"), b = app("com.a", "1.0", "10");
  // With different executable names the binaries are not paired, so even the new architectures
  // give no record, and neither Demo nor Demo2 shows up as an added or removed resource.
  b.executableName = "Demo2";
  b.files.erase("Demo");
  b.files["Demo2"] = "crc:7:7";
  b.architectures = {"x86_64"};
  EXPECT_TRUE(bundleChanges(a, b).empty());
}

TEST(BundleChanges, ResourcesLeaveOutInfoPlistAtAnyDepthAndTopLevelFrameworks) {
  AppBundle a = app("com.a", "1.0", "10"), b = app("com.a", "1.0", "10");
  // Settings-Info.plist, an Info.plist nested under a storyboard, and a file under the top-level
  // Frameworks folder are all left out, so none of them adds a resource.
  b.files["Settings-Info.plist"] = "crc:1:1";
  b.files["Base.lproj/Main.storyboardc/Info.plist"] = "crc:1:1";
  b.files["Frameworks/Kit.framework/Kit"] = "crc:1:1";
  EXPECT_TRUE(bundleChanges(a, b).empty());
  // In a folder the Frameworks folder sits inside Contents, so its files are resources.
  b.files["Contents/Frameworks/Kit.framework/Kit"] = "size:1";
  b.files["new.txt"] = "crc:1:1";
  a.files.erase("icon.png");
  const auto changes = bundleChanges(a, b);
  ASSERT_EQ(changes.size(), 1u);
  // as<> returns null when the record is of another type, which is why the pointer is asserted
  // before use.
  const auto* resources = changes[0].as<BundleResourcesChanged>();
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->added(), 3);
  EXPECT_EQ(resources->removed(), 0);
  EXPECT_EQ(resources->modified(), 0);
}

// ---- Through the comparison service --------------------------------------------------------------

class BundleComparisonTest : public ::testing::Test {
 protected:
  // Starts from the core rule book and lets each module add its comparators and rules; the cache
  // is limited to 64 << 20 bytes, that is 64 MiB.
  BundleComparisonTest() {
    ComparatorRegistry registry;
    ExplanationRuleBook rules = ExplanationRuleBook::core();
    FolderModule::registerInto(registry, rules);
    ArchiveModule::registerInto(registry, rules);
    BundleModule::registerInto(registry, rules);
    service_ = std::make_unique<CompareService>(std::move(registry), std::move(rules),
                                                std::make_shared<ComparisonCache>(64 << 20));
  }
  Verdict compare(const fs::path& a, const fs::path& b) {
    // Default options, both items built from file paths; the verdict carries the headline,
    // reasoning and the raw comparison result.
    return service_->verdict(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
  }
  std::string chosen(const fs::path& a, const fs::path& b) {
    // Asks the registry which comparator it would pick for the pair and returns its id; the result
    // is dereferenced unchecked, so a pair nothing claims would crash here.
    return service_->registry().comparator(ComparisonPair(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b)))->id().rawValue();
  }

  test_support::TempDir dir;
  std::unique_ptr<CompareService> service_;
};

TEST_F(BundleComparisonTest, ComparatorChoice) {
  test_zip::Writer app1, app2, plain;
  // Both archives contain Payload/Demo.app, which is what makes them IPAs despite their .zip
  // names; the slight difference in plist text does not affect the choice.
  app1.add("Payload/Demo.app/Info.plist", "<plist/>");
  app2.add("Payload/Demo.app/Info.plist", "<plist />");
  plain.add("docs/readme.txt", "x");
  const fs::path a = app1.writeTo(dir.path() / "a.zip"), b = app2.writeTo(dir.path() / "b.zip");
  const fs::path c = plain.writeTo(dir.path() / "c.zip");
  EXPECT_EQ(chosen(a, b), "ipa");
  // If either side lacks an app, the pair falls back to the generic archive comparator, in either
  // order.
  EXPECT_EQ(chosen(a, c), "archive");
  EXPECT_EQ(chosen(c, a), "archive");

  const fs::path appA = bundle_test::makeApp(dir.path() / "A.app", AppSpec{});
  const fs::path appB = bundle_test::makeApp(dir.path() / "B.app", AppSpec{});
  fs::create_directories(dir.path() / "plain");
  EXPECT_EQ(chosen(appA, appB), "app");
  // An app folder paired with a plain folder is handled by the folder comparator.
  EXPECT_EQ(chosen(appA, dir.path() / "plain"), "folder");
}

TEST_F(BundleComparisonTest, ANewBuildOfAnAppFolder) {
  AppSpec before;
  AppSpec after;
  after.version = "1.1";
  after.build = "11";
  after.localizations = {"en", "de"};
  after.frameworks = {"Kit.framework"};
  const Verdict v = compare(bundle_test::makeApp(dir.path() / "1.0" / "Demo.app", before),
                            bundle_test::makeApp(dir.path() / "1.1" / "Demo.app", after));
  EXPECT_EQ(v.result.comparatorID, ComparatorID("app"));
  EXPECT_FALSE(v.result.identical);
  // No executable record appears because in this macOS layout the executable lies under
  // Contents/MacOS and is counted among the resources.
  EXPECT_EQ(kindsOf(v.result.changes),
            (std::vector<std::string>{"bundle.version", "bundle.build", "bundle.localizationAdded",
                                      "bundle.frameworkAdded", "bundle.resources"}));
  EXPECT_EQ(drevalonLocalized(v.headline),
            "Probably a new build of the app: version 1.0 \u2192 1.1, 1 new localization(s) and 1 new framework(s).");
  EXPECT_EQ(v.headline.key, "bundle.verdict.newBuildExtras");
  EXPECT_EQ(v.confidence, Confidence::likely);
}

TEST_F(BundleComparisonTest, ANewBuildOfAnIPA) {
  AppSpec before;
  AppSpec after;
  after.version = "1.1";
  after.build = "11";
  after.localizations = {"en", "de"};
  after.frameworks = {"Kit.framework"};
  // The IPA fixture uses the flat layout, so the new executable bytes give an executable record of
  // their own.
  after.executableBytes = fatHead({kX86_64, kArm64}) + std::string(200, 'y');
  const Verdict v = compare(bundle_test::makeIPA(dir.path() / "a" / "Demo.ipa", before),
                            bundle_test::makeIPA(dir.path() / "b" / "Demo.ipa", after));
  EXPECT_EQ(v.result.comparatorID, ComparatorID("ipa"));
  EXPECT_EQ(kindsOf(v.result.changes),
            (std::vector<std::string>{"bundle.version", "bundle.build", "bundle.localizationAdded",
                                      "bundle.frameworkAdded", "bundle.executable", "bundle.resources"}));
  EXPECT_EQ(drevalonLocalized(v.headline),
            "Probably a new build of the app: version 1.0 \u2192 1.1, 1 new localization(s) and 1 new framework(s).");
  // A package is a single file, so its byte size is known, unlike a folder's.
  EXPECT_TRUE(v.result.items.a.byteSize.has_value());
}

TEST_F(BundleComparisonTest, AnotherIdentifierIsAnotherApp) {
  AppSpec other;
  other.identifier = "com.example.other";
  other.version = "2.0";
  const Verdict v = compare(bundle_test::makeApp(dir.path() / "a" / "Demo.app", AppSpec{}),
                            bundle_test::makeApp(dir.path() / "b" / "Demo.app", other));
  EXPECT_EQ(drevalonLocalized(v.headline), "These are two different apps: com.example.demo vs com.example.other.");
  // A differing identifier settles the verdict with certain confidence, and its record leads the
  // reasoning.
  EXPECT_EQ(v.confidence, Confidence::certain);
  ASSERT_FALSE(v.reasoning.empty());
  EXPECT_EQ(v.reasoning[0].key, "bundle.change.identifier");
}

// Two copies with the same bytes are identical; the same sizes with other bytes are not, and
// name the file that holds them.
TEST_F(BundleComparisonTest, IdenticalAppCopiesAreIdentical) {
  const fs::path a = bundle_test::makeApp(dir.path() / "a" / "Demo.app", AppSpec{});
  // A relative link inside MacOS that points at a real resource; copy_symlinks copies it as a
  // link, so both trees hold the same link.
  fs::create_symlink("../Resources/icon.png", a / "Contents" / "MacOS" / "link");
  fs::copy(dir.path() / "a", dir.path() / "b", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path b = dir.path() / "b" / "Demo.app";

  Verdict v = compare(a, b);
  EXPECT_EQ(v.result.comparatorID, ComparatorID("app"));
  EXPECT_TRUE(v.result.changes.empty());
  EXPECT_TRUE(v.result.identical);
  EXPECT_EQ(v.headline.key, "core.verdict.identical");

  // PNG-bytez has the same length as the original PNG-bytes, so only reading the file shows the
  // change.
  bundle_test::writeFile(b / "Contents" / "Resources" / "icon.png", "PNG-bytez");  // same size
  v = compare(a, b);
  EXPECT_EQ(summariesOf(v.result.changes), std::vector<std::string>{"Bundle resources changed: +0 \u22120 ~1 file(s)."});
  EXPECT_FALSE(v.result.identical);

  bundle_test::writeFile(b / "Contents" / "Resources" / "icon.png", "PNG-bytes");
  fs::remove(b / "Contents" / "MacOS" / "link");
  // The new target path has the same length as the old, so the link's size-based fingerprint alone
  // would not differ; the target text itself must be compared.
  fs::create_symlink("../Resources/icon.pnx", b / "Contents" / "MacOS" / "link");  // same length, other target
  v = compare(a, b);
  EXPECT_EQ(summariesOf(v.result.changes), std::vector<std::string>{"Bundle resources changed: +0 \u22120 ~1 file(s)."});
  EXPECT_FALSE(v.result.identical);

  fs::remove(b / "Contents" / "MacOS" / "link");
  fs::create_symlink("../Resources/icon.png", b / "Contents" / "MacOS" / "link");
  fs::create_directories(b / "Contents" / "Empty");  // an extra folder holds no file, but is a difference
  EXPECT_FALSE(compare(a, b).result.identical);
}

// A folder's fingerprints are sizes: whatever else changed, two files of one size are read before
// the content counts as untouched, and each that holds other bytes is named with the change kind
// of its place (the executable at the top of an iOS-layout app, a resource otherwise; a macOS
// app's executable lies in Contents/MacOS and counts among the resources).
TEST_F(BundleComparisonTest, FilesOfOneSizeAreReadBeforeTheContentCountsAsUntouched) {
  struct Case {
    std::string name;
    bool flat;                                 // the iOS layout
    std::function<void(AppSpec&)> after;       // the After build, from the Before one
    std::function<void(const fs::path&)> spoil;  // then done to the After folder
    std::vector<std::string> kinds;
    std::int64_t modified;                     // of the resources record, when there is one
    std::string headlineKey;
  };
  // A version change only; every file keeps its bytes.
  const auto newVersion = [](AppSpec& s) { s.version = "1.1"; };
  // Changes the version, replaces the executable with other bytes carrying both architectures, and
  // gives icon.png same-length other bytes.
  const auto otherBytes = [](AppSpec& s) {
    s.version = "1.1";
    s.executableBytes = fatHead({kX86_64, kArm64}) + std::string(200, 'y');
    s.resources["icon.png"] = "PNG-bytez";
  };
  const auto nothing = [](const fs::path&) {};
  // The macOS layout counts the executable inside the resources (modified 2), while the flat
  // layout reports it as an executable record and leaves one modified resource; a change in
  // resources alone is headlined with fallbackCount.
  const std::vector<Case> cases{
      {"a new version, every file the same", false, newVersion, nothing, {"bundle.version"}, 0,
       "core.verdict.metadataOnly"},
      {"a new version, a resource of one size with other bytes", false,
       [](AppSpec& s) { s.version = "1.1"; s.resources["icon.png"] = "PNG-bytez"; }, nothing,
       {"bundle.version", "bundle.resources"}, 1, "bundle.verdict.newBuild"},
      {"a new version, the executable and a resource of one size with other bytes", false, otherBytes, nothing,
       {"bundle.version", "bundle.resources"}, 2, "bundle.verdict.newBuild"},
      {"iOS layout: a new version, the executable and a resource of one size with other bytes", true, otherBytes,
       nothing, {"bundle.version", "bundle.executable", "bundle.resources"}, 1, "bundle.verdict.newBuild"},
      {"iOS layout: a new version, every file the same", true, newVersion, nothing, {"bundle.version"}, 0,
       "core.verdict.metadataOnly"},
      {"the same Info.plist, a resource of one size with other bytes", false,
       [](AppSpec& s) { s.resources["icon.png"] = "PNG-bytez"; }, nothing, {"bundle.resources"}, 1,
       "core.verdict.fallbackCount"},
      {"a new version, an empty file become a FIFO, which is not opened", false,
       [](AppSpec& s) { s.version = "1.1"; s.resources["empty"] = ""; },
       [](const fs::path& app) {
         // After holds a FIFO where Before has an empty file; reading it would block, so the
         // comparison must count it modified without opening it.
         const fs::path empty = app / "Contents" / "Resources" / "empty";
         fs::remove(empty);
         ASSERT_EQ(::mkfifo(empty.c_str(), 0600), 0);
       },
       {"bundle.version", "bundle.resources"}, 1, "bundle.verdict.newBuild"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both trees are removed first because every case writes to the same a and b paths.
    fs::remove_all(dir.path() / "a");
    fs::remove_all(dir.path() / "b");
    AppSpec before;
    AppSpec after;
    c.after(after);
    // Before must have the empty file too, so that the only difference left is its file type after
    // spoiling.
    if (after.resources.count("empty") > 0) before.resources["empty"] = "";
    // Both builders share one signature, which is what lets the conditional pick either as a
    // function pointer.
    const auto make = c.flat ? bundle_test::makeFlatApp : bundle_test::makeApp;
    const fs::path a = make(dir.path() / "a" / "Demo.app", before);
    const fs::path b = make(dir.path() / "b" / "Demo.app", after);
    // The spoiling step runs on the finished After folder, after the builder has written every
    // file.
    c.spoil(b);
    const Verdict v = compare(a, b);
    EXPECT_EQ(v.result.comparatorID, ComparatorID("app"));
    EXPECT_FALSE(v.result.identical);
    EXPECT_EQ(kindsOf(v.result.changes), c.kinds);
    for (const AnyChange& change : v.result.changes) {
      // The counts are checked only on the resources record; cases without one have nothing to
      // check here.
      if (const auto* resources = change.as<BundleResourcesChanged>()) {
        EXPECT_EQ(resources->modified(), c.modified);
        EXPECT_EQ(resources->added(), 0);
        EXPECT_EQ(resources->removed(), 0);
      }
    }
    EXPECT_EQ(v.headline.key, c.headlineKey);
  }
}

TEST_F(BundleComparisonTest, IPAsWithTheSameEntriesAreIdentical) {
  test_zip::Writer one, two, three;
  bundle_test::addIPAEntries(one, AppSpec{});
  bundle_test::addIPAEntries(two, AppSpec{});
  // The archive comment changes the package bytes but no entry, so the two packages compare as
  // identical.
  two.comment = "other bytes, same entries";
  bundle_test::addIPAEntries(three, AppSpec{});
  // An entry outside Payload/Demo.app yields no bundle change, yet the packages are no longer
  // identical.
  three.add("iTunesMetadata.plist", "outside the app");
  const fs::path a = one.writeTo(dir.path() / "a.ipa"), b = two.writeTo(dir.path() / "b.ipa");
  const fs::path c = three.writeTo(dir.path() / "c.ipa");

  Verdict v = compare(a, b);
  EXPECT_EQ(v.result.comparatorID, ComparatorID("ipa"));
  EXPECT_TRUE(v.result.identical);
  EXPECT_TRUE(v.result.changes.empty());
  // An entry outside the app differs: no bundle change, but not identical either.
  v = compare(a, c);
  EXPECT_TRUE(v.result.changes.empty());
  EXPECT_FALSE(v.result.identical);
}

TEST_F(BundleComparisonTest, OneProgressStageNoPayloadNeverTruncated) {
  const fs::path a = bundle_test::makeApp(dir.path() / "a" / "Demo.app", AppSpec{});
  AppSpec spec;
  spec.version = "2.0";
  const fs::path b = bundle_test::makeApp(dir.path() / "b" / "Demo.app", spec);
  std::vector<ProgressUpdate> progress;
  ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 20),
                            [&](ProgressUpdate p) { progress.push_back(std::move(p)); }, nullptr);
  const CompareResult r = AppComparator().compare(ComparisonPair(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b)), context);
  // Reading two bundles reports a single stage with no fraction, since no total is known in
  // advance.
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].stage.key, "bundle.progress.reading");
  EXPECT_EQ(drevalonLocalized(progress[0].stage), "Reading app bundles\u2026");
  EXPECT_EQ(progress[0].fraction, std::nullopt);
  EXPECT_EQ(r.payload, nullptr);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.items.a.displayName, "Demo.app");
  // A folder item gets no byte size or digest, unlike a package.
  EXPECT_EQ(r.items.a.byteSize, std::nullopt);
  EXPECT_EQ(r.items.a.sha256, std::nullopt);
}

TEST_F(BundleComparisonTest, IPAConfidenceNeedsBothArchivesToHoldAnApp) {
  test_zip::Writer app, plain;
  app.add("Payload/Demo.app/Info.plist", "<plist/>");
  plain.add("Payload/readme.txt", "x");
  const fs::path a = app.writeTo(dir.path() / "a.ipa"), p = plain.writeTo(dir.path() / "p.ipa");
  bundle_test::writeFile(dir.path() / "broken.ipa", "not a zip");
  const IPAComparator ipa;
  // Confidence is computed for the pair alone, without running a comparison.
  auto confidence = [&](const ComparisonItem& x, const ComparisonItem& y) { return ipa.confidence(ComparisonPair(x, y)); };
  EXPECT_EQ(confidence(ComparisonItem::fromURL(a), ComparisonItem::fromURL(a)), MatchConfidence::specialized);
  EXPECT_EQ(confidence(ComparisonItem::fromURL(p), ComparisonItem::fromURL(a)), MatchConfidence::no);
  EXPECT_EQ(confidence(ComparisonItem::fromURL(a), ComparisonItem::fromURL(p)), MatchConfidence::no);
  // A file that is not a zip cannot be opened, so it gets no even though its name ends in .ipa.
  EXPECT_EQ(confidence(ComparisonItem::fromURL(dir.path() / "broken.ipa"), ComparisonItem::fromURL(a)), MatchConfidence::no);
  // A source held in memory is not examined and also gets no.
  const ComparisonItem inMemory(UUID::random(), ComparisonItem::Source::inMemory({1, 2, 3}, "m.ipa"), UTType::ipa(), "m.ipa");
  EXPECT_EQ(confidence(inMemory, ComparisonItem::fromURL(a)), MatchConfidence::no);
}

// A failure on the Before side ends the comparison with the reader's error.
TEST_F(BundleComparisonTest, ReaderFailuresEndTheComparison) {
  test_zip::Writer app;
  app.add("Payload/Demo.app/Info.plist", "<plist/>");
  const fs::path a = app.writeTo(dir.path() / "a.ipa");
  test_zip::Writer plain;
  plain.add("Payload/readme.txt", "x");
  const fs::path p = plain.writeTo(dir.path() / "p.ipa");
  // Neither a progress callback nor the last argument is passed; a failing read must not need
  // them.
  ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 20), nullptr, nullptr);
  try {
    // The Before side has no app inside, so the archive reader's own message surfaces unchanged.
    IPAComparator().compare(ComparisonPair(ComparisonItem::fromURL(p), ComparisonItem::fromURL(a)), context);
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    EXPECT_STREQ(e.what(), "No Payload/*.app inside the archive");
  }
  try {
    const ComparisonItem gone(UUID::random(), ComparisonItem::Source::url(dir.path() / "gone.app"),
                              UTType::applicationBundle(), "gone.app");
    // For a folder the message is prefixed with the display name and the side, here Before.
    AppComparator().compare(ComparisonPair(gone, ComparisonItem::fromURL(a)), context);
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    EXPECT_STREQ(e.what(), "gone.app (Before): Cannot enumerate bundle");
  }
}

// A FIFO given a bundle's name fails as itself, on its own side, whichever side it is on.
TEST_F(BundleComparisonTest, AnUnreadableBundleIsNamedWithItsSide) {
  const fs::path real = bundle_test::makeApp(dir.path() / "real" / "Demo.app", AppSpec{});
  // A FIFO with a bundle name looks like an app item by its type, but cannot be listed as a
  // folder.
  ASSERT_EQ(::mkfifo((dir.path() / "Fake.app").c_str(), 0600), 0);
  const ComparisonItem fake(UUID::random(), ComparisonItem::Source::url(dir.path() / "Fake.app"),
                            UTType::applicationBundle(), "Fake.app");
  ComparisonContext context(ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 20), nullptr, nullptr);
  // Each iteration puts the FIFO on the other side, so the side named in the message must follow
  // its position.
  for (const bool fakeBefore : {true, false}) {
    const ComparisonItem other = ComparisonItem::fromURL(real);
    try {
      AppComparator().compare(fakeBefore ? ComparisonPair(fake, other) : ComparisonPair(other, fake), context);
      FAIL() << "no error";
    } catch (const DrevalonError& e) {
      EXPECT_STREQ(e.what(), fakeBefore ? "Fake.app (Before): Cannot enumerate bundle"
                                        : "Fake.app (After): Cannot enumerate bundle");
    }
  }
}

// Identical results say what was found equal: every file of two folders, every entry's size and
// CRC-32 of two packages whose bytes differ.
TEST_F(BundleComparisonTest, AnIdenticalResultSaysWhatWasEqual) {
  const fs::path a = bundle_test::makeApp(dir.path() / "a" / "Demo.app", AppSpec{});
  const fs::path b = bundle_test::makeApp(dir.path() / "b" / "Demo.app", AppSpec{});
  Verdict v = compare(a, b);
  ASSERT_TRUE(v.result.identical);
  ASSERT_EQ(v.reasoning.size(), 1u);
  // For two identical folders the single reason says every file's contents matched.
  EXPECT_EQ(drevalonLocalized(v.reasoning[0]), "Every file in both bundles has the same contents.");

  test_zip::Writer one, two;
  bundle_test::addIPAEntries(one, AppSpec{});
  bundle_test::addIPAEntries(two, AppSpec{});
  two.comment = "other bytes, same entries";
  v = compare(one.writeTo(dir.path() / "a.ipa"), two.writeTo(dir.path() / "b.ipa"));
  ASSERT_TRUE(v.result.identical);
  ASSERT_EQ(v.reasoning.size(), 1u);
  // For packages the reason limits itself to entry sizes and CRC-32 values and says the package
  // files were not compared byte for byte.
  EXPECT_EQ(drevalonLocalized(v.reasoning[0]),
            "Every entry of both packages has the same size and CRC-32 checksum; the package files themselves were not "
            "compared byte for byte.");
}

// Two packages whose entries' sizes and CRC-32 values agree are identical only when the archives
// were read whole and every entry's data holds what its record promises; damage is said as the
// archive comparison says it, and what it hides is never counted as removed.
TEST_F(BundleComparisonTest, APackageIsIdenticalOnlyWhenItWasReadWholeAndItsDataChecked) {
  struct Case {
    std::string name;
    std::function<void(test_zip::Writer&)> before, after;
    std::vector<std::string> kinds;
    bool truncated;
    std::string headline;
  };
  // Every extra entry is placed inside the app so it counts as bundle content.
  const std::string root = "Payload/Demo.app/";
  const std::vector<Case> cases{
      {"both damaged at one entry, later entries differ",
       [&](test_zip::Writer& w) { w.add(root + "late.txt", "before", {.breakLocalHeader = true}); },
       [&](test_zip::Writer& w) { w.add(root + "late.txt", "after, longer", {.breakLocalHeader = true}); },
       {"archive.damaged", "archive.damaged"}, true, "An archive is damaged, so it could not be compared in full."},
      {"the After side damaged: what it hides is not removed",
       [&](test_zip::Writer& w) { w.add(root + "late.txt", "late"); },
       [&](test_zip::Writer& w) { w.add(root + "late.txt", "late", {.breakLocalHeader = true}); },
       {"archive.damaged"}, true, "An archive is damaged, so it could not be compared in full."},
      {"an entry whose data is not what its record promises",
       [&](test_zip::Writer& w) { w.add(root + "r.txt", "hello"); },
       [&](test_zip::Writer& w) {
         // The record claims the CRC-32 of hello while the data is jello, so the lie only shows
         // once the data is checked.
         w.add(root + "r.txt", "jello", {.crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>("hello"), 5))});
       },
       {"archive.damaged"}, true, "An archive is damaged, so it could not be compared in full."},
      {"an entry that cannot be read", [&](test_zip::Writer& w) { w.add(root + "r.bin", "data", {.method = 14}); },
       [&](test_zip::Writer& w) { w.add(root + "r.bin", "data", {.time = 0x0101, .method = 14}); },
       {"archive.entryUnchecked"}, true,
       "No difference was found in what could be read, but 1 file(s) could not be checked."},
      {"another program in front", [&](test_zip::Writer& w) { w.prefix = "stub one"; },
       [&](test_zip::Writer& w) { w.prefix = "stub two"; }, {"archive.leadingBytes"}, false,
       "The archive changed: the bytes before its first entry changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_zip::Writer a, b;
    bundle_test::addIPAEntries(a, AppSpec{});
    bundle_test::addIPAEntries(b, AppSpec{});
    c.before(a);
    c.after(b);
    const Verdict v = compare(a.writeTo(dir.path() / "a.ipa"), b.writeTo(dir.path() / "b.ipa"));
    EXPECT_EQ(v.result.comparatorID.rawValue(), "ipa");
    EXPECT_FALSE(v.result.identical);
    EXPECT_EQ(v.result.truncated, c.truncated);
    EXPECT_EQ(kindsOf(v.result.changes), c.kinds);
    EXPECT_EQ(drevalonLocalized(v.headline), c.headline);
  }

  // An Info.plist that will not inflate on either side is no reason to call them identical.
  test_zip::Writer a, b;
  // Both packages hold only the Payload folder and an Info.plist stored with a method the reader
  // cannot inflate; b gets a different time field.
  for (test_zip::Writer* w : {&a, &b}) {
    w->add("Payload/", "");
    w->add(root + "Info.plist", bundle_test::infoPlistOf(AppSpec{}), {.time = static_cast<std::uint16_t>(w == &a ? 0 : 0x0101), .method = 12});
  }
  const Verdict v = compare(a.writeTo(dir.path() / "a.ipa"), b.writeTo(dir.path() / "b.ipa"));
  EXPECT_FALSE(v.result.identical);
  EXPECT_TRUE(v.result.truncated);
  // Both sides' plists are reported unreadable, followed by one unchecked entry, and the result is
  // truncated rather than identical.
  EXPECT_EQ(kindsOf(v.result.changes), (std::vector<std::string>{"bundle.infoPlistUnreadable",
                                                                  "bundle.infoPlistUnreadable",
                                                                  "archive.entryUnchecked"}));
}

// Linux lets one folder hold a name precomposed and decomposed: both files count, a change to
// either is seen, and the result says why two names look alike.
TEST_F(BundleComparisonTest, TwoResourcesWhoseNamesShareOneNFCFormAreBothCompared) {
  AppSpec spec;
  // Two files in one folder whose names differ only in Unicode normalization; Linux keeps them
  // apart, so both exist on disk.
  spec.resources = {{"caf\u00e9.txt", "precomposed"}, {"cafe\u0301.txt", "decomposed"}};
  const fs::path a = bundle_test::makeApp(dir.path() / "a" / "Demo.app", spec);
  spec.resources["cafe\u0301.txt"] = "DECOMPOSED, longer";
  const fs::path b = bundle_test::makeApp(dir.path() / "b" / "Demo.app", spec);
  const Verdict v = compare(a, b);
  EXPECT_FALSE(v.result.identical);
  // One modified resource, then one collision record per name, each naming its file under its own
  // spelling.
  ASSERT_EQ(kindsOf(v.result.changes),
            (std::vector<std::string>{"bundle.resources", "bundle.nameCollision", "bundle.nameCollision"}));
  // The decomposed name comes first because its bytes sort lower: e is 0x65, while the first byte
  // of é in UTF-8 is 0xC3.
  for (const auto& [index, name] : {std::pair{1, "cafe\u0301.txt"}, std::pair{2, "caf\u00e9.txt"}}) {
    EXPECT_EQ(drevalonLocalized(v.result.changes[static_cast<std::size_t>(index)].summary()),
              "Contents/Resources/" + std::string(name) +
                  " has a sibling whose name differs only in its Unicode form; each was compared under its own "
                  "spelling.");
  }
  // The kinds asserted above guarantee that index 0 is the resources record, so the cast is not
  // null-checked.
  const auto* resources = v.result.changes[0].as<BundleResourcesChanged>();
  EXPECT_EQ(resources->modified(), 1);
  EXPECT_EQ(resources->added(), 0);
  EXPECT_EQ(resources->removed(), 0);
}

// An Info.plist that is there but cannot be read, and an executable without a recognised
// architecture, are said as such rather than left blank.
TEST_F(BundleComparisonTest, AnUnreadableInfoPlistOrExecutableIsSaid) {
  const fs::path a = bundle_test::makeApp(dir.path() / "a" / "Demo.app", AppSpec{});
  const fs::path b = bundle_test::makeApp(dir.path() / "b" / "Demo.app", AppSpec{});
  fs::remove(b / "Contents" / "MacOS" / "Demo");
  // The executable becomes a FIFO, which is not opened, so After reports no recognised
  // architecture.
  ASSERT_EQ(::mkfifo((b / "Contents" / "MacOS" / "Demo").c_str(), 0600), 0);
  Verdict v = compare(a, b);
  ASSERT_FALSE(v.result.changes.empty());
  EXPECT_EQ(drevalonLocalized(v.result.changes[0].summary()),
            "The app binary changed (architectures: x86_64, arm64 \u2192 none recognised).");

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
  };
  const std::vector<Case> cases{
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"an entity declaration",
       [](const fs::path& p) {
         bundle_test::writeFile(p, "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict/></plist>");
       }},
      {"too large", [](const fs::path& p) {
         bundle_test::writeFile(p, "");
         // resize_file grows the empty file to cap + 1 bytes without writing them.
         fs::resize_file(p, AppBundleReader::kMaximumInfoPlistSize + 1);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The c tree is rebuilt on every iteration, since the spoiling replaces its Info.plist.
    fs::remove_all(dir.path() / "c");
    const fs::path spoilt = bundle_test::makeApp(dir.path() / "c" / "Demo.app", AppSpec{});
    fs::remove(spoilt / "Contents" / "Info.plist");
    c.spoil(spoilt / "Contents" / "Info.plist");
    v = compare(a, spoilt);
    EXPECT_FALSE(v.result.identical);
    // In each case the only record is that After's Info.plist could not be read; nothing else is
    // inferred from the missing values.
    EXPECT_EQ(summariesOf(v.result.changes),
              std::vector<std::string>{"The Info.plist of the After bundle could not be read."});
  }
  // A bundle without any Info.plist is not the same thing: nothing is said of a list it lacks.
  fs::remove(dir.path() / "c" / "Demo.app" / "Contents" / "Info.plist");
  for (const std::string& kind : kindsOf(compare(a, dir.path() / "c" / "Demo.app").result.changes)) {
    EXPECT_NE(kind, "bundle.infoPlistUnreadable");
  }

  // In a package, an Info.plist that inflates past the cap.
  test_zip::Writer good, bomb;
  bundle_test::addIPAEntries(good, AppSpec{});
  bomb.add("Payload/", "");
  bomb.add("Payload/Demo.app/", "");
  // Spaces deflate to a few bytes, but inflating them would pass the cap by 1024 bytes, so the
  // reader must stop and report the plist unreadable.
  bomb.add("Payload/Demo.app/Info.plist", std::string(AppBundleReader::kMaximumInfoPlistSize + 1024, ' '),
           {.deflate = true});
  v = compare(good.writeTo(dir.path() / "good.ipa"), bomb.writeTo(dir.path() / "bomb.ipa"));
  const std::vector<std::string> summaries = summariesOf(v.result.changes);
  EXPECT_NE(std::find(summaries.begin(), summaries.end(), "The Info.plist of the After bundle could not be read."),
            summaries.end());
}

}  // namespace
}  // namespace drevalon
