/*
 * Tests the recents list: `RecentsStore::add` records a pair of bookmarked items in a JSON file,
 * `load` and `decode` read the file back, `encode` writes it, and `resolve` turns a stored pair
 * back into items. The fixture clears user state before each test and writes its files into a
 * temporary folder, so `load` starts empty. The cases cover the file's place and form, the cap of
 * ten pairs kept newest first, how a pair of names replaces its entry, damaged files, and
 * resolving files that were removed or replaced.
 */
#include "ui/recents_store.h"

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/bookmark.h"
#include "test_support/temp_dir.h"
#include "ui_test_support.h"

namespace drevalon {
namespace {

class RecentsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::clearUserState(); }

  // Parent folders are made first, so paths such as x/a.txt and y/a.txt can be written. The path
  // is returned so the call can feed `item` directly.
  std::filesystem::path write(const std::filesystem::path& path, const std::string& text = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  // The item carries a bookmark made from its own path. `add` records only items that have one
  // (see ItemsWithoutBookmarksAreNotRecorded).
  ComparisonItem item(const std::filesystem::path& path) { return ComparisonItem::fromURL(path, makeBookmark(path)); }
  std::filesystem::path recentsFile() { return *RecentsStore::fileURL(); }
  // Binary mode writes the damaged bytes exactly as given.
  void writeRecents(const std::string& bytes) { std::ofstream(recentsFile(), std::ios::binary) << bytes; }

  test_support::TempDir dir;
};

TEST_F(RecentsStoreTest, TheFileLivesInTheDataFolderWhichIsMadeOnDemand) {
  std::filesystem::path url = recentsFile();
  EXPECT_EQ(url, ui_test::testHome() / "data" / "Drevalon" / "recents.json");
  // The folder already exists before any pair is added: asking for the file's location makes it.
  EXPECT_TRUE(std::filesystem::is_directory(url.parent_path()));
  EXPECT_TRUE(RecentsStore::load().empty());
}

TEST_F(RecentsStoreTest, TheFirstPairMakesAFileOfOneEntryInTheDocumentedForm) {
  RecentsStore::add(item(write(dir.path() / "a.txt")), item(write(dir.path() / "b.txt")));
  std::ifstream in(recentsFile());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A newline anywhere would mean the JSON was pretty-printed, not written compactly.
  EXPECT_EQ(bytes.find('\n'), std::string::npos);  // compact
  nlohmann::json json = nlohmann::json::parse(bytes);
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 1u);
  const nlohmann::json& entry = json[0];
  std::string id = entry["id"];
  // 36 characters is a hyphenated UUID string. The next line requires it in upper case, although
  // LowerCaseIdsAreRead shows that lower case is also accepted when read.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
  EXPECT_EQ(entry["nameA"], "a.txt");
  EXPECT_EQ(entry["nameB"], "b.txt");
  double now = RecentsStore::referenceSeconds(std::chrono::system_clock::now());
  // The date is in seconds on the same 2001 reference scale that referenceSeconds uses, and must
  // be within a minute of now.
  EXPECT_NEAR(entry["date"].get<double>(), now, 60.0);
  // The bookmarks are the items' own, in Base64.
  std::vector<RecentsStore::RecentPair> pairs = RecentsStore::load();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(resolveBookmark(pairs[0].bookmarkA).url, dir.path() / "a.txt");
}

TEST_F(RecentsStoreTest, ReferenceDatesCountFrom2001) {
  using namespace std::chrono;
  // The test takes this time_t as the start of 2001, so it maps to 0. 1500 ms later maps to 1.5,
  // and 1.5 maps back again.
  system_clock::time_point start2001 = system_clock::from_time_t(978307200);
  EXPECT_DOUBLE_EQ(RecentsStore::referenceSeconds(start2001), 0.0);
  EXPECT_DOUBLE_EQ(RecentsStore::referenceSeconds(start2001 + milliseconds(1500)), 1.5);
  EXPECT_EQ(RecentsStore::fromReferenceSeconds(1.5), start2001 + milliseconds(1500));
}

