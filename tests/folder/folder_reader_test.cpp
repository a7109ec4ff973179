// The folder reader on real folders: keys, ignored and hidden names, links, special files, names
// that are not UTF-8 or differ only in normalisation, depth beyond PATH_MAX, and its errors.
#include "folder/folder_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "core/drevalon_error.h"
#include "folder_fixture.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

using folder_test::writeFile;
using ::testing::UnorderedElementsAre;

// Appends "/" to folder keys so a test can tell folders from files; the order follows the entries
// map, which is why the tests match with UnorderedElementsAre.
std::vector<std::string> keysOf(const FolderTree& tree) {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : tree.entries) keys.push_back(key + (entry.isDirectory ? "/" : ""));
  return keys;
}

// Each test gets its own fresh temporary folder, and root() is that folder's path.
class FolderReaderTest : public ::testing::Test {
 protected:
  test_support::TempDir dir;
  std::filesystem::path root() const { return dir.path(); }
};

TEST_F(FolderReaderTest, EmptyFolderHasNoEntries) {
  const FolderTree tree = FolderReader().read(root(), {});
  EXPECT_TRUE(tree.entries.empty());
  EXPECT_EQ(tree.fileCount(), 0);
  EXPECT_EQ(tree.totalSize(), 0);
  // The tree keeps the root exactly as it was passed in.
  EXPECT_EQ(tree.root, root());
}

TEST_F(FolderReaderTest, KeysAreRelativePathsWithFoldersAsEntries) {
  writeFile(root(), "x/y/deep.txt", "12345");
  writeFile(root(), "top file.txt", "ab");
  std::filesystem::create_directories(root() / "empty");
  const FolderTree tree = FolderReader().read(root(), {});
  EXPECT_THAT(keysOf(tree), UnorderedElementsAre("x/", "x/y/", "x/y/deep.txt", "top file.txt", "empty/"));
  EXPECT_EQ(tree.fileCount(), 2);
  // The total is 5 bytes from "12345" plus 2 from "ab"; the three folders add nothing to the size,
  // and only the two files are counted.
  EXPECT_EQ(tree.totalSize(), 7);
  const FolderEntry& deep = tree.entries.at("x/y/deep.txt");
  EXPECT_EQ(deep.name(), "deep.txt");
  // A parent is the key of the containing folder without its trailing slash, and a top-level
  // item's parent is empty.
  EXPECT_EQ(deep.parent(), "x/y");
  EXPECT_EQ(tree.entries.at("top file.txt").parent(), "");
  // Folder keys themselves carry no trailing slash; only keysOf adds one.
  EXPECT_EQ(tree.entries.at("x").size, 0);
  ASSERT_TRUE(deep.modificationDate.has_value());
  // writeFile sets the default time of 1'700'000'000 seconds, and it is read back to the second.
  EXPECT_EQ(deep.modificationDate->time_since_epoch(), std::chrono::seconds(1'700'000'000));
}

TEST_F(FolderReaderTest, TrailingSlashOnTheRootGivesTheSameKeys) {
  writeFile(root(), "a/b.txt", "b");
  // A root given with a trailing slash must not leave a leading slash or an empty component in the
  // keys.
  EXPECT_THAT(keysOf(FolderReader().read(root().string() + "/", {})), UnorderedElementsAre("a/", "a/b.txt"));
}

TEST_F(FolderReaderTest, IgnoredNamesAreLeftOutPerItemAndIgnoredFoldersAreEntered) {
  writeFile(root(), ".DS_Store", "x");
  writeFile(root(), "Thumbs.db/inside.txt", "x");
  writeFile(root(), "sub/desktop.ini", "x");
  writeFile(root(), "kept.txt", "x");
  const FolderTree tree = FolderReader().read(root(), {});
  // .DS_Store and desktop.ini are dropped without being named in the options; the Thumbs.db folder
  // is not listed but its contents are, and sub/ stays although its only file was ignored.
  EXPECT_THAT(keysOf(tree), UnorderedElementsAre("Thumbs.db/inside.txt", "sub/", "kept.txt"));
}

TEST_F(FolderReaderTest, IgnoredNamesCompareUnderCanonicalEquivalence) {
  // On disk the name is spelled with a separate combining accent, yet it still matches the
  // precomposed spelling in ignoredNames.
  writeFile(root(), "caf\u0065\u0301", "x");
  ComparisonOptions options;
  options.ignoredNames = {"caf\u00e9"};
  EXPECT_TRUE(FolderReader().read(root(), options).entries.empty());
}

TEST_F(FolderReaderTest, HiddenItemsOnlyWhenIncluded) {
  writeFile(root(), ".hidden", "x");
  writeFile(root(), ".git/config", "x");
  writeFile(root(), "seen", "x");
  // By default the hidden folder .git and the file inside it are both left out; with
  // includeHiddenFiles set, both appear.
  EXPECT_THAT(keysOf(FolderReader().read(root(), {})), UnorderedElementsAre("seen"));
  ComparisonOptions withHidden;
  withHidden.includeHiddenFiles = true;
  EXPECT_THAT(keysOf(FolderReader().read(root(), withHidden)),
              UnorderedElementsAre(".hidden", ".git/", ".git/config", "seen"));
}

TEST_F(FolderReaderTest, LinksAreListedNotFollowedAndSpecialFilesAreNeverOpened) {
  writeFile(root(), "real/file.txt", "content");
  // The link to a folder, the loop back to its own folder and the link to /dev/zero would recurse
  // forever or read without end if the reader followed them; the expected keys show that no link
  // is entered.
  std::filesystem::create_directory_symlink("real", root() / "link-to-dir");
  std::filesystem::create_directory_symlink(".", root() / "real/loop");
  std::filesystem::create_symlink("/dev/zero", root() / "zero");
  std::filesystem::create_symlink("missing", root() / "dangling");
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0600), 0);
  const FolderTree tree = FolderReader().read(root(), {});
  EXPECT_THAT(keysOf(tree), UnorderedElementsAre("real/", "real/file.txt", "real/loop", "link-to-dir", "zero",
                                                 "dangling", "fifo"));
  const FolderEntry& link = tree.entries.at("link-to-dir");
  EXPECT_FALSE(link.isDirectory);
  // A link's size is the length of its target text, so "real" gives 4.
  EXPECT_EQ(link.size, 4);  // the length of "real"
  EXPECT_EQ(link.fileType, FolderEntry::FileType::symbolicLink);
  EXPECT_EQ(tree.entries.at("fifo").fileType, FolderEntry::FileType::other);
}

