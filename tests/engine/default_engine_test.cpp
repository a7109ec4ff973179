/*
 * Checks the service that DefaultEngine::make assembles. The format modules keep a fixed order,
 * and the comparator registry holds the built modules' rows with their priorities, then the
 * generic comparator. An optional user rules file is read once at assembly, and its rules go after
 * every module's rules. Later tests write files into a temporary folder, run whole comparisons,
 * and check which comparator takes a pair and which headline wins. Tests needing a module that
 * formatModules does not report skip themselves, so kFullRegistry and the pair table describe the
 * complete assembly.
 */
#include "engine/default_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "core/localization.h"
#include "core/user_rules.h"
#include "engine/internal/format_modules.h"
#include "engine/report/verdict_report.h"
#include "platform/logger.h"
#include "platform/unicode.h"
#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// The fixed order of the format modules.
constexpr std::array<std::string_view, 15> kModuleOrder{"Text",    "JSON",   "Image",    "PDF",     "Folder",
                                                         "Table",   "XML",    "YAML",     "Markdown", "Archive",
                                                         "SQLite",  "Bundle", "AV",       "Document", "DMG"};

// What the registry of an assembled service holds when every module is built: 18 entries.
struct RegistryRow {
  std::string_view module;  // the module that adds it; "" for the service's own generic comparator
  std::string_view id;
  std::int64_t priority;
};
// Rows follow the module order. JSON and Bundle add two rows each, so 15 modules give 17 rows, and
// generic makes 18.
constexpr std::array<RegistryRow, 18> kFullRegistry{{
    {"Text", "text", 0},        {"JSON", "json", 10},         {"JSON", "plist", 10},      {"Image", "image", 0},
    {"PDF", "pdf", 10},         {"Folder", "folder", 10},     {"Table", "table", 10},     {"XML", "xml", 5},
    {"YAML", "yaml", 10},       {"Markdown", "markdown", 10}, {"Archive", "archive", 5},  {"SQLite", "sqlite", 5},
    {"Bundle", "ipa", 20},      {"Bundle", "app", 20},        {"AV", "movie", 5},         {"Document", "document", -10},
    {"DMG", "dmg", 10},         {"", "generic", -100},
}};

// True when formatModules lists a module of that name; used to filter registry rows and to skip
// tests.
bool moduleBuilt(std::string_view name) {
  const auto& modules = engine_internal::formatModules();
  return std::any_of(modules.begin(), modules.end(), [&](const auto& m) { return m.name == name; });
}

std::vector<std::string> ruleIDs(const std::vector<RulePtr>& rules) {
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r->id().rawValue());
  return out;
}

std::vector<LogRecord> userRuleRecords(const CaptureLogSink& sink) {
  std::vector<LogRecord> out;
  for (const auto& r : sink.records()) {
    // Keeps only records of the userRules category, so other log lines written during assembly do
    // not disturb the comparisons.
    if (r.category == "userRules") out.push_back(r);
  }
  return out;
}

void write(const std::filesystem::path& path, std::string_view bytes) {
  // Binary mode writes bytes such as "\r\n" unchanged. The temporary stream is closed at the end
  // of the statement, before any reader opens the file.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Verdict compareFiles(const CompareService& service, const std::filesystem::path& a, const std::filesystem::path& b) {
  return service.verdict(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b), ComparisonOptions{});
}

// ---- The registry ----------------------------------------------------------------------------

TEST(DefaultEngineTest, ModuleTableFollowsTheFixedOrder) {
  std::size_t next = 0;
  for (const auto& module : engine_internal::formatModules()) {
    // The search starts just after the previous module's place, so a module that is out of order,
    // repeated or not in kModuleOrder is not found. Example: Text then Image sets next to 3, and a
    // later JSON searched from 3 fails.
    auto at = std::find(kModuleOrder.begin() + static_cast<std::ptrdiff_t>(next), kModuleOrder.end(), module.name);
    ASSERT_NE(at, kModuleOrder.end()) << module.name << " is out of order, repeated or unknown";
    next = static_cast<std::size_t>(at - kModuleOrder.begin()) + 1;
    EXPECT_NE(module.registerInto, nullptr);
  }
}