// Pairs a0..a10 are added in order. a0 is dropped, a10 comes first as the newest, and a1 comes
// last.
TEST_F(RecentsStoreTest, ElevenPairsKeepTheTenNewestNewestFirst) {
  for (int i = 0; i < 11; ++i) {
    std::string n = std::to_string(i);
    RecentsStore::add(item(write(dir.path() / ("a" + n))), item(write(dir.path() / ("b" + n))));
  }
  std::vector<RecentsStore::RecentPair> pairs = RecentsStore::load();
  ASSERT_EQ(pairs.size(), 10u);
  EXPECT_EQ(pairs.front().nameA, "a10");
  EXPECT_EQ(pairs.back().nameA, "a1");
}

// The names match but the folders differ, so the entry is replaced: there is still one entry, with
// a fresh id and a bookmark to the y folder.
TEST_F(RecentsStoreTest, TheSameTwoNamesReplaceTheirEntryWhereverTheFilesLive) {
  RecentsStore::add(item(write(dir.path() / "x" / "a.txt")), item(write(dir.path() / "x" / "b.txt")));
  UUID first = RecentsStore::load().front().id;
  RecentsStore::add(item(write(dir.path() / "y" / "a.txt")), item(write(dir.path() / "y" / "b.txt")));
  std::vector<RecentsStore::RecentPair> pairs = RecentsStore::load();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_NE(pairs[0].id, first);
  EXPECT_EQ(resolveBookmark(pairs[0].bookmarkA).url, dir.path() / "y" / "a.txt");
}

// Order counts: (a, b) and (b, a) are separate entries.
TEST_F(RecentsStoreTest, SwappedNamesAreAnotherEntry) {
  auto a = write(dir.path() / "a.txt");
  auto b = write(dir.path() / "b.txt");
  RecentsStore::add(item(a), item(b));
  RecentsStore::add(item(b), item(a));
  EXPECT_EQ(RecentsStore::load().size(), 2u);
}

// The composed and decomposed spellings of café count as the same name. The entry that remains
// keeps the later, decomposed spelling.
TEST_F(RecentsStoreTest, NamesCompareByCanonicalEquivalence) {
  auto composed = write(dir.path() / "x" / "caf\u00e9.txt");
  auto decomposed = write(dir.path() / "y" / "cafe\u0301.txt");
  auto b = write(dir.path() / "b.txt");
  RecentsStore::add(item(composed), item(b));
  RecentsStore::add(item(decomposed), item(b));
  std::vector<RecentsStore::RecentPair> pairs = RecentsStore::load();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].nameA, "cafe\u0301.txt");
}

// With no bookmark on the Before item, nothing is written: the file is not even created.
TEST_F(RecentsStoreTest, ItemsWithoutBookmarksAreNotRecorded) {
  auto a = write(dir.path() / "a.txt");
  auto b = write(dir.path() / "b.txt");
  RecentsStore::add(ComparisonItem::fromURL(a), item(b));
  EXPECT_FALSE(std::filesystem::exists(recentsFile()));
}

// Files that are not a recents list read as an empty list; the next pair replaces them.
// The bytes are made inside the test: a parameter is built and copied when the program starts, in
// every process that ctest runs for one case of this executable.
struct DamagedFile {
  const char* name;
  std::function<std::string()> bytes;
};

class RecentsStoreDamageTest : public RecentsStoreTest, public ::testing::WithParamInterface<DamagedFile> {};

// Each damaged file loads as empty, and the next add replaces it with a file of exactly one entry.
TEST_P(RecentsStoreDamageTest, ReadsAsEmptyAndIsReplacedByTheNextPair) {
  writeRecents(GetParam().bytes());
  EXPECT_TRUE(RecentsStore::load().empty());
  RecentsStore::add(item(write(dir.path() / "a.txt")), item(write(dir.path() / "b.txt")));
  EXPECT_EQ(RecentsStore::load().size(), 1u);
}

// "AAEC" is the Base64 of the bytes 0, 1, 2 (checked in DecodesAValidFile). The id's value starts
// at offset 7, after {"id":", so replace(7, 8, …) swaps its first group of eight hex digits.
const std::string kValidEntry =
    R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","nameA":"a","nameB":"b","bookmarkA":"AAEC","bookmarkB":"AAEC","date":1.5})";

