// The folder change records (kinds, summaries, locations, details, confidence) and the payload's
// statuses and row order.
#include "folder/folder_change.h"

#include <sys/sysmacros.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/localization.h"

namespace drevalon {
namespace {

// English for every test so summaries can be compared with English strings; TearDown resets the
// process-wide locale for the tests that follow.
class FolderChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }
};

struct RecordCase {
  std::string name;
  AnyChange change;
  std::string kind;
  ChangeCategory category;
  Confidence confidence;
  std::string summary;
  std::string location;
};

TEST_F(FolderChangeTest, Records) {
  // The size given to FileAdded does not show in the summary, a "%@" inside a path is kept
  // literally, and renames and moves are located at their new path; only an unconfirmed rename or
  // move drops to likely.
  const RecordCase cases[] = {
      {"folder added", FileAdded("docs/img", true, 0), "folder.fileAdded", ChangeCategory::structure,
       Confidence::certain, "Added folder docs/img.", "docs/img"},
      {"file added", FileAdded("docs/img", false, 5), "folder.fileAdded", ChangeCategory::structure,
       Confidence::certain, "Added docs/img.", "docs/img"},
      {"folder removed", FileRemoved("old", true), "folder.fileRemoved", ChangeCategory::structure,
       Confidence::certain, "Removed folder old.", "old"},
      {"file removed", FileRemoved("a \"b\" ü.txt", false), "folder.fileRemoved", ChangeCategory::structure,
       Confidence::certain, "Removed a \"b\" ü.txt.", "a \"b\" ü.txt"},
      {"modified", FileModified("x%@y", 1, 2), "folder.fileModified", ChangeCategory::content, Confidence::certain,
       "Changed x%@y.", "x%@y"},
      {"renamed confirmed", FileRenamed("a.txt", "b.txt", true), "folder.fileRenamed", ChangeCategory::structure,
       Confidence::certain, "Renamed a.txt to b.txt.", "b.txt"},
      {"renamed unconfirmed", FileRenamed("a.txt", "b.txt", false), "folder.fileRenamed", ChangeCategory::structure,
       Confidence::likely, "Renamed a.txt to b.txt.", "b.txt"},
      {"moved", FileMoved("a/x.txt", "b/x.txt", true), "folder.fileMoved", ChangeCategory::structure,
       Confidence::certain, "Moved a/x.txt to b/x.txt.", "b/x.txt"},
      {"moved unconfirmed", FileMoved("a/x.txt", "b/x.txt", false), "folder.fileMoved", ChangeCategory::structure,
       Confidence::likely, "Moved a/x.txt to b/x.txt.", "b/x.txt"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.change.kind().rawValue(), c.kind);
    EXPECT_EQ(c.change.category(), c.category);
    // Every record here has minor impact whatever its kind.
    EXPECT_EQ(c.change.impact(), ChangeImpact::minor);
    EXPECT_EQ(c.change.confidence(), c.confidence);
    EXPECT_EQ(drevalonLocalized(c.change.summary()), c.summary);
    ASSERT_TRUE(c.change.location().has_value());
    // Each location is a relative path, whose text is checked next.
    EXPECT_EQ(c.change.location()->alternative(), ChangeLocation::Alternative::relativePath);
    EXPECT_EQ(c.change.location()->text(), c.location);
  }
  EXPECT_EQ(FileMoved::staticKind(), FolderChangeKind::fileMoved);
}

TEST_F(FolderChangeTest, OnlyModifiedHasASizeDetail) {
  // Only FileModified gives a size detail, old and new written as decimal text, including -1.
  EXPECT_THAT(AnyChange(FileModified("f", 1024, 2048)).details(),
              ::testing::ElementsAre(ChangeDetail{"size", "1024", "2048"}));
  EXPECT_THAT(AnyChange(FileModified("f", -1, 0)).details(), ::testing::ElementsAre(ChangeDetail{"size", "-1", "0"}));
  EXPECT_TRUE(AnyChange(FileAdded("f", false, 3)).details().empty());
  EXPECT_TRUE(AnyChange(FileRenamed("f", "g", true)).details().empty());
}