// Grows by itself as modules land: every built module's rows, in table order, then "generic".
TEST(DefaultEngineTest, RegistryHoldsTheBuiltModulesInTheFixedOrder) {
  std::vector<std::pair<std::string, std::int64_t>> expected;
  for (const auto& row : kFullRegistry) {
    // The generic row has no module and is always expected; other rows only when their module is
    // built.
    if (row.module.empty() || moduleBuilt(row.module)) expected.emplace_back(row.id, row.priority);
  }
  auto service = DefaultEngine::make(std::nullopt);
  std::vector<std::pair<std::string, std::int64_t>> actual;
  for (const auto& comparator : service->registry().comparators()) {
    actual.emplace_back(comparator->id().rawValue(), comparator->priority());
  }
  EXPECT_EQ(actual, expected);
  // The exact count of 18 is checked only when every module in kModuleOrder is built.
  if (engine_internal::formatModules().size() == kModuleOrder.size()) {
    EXPECT_EQ(actual.size(), 18u);
  }
}

TEST(DefaultEngineTest, WithoutRulesURLOnlyCoreRulesAndModulePacks) {
  CaptureLogSink sink;
  auto service = DefaultEngine::make(std::nullopt);
  const ExplanationRuleBook& book = service->explanationEngine().book();
  // Without a rules file the universal list is exactly the four core rules, in this order.
  EXPECT_EQ(ruleIDs(book.universal()),
            (std::vector<std::string>{"core.identical", "core.resave", "core.metadataOnly", "core.fallback"}));
  for (const auto& row : kFullRegistry) {
    // Every comparator id of the full registry is checked, whether or not its module is built;
    // none may carry a "user." rule.
    for (const auto& id : ruleIDs(book.rules(ComparatorID(std::string(row.id))))) {
      EXPECT_FALSE(id.starts_with("user.")) << row.id << ": " << id;
    }
  }
  EXPECT_TRUE(userRuleRecords(sink).empty());
}

TEST(DefaultEngineTest, MissingRulesFileIsSkippedWithoutALogEntry) {
  test_support::TempDir dir;
  CaptureLogSink sink;
  // The path points into a folder that does not exist. make still returns a service and writes
  // nothing under userRules.
  auto service = DefaultEngine::make(dir.path() / "Drevalon" / "rules.json");
  ASSERT_NE(service, nullptr);
  // 4 is the core universal rules alone.
  EXPECT_EQ(service->explanationEngine().book().universal().size(), 4u);
  EXPECT_TRUE(userRuleRecords(sink).empty());
}

TEST(DefaultEngineTest, UserRulesComeAfterEveryModulesRules) {
  test_support::TempDir dir;
  write(dir.path() / "rules.json", R"({"version": 1, "rules": [
      {"id": "mine", "comparator": "text", "when": {}, "headline": {"en": "Mine"}},
      {"id": "everywhere", "comparator": "*", "when": {}, "headline": {"en": "Everywhere"}}]})");
  CaptureLogSink sink;
  auto service = DefaultEngine::make(dir.path() / "rules.json");
  const ExplanationRuleBook& book = service->explanationEngine().book();
  // A rule for comparator "*" becomes universal, gets the "user." prefix and is placed last.
  EXPECT_EQ(ruleIDs(book.universal()).back(), "user.everywhere");
  // The pack of "text", then the five universal rules: the user's rule closes the pack.
  const auto text = ruleIDs(book.rules(ComparatorID("text")));
  ASSERT_GE(text.size(), 6u);
  // Five universal rules follow the pack, so the sixth entry from the end is the user's rule for
  // "text".
  EXPECT_EQ(text[text.size() - 6], "user.mine");
  // One info record counts both user rules together.
  EXPECT_EQ(userRuleRecords(sink),
            (std::vector<LogRecord>{{"com.drevalon.engine", "userRules", LogLevel::info, "Loaded 2 user rule(s)"}}));
}

TEST(DefaultEngineTest, RulesFileIsReadOnceAtAssembly) {
  test_support::TempDir dir;
  const auto file = dir.path() / "rules.json";
  write(file, R"({"version": 1, "rules": [{"id": "a", "comparator": "*", "when": {}, "headline": {}}]})");
  auto first = DefaultEngine::make(file);
  write(file, R"({"version": 1, "rules": []})");
  // Rewriting the file does not change the service already made: 4 core rules plus user.a give 5.
  // A new make reads the empty list and has 4.
  EXPECT_EQ(first->explanationEngine().book().universal().size(), 5u);
  EXPECT_EQ(DefaultEngine::make(file)->explanationEngine().book().universal().size(), 4u);
}

