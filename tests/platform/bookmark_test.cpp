/*
 * Tests bookmark bytes and security-scoped access counting. makeBookmark turns an existing path
 * into bytes: a seven-byte magic, a version byte, a 32-bit length at offset 8 and the absolute
 * path at offset 12. resolveBookmark parses those bytes back to a path. It flags the path as stale
 * when the file was replaced, and throws BookmarkResolutionError on any malformed or unresolvable
 * input. The access functions keep a count of starts per path, which SecurityScopedAccess starts
 * and stops by scope, checked from one thread and from several.
 */
#include "platform/bookmark.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace drevalon {
namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class BookmarkTest : public testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the buffer itself, so the edited string becomes dir_ and each
  // test gets its own unique folder.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "drevalon-bookmark-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // Errors are ignored so that cleanup never turns a finished test into a failure.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path writeFile(const std::string& name, const std::string& content) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path dir_;
};

// Overwrites bytes 8 to 11 with length, least significant byte first; for example, length 0x0105
// gives 05 01 00 00. The path bytes are untouched, so the stated length and the real one can be
// made to disagree.
std::vector<std::uint8_t> withLength(std::vector<std::uint8_t> data, std::uint32_t length) {
  for (int i = 0; i < 4; ++i) data[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return data;
}

TEST_F(BookmarkTest, RoundTripGivesThePathBackFresh) {
  fs::path file = writeFile("before.txt", "hello");
  std::vector<std::uint8_t> data = makeBookmark(file);
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 7), "DRVBKMK");
  // The version byte is 1. The corrupt cases below show that 0 and 2 are both refused.
  EXPECT_EQ(data[7], 1);
  ResolvedBookmark resolved = resolveBookmark(data);
  EXPECT_EQ(resolved.url, file);
  EXPECT_FALSE(resolved.isStale);
}

TEST_F(BookmarkTest, FoldersAndRelativePathsResolveToAbsolutePaths) {
  fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  ResolvedBookmark resolvedFolder = resolveBookmark(makeBookmark(folder));
  EXPECT_EQ(resolvedFolder.url, folder);
  EXPECT_FALSE(resolvedFolder.isStale);

  fs::path file = writeFile("a.txt", "x");
  // Relative to the current directory. The bookmark must resolve it to an absolute path that names
  // the same file.
  fs::path relative = fs::relative(file);
  ASSERT_TRUE(relative.is_relative());
  ResolvedBookmark resolvedFile = resolveBookmark(makeBookmark(relative));
  EXPECT_TRUE(resolvedFile.url.is_absolute());
  // equivalent rather than ==, since the absolute form may be spelled differently from file yet
  // name the same item.
  EXPECT_TRUE(fs::equivalent(resolvedFile.url, file));
}

TEST_F(BookmarkTest, ADeletedItemCannotBeResolved) {
  fs::path file = writeFile("gone.txt", "soon gone");
  std::vector<std::uint8_t> data = makeBookmark(file);
  fs::remove(file);
  try {
    resolveBookmark(data);
    FAIL() << "resolved a deleted file";
  } catch (const BookmarkResolutionError& error) {
    // The error message names the file that went missing.
    EXPECT_NE(std::string(error.what()).find("gone.txt"), std::string::npos) << error.what();
  }
  // Also when a folder on the way has gone.
  fs::path nested = dir_ / "sub";
  fs::create_directory(nested);
  std::ofstream(nested / "inner.txt") << "x";
  std::vector<std::uint8_t> nestedData = makeBookmark(nested / "inner.txt");
  fs::remove_all(nested);
  EXPECT_THROW(resolveBookmark(nestedData), BookmarkResolutionError);
}

TEST_F(BookmarkTest, AReplacedFileIsStaleButStillResolves) {
  fs::path file = writeFile("report.txt", "old");
  std::vector<std::uint8_t> data = makeBookmark(file);
  // The new file exists alongside the old one before it takes its place, so
  // it cannot reuse the old inode.
  fs::path replacement = writeFile("report.txt.new", "new");
  // Renaming over the target keeps the path but changes the file behind it. Resolution reports
  // that as stale yet still returns the path.
  fs::rename(replacement, file);
  ResolvedBookmark resolved = resolveBookmark(data);
  EXPECT_EQ(resolved.url, file);
  EXPECT_TRUE(resolved.isStale);
}

TEST_F(BookmarkTest, ChangingContentInPlaceIsNotStale) {
  fs::path file = writeFile("edited.txt", "one");
  std::vector<std::uint8_t> data = makeBookmark(file);
  // Appending edits the same file in place, so a content change alone does not make the bookmark
  // stale.
  std::ofstream(file, std::ios::app) << " two";
  EXPECT_FALSE(resolveBookmark(data).isStale);
}

TEST_F(BookmarkTest, MakingABookmarkOfNothingIsAFilesystemError) {
  EXPECT_THROW(makeBookmark(dir_ / "missing"), fs::filesystem_error);
  // An empty path is refused the same way as a missing one.
  EXPECT_THROW(makeBookmark(fs::path()), fs::filesystem_error);
  fs::path file = writeFile("real", "x");
  // A NUL would make stat() see only "…/real" and bookmark the wrong item.
  EXPECT_THROW(makeBookmark(fs::path(file.string() + std::string("\0.txt", 5))), fs::filesystem_error);
}

