// The folder comparator on real folders: the change list and its order, the payload rows, when
// contents are read, the quick-mode size limit, rename and move detection, events, errors and
// cancellation.
#include "folder/folder_comparator.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "folder/internal/content_digest.h"
#include "folder_fixture.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

using folder_test::describe;
using folder_test::setTime;
using folder_test::writeFile;
using folder_test::writeSparse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test starts from the fixture's two folders, filled by writeFile and compared by compare().
class FolderComparatorTest : public folder_test::TwoFoldersTest {};

TEST_F(FolderComparatorTest, TheFolderStory) {
  writeFile(a(), "a/report.txt", "quarterly report");
  writeFile(a(), "notes.txt", "some notes");
  writeFile(a(), "keep.txt", "kept");
  // b's moved and renamed files carry a later date than the copies in a; keep.txt keeps the same
  // date on both sides.
  writeFile(b(), "b/report.txt", "quarterly report", 1'700'000'500);
  writeFile(b(), "notes-old.txt", "some notes", 1'700'000'500);
  writeFile(b(), "keep.txt", "kept");

  const CompareResult r = compare();
  EXPECT_EQ(r.comparatorID.rawValue(), "folder");
  EXPECT_FALSE(r.identical);
  // keep.txt was taken as unchanged for its size and date: said first, and the result is
  // incomplete until a deep comparison reads it.
  EXPECT_TRUE(r.truncated);
  // Expected order: the unread-files note first, then the folder removed and the folder added,
  // then the move and the rename.
  EXPECT_THAT(describe(r.changes), ElementsAre("folder.filesNotRead 1", "folder.fileRemoved a/", "folder.fileAdded b/",
                                               "folder.fileMoved a/report.txt->b/report.txt",
                                               "folder.fileRenamed notes.txt->notes-old.txt"));
  const auto* payload = r.payloadAs<FolderDiffPayload>();
  ASSERT_NE(payload, nullptr);
  // The payload lists the same rows without the note, naming the new path first and the old one
  // after the arrow.
  EXPECT_THAT(describe(*payload), ElementsAre("removed a/", "added b/", "moved b/report.txt<-a/report.txt",
                                              "renamed notes-old.txt<-notes.txt"));
  // Counts and totals cover files only: three per side, and 16 + 10 + 4 bytes for the report,
  // notes and keep files in a.
  EXPECT_EQ(payload->oldFileCount(), 3);
  EXPECT_EQ(payload->newFileCount(), 3);
  EXPECT_EQ(payload->oldTotalSize(), 16 + 10 + 4);
  EXPECT_EQ(r.items.a.displayName, "A");
  // A folder item has no byte size.
  EXPECT_FALSE(r.items.a.byteSize.has_value());
  EXPECT_TRUE(r.items.b.modificationDate.has_value());
  // The partial count is reported between rename detection and hashing.
  EXPECT_THAT(recorded.events, ElementsAre("progress:folder.progress.scanning", "progress:folder.progress.renames",
                                           "partial:4", "progress:folder.progress.hashing"));
}

TEST_F(FolderComparatorTest, ChangeListOrderAcrossAllGroups) {
  writeFile(a(), "gone/x.txt", "x-content");
  writeFile(a(), "removed.txt", "only in A");
  writeFile(a(), "grew.txt", "12");
  writeFile(a(), "edited.txt", "aaaa");
  // An empty folder only in b is still reported as an added folder.
  std::filesystem::create_directory(b() / "new");
  writeFile(b(), "moved/x.txt", "x-content");
  writeFile(b(), "added.txt", "only in B!");
  writeFile(b(), "grew.txt", "123");
  // edited.txt keeps the same size with a new date, so its bytes must be read to tell it changed;
  // grew.txt differs in size.
  writeFile(b(), "edited.txt", "bbbb", 1'700'000'001);

  const CompareResult r = compare();
  // grew.txt precedes edited.txt although it sorts after it: the file changed in size comes before
  // the one found changed by reading.
  EXPECT_THAT(describe(r.changes),
              ElementsAre("folder.fileRemoved gone/", "folder.fileAdded moved/", "folder.fileAdded new/",
                          "folder.fileMoved gone/x.txt->moved/x.txt", "folder.fileRemoved removed.txt",
                          "folder.fileAdded added.txt", "folder.fileModified grew.txt", "folder.fileModified edited.txt"));
  EXPECT_THAT(recorded.events[2], "partial:6");
  // changes[5] is added.txt, whose 10-byte size is kept; the added folder moved/ at changes[1]
  // reports size 0.
  const auto* added = r.changes[5].as<FileAdded>();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->size(), 10);
  EXPECT_EQ(r.changes[1].as<FileAdded>()->size(), 0);
}

TEST_F(FolderComparatorTest, ChangesFollowTheOrderOfWholePathsAroundTheSlash) {
  // "x y", "x-y" and "x.y" sort before "x/…" and "x0" after it, so the items below "x" are not
  // reported right after "x" itself.
  for (const char* folder : {"x/y/z", "x y", "x-y", "x.y", "x0"}) std::filesystem::create_directories(a() / folder);
  for (const char* file : {"x/y.txt", "x y.txt", "x0.txt"}) writeFile(a(), file, "1");
  const CompareResult r = compare();
  // Folders all precede files, each group in byte order of the path without its trailing slash: '
  // ' (0x20), '-' and '.' (0x2E) sort before '/' (0x2F), and '0' (0x30) after it.
  EXPECT_THAT(describe(r.changes),
              ElementsAre("folder.fileRemoved x/", "folder.fileRemoved x y/", "folder.fileRemoved x-y/",
                          "folder.fileRemoved x.y/", "folder.fileRemoved x/y/", "folder.fileRemoved x/y/z/",
                          "folder.fileRemoved x0/", "folder.fileRemoved x y.txt", "folder.fileRemoved x/y.txt",
                          "folder.fileRemoved x0.txt"));
}

// quickChanges and deepChanges are the changes expected at each depth as describe() strings; an
// empty list also means identical.
struct ContentCase {
  std::string name;
  std::string before, after;
  long afterTime;
  std::vector<std::string> quickChanges;
  std::vector<std::string> deepChanges;
};

class FolderContentTest : public FolderComparatorTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(FolderContentTest, DecidesFromSizeDateAndDigest) {
  // Both depths run in one test; the files are rewritten before each, so the second run sees the
  // same pair.
  for (auto depth : {ComparisonOptions::Depth::quick, ComparisonOptions::Depth::deep}) {
    writeFile(a(), "f.bin", GetParam().before);
    // Only b's copy gets afterTime; the first case expects a's date to equal 1'700'000'000.
    writeFile(b(), "f.bin", GetParam().after, GetParam().afterTime);
    const CompareResult r = compare(folder_test::withDepth(depth));
    const auto& expected =
        depth == ComparisonOptions::Depth::quick ? GetParam().quickChanges : GetParam().deepChanges;
    EXPECT_EQ(describe(r.changes), expected);
    EXPECT_EQ(r.identical, expected.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderContentTest,
    ::testing::Values(
        // Same size and date: when that date is the only one, it proves nothing and quick mode reads
        // the pair too (where dates tell files apart, see the truth tests).
        ContentCase{"SameSizeSameDateDifferentBytes", "abcd", "wxyz", 1'700'000'000, {"folder.fileModified f.bin"},
                    {"folder.fileModified f.bin"}},
        ContentCase{"NewDateSameBytes", "abcd", "abcd", 1'700'009'999, {}, {}},
        ContentCase{"NewDateDifferentBytes", "abcd", "abce", 1'700'009'999, {"folder.fileModified f.bin"},
                    {"folder.fileModified f.bin"}},
        ContentCase{"DifferentSize", "abcd", "abc", 1'700'000'000, {"folder.fileModified f.bin"},
                    {"folder.fileModified f.bin"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(FolderComparatorTest, QuickModeHashesUpTo64MiBAndMarksLargerFilesUnread) {
  // At exactly quickHashLimit bytes the pair is still read, so the differing dates do not count as
  // a change and nothing is left unread.
  writeSparse(a(), "at-limit.bin", FolderComparator::quickHashLimit, 1'700'000'000);
  writeSparse(b(), "at-limit.bin", FolderComparator::quickHashLimit, 1'700'000'001);
  const CompareResult atLimit = compare();
  EXPECT_TRUE(atLimit.identical);
  EXPECT_FALSE(atLimit.truncated);

  // at-limit.bin stays in both folders, so the next comparison covers it too and only the file one
  // byte over the limit is reported.
  writeSparse(a(), "over.bin", FolderComparator::quickHashLimit + 1, 1'700'000'000);
  writeSparse(b(), "over.bin", FolderComparator::quickHashLimit + 1, 1'700'000'001);
  const CompareResult quick = compare();
  EXPECT_THAT(describe(quick.changes), ElementsAre("folder.fileModified over.bin"));
  EXPECT_TRUE(quick.truncated) << "a file reported changed unread leaves the result incomplete";
  const auto* modified = quick.changes[0].as<FileModified>();
  // Reported modified without reading, with equal sizes on both sides.
  EXPECT_EQ(modified->oldSize(), modified->newSize());

  // Deep mode reads the over-limit pair and finds it identical.
  const CompareResult deep = compare(folder_test::withDepth(ComparisonOptions::Depth::deep));
  EXPECT_TRUE(deep.identical);
  EXPECT_FALSE(deep.truncated);
}

TEST_F(FolderComparatorTest, APathThatIsAFileOnOneSideAndAFolderOnTheOther) {
  writeFile(a(), "x", "file");
  writeFile(b(), "x/y.txt", "inside");
  const CompareResult r = compare();
  // The folder is added first, then the file at the same path is removed, then the folder's
  // contents are added.
  EXPECT_THAT(describe(r.changes), ElementsAre("folder.fileAdded x/", "folder.fileRemoved x", "folder.fileAdded x/y.txt"));
  EXPECT_THAT(describe(*r.payloadAs<FolderDiffPayload>()), ElementsAre("added x/", "removed x", "added x/y.txt"));
}

TEST_F(FolderComparatorTest, CanonicallyEquivalentNamesMatchAndEachSideIsReadByItsOwnBytes) {
  writeFile(a(), "caf\u00e9.txt", "before");
  // Both names spell café, precomposed in a and decomposed in b; the contents differ at equal
  // sizes with different dates, so the pair is matched by name and then read.
  writeFile(b(), "cafe\u0301.txt", "after!", 1'700'000'001);
  writeFile(a(), "same\u00e9.txt", "equal");
  writeFile(b(), "same" "e\u0301.txt", "equal", 1'700'000'001);
  const CompareResult r = compare();
  // Only the café pair changes; the second pair with equal bytes is not reported.
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].kind(), FolderChangeKind::fileModified);
}

TEST_F(FolderComparatorTest, IgnoredAndHiddenNamesAreNotComparedButHiddenItemsOnOneSideAreNamed) {
  // Ignored entirely: it appears in neither the changes nor the payload, even with hidden files
  // included.
  writeFile(b(), ".DS_Store", "x");
  writeFile(b(), ".hidden", "x");
  writeFile(b(), ".git/config", "x");
  const CompareResult r = compare();
  // Hidden items on one side are named without being compared: .git's contents are not listed, and
  // none count toward the file count.
  EXPECT_THAT(describe(r.changes), ElementsAre("folder.hiddenItem .git", "folder.hiddenItem .hidden"));
  EXPECT_THAT(describe(*r.payloadAs<FolderDiffPayload>()), ElementsAre("added .git/", "added .hidden"));
  EXPECT_EQ(r.payloadAs<FolderDiffPayload>()->newFileCount(), 0);
  ComparisonOptions withHidden;
  withHidden.includeHiddenFiles = true;
  // Including hidden files turns them into ordinary additions, with .git's contents listed.
  EXPECT_THAT(describe(compare(withHidden).changes),
              ElementsAre("folder.fileAdded .git/", "folder.fileAdded .git/config", "folder.fileAdded .hidden"));
}

TEST_F(FolderComparatorTest, LinksAndSpecialFilesAreComparedWithoutFollowingOrOpening) {
  std::filesystem::create_symlink("/dev/zero", a() / "zero");
  std::filesystem::create_symlink("/dev/null", b() / "zero");  // same length, another target
  // Both FIFOs get different dates yet are not reported, so they are compared without being
  // opened.
  ASSERT_EQ(::mkfifo((a() / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((b() / "fifo").c_str(), 0600), 0);
  setTime(a() / "zero", 1'700'000'000);
  setTime(b() / "zero", 1'700'000'001);
  setTime(a() / "fifo", 1'700'000'000);
  setTime(b() / "fifo", 1'700'000'001);
  // Links to the folder itself would loop if followed; with different dates they still produce no
  // change.
  std::filesystem::create_directory_symlink(".", a() / "loop");
  std::filesystem::create_directory_symlink(".", b() / "loop");
  setTime(a() / "loop", 1'700'000'000);
  setTime(b() / "loop", 1'700'000'001);
  // Only the link whose target text changed is reported.
  EXPECT_THAT(describe(compare().changes), ElementsAre("folder.fileModified zero"));
}

TEST_F(FolderComparatorTest, AnEmptyFolderPairIsIdenticalWithAnEmptyPayload) {
  const CompareResult r = compare();
  EXPECT_TRUE(r.identical);
  EXPECT_THAT(r.payloadAs<FolderDiffPayload>()->rows(), IsEmpty());
  // The event sequence is the same as for a non-empty comparison, with a partial count of 0.
  EXPECT_THAT(recorded.events, ElementsAre("progress:folder.progress.scanning", "progress:folder.progress.renames",
                                           "partial:0", "progress:folder.progress.hashing"));
}

TEST_F(FolderComparatorTest, AFailureOnTheBeforeSideEndsTheComparisonBeforeTheAfterSide) {
  // With a removed, the expected text names A and Before: the error from the Before side is the
  // one raised, using the item's display name rather than its path.
  std::filesystem::remove(a());
  const ComparisonPair pair(
      ComparisonItem(UUID::random(), ComparisonItem::Source::url(a()), UTType::folder(), "A"),
      ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory({}, "B"), UTType::folder(), "B"));
  try {
    FolderComparator().compare(pair, folder_test::recordingContext(recorded));
    FAIL();
  } catch (const DrevalonError& e) {
    EXPECT_STREQ(e.what(), "Cannot enumerate A (Before)");
  }
}

TEST_F(FolderComparatorTest, CancellationEndsTheComparison) {
  writeFile(a(), "x.txt", "x");
  std::stop_source source;
  // With the scope holding a stopped token, compare() must throw CancellationError.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(compare(), CancellationError);
}

TEST_F(FolderComparatorTest, AFileThatVanishesOrShrinksAfterTheListingFailsNamingIt) {
  writeFile(a(), "v.txt", "vanishing");
  writeFile(a(), "s.txt", "shrinking");
  // Listed first, then changed, so the tree still holds the original entries.
  const FolderTree tree = FolderReader().read(a(), {});
  std::filesystem::remove(a() / "v.txt");
  std::filesystem::resize_file(a() / "s.txt", 3);
  try {
    folder_internal::contentDigest(tree, tree.entries.at("v.txt"), "Before");
    FAIL();
  } catch (const DrevalonError& e) {
    EXPECT_EQ(std::string(e.what()), "No such file: " + (a() / "v.txt").string() + " (Before)");
  }
  try {
    // The side label is the caller's argument, so a's file reads as After here.
    folder_internal::contentDigest(tree, tree.entries.at("s.txt"), "After");
    FAIL();
  } catch (const DrevalonError& e) {
    EXPECT_EQ(std::string(e.what()), (a() / "s.txt").string() + " changed while it was being compared (After)");
  }
}

// Files of one size on both sides are read side by side; the answer is the one their digests give,
// for small files, for files streamed in chunks, and for empty ones.
TEST_F(FolderComparatorTest, SameContentAgreesWithTheDigests) {
  const std::string large(3 * 1024 * 1024 + 17, 'x');
  std::string largeEdited = large;
  largeEdited[largeEdited.size() - 2] = 'y';  // in the last, partial chunk
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases{{"small-same", "abcdef", "abcdef"},
                                {"small-edited", "abcdef", "abcxef"},
                                {"empty", "", ""},
                                {"large-same", large, large},
                                {"large-edited", large, largeEdited}};
  for (const Case& c : cases) {
    // Dates differ on every pair, so no answer can come from the date.
    writeFile(a(), c.name, c.before, 1'700'000'000);
    writeFile(b(), c.name, c.after, 1'700'000'100);
  }
  const FolderTree treeA = FolderReader().read(a(), {});
  const FolderTree treeB = FolderReader().read(b(), {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FolderEntry& entryA = treeA.entries.at(c.name);
    const FolderEntry& entryB = treeB.entries.at(c.name);
    // sameContent must agree both with comparing the two digests and with the bytes written.
    EXPECT_EQ(folder_internal::sameContent(treeA, entryA, treeB, entryB),
              folder_internal::contentDigest(treeA, entryA, "Before") ==
                  folder_internal::contentDigest(treeB, entryB, "After"));
    EXPECT_EQ(folder_internal::sameContent(treeA, entryA, treeB, entryB), c.before == c.after);
  }
}

TEST_F(FolderComparatorTest, AFileChangedAfterTheListingFailsTheByteComparisonNamingIt) {
  const std::string large(2 * 1024 * 1024, 'x');
  writeFile(a(), "grew.txt", "");
  // Both listings record grew.txt as empty and shrank.bin at 2 MiB.
  writeFile(b(), "grew.txt", "", 1'700'000'100);
  writeFile(a(), "shrank.bin", large);
  writeFile(b(), "shrank.bin", large, 1'700'000'100);
  const FolderTree treeA = FolderReader().read(a(), {});
  const FolderTree treeB = FolderReader().read(b(), {});
  // Rewritten with the same date, so only the size differs from the listing; shrank.bin is then
  // cut to 1 MiB.
  writeFile(b(), "grew.txt", "now with content", 1'700'000'100);
  std::filesystem::resize_file(b() / "shrank.bin", 1024 * 1024);
  for (const char* name : {"grew.txt", "shrank.bin"}) {
    try {
      folder_internal::sameContent(treeA, treeA.entries.at(name), treeB, treeB.entries.at(name));
      FAIL() << name;
    } catch (const DrevalonError& e) {
      // Both failures name b's path with After: the second tree passed to sameContent is the After
      // side, and the copies in a are unchanged.
      EXPECT_EQ(std::string(e.what()), (b() / name).string() + " changed while it was being compared (After)");
    }
  }
}

// --- Rename and move detection -------------------------------------------------------------------

class RenameDetectionTest : public FolderComparatorTest {
 protected:
  // Builds the two inputs detectRenames expects: files only in a and files only in b, directories
  // excluded, each sorted by relativePath in byte order.
  FolderComparator::RenameDetection detect(ComparisonOptions::Depth depth = ComparisonOptions::Depth::quick) {
    const FolderTree treeA = FolderReader().read(a(), {});
    const FolderTree treeB = FolderReader().read(b(), {});
    auto sortedFiles = [](const FolderTree& only, const FolderTree& other) {
      std::vector<FolderEntry> files;
      for (const auto& [key, entry] : only.entries) {
        if (!entry.isDirectory && other.entries.count(key) == 0) files.push_back(entry);
      }
      std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) { return x.relativePath < y.relativePath; });
      return files;
    };
    return FolderComparator::detectRenames(sortedFiles(treeA, treeB), sortedFiles(treeB, treeA), treeA, treeB, depth);
  }
  static std::vector<std::string> paths(const std::vector<FolderEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.relativePath);
    return out;
  }
};

TEST_F(RenameDetectionTest, PairsByContentWithParents) {
  writeFile(a(), "a/report.txt", "same");
  writeFile(b(), "b/report.txt", "same");
  writeFile(a(), "notes.txt", "notes");
  writeFile(b(), "notes-old.txt", "notes");
  writeFile(a(), "differs.txt", "1234");
  writeFile(b(), "other.txt", "5678");
  const auto d = detect();
  // Each Rename holds the old and new paths and then their parent folders, empty at the top level;
  // differs.txt and other.txt have one size but other bytes, so they stay unpaired.
  EXPECT_THAT(d.renames, ElementsAre(FolderComparator::Rename{"a/report.txt", "b/report.txt", "a", "b", true},
                                     FolderComparator::Rename{"notes.txt", "notes-old.txt", "", "", true}));
  EXPECT_THAT(paths(d.unpairedRemoved), ElementsAre("differs.txt"));
  EXPECT_THAT(paths(d.unpairedAdded), ElementsAre("other.txt"));
}

TEST_F(RenameDetectionTest, DuplicatesPairFirstWithFirst) {
  for (const char* name : {"x1", "x2"}) writeFile(a(), name, "copy");
  for (const char* name : {"y1", "y2"}) writeFile(b(), name, "copy");
  const auto d = detect();
  // Equal files pair in sorted order: the first removed with the first added, and so on.
  EXPECT_THAT(d.renames, ElementsAre(FolderComparator::Rename{"x1", "y1", "", "", true},
                                     FolderComparator::Rename{"x2", "y2", "", "", true}));
}

TEST_F(RenameDetectionTest, AnUnreadableCandidateIsPassedOverForALaterOne) {
  writeFile(a(), "old.txt", "data");
  writeFile(b(), "a-copy.txt", "data");
  writeFile(b(), "b-copy.txt", "data");
  writeFile(b(), "c-copy.txt", "data");
  const FolderTree treeA = FolderReader().read(a(), {});
  const FolderTree treeB = FolderReader().read(b(), {});
  std::filesystem::remove(b() / "a-copy.txt");  // gone between the listing and the hashing
  // Passed in this order, so a-copy is tried first; its failed read skips it instead of failing
  // detection, and it stays unpaired like c-copy.
  const std::vector<FolderEntry> added{treeB.entries.at("a-copy.txt"), treeB.entries.at("b-copy.txt"),
                                       treeB.entries.at("c-copy.txt")};
  const auto d = FolderComparator::detectRenames({treeA.entries.at("old.txt")}, added, treeA, treeB,
                                                 ComparisonOptions::Depth::quick);
  EXPECT_THAT(d.renames, ElementsAre(FolderComparator::Rename{"old.txt", "b-copy.txt", "", "", true}));
  EXPECT_THAT(paths(d.unpairedAdded), ElementsAre("a-copy.txt", "c-copy.txt"));
}

TEST_F(RenameDetectionTest, OnlyItemsOfTheSameKindPair) {
  // Each pair would match on content alone: an empty file against a FIFO, and a file holding a
  // link's target text against that link.
  writeFile(a(), "empty.txt", "");
  ASSERT_EQ(::mkfifo((b() / "fifo").c_str(), 0600), 0);
  writeFile(a(), "link-text", "target");
  std::filesystem::create_symlink("target", b() / "link");
  EXPECT_THAT(detect().renames, IsEmpty());
}

TEST_F(RenameDetectionTest, QuickModeNeverPairsFilesOver64MiB) {
  // 100 << 20 bytes is 100 MiB, over the 64 MiB quick limit, so only deep mode reads the pair and
  // pairs it into moved.
  writeSparse(a(), "big.bin", 100 << 20, 1'700'000'000);
  writeSparse(b(), "moved/big.bin", 100 << 20, 1'700'000'000);
  EXPECT_THAT(detect().renames, IsEmpty());
  EXPECT_THAT(detect(ComparisonOptions::Depth::deep).renames,
              ElementsAre(FolderComparator::Rename{"big.bin", "moved/big.bin", "", "moved", true}));
}

TEST_F(RenameDetectionTest, NothingToPair) {
  writeFile(a(), "only-removed.txt", "x");
  // A file removed with nothing added stays unpaired rather than being dropped.
  const auto d = detect();
  EXPECT_THAT(d.renames, IsEmpty());
  EXPECT_THAT(paths(d.unpairedRemoved), ElementsAre("only-removed.txt"));
  EXPECT_THAT(d.unpairedAdded, IsEmpty());
}

}  // namespace
}  // namespace drevalon