TEST(DefaultEngineTest, EveryCallBuildsAnIndependentService) {
  auto a = DefaultEngine::make(std::nullopt);
  auto b = DefaultEngine::make(std::nullopt);
  EXPECT_NE(a.get(), b.get());
  ASSERT_TRUE(a->cache() && b->cache());
  EXPECT_NE(a->cache().get(), b->cache().get());
  // Each service has its own cache, and each cache has this cost limit.
  EXPECT_EQ(a->cache()->costLimit(), 67108864);
  EXPECT_NE(&a->registry(), &b->registry());
  // The generic comparators are separate instances too.
  EXPECT_NE(a->registry().comparators().back().get(), b->registry().comparators().back().get());
  a->cache()->store(std::string("x"), {"test", "key"}, 1);
  EXPECT_EQ(a->cache()->count(), 1u);
  // An entry stored in a's cache does not appear in b's.
  EXPECT_EQ(b->cache()->count(), 0u);
}

// ---- Whole comparisons -----------------------------------------------------------------------

TEST(DefaultEngineTest, UserRuleHeadsAGenericComparison) {
  test_support::TempDir dir;
  write(dir.path() / "rules.json", R"({"version": 1, "rules": [{"id": "bytes", "comparator": "generic",
      "when": {"has": ["core.binaryContent"]}, "confidence": "possible", "headline": {"en": "My bytes rule", "de": "Meine Regel"}}]})");
  write(dir.path() / "a.bin", std::string("\x01\x02\x03\x04", 4));
  write(dir.path() / "b.bin", std::string("\x01\x02\x09\x04", 4));
  // Fixes the locale so the headline resolves to the "en" text. It is reset right after the
  // comparison, so the override does not leak into other tests.
  setSystemLocaleProviderForTesting([] { return Locale("en"); });
  auto service = DefaultEngine::make(dir.path() / "rules.json");
  Verdict verdict = compareFiles(*service, dir.path() / "a.bin", dir.path() / "b.bin");
  setSystemLocaleProviderForTesting(nullptr);
  EXPECT_EQ(verdict.result.comparatorID, ComparatorID("generic"));
  EXPECT_EQ(drevalonLocalized(verdict.headline), "My bytes rule");
  EXPECT_EQ(verdict.confidence, Confidence::possible);
}

TEST(DefaultEngineTest, ReportOfFilesWithInvalidUTF8NamesEncodes) {
  test_support::TempDir dir;
  // The lone \xe9 byte makes the file name invalid UTF-8.
  const auto a = dir.path() / "caf\xe9-a.bin";
  const auto b = dir.path() / "caf\xe9-b.bin";
  write(a, "one");
  write(b, "two!");
  auto service = DefaultEngine::make(std::nullopt);
  const VerdictReport report(compareFiles(*service, a, b));
  const std::string encoded = report.encoded();
  // The encoded report must be valid UTF-8 even though the file names are not.
  EXPECT_TRUE(unicode::isValidUTF8(encoded));
  const VerdictReport back = VerdictReport::decode(encoded);
  EXPECT_EQ(back, report);
  // The invalid byte comes back as U+FFFD, and the decoded report still equals the original.
  EXPECT_EQ(back.itemA.name, "caf\uFFFD-a.bin");
  EXPECT_EQ(back.itemB.byteSize, 4);
}

TEST(DefaultEngineTest, VersionTwoRulesFileChangesNothing) {
  test_support::TempDir dir;
  write(dir.path() / "rules.json", R"({"version": 2, "rules": [{"id": "x", "comparator": "*", "when": {}, "headline": {"en": "X"}}]})");
  write(dir.path() / "a.bin", "aaaa");
  write(dir.path() / "b.bin", "aaab");
  CaptureLogSink sink;
  // An unsupported version is logged as an error and loads no rules, so the headline matches that
  // of a service made without a file.
  auto withFile = DefaultEngine::make(dir.path() / "rules.json");
  EXPECT_EQ(userRuleRecords(sink),
            (std::vector<LogRecord>{{"com.drevalon.engine", "userRules", LogLevel::error, "Unsupported user rules version 2"}}));
  auto without = DefaultEngine::make(std::nullopt);
  EXPECT_EQ(drevalonLocalized(compareFiles(*withFile, dir.path() / "a.bin", dir.path() / "b.bin").headline),
            drevalonLocalized(compareFiles(*without, dir.path() / "a.bin", dir.path() / "b.bin").headline));
}

