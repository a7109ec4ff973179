/*
 * Tests how ComparisonItem is built from filesystem paths and from in-memory bytes, plus the
 * defaults of ComparisonOptions. A parameterized suite creates each file or folder in a temporary
 * directory, then checks the display name, type identifier, directory flag and stored path that
 * fromURL derives. Other tests cover item identity, which is new on each creation and kept by
 * copies, in-memory sources, a missing path, and the default set of ignored names.
 */
#include "core/comparison_item.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "test_support/temp_dir.h"

namespace drevalon {
namespace {

// One table row: label names the generated test instance, name is the entry to create, and the
// remaining fields are the values fromURL is expected to produce.
struct ItemCase {
  const char* label;
  std::string name;  // created below the temporary folder
  bool folder;
  std::string displayName;
  std::string type;
  bool isDirectory;
};

// A fixture, so every parameter gets its own empty temporary folder.
class ComparisonItemCreation : public ::testing::TestWithParam<ItemCase> {
 protected:
  test_support::TempDir dir;
};

TEST_P(ComparisonItemCreation, FromAPathTakesNameTypeAndDirectoryFlag) {
  const ItemCase& c = GetParam();
  const auto path = dir.path() / c.name;
  if (c.folder) {
    std::filesystem::create_directory(path);
  } else {
    // Bytes that are no text: a name our table does not know keeps the type its name gives.
    std::ofstream(path, std::ios::binary) << std::string("\x01\x00\xFF", 3);
  }
  const ComparisonItem item = ComparisonItem::fromURL(path);
  EXPECT_EQ(item.displayName(), c.displayName);
  EXPECT_EQ(item.contentType().identifier(), c.type);
  EXPECT_EQ(item.isDirectory(), c.isDirectory);
  ASSERT_TRUE(item.url());
  EXPECT_EQ(*item.url(), path);
  // Items built from a plain path carry no security-scoped bookmark.
  EXPECT_FALSE(item.source().asURL()->securityScopedBookmark);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ComparisonItemCreation,
    ::testing::Values(ItemCase{"PlainText", "notes.txt", false, "notes.txt", "public.plain-text", false},
                      ItemCase{"UnknownExtension", "data.qqq", false, "data.qqq", "dyn.qqq", false},
                      ItemCase{"NoExtension", "notes", false, "notes", "public.data", false},
                      ItemCase{"Folder", "photos", true, "photos", "public.folder", true},
                      ItemCase{"ApplicationBundle", "Tool.app", true, "Tool.app", "com.apple.application-bundle", true},
                      ItemCase{"InvalidUTF8Name", "caf\xE9.txt", false, "caf\xEF\xBF\xBD.txt", "public.plain-text", false}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.label); });

// Each fromURL call draws a new id, even for the same path; copying an item keeps its id.
TEST(ComparisonItemTest, EveryItemGetsAFreshIdentity) {
  test_support::TempDir dir;
  std::ofstream(dir.path() / "a.txt") << "x";
  const ComparisonItem first = ComparisonItem::fromURL(dir.path() / "a.txt");
  const ComparisonItem second = ComparisonItem::fromURL(dir.path() / "a.txt");
  EXPECT_NE(first.id(), second.id());
  const ComparisonItem copy = first;
  EXPECT_EQ(copy.id(), first.id());
}

// In-memory items have no URL, keep their exact bytes and are never directories.
TEST(ComparisonItemTest, InMemoryItemsKeepTheirBytesAndHaveNoPath) {
  const ComparisonItem item(UUID::random(), ComparisonItem::Source::inMemory({1, 2, 3}, "b.bin"), UTType::data(),
                            "b.bin");
  EXPECT_EQ(item.url(), std::nullopt);
  ASSERT_TRUE(item.source().asInMemory());
  EXPECT_EQ(item.source().asInMemory()->data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(item.isDirectory());
}

TEST(ComparisonItemTest, AMissingPathBuildsNoItem) {
  test_support::TempDir dir;
  // fromURL throws filesystem_error for a missing path instead of building an item.
  EXPECT_THROW(ComparisonItem::fromURL(dir.path() / "absent.txt"), std::filesystem::filesystem_error);
}

// The defaults are quick depth, no hidden files and four ignored names.
TEST(ComparisonOptionsTest, DefaultsAreQuickWithoutHiddenFilesAndTheFourIgnoredNames) {
  const ComparisonOptions options;
  EXPECT_EQ(options.depth, ComparisonOptions::Depth::quick);
  EXPECT_FALSE(options.includeHiddenFiles);
  const std::set<std::string> expected{".DS_Store", "Thumbs.db", "desktop.ini", ".localized"};
  EXPECT_EQ(options.ignoredNames, expected);
  // Equal addresses show defaultIgnoredNames returns a reference to one shared set, not a new one
  // per call.
  EXPECT_EQ(&ComparisonOptions::defaultIgnoredNames(), &ComparisonOptions::defaultIgnoredNames());
}

}  // namespace
}  // namespace drevalon