// An item with no content (a FIFO, socket or device) is told by its kind and device numbers, each
// only when it changed; the size stays only beside a file or link, for which it says something.
TEST_F(FolderChangeTest, AnItemThatIsNoFileIsDetailedByItsKindAndDeviceNumbers) {
  using Kind = FolderItemKind::Kind;
  // Two character devices differing only in the minor number, a block device with other numbers,
  // and a block device with the same numbers as null, so kind and device numbers can change apart.
  const FolderItemKind null{Kind::characterDevice, makedev(1, 3)};
  const FolderItemKind zero{Kind::characterDevice, makedev(1, 5)};
  const FolderItemKind disk{Kind::blockDevice, makedev(259, 1048575)};
  const FolderItemKind nullAsBlock{Kind::blockDevice, makedev(1, 3)};
  const FolderItemKind fifo{Kind::fifo, 0}, socket{Kind::socket, 0}, file{Kind::file, 0}, link{Kind::symbolicLink, 0};
  // Details come in the order size, kind, device. In these cases size appears only when a file or
  // link is on one side, kind only when the kinds differ and not both are file or link, and device
  // when the numbers differ, with nullopt on the side that has none.
  const struct {
    const char* name;
    FolderItemKind before, after;
    std::int64_t beforeSize, afterSize;
    std::vector<ChangeDetail> details;
  } cases[] = {
      {"devices of other numbers", null, zero, 0, 0, {{"device", "major 1, minor 3", "major 1, minor 5"}}},
      {"a character device that became a block device of the same numbers", null, nullAsBlock, 0, 0,
       {{"kind", "character device", "block device"}}},
      {"a character device that became a block device", null, disk, 0, 0,
       {{"kind", "character device", "block device"}, {"device", "major 1, minor 3", "major 259, minor 1048575"}}},
      {"a FIFO that became a device", fifo, null, 0, 0,
       {{"kind", "FIFO (named pipe)", "character device"}, {"device", std::nullopt, "major 1, minor 3"}}},
      {"a socket that became a FIFO", socket, fifo, 0, 0, {{"kind", "socket", "FIFO (named pipe)"}}},
      {"a file that became a FIFO", file, fifo, 12, 0,
       {{"size", "12", "0"}, {"kind", "file", "FIFO (named pipe)"}}},
      {"a device that became a link", zero, link, 0, 9,
       {{"size", "0", "9"}, {"kind", "character device", "symbolic link"}, {"device", "major 1, minor 5", std::nullopt}}},
      {"a link that became a file", link, file, 9, 12, {{"size", "9", "12"}}},
  };
  for (const auto& c : cases) {
    // Streams the case name so a mismatch names the transition.
    EXPECT_EQ(AnyChange(FileModified("dev", c.beforeSize, c.afterSize, c.before, c.after)).details(), c.details)
        << c.name;
  }
  // Under German the device wording is capitalized and the kind names are translated, while the
  // detail names stay as they are.
  DrevalonLocale::setCurrent(Locale("de"));
  EXPECT_THAT(AnyChange(FileModified("dev", 0, 0, null, zero)).details(),
              ::testing::ElementsAre(ChangeDetail{"device", "Major 1, Minor 3", "Major 1, Minor 5"}));
  EXPECT_THAT(AnyChange(FileModified("dev", 0, 0, null, disk)).details(),
              ::testing::ElementsAre(ChangeDetail{"kind", "zeichenorientiertes Gerät", "blockorientiertes Gerät"},
                                     ChangeDetail{"device", "Major 1, Minor 3", "Major 259, Minor 1048575"}));
}

TEST_F(FolderChangeTest, TranslatedSummary) {
  DrevalonLocale::setCurrent(Locale("de"));
  // The translation reorders the sentence around both paths.
  EXPECT_EQ(drevalonLocalized(AnyChange(FileMoved("a/x", "b/x", true)).summary()), "a/x nach b/x verschoben.");
}

TEST(FolderDiffPayloadTest, StatusRawValuesRoundTrip) {
  using Status = FolderDiffPayload::Status;
  for (Status s : {Status::unchanged, Status::added, Status::removed, Status::modified, Status::renamed, Status::moved}) {
    // Every status maps to a raw value and back.
    EXPECT_EQ(FolderDiffPayload::statusFromRawValue(FolderDiffPayload::rawValue(s)), s);
  }
  // A string that is no status's raw value, even the empty one, gives nullopt.
  EXPECT_EQ(FolderDiffPayload::statusFromRawValue("changed"), std::nullopt);
  EXPECT_EQ(FolderDiffPayload::statusFromRawValue(""), std::nullopt);
}

TEST(FolderDiffPayloadTest, RowsSortByCodePointsOfTheirNormalForm) {
  using Status = FolderDiffPayload::Status;
  std::vector<FolderDiffPayload::Row> rows{{"b", false, Status::added, {}},
                                           {"a/x", false, Status::added, {}},
                                           {"B", false, Status::added, {}},
                                           {"e\u0301", false, Status::added, {}},
                                           {"a", true, Status::removed, {}},
                                           {"\u00e9", false, Status::removed, {}}};
  // Expected order: "B" before "a" as uppercase letters have lower code points, "a" before "a/x"
  // as its prefix, and both spellings of é after "b".
  sortRowsByPath(rows);
  std::vector<std::string> paths;
  // Appending the raw status shows which of two equal paths came first.
  for (const auto& r : rows) paths.push_back(r.path + FolderDiffPayload::rawValue(r.status));
  // The two spellings of é are equal and keep their order.
  EXPECT_THAT(paths, ::testing::ElementsAre("Badded", "aremoved", "a/xadded", "badded", "e\u0301added", "\u00e9removed"));
}

}  // namespace
}  // namespace drevalon