// The next tests need format modules; each runs once its modules are registered.

TEST(DefaultEngineTest, LineEndingRuleHeadsACRLFAgainstLFVerdict) {
  // Skips rather than fails while the Text module is not registered.
  if (!moduleBuilt("Text")) GTEST_SKIP() << "the Text module is not registered yet";
  test_support::TempDir dir;
  write(dir.path() / "rules.json", R"({"version": 1, "rules": [{"id": "lineEndings", "comparator": "text",
      "when": {"only": ["text.lineEnding"]}, "confidence": "certain", "headline": {"en": "Only the line endings differ"}}]})");
  // The two files differ only in CR LF against LF line endings.
  write(dir.path() / "crlf.txt", "one\r\ntwo\r\nthree\r\n");
  write(dir.path() / "lf.txt", "one\ntwo\nthree\n");
  setSystemLocaleProviderForTesting([] { return Locale("en"); });
  auto service = DefaultEngine::make(dir.path() / "rules.json");
  Verdict verdict = compareFiles(*service, dir.path() / "crlf.txt", dir.path() / "lf.txt");
  setSystemLocaleProviderForTesting(nullptr);
  EXPECT_EQ(verdict.result.comparatorID, ComparatorID("text"));
  EXPECT_EQ(drevalonLocalized(verdict.headline), "Only the line endings differ");
  EXPECT_EQ(verdict.confidence, Confidence::certain);
  ASSERT_FALSE(verdict.insights.empty());
  // The user's rule sets the headline and confidence, while the first insight is still the
  // built-in text.encodingOnly.
  EXPECT_EQ(verdict.insights[0].ruleID, RuleID("text.encodingOnly"));

  // Without the user's rule the built-in text rule heads the same verdict.
  Verdict plain = compareFiles(*DefaultEngine::make(dir.path() / "absent.json"), dir.path() / "crlf.txt", dir.path() / "lf.txt");
  EXPECT_EQ(plain.headline.key, "text.verdict.encodingOnly");
}

TEST(DefaultEngineTest, ByteDifferentJSONFilesGoToJSON) {
  if (!moduleBuilt("JSON")) GTEST_SKIP() << "the JSON module is not registered yet";
  test_support::TempDir dir;
  write(dir.path() / "a.json", R"({"a": 1})");
  write(dir.path() / "b.json", R"({"a": 2})");
  auto service = DefaultEngine::make(std::nullopt);
  EXPECT_EQ(compareFiles(*service, dir.path() / "a.json", dir.path() / "b.json").result.comparatorID, ComparatorID("json"));
}

// A ZIP archive of stored entries, enough for an archive listing.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Bitwise CRC-32 with the reflected polynomial. Each inner step shifts out one bit and applies
  // the polynomial only when that bit is 1, and the final value is inverted.
  auto crc32 = [](std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  // Writes little-endian; u32 writes the low half first.
  auto u16 = [](std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& out, std::uint32_t v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
  };
  std::string body;
  std::string directory;
  for (const auto& [name, data] : entries) {
    // Where this entry's header starts within body, written into its directory record so a reader
    // can find the entry.
    const auto offset = static_cast<std::uint32_t>(body.size());
    const std::uint32_t crc = crc32(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    u32(body, 0x04034b50);
    // The method field is 0, meaning stored: the data is written as is, so the compressed and
    // uncompressed sizes below are the same.
    for (std::uint32_t v : {20u, 0u, 0u, 0u, 0u}) u16(body, v);  // version, flags, stored, time, date
    u32(body, crc);
    u32(body, size);
    u32(body, size);
    u16(body, static_cast<std::uint32_t>(name.size()));
    u16(body, 0);
    body += name + data;
    u32(directory, 0x02014b50);
    for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) u16(directory, v);
    u32(directory, crc);
    u32(directory, size);
    u32(directory, size);
    u16(directory, static_cast<std::uint32_t>(name.size()));
    for (std::uint32_t v : {0u, 0u, 0u, 0u}) u16(directory, v);  // extra, comment, disk, internal attributes
    u32(directory, 0);                                          // external attributes
    u32(directory, offset);
    directory += name;
  }
  // The directory directly follows all entries. The end record therefore gives body.size() as the
  // directory's offset, and the entry count twice.
  std::string out = body + directory;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u16(out, static_cast<std::uint32_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(directory.size()));
  u32(out, static_cast<std::uint32_t>(body.size()));
  u16(out, 0);
  return out;
}