// OneGoodOneBad shows that one bad entry empties the whole list. HundredMegabytes is an empty JSON
// array padded to 100 MiB with spaces, so it reads as empty however load treats the file's size.
INSTANTIATE_TEST_SUITE_P(
    Files, RecentsStoreDamageTest,
    ::testing::Values(DamagedFile{"Truncated", [] { return std::string("[" + kValidEntry.substr(0, 40)); }},
                      DamagedFile{"NotJSON", [] { return std::string("recent pairs"); }},
                      DamagedFile{"NotAnArray", [] { return std::string(kValidEntry); }},
                      DamagedFile{"InvalidBase64", [] { return "[" + std::string(kValidEntry).replace(kValidEntry.find("AAEC"), 4, "A*EC") + "]"; }},
                      DamagedFile{"BadUUID", [] { return std::string("[" + std::string(kValidEntry).replace(7, 8, "NOTAUUID") + "]"); }},
                      DamagedFile{"MissingKey", [] { return std::string(R"([{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","nameA":"a"}])"); }},
                      DamagedFile{"WrongType", [] { return std::string("[" + std::string(kValidEntry).replace(kValidEntry.find("1.5"), 3, "\"x\"") + "]"); }},
                      DamagedFile{"OneGoodOneBad", [] { return std::string("[" + kValidEntry + ",{}]"); }},
                      DamagedFile{"HundredMegabytes", [] { return "[" + std::string(100 * 1024 * 1024, ' ') + "]"; }}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

TEST_F(RecentsStoreTest, DecodesAValidFileAndIgnoresOtherKeys) {
  std::string entry = kValidEntry;
  // Inserting at offset 1 puts the unknown key first inside the object.
  entry.insert(1, R"("extra":true,)");
  auto pairs = RecentsStore::decode("[" + entry + "]");
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 1u);
  EXPECT_EQ((*pairs)[0].id.uuidString(), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
  EXPECT_EQ((*pairs)[0].bookmarkA, (std::vector<std::uint8_t>{0, 1, 2}));
  // And back again, with the same fields.
  EXPECT_EQ(RecentsStore::decode(RecentsStore::encode(*pairs)), pairs);
}

TEST_F(RecentsStoreTest, LowerCaseIdsAreRead) {
  std::string entry = kValidEntry;
  entry.replace(7, 8, "3f2504e0");
  EXPECT_TRUE(RecentsStore::decode("[" + entry + "]"));
}

// Removing the Before file makes resolve fail, even though the After bookmark still resolves.
TEST_F(RecentsStoreTest, ABeforeItemThatIsGoneResolvesToNothingEvenWithAGoodAfterItem) {
  auto a = write(dir.path() / "a.txt");
  auto b = write(dir.path() / "b.txt");
  RecentsStore::add(item(a), item(b));
  std::filesystem::remove(a);
  EXPECT_FALSE(RecentsStore::resolve(RecentsStore::load().front()));
}

// Removing a.txt and then renaming another file onto its name gives a new inode at the same path.
TEST_F(RecentsStoreTest, AStaleBookmarkResolvesAndStaysAsStored) {
  auto a = write(dir.path() / "a.txt", "old");
  auto b = write(dir.path() / "b.txt");
  RecentsStore::add(item(a), item(b));
  RecentsStore::RecentPair stored = RecentsStore::load().front();
  // Replaced by another file under the same name: a new inode.
  std::filesystem::remove(a);
  write(dir.path() / "other.txt", "new");
  std::filesystem::rename(dir.path() / "other.txt", a);
  auto items = RecentsStore::resolve(stored);
  ASSERT_TRUE(items);
  // The stale bookmark still finds the path. The item keeps the stored bookmark bytes, and the
  // store is not rewritten.
  EXPECT_EQ(items->first.url(), a);
  EXPECT_EQ(items->first.source().asURL()->securityScopedBookmark, stored.bookmarkA);
  EXPECT_EQ(RecentsStore::load().front(), stored);
}

}  // namespace
}  // namespace drevalon