TEST_F(BookmarkTest, CorruptedBytesGiveAResolutionError) {
  fs::path file = writeFile("target", "x");
  const std::vector<std::uint8_t> valid = makeBookmark(file);
  const std::size_t pathLength = file.native().size();
  // 12 is the 7 magic bytes, the version byte and the 4 length bytes. The path occupies bytes 12
  // to 12 + pathLength - 1.
  const std::size_t pathStart = 12;

  auto edited = [&](auto change) {
    std::vector<std::uint8_t> copy = valid;
    change(copy);
    return copy;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"half a magic", {'D', 'R', 'V'}},
      {"wrong magic", edited([](auto& d) { d[0] = 'X'; })},
      {"version 0", edited([](auto& d) { d[7] = 0; })},
      {"version 2", edited([](auto& d) { d[7] = 2; })},
      {"length beyond the data", withLength(valid, static_cast<std::uint32_t>(pathLength + 17))},
      {"huge length", withLength(valid, 0xFFFFFFFFu)},
      {"zero length", withLength(valid, 0)},
      {"shorter length leaves trailing bytes", withLength(valid, static_cast<std::uint32_t>(pathLength - 1))},
      {"relative path", edited([&](auto& d) { d[pathStart] = 'x'; })},
      {"NUL inside the path", edited([&](auto& d) { d[pathStart + 1] = 0; })},
      {"trailing byte", edited([](auto& d) { d.push_back(0); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(resolveBookmark(c.data), BookmarkResolutionError);
  }
}

TEST_F(BookmarkTest, EveryTruncationGivesAResolutionError) {
  fs::path file = writeFile("target", "x");
  const std::vector<std::uint8_t> valid = makeBookmark(file);
  // Every prefix of the valid bytes, from empty up to one byte short, must be refused.
  for (std::size_t size = 0; size < valid.size(); ++size) {
    SCOPED_TRACE(size);
    // A copy of exactly `size` bytes, so any read past it is caught by ASan.
    std::vector<std::uint8_t> prefix(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(resolveBookmark(prefix), BookmarkResolutionError);
  }
}

TEST(BookmarkGarbage, RandomBytesGiveAResolutionError) {
  // A fixed seed makes a failing round repeat with the same bytes.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 500; ++round) {
    // Sizes cycle through 0 to 63, so each length below 64 is tried several times.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(round % 64));
    for (auto& b : data) b = static_cast<std::uint8_t>(byte(random));
    if (round % 2 == 1 && data.size() >= 8) {
      // Behind a valid header, so the parser reaches the length and path.
      std::copy_n("DRVBKMK\x01", 8, data.begin());
    }
    SCOPED_TRACE(round);
    EXPECT_THROW(resolveBookmark(data), BookmarkResolutionError);
  }
}

TEST_F(BookmarkTest, AccessStartsOnlyForExistingPathsAndBalances) {
  fs::path file = writeFile("data.bin", "x");
  // Counts are shared across the process, so the test compares against a baseline rather than
  // zero.
  const std::size_t baseline = activeSecurityScopedAccessCount();
  EXPECT_TRUE(startAccessingSecurityScopedResource(file));
  EXPECT_TRUE(startAccessingSecurityScopedResource(dir_));
  EXPECT_TRUE(startAccessingSecurityScopedResource(file));  // overlapping starts count separately
  EXPECT_EQ(activeSecurityScopedAccessCount(file), 2u);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline + 3);

  // Starts on a missing or empty path return false and leave the count unchanged.
  EXPECT_FALSE(startAccessingSecurityScopedResource(dir_ / "missing"));
  EXPECT_FALSE(startAccessingSecurityScopedResource(fs::path()));
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline + 3);

  stopAccessingSecurityScopedResource(file);
  // Paths are matched after normalisation, so this stop balances the second start on file.
  stopAccessingSecurityScopedResource(dir_ / "." / "data.bin");  // same path, spelled differently
  stopAccessingSecurityScopedResource(dir_);
  EXPECT_EQ(activeSecurityScopedAccessCount(file), 0u);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline);

  // A stop without a start changes nothing.
  stopAccessingSecurityScopedResource(file);
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline);
}

TEST_F(BookmarkTest, ScopedAccessStopsEvenWhenTheBodyThrows) {
  fs::path file = writeFile("body.txt", "x");
  const std::size_t baseline = activeSecurityScopedAccessCount();
  try {
    SecurityScopedAccess access(file);
    // started() reports whether the constructor's start succeeded. Only then does the destructor
    // stop, as the next test checks.
    EXPECT_TRUE(access.started());
    EXPECT_EQ(access.path(), file);
    EXPECT_EQ(activeSecurityScopedAccessCount(), baseline + 1);
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline);
}

TEST_F(BookmarkTest, ScopedAccessThatDidNotStartDoesNotStop) {
  fs::path file = writeFile("held.txt", "x");
  ASSERT_TRUE(startAccessingSecurityScopedResource(file));
  {
    SecurityScopedAccess missing(dir_ / "missing");
    EXPECT_FALSE(missing.started());
  }
  EXPECT_EQ(activeSecurityScopedAccessCount(file), 1u);  // the other access stays open
  stopAccessingSecurityScopedResource(file);
}

TEST_F(BookmarkTest, AccessCountingIsThreadSafe) {
  fs::path file = writeFile("shared.txt", "x");
  const std::size_t baseline = activeSecurityScopedAccessCount();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // Each iteration starts and stops one access. Four threads doing 500 each must leave the
        // count back at the baseline.
        for (int i = 0; i < 500; ++i) SecurityScopedAccess access(file);
      });
    }
  }
  EXPECT_EQ(activeSecurityScopedAccessCount(), baseline);
  EXPECT_EQ(activeSecurityScopedAccessCount(file), 0u);
}

}  // namespace
}  // namespace drevalon