TEST_F(FolderReaderTest, NamesThatAreNotUTF8ShowReplacementAndKeepTheirBytes) {
  // The literal is split so that the hex escape ends after ff; a 0xFF byte never occurs in valid
  // UTF-8.
  const std::string raw = "bad\xff" "name";
  writeFile(root(), raw + "/inner.txt", "abc");
  const FolderTree tree = FolderReader().read(root(), {});
  ASSERT_EQ(tree.entries.count(raw + "/inner.txt"), 1u);
  const FolderEntry& inner = tree.entries.at(raw + "/inner.txt");
  // The shown path puts U+FFFD in place of the bad byte, while the key and diskPath keep the raw
  // bytes, so the file can still be opened.
  EXPECT_EQ(inner.relativePath, "bad\uFFFDname/inner.txt");
  EXPECT_TRUE(std::filesystem::is_regular_file(tree.diskPath(inner)));
  EXPECT_EQ(tree.diskPath(inner), root() / (raw + "/inner.txt"));
}

TEST_F(FolderReaderTest, NamesWithNewlinesAreKeptAsTheyAre) {
  writeFile(root(), "two\nlines.txt", "x");
  EXPECT_THAT(keysOf(FolderReader().read(root(), {})), UnorderedElementsAre("two\nlines.txt"));
}

