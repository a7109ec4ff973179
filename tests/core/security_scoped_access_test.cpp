/*
 * Tests withSecurityScopedAccess, which runs a body with the path an item resolves to, and
 * activeSecurityScopedAccessCount, which reports how many accesses are open. The fixture writes
 * a.txt in a fresh temporary directory and records the count after setup, so each test can check
 * that its calls leave the count where they found it. Bookmarks from makeBookmark exercise
 * resolution, staleness, failure, exceptions thrown by the body, nested calls and the returned
 * value.
 */
#include "core/security_scoped_access.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/drevalon_error.h"
#include "platform/bookmark.h"
#include "platform/uuid.h"

namespace drevalon {
namespace {

namespace fs = std::filesystem;

class SecurityScopedAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "drevalon-access-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "a.txt";
    std::ofstream(file_) << "hello";
    // Checks compare against the count recorded here rather than assuming zero.
    baseline_ = activeSecurityScopedAccessCount();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The display name is the stored path's file name.
  ComparisonItem fileItem(const fs::path& stored, std::optional<std::vector<std::uint8_t>> bookmark = std::nullopt) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::url(stored, std::move(bookmark)), UTType::plainText(),
                          stored.filename().string());
  }

  fs::path dir_;
  fs::path file_;
  std::size_t baseline_ = 0;
};

// No library code throws this type, so catching it shows that the body's exception came through
// unwrapped.
struct BodyError {
  int code;
};

TEST_F(SecurityScopedAccessTest, InMemoryItemFailsWithoutRunningTheBody) {
  ComparisonItem item(UUID::random(), ComparisonItem::Source::inMemory({1, 2}, "m.bin"), UTType::data(), "m.bin");
  bool ran = false;
  try {
    // An in-memory item has no path, so the call throws notAFileItem before the body runs.
    withSecurityScopedAccess(item, [&](const fs::path&) { ran = true; });
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    EXPECT_EQ(e.kind(), DrevalonError::Kind::notAFileItem);
  }
  EXPECT_FALSE(ran);
}

// A plain path carries no security scope: the body gets the stored path and no access is counted.
TEST_F(SecurityScopedAccessTest, ItemWithoutBookmarkUsesStoredPathAndStartsNoAccess) {
  fs::path seen;
  std::size_t during = 0;
  int result = withSecurityScopedAccess(fileItem(file_), [&](const fs::path& url) {
    seen = url;
    // Without a bookmark, the count seen inside the body must equal the baseline.
    during = activeSecurityScopedAccessCount();
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(seen, file_);
  EXPECT_EQ(during, baseline_);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline_);
}

// The bookmark's path wins over the stored one, and access is open exactly while the body runs.
TEST_F(SecurityScopedAccessTest, BookmarkIsResolvedAndAccessIsBalanced) {
  std::vector<std::uint8_t> bookmark = makeBookmark(file_);
  fs::path seen;
  std::size_t during = 0;
  // The stored path elsewhere.txt does not exist, and the bookmark points at file_.
  withSecurityScopedAccess(fileItem(dir_ / "elsewhere.txt", bookmark), [&](const fs::path& url) {
    seen = url;
    // For the resolved path exactly one access is open while the body runs.
    during = activeSecurityScopedAccessCount(url);
  });
  EXPECT_EQ(seen, file_);
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline_);
}

TEST_F(SecurityScopedAccessTest, StaleBookmarkThatResolvesIsUsedAsItIs) {
  std::vector<std::uint8_t> bookmark = makeBookmark(file_);
  // Replace the file: same path, new inode.
  fs::path replacement = dir_ / "new.txt";
  std::ofstream(replacement) << "other";
  // Renaming over file_ keeps the path but gives it a new inode, which marks the bookmark stale.
  fs::rename(replacement, file_);
  ASSERT_TRUE(resolveBookmark(bookmark).isStale);
  fs::path seen;
  // The stale bookmark still resolves, and its path is used without error.
  withSecurityScopedAccess(fileItem(dir_ / "stored.txt", bookmark), [&](const fs::path& url) { seen = url; });
  EXPECT_EQ(seen, file_);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline_);
}

TEST_F(SecurityScopedAccessTest, UnresolvableBookmarkFailsWithoutRunningTheBody) {
  std::vector<std::uint8_t> deleted = makeBookmark(file_);
  fs::remove(file_);
  // These bytes are not a bookmark at all.
  std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'o', 'o', 'k'};
  // A deleted target and bytes that are not a bookmark both throw BookmarkResolutionError before
  // the body runs, and the count stays unchanged.
  for (const auto& bookmark : {deleted, garbage}) {
    bool ran = false;
    EXPECT_THROW(withSecurityScopedAccess(fileItem(dir_ / "x", bookmark), [&](const fs::path&) { ran = true; }),
                 BookmarkResolutionError);
    EXPECT_FALSE(ran);
    EXPECT_EQ(activeSecurityScopedAccessCount(), baseline_);
  }
}

TEST_F(SecurityScopedAccessTest, BodyErrorPassesUnchangedAndAccessIsStopped) {
  std::vector<std::uint8_t> bookmark = makeBookmark(file_);
  try {
    // The body's exception passes through with its code, and the access it opened is closed.
    withSecurityScopedAccess(fileItem(file_, bookmark), [](const fs::path&) -> int { throw BodyError{7}; });
    FAIL() << "no error";
  } catch (const BodyError& e) {
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline_);
}

TEST_F(SecurityScopedAccessTest, OverlappingCallsEachStartAndStopTheirOwnAccess) {
  std::vector<std::uint8_t> bookmark = makeBookmark(file_);
  ComparisonItem item = fileItem(file_, bookmark);
  std::size_t inner = 0;
  withSecurityScopedAccess(item, [&](const fs::path&) {
    // Nested calls on the same item each open their own access: 2 inside the inner body, back to 1
    // after it returns.
    withSecurityScopedAccess(item, [&](const fs::path& url) { inner = activeSecurityScopedAccessCount(url); });
    EXPECT_EQ(activeSecurityScopedAccessCount(file_), 1u);
  });
  EXPECT_EQ(inner, 2u);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline_);
}

// The result type is the body's, move-only types included.
TEST_F(SecurityScopedAccessTest, ReturnsTheBodysValue) {
  // A unique_ptr result shows that the value is passed out by move.
  std::unique_ptr<std::string> name = withSecurityScopedAccess(
      fileItem(file_), [](const fs::path& url) { return std::make_unique<std::string>(url.filename().string()); });
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "a.txt");
}

}  // namespace
}  // namespace drevalon