TEST(DefaultEngineTest, AppArchivesGoToIPAAndPlainArchivesToArchive) {
  if (!moduleBuilt("Archive") || !moduleBuilt("Bundle")) GTEST_SKIP() << "the Archive and Bundle modules are not registered yet";
  test_support::TempDir dir;
  // Both archives hold an app under Payload with different content, which makes them an app
  // archive rather than a plain ZIP.
  write(dir.path() / "a.zip", zipOf({{"Payload/App.app/Info.plist", "<plist/>"}, {"Payload/App.app/App", "x"}}));
  write(dir.path() / "b.zip", zipOf({{"Payload/App.app/Info.plist", "<plist />"}, {"Payload/App.app/App", "y"}}));
  write(dir.path() / "c.zip", zipOf({{"docs/readme.txt", "hello"}}));
  write(dir.path() / "d.zip", zipOf({{"docs/readme.txt", "hello!"}}));
  auto service = DefaultEngine::make(std::nullopt);
  EXPECT_EQ(compareFiles(*service, dir.path() / "a.zip", dir.path() / "b.zip").result.comparatorID, ComparatorID("ipa"));
  EXPECT_EQ(compareFiles(*service, dir.path() / "c.zip", dir.path() / "d.zip").result.comparatorID, ComparatorID("archive"));
}

// ---- Which comparator takes a pair, in the real assembly -------------------------------------

struct PairCase {
  const char* name;
  const char* a;
  const char* b;
  const char* expected;  // the comparator's identifier
};

class AssembledRegistryChoice : public ::testing::TestWithParam<PairCase> {
 protected:
  // Folders for names starting with "dir" (a name with a "/" is a file in such a folder) or ending
  // in ".app"; files with content that the content-reading comparators accept (a SQLite header,
  // ZIP archives, an .ipa with its payload); bytes that are no text for unknown names.
  std::filesystem::path make(const std::string& name) {
    const auto path = dir.path() / name;
    // Parents are created first, so names such as "dirL/LICENSE" land in their folder.
    std::filesystem::create_directories(path.parent_path());
    // "dirA" becomes a folder, but "dirL/LICENSE" contains a slash and is written as a file.
    if ((name.starts_with("dir") && name.find('/') == std::string::npos) || name.ends_with(".app")) {
      std::filesystem::create_directories(path);
    } else if (name.ends_with(".sqlite") || name.ends_with(".db")) {
      // 16 bytes of header text followed by 84 zeros give a 100-byte file that only starts like a
      // database.
      write(path, std::string("SQLite format 3\0", 16) + std::string(84, '\0'));
    } else if (name.ends_with(".ipa")) {
      write(path, zipOf({{"Payload/App.app/Info.plist", "<plist/>"}}));
    } else if (name.ends_with(".zip") || name.ends_with(".docx") || name.ends_with(".jar") || name.ends_with(".apk") ||
               name.ends_with(".epub") || name.ends_with(".whl") || name.ends_with(".odt")) {
      // .docx and the other ZIP-based names get a plain archive with no word/document.xml, which
      // is why two .docx files are expected to go to "archive".
      write(path, zipOf({{"docs/readme.txt", name}}));
    } else if (name.ends_with(".qqq") || name == "blob") {
      // Four bytes that are not text, so unknown names cannot be taken by a text comparator.
      write(path, std::string("\x01\x00\xFF\xFE", 4));
    } else {
      write(path, "x");
    }
    return path;
  }
  test_support::TempDir dir;
};

// Rows whose comparator the assembly does not register yet are skipped, so the table covers each
// module from the moment it is registered.
TEST_P(AssembledRegistryChoice, PicksTheExpectedComparator) {
  const PairCase& c = GetParam();
  auto service = DefaultEngine::make(std::nullopt);
  const auto& comparators = service->registry().comparators();
  // Skips the row when no registered comparator has the expected id.
  if (std::none_of(comparators.begin(), comparators.end(),
                   [&](const ComparatorPtr& p) { return p->id() == ComparatorID(c.expected); })) {
    GTEST_SKIP() << "the assembly registers no \"" << c.expected << "\" comparator yet";
  }
  const ComparisonPair pair(ComparisonItem::fromURL(make(c.a)), ComparisonItem::fromURL(make(c.b)));
  // registry().comparator(pair) chooses among all registered comparators for the pair.
  EXPECT_EQ(service->registry().comparator(pair)->id(), ComparatorID(c.expected)) << c.a << " / " << c.b;
}