TEST_F(FolderReaderTest, CanonicallyEquivalentNamesAreOneKeyEachWithItsOwnBytes) {
  writeFile(root(), "caf\u00e9.txt", "nfc");
  const FolderTree single = FolderReader().read(root(), {});
  // When the name on disk is already its key, no separate disk path is stored.
  EXPECT_TRUE(single.entries.at("caf\u00e9.txt").diskRelativePath.empty());

  test_support::TempDir other;
  writeFile(other.path(), "cafe\u0301.txt", "nfd");
  const FolderTree decomposed = FolderReader().read(other.path(), {});
  ASSERT_EQ(decomposed.entries.count("caf\u00e9.txt"), 1u);
  const FolderEntry& entry = decomposed.entries.at("caf\u00e9.txt");
  // The key is the precomposed form, but relativePath keeps the decomposed bytes found on disk,
  // and diskPath still reaches the file.
  EXPECT_EQ(entry.relativePath, "cafe\u0301.txt");
  EXPECT_TRUE(std::filesystem::exists(decomposed.diskPath(entry)));

  // Both spellings in one folder are two files: each keeps its own bytes as its key.
  writeFile(root(), "cafe\u0301.txt", "both on one ext4 folder");
  const FolderTree both = FolderReader().read(root(), {});
  EXPECT_THAT(keysOf(both), UnorderedElementsAre("caf\u00e9.txt", "cafe\u0301.txt"));
  // With both spellings in one folder, neither is folded into the other; both are kept and both
  // are reported in collidingNames.
  EXPECT_THAT(both.collidingNames, UnorderedElementsAre("caf\u00e9.txt", "cafe\u0301.txt"));
}

TEST_F(FolderReaderTest, ListsItemsBelowPathMax) {
  // Build a chain of folders whose full path is longer than PATH_MAX, one component at a time.
  const std::string component(200, 'd');
  int fd = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level adds 201 bytes (the name plus a slash); with a PATH_MAX of 4096 this gives 23
  // levels and 4623 bytes, past the limit.
  const int levels = PATH_MAX / 200 + 3;
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, component.c_str(), 0700), 0);
    const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ::close(file);
  ::close(fd);

  const FolderTree tree = FolderReader().read(root(), {});
  // One entry for each folder level plus one for bottom.txt.
  EXPECT_EQ(tree.entries.size(), static_cast<std::size_t>(levels) + 1);
  EXPECT_EQ(tree.fileCount(), 1);
  // Take the chain down from the bottom, since a path that long cannot be removed by name.
  std::vector<int> fds{::open(root().c_str(), O_RDONLY | O_DIRECTORY)};
  // Every level is reopened relative to its parent's descriptor, because the full path is too long
  // to pass by name.
  for (int i = 0; i < levels; ++i) fds.push_back(::openat(fds.back(), component.c_str(), O_RDONLY | O_DIRECTORY));
  ::unlinkat(fds.back(), "bottom.txt", 0);
  // Removal runs from the bottom up: the child's descriptor is closed, then the child is removed
  // by name through its parent's descriptor.
  for (int i = levels; i > 0; --i) {
    ::close(fds[static_cast<std::size_t>(i)]);
    ::unlinkat(fds[static_cast<std::size_t>(i - 1)], component.c_str(), AT_REMOVEDIR);
  }
  ::close(fds[0]);
}

// Deep chains of short and of long names: every level is listed once, whatever the depth.
TEST_F(FolderReaderTest, ListsChainsOfAnyDepth) {
  struct Case {
    std::string component;
    int levels;
  };
  // The first case is deep but short, about 600 bytes; the second is shallow but long, 40 times
  // 251 bytes, or 10040, well past PATH_MAX.
  for (const Case& c : {Case{"d", 300}, Case{std::string(250, 'l'), 40}}) {
    SCOPED_TRACE(c.levels);
    // Naming the top folder after the level count keeps the two cases apart, and each chain is
    // taken down at the end of its iteration.
    const std::filesystem::path top = root() / std::to_string(c.levels);
    const folder_test::DeepChain chain(top, c.component, c.levels, {{"bottom.txt", "x"}});
    const FolderTree tree = FolderReader().read(top, {});
    EXPECT_EQ(tree.entries.size(), static_cast<std::size_t>(c.levels) + 1);
    EXPECT_EQ(tree.fileCount(), 1);
    // No level may be skipped as unreadable on the way down.
    EXPECT_TRUE(tree.unreadableFolders.empty());
  }
}