// Mixed PDF/.docx and text/PDF pairs go to "document", while two .docx files go to "archive".
// Pairs that no specific comparator takes, such as PNG with PDF or two unknown binaries, fall to
// "generic". Names outside the internal table are typed through the desktop MIME database.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AssembledRegistryChoice,
    ::testing::Values(PairCase{"Text", "a.txt", "b.txt", "text"}, PairCase{"JSON", "a.json", "b.json", "json"},
                      PairCase{"PropertyList", "a.plist", "b.plist", "plist"},
                      PairCase{"YAMLBothExtensions", "a.yaml", "b.yml", "yaml"},
                      PairCase{"Markdown", "a.md", "b.md", "markdown"}, PairCase{"CSV", "a.csv", "b.csv", "table"},
                      PairCase{"TSV", "a.tsv", "b.tsv", "table"}, PairCase{"XML", "a.xml", "b.xml", "xml"},
                      PairCase{"PNGAndJPEG", "a.png", "b.jpg", "image"}, PairCase{"HEIC", "a.heic", "b.heic", "image"},
                      PairCase{"PDF", "a.pdf", "b.pdf", "pdf"}, PairCase{"PDFAndWord", "a.pdf", "b.docx", "document"},
                      PairCase{"TextAndPDF", "a.txt", "b.pdf", "document"},
                      PairCase{"MovieAndMPEG4", "a.mov", "b.mp4", "movie"},
                      PairCase{"ZIP", "a.zip", "b.zip", "archive"}, PairCase{"IPA", "a.ipa", "b.ipa", "ipa"},
                      PairCase{"WordAsArchive", "a.docx", "b.docx", "archive"},
                      PairCase{"SQLite", "a.sqlite", "b.db", "sqlite"}, PairCase{"DiskImage", "a.dmg", "b.dmg", "dmg"},
                      PairCase{"Folders", "dirA", "dirB", "folder"}, PairCase{"Applications", "A.app", "B.app", "app"},
                      PairCase{"ApplicationAndFolder", "A.app", "dirC", "folder"},
                      PairCase{"ImageAndPDF", "a.png", "b.pdf", "generic"},
                      PairCase{"UnknownType", "a.qqq", "b.qqq", "generic"},
                      PairCase{"NoExtensionBinaryAndJSON", "blob", "b.json", "generic"},
                      // Names our table does not know, typed by the desktop's MIME database.
                      PairCase{"JavaArchives", "a.jar", "b.jar", "archive"},
                      PairCase{"AndroidPackages", "a.apk", "b.apk", "archive"},
                      PairCase{"EPUBBooks", "a.epub", "b.epub", "archive"},
                      PairCase{"PythonWheels", "a-1.0-py3-none-any.whl", "a-1.1-py3-none-any.whl", "archive"},
                      PairCase{"OpenDocumentText", "a.odt", "b.odt", "archive"},
                      PairCase{"TypeScript", "a.ts", "b.d.ts", "text"}, PairCase{"TOML", "a.toml", "b.toml", "text"},
                      PairCase{"Rust", "a.rs", "b.rs", "text"},
                      PairCase{"SampleConfiguration", "a.conf.sample", "b.conf.sample", "text"},
                      PairCase{"ZoneSource", "a.zi", "b.zi", "text"},
                      PairCase{"Licences", "dirL/LICENSE", "dirM/LICENSE", "text"},
                      PairCase{"Changelogs", "dirL/changelog", "dirM/changelog", "text"},
                      PairCase{"Makefiles", "dirL/Makefile", "dirM/Makefile", "text"},
                      PairCase{"HostsFiles", "dirL/hosts", "dirM/hosts", "text"},
                      PairCase{"Dotfiles", "dirL/.bashrc", "dirM/.bashrc", "text"},
                      PairCase{"NoExtensionTextAndJSON", "README", "b.json", "text"},
                      PairCase{"JSONAndText", "a.json", "b.txt", "text"},
                      PairCase{"SavedReports", "a.drevalon", "b.drevalon", "generic"}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace drevalon