TEST_F(FolderReaderTest, TheListingKeepsOneNamePerItemUnderItsParent) {
  // A chain stored by names costs memory linear in its depth; its paths are built on demand.
  constexpr int levels = 300;
  const folder_test::DeepChain chain(root() / "top", "d", levels, {{"bottom.txt", "xy"}});
  const FolderListing listing = FolderReader().list(root() / "top", {});
  ASSERT_EQ(listing.items.size(), static_cast<std::size_t>(levels) + 1);
  std::size_t nameBytes = 0;
  for (std::size_t i = 0; i < listing.items.size(); ++i) {
    const FolderListing::Item& item = listing.items[i];
    nameBytes += item.name.size() + item.keyName.size() + item.displayName.size();
    // In a chain each item's parent is the item listed just before it, and the first item has no
    // parent.
    EXPECT_EQ(item.parent, i == 0 ? FolderListing::noParent : i - 1);
  }
  // 300 one-byte folder names plus the 10 bytes of "bottom.txt" come to 310, so each name is
  // stored once among the three fields, not once per field or once per path.
  EXPECT_EQ(nameBytes, static_cast<std::size_t>(levels) + std::string("bottom.txt").size());
  std::string expected;
  for (int i = 0; i < levels; ++i) expected += "d/";
  expected += "bottom.txt";
  // Index 300 is bottom.txt, and its path is rebuilt by walking the parent indices up to the top.
  EXPECT_EQ(listing.keyPath(levels), expected);
  EXPECT_EQ(listing.displayPath(levels), expected);
  EXPECT_EQ(listing.diskPath(levels), expected);
  EXPECT_EQ(listing.items.back().size, 2);
}

TEST_F(FolderReaderTest, TheTreeIsTheListingWithItsPaths) {
  writeFile(root(), "a/b.txt", "1");
  writeFile(root(), "a/Thumbs.db", "2");
  writeFile(root(), "Thumbs.db/inside.txt", "3");
  writeFile(root(), ".hidden/x", "4");
  writeFile(root(), "caf\xC3\xA9/n", "5");
  // One name is valid UTF-8 and one holds an invalid byte, so the key, shown and disk paths can be
  // compared for both.
  writeFile(root(), "bad\xFF/m", "6");
  ComparisonOptions options;
  options.ignoredNames = {"Thumbs.db"};
  const FolderListing listing = FolderReader().list(root(), options);
  const FolderTree tree = FolderReader().read(root(), options);
  EXPECT_THAT(keysOf(tree), UnorderedElementsAre("a/", "a/b.txt", "Thumbs.db/inside.txt", "caf\xC3\xA9/",
                                                 "caf\xC3\xA9/n", "bad\xFF/", "bad\xFF/m"));
  for (std::size_t i = 0; i < listing.items.size(); ++i) {
    const FolderListing::Item& item = listing.items[i];
    // Only items with the entry role become tree entries; any other item is skipped here.
    if (item.role != FolderListing::Role::entry) continue;
    const FolderEntry& entry = tree.entries.at(listing.keyPath(i));
    EXPECT_EQ(entry.relativePath, listing.displayPath(i));
    EXPECT_EQ(entry.diskRelative(), listing.diskPath(i));
  }
  // The shown path holds EF BF BD, the UTF-8 bytes of U+FFFD.
  EXPECT_EQ(tree.entries.at("bad\xFF/m").relativePath, "bad\xEF\xBF\xBD/m");
  ASSERT_EQ(tree.hiddenItems.size(), 1u);
  // Only the hidden folder itself is recorded, not the file x inside it.
  EXPECT_EQ(tree.hiddenItems[0].relativePath, ".hidden");
  // Thumbs.db turns up twice, as a file in a and as a folder at the top, but it is recorded once.
  EXPECT_EQ(tree.ignoredNamesFound, std::set<std::string>{"Thumbs.db"});
}

TEST_F(FolderReaderTest, AFolderThatCannotBeListedFailsWithItsName) {
  try {
    FolderReader().read(root() / "missing-folder", {});
    FAIL() << "expected an error";
  } catch (const DrevalonError& e) {
    // The message gives only the folder's last name, not its full path.
    EXPECT_STREQ(e.what(), "Cannot enumerate missing-folder");
  }
  writeFile(root(), "plain.txt", "x");
  // A regular file given as the root fails as well.
  EXPECT_THROW(FolderReader().read(root() / "plain.txt", {}), DrevalonError);
}

TEST_F(FolderReaderTest, CancellationEndsTheRead) {
  writeFile(root(), "a.txt", "x");
  std::stop_source source;
  // The stop is requested before the read starts, and StopTokenScope makes the token active while
  // read runs.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(FolderReader().read(root(), {}), CancellationError);
}

}  // namespace
}  // namespace drevalon
