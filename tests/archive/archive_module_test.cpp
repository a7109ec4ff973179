// The archive reader's model, the change records, the comparator's passes and payload, the story
// rule and the registration, over archives written in code; then whole comparisons through a
// comparison service.
#include <fstream>
#include <functional>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/archive_change.h"
#include "archive/archive_comparator.h"
#include "archive/archive_module.h"
#include "archive/archive_reader.h"
#include "archive/archive_rules.h"
#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/localization.h"
#include "folder/folder_change.h"
#include "platform/cancellation.h"
#include "test_support/temp_dir.h"
#include "zip_writer.h"

namespace drevalon {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::vector<std::string> keysOf(const ArchiveModel& model) {
  std::vector<std::string> out;
  // Each entry is listed by its own path, not its map key, with "/" added for a directory. A
  // repeated entry filed under a repeat key still shows as its plain path, so a directory "docs"
  // kept under ArchiveModel::repeatKey("docs", 1) reads as "docs/".
  for (const auto& [key, e] : model.entries) out.push_back(e.path + (e.isDirectory ? "/" : ""));
  return out;
}

std::vector<std::string> describe(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const AnyChange& c : changes) {
    std::string text = c.kind().rawValue() + " ";
    // A rename is handled before the location because a rename's location is only its new path
    // (see ChangeRecords), and the expected strings need both sides.
    if (const auto* r = c.as<EntryRenamed>()) text += r->oldPath() + "->" + r->newPath();
    else text += c.location()->text();
    out.push_back(text);
  }
  return out;
}

// Writes each payload row as its status, a space and its path, then "<-" and the counterpart when
// the row has one, then "/" for a directory. A rename row therefore reads "renamed y.txt<-x.txt",
// with the new path first.
std::vector<std::string> describe(const FolderDiffPayload& payload) {
  std::vector<std::string> out;
  for (const auto& row : payload.rows()) {
    std::string text = std::string(FolderDiffPayload::rawValue(row.status)) + " " + row.path;
    if (row.counterpart) text += "<-" + *row.counterpart;
    if (row.isDirectory) text += "/";
    out.push_back(text);
  }
  return out;
}

// Builds a result tagged with the archive comparator's id around changes made in code, so the
// story rule can be run without reading any file.
CompareResult resultWith(std::vector<AnyChange> changes) {
  CompareResult r;
  r.comparatorID = ArchiveComparator::staticID();
  r.changes = std::move(changes);
  return r;
}

// Keys each entry by its path in the order given. A later entry with the same path overwrites an
// earlier one, unlike the reader, which keeps repeats under repeat keys. The brace fields are
// path, directory flag, uncompressed size and a 32-bit value, which the cases treat as the CRC.
ArchiveModel modelOf(std::initializer_list<ArchiveEntry> entries) {
  ArchiveModel m;
  for (const ArchiveEntry& e : entries) m.entries[e.path] = e;
  return m;
}

class ArchiveTest : public ::testing::Test {
 protected:
  // The expected summaries and headlines are English strings, so every test starts in that locale.
  // TearDown resets the locale so the German locale set in StoryRule does not carry over into
  // later tests.
  void SetUp() override { DrevalonLocale::setCurrent(Locale("en")); }
  void TearDown() override { DrevalonLocale::resetForTesting(); }

  // Every call writes to the same r.zip and parses it right away. The model is returned by value,
  // so overwriting the file on a later call does not affect a model already read.
  ArchiveModel read(test_zip::Writer& w) { return ArchiveReader().read(w.writeTo(dir.path() / "r.zip")); }

  test_support::TempDir dir;
};

// --- Reader -------------------------------------------------------------------------------------

TEST_F(ArchiveTest, TrimsPathsAndSkipsEmptyNames) {
  test_zip::Writer w;
  w.add("a/", "");
  w.add("a/b.txt", "12345");
  w.add("/c.txt", "123");
  w.add("d/e/", "");
  w.add("/", "");
  w.add("//", "");
  w.add("", "");
  w.add("dir\\x.txt", "");
  w.add("A.txt", "");
  const ArchiveModel m = read(w);
  // A leading "/" is trimmed ("/c.txt" becomes "c.txt"). Names that are empty, or empty after
  // trimming ("/", "//", ""), give no entry. A backslash is kept as an ordinary character, and
  // case is kept as written.
  EXPECT_THAT(keysOf(m), UnorderedElementsAre("a/", "a/b.txt", "c.txt", "d/e/", "dir\\x.txt", "A.txt"));
  // The four files are a/b.txt, c.txt, dir\x.txt and A.txt; directories are not counted. The total
  // is 5 + 3 + 0 + 0 = 8 bytes.
  EXPECT_EQ(m.fileCount(), 4);
  EXPECT_EQ(m.totalSize(), 8);
}

TEST_F(ArchiveTest, EveryEntryOfARepeatedPathIsKept) {
  // The last entry of a path is under the path's key; each earlier one under a key of its own.
  test_zip::Writer fileLast;
  fileLast.add("docs/", "");
  fileLast.add("docs", "now a file");
  // The directory "docs/" and the file "docs" share the key "docs". The later one, the file, takes
  // the plain key, and the directory moves to repeat key 1.
  const ArchiveModel files = read(fileLast);
  EXPECT_THAT(keysOf(files), UnorderedElementsAre("docs", "docs/"));
  EXPECT_FALSE(files.entries.at("docs").isDirectory);
  EXPECT_TRUE(files.entries.at(ArchiveModel::repeatKey("docs", 1)).isDirectory);

  test_zip::Writer thrice;
  thrice.add("same", "first");
  thrice.add("same", "second!");
  thrice.add("same", "third");
  const ArchiveModel m = read(thrice);
  ASSERT_EQ(m.entries.size(), 3u);
  // Repeat keys number the earlier copies from 1 in directory order: "first" (5 bytes) is 1 and
  // "second!" (7 bytes) is 2. The last copy, "third", keeps the plain key. Its index 2 is its
  // zero-based place in the directory.
  EXPECT_EQ(m.entries.at(ArchiveModel::repeatKey("same", 1)).uncompressedSize, 5);
  EXPECT_EQ(m.entries.at(ArchiveModel::repeatKey("same", 2)).uncompressedSize, 7);
  EXPECT_EQ(m.entries.at("same").uncompressedSize, 5);
  EXPECT_EQ(m.entries.at("same").index, 2u);

  test_zip::Writer composed;
  composed.add("caf\u00e9", "nfc", {.utf8Flag = true});
  composed.add("cafe\u0301", "nfd!", {.utf8Flag = true});
  const ArchiveModel c = read(composed);
  ASSERT_EQ(c.entries.size(), 2u);
  // The precomposed and decomposed spellings of the name share one key. The later, decomposed
  // entry holds the plain key but keeps its own spelling in path.
  EXPECT_EQ(c.entries.at("caf\u00e9").path, "cafe\u0301");
  EXPECT_EQ(c.entries.at(ArchiveModel::repeatKey("caf\u00e9", 1)).path, "caf\u00e9");
}

TEST_F(ArchiveTest, AnEndRecordThatDeclaresTooFewEntriesHidesNone) {
  test_zip::Writer w;
  w.add("one", "1");
  w.add("two", "2");
  w.add("three", "3");
  w.declaredCount = 1;
  const ArchiveModel m = read(w);
  // The reader lists every record actually present even when the end record declares fewer.
  // Reading past the declared count is not counted as damage.
  EXPECT_THAT(keysOf(m), UnorderedElementsAre("one", "two", "three"));
  EXPECT_FALSE(m.damage.has_value());

  test_zip::Writer tooMany;  // more declared than there are: the directory ends early
  tooMany.add("one", "1");
  tooMany.declaredCount = 3;
  const ArchiveModel short_ = read(tooMany);
  EXPECT_THAT(keysOf(short_), ElementsAre("one"));
  ASSERT_TRUE(short_.damage.has_value());
  // One record is present where three are declared. Damage is reported at index 1, the zero-based
  // position of the first record that could not be read.
  EXPECT_EQ(short_.damage->index, 1u);
}

TEST_F(ArchiveTest, ReaderEdgeCases) {
  test_zip::Writer w;
  w.add("link", "target", {.mode = 0120777});
  w.add("dosdir", "", {.host = 0, .dosAttributes = 0x10});
  w.add("caf\x82", "");
  const ArchiveModel m = read(w);
  // Unix mode 0120777 is a symbolic link. It is not taken as a directory, and its 6-byte target
  // counts in totalSize like any file.
  EXPECT_FALSE(m.entries.at("link").isDirectory);
  EXPECT_EQ(m.totalSize(), 6);
  // Host 0 with DOS attribute 0x10 marks a directory, even though the name has no trailing slash.
  EXPECT_TRUE(m.entries.at("dosdir").isDirectory);
  // This name is stored without the UTF-8 flag. Its byte 0x82 is decoded so that the entry is
  // keyed as "café".
  EXPECT_EQ(m.entries.count("caf\u00e9"), 1u);

  test_zip::Writer damaged;
  damaged.add("one", "1");
  damaged.add("two", "2");
  damaged.add("three", "3", {.breakLocalHeader = true});
  const ArchiveModel partial = read(damaged);
  // Entries read before the broken local header are kept. Damage records which part failed and the
  // zero-based index of the entry where reading stopped.
  EXPECT_THAT(keysOf(partial), UnorderedElementsAre("one", "two"));
  ASSERT_TRUE(partial.damage.has_value());
  EXPECT_EQ(partial.damage->part, ArchiveDamage::Part::localHeader);
  EXPECT_EQ(partial.damage->index, 2u);
  test_zip::Writer intact;
  intact.add("one", "1");
  EXPECT_FALSE(read(intact).damage.has_value());

  test_zip::Writer empty;
  const ArchiveModel none = read(empty);
  EXPECT_TRUE(none.entries.empty());
  // An archive with no entries is read without error and gives an empty model with no damage
  // checks to fail.
  EXPECT_EQ(none.fileCount(), 0);

  std::ofstream(dir.path() / "text.zip") << "not a zip at all, not even close to one really";
  // A file that is not an archive at all throws, instead of giving an empty model.
  EXPECT_THROW(ArchiveReader().read(dir.path() / "text.zip"), DrevalonError);
}

TEST_F(ArchiveTest, CancellationStopsTheListing) {
  test_zip::Writer w;
  w.add("x", "x");
  const auto path = w.writeTo(dir.path() / "c.zip");
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  // The stop is requested before reading starts, and the scope hands the token to the reader. The
  // read of a one-entry archive is cancelled, but the read of an empty archive completes. The
  // check therefore happens while entries are listed, not once at the start.
  EXPECT_THROW(ArchiveReader().read(path), CancellationError);
  test_zip::Writer empty;
  EXPECT_NO_THROW(ArchiveReader().read(empty.writeTo(dir.path() / "e.zip")));
}

// --- Changes ------------------------------------------------------------------------------------

TEST_F(ArchiveTest, ChangeRecords) {
  const AnyChange added = EntryAdded("d/a b.txt");
  const AnyChange removed = EntryRemoved("\"q\".txt");
  const AnyChange modified = EntryModified("m.bin", 10, 10);
  const AnyChange renamed = EntryRenamed("x.txt", "y.txt");
  EXPECT_EQ(drevalonLocalized(added.summary()), "Added d/a b.txt to the archive.");
  EXPECT_EQ(drevalonLocalized(removed.summary()), "Removed \"q\".txt from the archive.");
  EXPECT_EQ(drevalonLocalized(modified.summary()), "Changed m.bin inside the archive.");
  EXPECT_EQ(drevalonLocalized(renamed.summary()), "Renamed x.txt to y.txt.");
  // A modified entry lists its old and new size even when they are equal (10 and 10). The content
  // change was found by something other than size.
  EXPECT_THAT(modified.details(), ElementsAre(ChangeDetail{"size", "10", "10"}));
  EXPECT_TRUE(renamed.details().empty());
  // A rename is located at its new path. Its confidence is only likely, while an addition is
  // certain.
  EXPECT_EQ(renamed.location()->text(), "y.txt");
  EXPECT_EQ(renamed.confidence(), Confidence::likely);
  EXPECT_EQ(added.confidence(), Confidence::certain);
  EXPECT_EQ(modified.category(), ChangeCategory::content);
  EXPECT_EQ(removed.category(), ChangeCategory::structure);
  EXPECT_EQ(renamed.impact(), ChangeImpact::minor);
  EXPECT_EQ(renamed.kind().rawValue(), "archive.entryRenamed");
}

// --- Comparator ---------------------------------------------------------------------------------

TEST_F(ArchiveTest, PassesInOrderWithSortedRows) {
  const ArchiveModel a = modelOf({{"a.txt", false, 10, 1}, {"d", true, 0, 0}, {"x.txt", false, 3, 5}});
  const ArchiveModel b = modelOf({{"a.txt", false, 10, 2}, {"e", true, 0, 0}, {"y.txt", false, 3, 5}});
  // a.txt keeps its size but changes its CRC, so it is modified. Directory d is removed and e is
  // added. x.txt and y.txt have equal size and CRC, so they pair as a rename.
  const auto d = ArchiveComparator::differences(a, b);
  EXPECT_THAT(describe(d.changes), ElementsAre("archive.entryRenamed x.txt->y.txt", "archive.entryRemoved d",
                                               "archive.entryAdded e", "archive.entryModified a.txt"));
  const auto* payload = dynamic_cast<const FolderDiffPayload*>(d.payload.get());
  // Payload rows are sorted by path (a.txt, d/, e/, y.txt), whatever order the change passes
  // produce.
  EXPECT_THAT(describe(*payload), ElementsAre("modified a.txt", "removed d/", "added e/", "renamed y.txt<-x.txt"));
  // The old side has two files, a.txt and x.txt, because directory d is not counted. The new total
  // is 10 + 3 = 13 bytes.
  EXPECT_EQ(payload->oldFileCount(), 2);
  EXPECT_EQ(payload->newTotalSize(), 13);
}

TEST_F(ArchiveTest, PairingRules) {
  struct Case {
    std::string name;
    ArchiveModel a, b;
    std::vector<std::string> changes;
  };
  // Each case gives two models and the exact change order expected. Renames pair files of equal
  // size and CRC, taken in path order. Directories never pair. A path that switches between file
  // and directory becomes a removal plus an addition, unless the old file's content reappears
  // elsewhere.
  const Case cases[] = {
      {"duplicates pair in path order",
       modelOf({{"a1", false, 4, 9}, {"a2", false, 4, 9}}),
       modelOf({{"b1", false, 4, 9}, {"b2", false, 4, 9}}),
       {"archive.entryRenamed a1->b1", "archive.entryRenamed a2->b2"}},
      {"empty files pair with the first empty one",
       modelOf({{"e1", false, 0, 0}}),
       modelOf({{"f1", false, 0, 0}, {"f2", false, 0, 0}}),
       {"archive.entryRenamed e1->f1", "archive.entryAdded f2"}},
      {"directories never pair and come after removed files",
       modelOf({{"old", true, 0, 0}, {"z.txt", false, 1, 1}}),
       modelOf({{"new", true, 0, 0}}),
       {"archive.entryRemoved z.txt", "archive.entryRemoved old", "archive.entryAdded new"}},
      {"a file that became a directory is removed and added",
       modelOf({{"p", false, 1, 1}}), modelOf({{"p", true, 0, 0}}), {"archive.entryRemoved p", "archive.entryAdded p"}},
      {"a directory that became a file is removed and added",
       modelOf({{"p", true, 0, 0}}), modelOf({{"p", false, 14, 3}}), {"archive.entryRemoved p", "archive.entryAdded p"}},
      {"a file that became a directory may pair with a moved file",
       modelOf({{"x", false, 14, 7}}), modelOf({{"x", true, 0, 0}, {"x/f", false, 14, 7}}),
       {"archive.entryRenamed x->x/f", "archive.entryAdded x"}},
      {"same size, other CRC", modelOf({{"s", false, 5, 1}}), modelOf({{"s", false, 5, 2}}),
       {"archive.entryModified s"}},
      {"dot names are compared like others", modelOf({}), modelOf({{".DS_Store", false, 1, 1}}),
       {"archive.entryAdded .DS_Store"}},
      {"no entries", modelOf({}), modelOf({}), {}},
  };
  // SCOPED_TRACE attaches the case name to any failure inside this loop iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(ArchiveComparator::differences(c.a, c.b).changes), c.changes);
  }
}

TEST_F(ArchiveTest, DamageHidesTheEntriesItMayHide) {
  struct Case {
    std::string name;
    ArchiveModel a, b;
    std::vector<std::string> changes;
  };
  // Marks a model as damaged in its directory at a zero-based index. Entries from that index on
  // were never read, so their absence on that side proves nothing.
  auto damagedAt = [](ArchiveModel m, std::uint64_t index) {
    m.damage = ArchiveDamage{ArchiveDamage::Part::directoryRecord, index};
    return m;
  };
  // The reported index is one-based: damage at index 2 shows as "before@3". Paths missing only
  // because the damaged side stopped reading are neither added nor removed. Both damage reports
  // come before any listing change.
  const Case cases[] = {
      {"entries past the Before side's damage are not added",
       damagedAt(modelOf({{"a", false, 1, 1}, {"b", false, 1, 2}}), 2),
       modelOf({{"a", false, 1, 1}, {"b", false, 1, 2}, {"c", false, 1, 3}, {"d", false, 1, 4}}),
       {"archive.damaged before@3"}},
      {"entries past the After side's damage are not removed",
       modelOf({{"a", false, 1, 1}, {"b", false, 1, 2}, {"c", false, 1, 3}}),
       damagedAt(modelOf({{"a", false, 1, 9}}), 1),
       {"archive.damaged after@2", "archive.entryModified a"}},
      {"both damaged at one entry are not equal", damagedAt(modelOf({{"a", false, 1, 1}}), 1),
       damagedAt(modelOf({{"a", false, 1, 1}}), 1), {"archive.damaged before@2", "archive.damaged after@2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchiveComparator::Differences d = ArchiveComparator::differences(c.a, c.b);
    std::vector<std::string> got;
    for (const AnyChange& change : d.changes) {
      if (const auto* damage = change.as<ArchiveDamaged>()) {
        // A damage change is written as its side and its one-based directory index. Any other
        // change goes through describe.
        got.push_back("archive.damaged " + std::string(damage->after() ? "after" : "before") + "@" +
                      std::to_string(damage->directoryIndex()));
      } else {
        got.push_back(describe(std::vector<AnyChange>{change})[0]);
      }
    }
    EXPECT_EQ(got, c.changes);
    // Any damage leaves the comparison incomplete, so the result is marked truncated in every
    // case.
    EXPECT_TRUE(d.truncated);
  }
}

TEST_F(ArchiveTest, ChangesPastTheCapAreCounted) {
  ArchiveModel b;
  for (int i = 0; i < 5; ++i) b.entries["n" + std::to_string(i)] = ArchiveEntry{"n" + std::to_string(i), false, 1, 1};
  // Five additions against a cap of 3. The first three become change records, and the remaining
  // two are kept only as a count per kind.
  const ArchiveComparator::Differences d = ArchiveComparator::differences(ArchiveModel{}, b, 3);
  EXPECT_EQ(d.changes.size(), 3u);
  EXPECT_TRUE(d.truncated);
  ASSERT_EQ(d.dropped.size(), 1u);
  EXPECT_EQ(d.dropped[0].kind, ArchiveChangeKind::entryAdded);
  EXPECT_EQ(d.dropped[0].count, 2);

  CompareResult r = resultWith(d.changes);
  r.truncated = d.truncated;
  r.dropped = d.dropped;
  // The story counts the dropped additions together with the kept ones, so 3 kept plus 2 dropped
  // gives 5 in the headline.
  EXPECT_EQ(drevalonLocalized(ArchiveStoryRule().evaluate(ChangeFacts(r))->headline),
            "The archive changed: 5 file(s) added.");
}

TEST_F(ArchiveTest, EachPassIsInPathOrderAmongManyUnchangedEntries) {
  ArchiveModel a;
  ArchiveModel b;
  // 500 unchanged entries sit among the changes. Each has a distinct size and CRC, so none of them
  // can pair with a changed entry.
  for (int i = 0; i < 500; ++i) {
    const std::string path = "same/" + std::to_string(i);
    a.entries[path] = b.entries[path] = ArchiveEntry{path, false, i, static_cast<std::uint32_t>(i)};
  }
  // The changed paths are inserted out of path order. The expected list is in path order within
  // each pass, so each pass sorts its own entries.
  for (const char* path : {"m/3", "m/1", "m/2"}) {
    a.entries[path] = ArchiveEntry{path, false, 1, 1};
    b.entries[path] = ArchiveEntry{path, false, 2, 1};
  }
  for (const char* path : {"r/2", "r/1", "r/3"}) a.entries[path] = ArchiveEntry{path, false, 7, 70};
  for (const char* path : {"n/2", "n/3", "n/1"}) b.entries[path] = ArchiveEntry{path, false, 8, 80};
  for (const char* path : {"x/b", "x/a"}) a.entries[path] = ArchiveEntry{path, true, 0, 0};
  b.entries["s/2"] = ArchiveEntry{"s/2", false, 7, 70};  // takes r/1's content
  b.entries["s/1"] = ArchiveEntry{"s/1", false, 7, 70};  // and r/2's
  // s/1 and s/2 match the size 7 and CRC 70 shared by all three r entries. Pairing in path order
  // gives r/1->s/1 and r/2->s/2, and leaves r/3 removed. Removed directories follow removed files,
  // then additions and modifications follow.
  EXPECT_THAT(describe(ArchiveComparator::differences(a, b).changes),
              ElementsAre("archive.entryRenamed r/1->s/1", "archive.entryRenamed r/2->s/2", "archive.entryRemoved r/3",
                          "archive.entryRemoved x/a", "archive.entryRemoved x/b", "archive.entryAdded n/1",
                          "archive.entryAdded n/2", "archive.entryAdded n/3", "archive.entryModified m/1",
                          "archive.entryModified m/2", "archive.entryModified m/3"));
}

// Large sides are split on two threads: the passes, their order and the payload's totals are the
// same whatever the size (the models' own counts are the reference, saturation included).
class ArchiveSplitTest : public ArchiveTest, public ::testing::WithParamInterface<int> {};

TEST_P(ArchiveSplitTest, ChangesAndTotalsDoNotDependOnTheSize) {
  const int unchanged = GetParam();
  ArchiveModel a;
  ArchiveModel b;
  for (int i = 0; i < unchanged; ++i) {
    const std::string path = "same/" + std::to_string(i);
    // Every seventh unchanged entry (i % 7 == 0) is a directory, so the file counts and sizes
    // differ from the plain entry count.
    a.entries[path] = b.entries[path] = ArchiveEntry{path, i % 7 == 0, i, static_cast<std::uint32_t>(i)};
  }
  a.entries["m/1"] = ArchiveEntry{"m/1", false, 1, 1};
  b.entries["m/1"] = ArchiveEntry{"m/1", false, 2, 1};
  a.entries["r/1"] = ArchiveEntry{"r/1", false, 7, 70};
  b.entries["s/1"] = ArchiveEntry{"s/1", false, 7, 70};
  // The size of "gone" is within 5 of the largest int64. Adding m/1's 1 and r/1's 7 would
  // overflow, so the old total must saturate.
  a.entries["gone"] = ArchiveEntry{"gone", false, std::numeric_limits<std::int64_t>::max() - 5, 3};
  b.entries["new/"] = ArchiveEntry{"new", true, 0, 0};

  const auto differences = ArchiveComparator::differences(a, b);
  EXPECT_THAT(describe(differences.changes),
              ElementsAre("archive.entryRemoved gone", "archive.entryRenamed r/1->s/1", "archive.entryAdded new",
                          "archive.entryModified m/1"));
  const auto* payload = dynamic_cast<const FolderDiffPayload*>(differences.payload.get());
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->oldFileCount(), a.fileCount());
  EXPECT_EQ(payload->newFileCount(), b.fileCount());
  EXPECT_EQ(payload->oldTotalSize(), a.totalSize());
  EXPECT_EQ(payload->newTotalSize(), b.totalSize());
  // Among 0..n-1 there are (n + 6) / 7 directories. For n = 100 that is 15, leaving 85 unchanged
  // files, plus m/1 and s/1, which makes 87.
  EXPECT_EQ(payload->newFileCount(), unchanged - (unchanged + 6) / 7 + 2);
  // With no unchanged entries the old sizes sum to (max - 5) + 1 + 7, which is max + 3. The total
  // is held at max, and the larger cases saturate too.
  EXPECT_EQ(payload->oldTotalSize(), std::numeric_limits<std::int64_t>::max());
}

INSTANTIATE_TEST_SUITE_P(ArchiveTest, ArchiveSplitTest, ::testing::Values(0, 100, 5000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Names each instance by its parameter, for example "5000Unchanged".
                           return std::to_string(info.param) + "Unchanged";
                         });

class ArchiveCompareTest : public ArchiveTest {
 protected:
  // Writes both archives and compares them directly through the comparator. Each progress update
  // is recorded as its stage key, with "+fraction" added when it carries a fraction. Each
  // partial-results callback is recorded as "partial", so a test can check the exact sequence.
  CompareResult compare(test_zip::Writer& a, test_zip::Writer& b) {
    const ComparisonPair pair(ComparisonItem::fromURL(a.writeTo(dir.path() / "A.zip")),
                              ComparisonItem::fromURL(b.writeTo(dir.path() / "B.zip")));
    const ComparisonContext context(
        {}, nullptr, [this](ProgressUpdate u) { events.push_back(u.stage.key + (u.fraction ? "+fraction" : "")); },
        [this](std::vector<AnyChange>) { events.push_back("partial"); });
    return ArchiveComparator().compare(pair, context);
  }
  std::vector<std::string> events;
};

TEST_F(ArchiveCompareTest, TheStoryPair) {
  test_zip::Writer a;
  a.add("a.txt", "0123456789");
  a.add("d/", "");
  a.add("x.txt", "abc");
  test_zip::Writer b;
  b.add("a.txt", "9876543210");
  b.add("e/", "");
  b.add("y.txt", "abc");
  const CompareResult r = compare(a, b);
  EXPECT_EQ(r.comparatorID.rawValue(), "archive");
  EXPECT_THAT(describe(r.changes), ElementsAre("archive.entryRenamed x.txt->y.txt", "archive.entryRemoved d",
                                               "archive.entryAdded e", "archive.entryModified a.txt"));
  EXPECT_THAT(describe(*r.payloadAs<FolderDiffPayload>()),
              ElementsAre("modified a.txt", "removed d/", "added e/", "renamed y.txt<-x.txt"));
  EXPECT_EQ(r.changes[3].details()[0], (ChangeDetail{"size", "10", "10"}));
  // A single event confirms one reading stage with no fraction and no partial results.
  EXPECT_THAT(events, ElementsAre("archive.progress.reading"));
  EXPECT_EQ(r.items.a.displayName, "A.zip");
  // The items are filled from the written files: the display name is the file name, and the byte
  // size is known.
  EXPECT_TRUE(r.items.b.byteSize.has_value());
  EXPECT_FALSE(r.truncated);
}

TEST_F(ArchiveCompareTest, OtherCompressionAndTimesAreIdentical) {
  test_zip::Writer a;
  a.add("t.txt", std::string(5000, 't'));
  a.add("dir/", "");
  test_zip::Writer b;
  // Only the compression method, level and times differ. The entries' uncompressed contents and
  // names are the same, so nothing is reported.
  b.add("t.txt", std::string(5000, 't'), {.deflate = true, .level = 9, .time = 0x1234});
  b.add("dir/", "", {.time = 0x4321});
  const CompareResult r = compare(a, b);
  EXPECT_TRUE(r.identical);
  EXPECT_THAT(r.changes, IsEmpty());
  EXPECT_THAT(r.payloadAs<FolderDiffPayload>()->rows(), IsEmpty());
  // The totals use uncompressed sizes, so the deflated side still counts 5000 bytes.
  EXPECT_EQ(r.payloadAs<FolderDiffPayload>()->oldTotalSize(), 5000);
  // The archives' bytes differ: the result says what was equal instead.
  ASSERT_TRUE(r.identicalBasis.has_value());
  EXPECT_EQ(drevalonLocalized(*r.identicalBasis),
            "Every entry's contents match; the archives differ only in how they are stored.");
}

// The bytes of the first entry's stored data, written by `w`, with one flipped.
std::vector<std::uint8_t> withFlippedDataByte(test_zip::Writer& w, const std::string& firstName, std::size_t at) {
  // finish returns the archive bytes instead of writing a file. The writer passed in is the one
  // whose bytes get altered.
  std::vector<std::uint8_t> bytes = w.finish();
  // Skips the 30-byte fixed part of the first local header and the name. For "data.txt" with at =
  // 7, byte 30 + 8 + 7 = 45 has its low bit flipped.
  bytes[30 + firstName.size() + at] ^= 0x01;
  return bytes;
}

TEST_F(ArchiveCompareTest, AnEntryWhoseDataFailsItsCheckIsDamagedNotEqual) {
  struct Case {
    std::string name;
    test_zip::Options options;
  };
  const Case cases[] = {{"stored", {}}, {"deflated", {.deflate = true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_zip::Writer intact;
    intact.add("data.txt", std::string(3000, 'd') + "end", c.options);
    intact.add("other.txt", "same");
    // The copy holds the same entries, so the two archives have identical directories. Only the
    // flipped data byte separates them, and only reading the data can find it.
    test_zip::Writer flipped = intact;
    const std::vector<std::uint8_t> bytes = withFlippedDataByte(flipped, "data.txt", 7);
    const auto bad = dir.path() / "B.zip";
    const auto good = intact.writeTo(dir.path() / "A.zip");
    std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    const CompareResult r = ArchiveComparator().compare(
        ComparisonPair(ComparisonItem::fromURL(good), ComparisonItem::fromURL(bad)),
        ComparisonContext({}, nullptr, nullptr, nullptr));
    EXPECT_FALSE(r.identical);
    // The damaged entry's data is reported, and other.txt does not hide it. The result is marked
    // incomplete, with the damage as its only change.
    EXPECT_TRUE(r.truncated);
    ASSERT_EQ(r.changes.size(), 1u);
    const auto* damage = r.changes[0].as<ArchiveDamaged>();
    ASSERT_NE(damage, nullptr);
    EXPECT_TRUE(damage->after());
    EXPECT_EQ(drevalonLocalized(damage->summary()),
              "data.txt in the After archive is damaged: its data does not match its checksum.");
  }
}

TEST_F(ArchiveCompareTest, DeepModeChecksEveryEntryTheListingsCallEqual) {
  // One entry changed and another damaged: quick mode reports the listing's change alone, deep
  // mode the damage as well.
  test_zip::Writer before;
  before.add("data.txt", std::string(3000, 'd'), {.deflate = true});
  before.add("notes.txt", "old");
  test_zip::Writer after;
  after.add("data.txt", std::string(3000, 'd'), {.deflate = true});
  after.add("notes.txt", "new");
  // The byte is flipped in data.txt, whose directory record matches the Before side, while
  // notes.txt really changed.
  const std::vector<std::uint8_t> bytes = withFlippedDataByte(after, "data.txt", 5);
  const auto a = before.writeTo(dir.path() / "A.zip");
  const auto b = dir.path() / "B.zip";
  std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  // Runs the same pair at a given depth. Both runs read the same two files written once above.
  auto run = [&](ComparisonOptions::Depth depth) {
    ComparisonOptions options;
    options.depth = depth;
    return ArchiveComparator().compare(ComparisonPair(ComparisonItem::fromURL(a), ComparisonItem::fromURL(b)),
                                       ComparisonContext(options, nullptr, nullptr, nullptr));
  };
  const CompareResult quick = run(ComparisonOptions::Depth::quick);
  EXPECT_THAT(describe(quick.changes), ElementsAre("archive.entryModified notes.txt"));
  // Quick mode trusts the matching listing for data.txt, so it reports only the notes.txt change
  // and no damage.
  EXPECT_FALSE(quick.truncated);
  const CompareResult deep = run(ComparisonOptions::Depth::deep);
  // Deep mode adds the damage after the listing change and marks the result truncated. The
  // headline then combines the damage with the one changed file.
  EXPECT_THAT(describe(deep.changes), ElementsAre("archive.entryModified notes.txt", "archive.damaged data.txt"));
  EXPECT_TRUE(deep.truncated);
  EXPECT_EQ(drevalonLocalized(ArchiveStoryRule().evaluate(ChangeFacts(deep))->headline),
            "An archive is damaged, so it could not be compared in full; what could be read changed: 1 file(s) changed.");
}

// Archives whose directories agree may still differ in what a reader extracts or runs, or hold
// entries whose content could not be read: none of them is identical.
TEST_F(ArchiveCompareTest, WhatTheDirectoriesCannotTellKeepsArchivesFromBeingIdentical) {
  struct Case {
    std::string name;
    std::function<void(test_zip::Writer&)> before, after;
    std::vector<std::string> kinds;
    std::string summary;  // of the first change
    bool truncated;
    std::string headline;
  };
  const std::string data = "the same content on both sides";
  // Builds a writer step that adds x.bin with the same data and the given options. Cases differ
  // only in how that one entry is stored.
  const auto with = [&](test_zip::Options options) {
    return [=](test_zip::Writer& w) { w.add("x.bin", data, options); };
  };
  // No options at all: the plain entry used as the unchanged side.
  const auto plain = with({});
  const std::vector<Case> cases{
      {"an encrypted entry", with({.encrypted = true}), with({.time = 0x0101, .encrypted = true}),
       {"archive.entryUnchecked"}, "Entry x.bin could not be checked: it is encrypted.", true,
       "No difference was found in what could be read, but 1 file(s) could not be checked."},
      {"encrypted on one side only", plain, with({.encrypted = true}), {"archive.entryUnchecked"},
       "Entry x.bin could not be checked: it is encrypted.", true,
       "No difference was found in what could be read, but 1 file(s) could not be checked."},
      {"a compression method the reader lacks", with({.method = 12}), with({.time = 0x0101, .method = 12}),
       {"archive.entryUnchecked"},
       "Entry x.bin could not be checked: it is stored with compression method 12, which this program cannot read.",
       true, "No difference was found in what could be read, but 1 file(s) could not be checked."},
      {"another program in front",
       [&](test_zip::Writer& w) {
         // A different prefix of the same length on each side: "#!/bin/sh\n", "echo one\n" and
         // "exit\n" are 10 + 9 + 5 = 24 bytes.
         w.prefix = "#!/bin/sh\necho one\nexit\n";
         plain(w);
       },
       [&](test_zip::Writer& w) {
         w.prefix = "#!/bin/sh\necho two\nexit\n";
         plain(w);
       },
       {"archive.leadingBytes"}, "The bytes before the archive's first entry differ (24 bytes Before, 24 After).",
       false, "The archive changed: the bytes before its first entry changed."},
      {"bytes after the end record", plain,
       [&](test_zip::Writer& w) {
         plain(w);
         // "appended" adds 8 bytes after the end record on the After side only, so the counts are
         // 0 and 8.
         w.trailer = "appended";
       },
       {"archive.trailingBytes"}, "The bytes after the archive's end record differ (0 bytes Before, 8 After).", false,
       "The archive changed: the bytes after its end changed."},
      {"another name in a local header", plain, with({.localName = "evil.sh"}), {"archive.localName"},
       "x.bin in the After archive is named evil.sh in its local header; programs that read the local headers "
       "extract it under that name.",
       false, "The archive changed: 1 file(s) named otherwise in their local headers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_zip::Writer a;
    test_zip::Writer b;
    c.before(a);
    c.after(b);
    const CompareResult r = compare(a, b);
    EXPECT_FALSE(r.identical);
    // Entries that could not be checked mark the result truncated. Leading bytes, trailing bytes
    // and local names are complete findings, so they do not.
    EXPECT_EQ(r.truncated, c.truncated);
    std::vector<std::string> kinds;
    for (const AnyChange& change : r.changes) kinds.push_back(change.kind().rawValue());
    EXPECT_EQ(kinds, c.kinds);
    // The first change's summary is read below, so an empty change list stops this case.
    ASSERT_FALSE(r.changes.empty());
    EXPECT_EQ(drevalonLocalized(r.changes[0].summary()), c.summary);
    const auto verdict = ArchiveStoryRule().evaluate(ChangeFacts(r));
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(drevalonLocalized(verdict->headline), c.headline);
  }

  // The same program in front, the same bytes behind and the same local names are no change.
  test_zip::Writer a;
  // Both sides share this prefix, trailer and local name y.bin, which differs from the directory's
  // x.bin. Only differences between the two sides count.
  a.prefix = "#!/bin/sh\nexit\n";
  a.trailer = "signature";
  a.add("x.bin", data, {.localName = "y.bin"});
  test_zip::Writer b = a;
  // Only the archive comment differs here, and that alone does not make the archives different.
  b.comment = "another comment, so the files differ";
  EXPECT_TRUE(compare(a, b).identical);
}

// An unreadable entry among listing changes is counted after them.
TEST_F(ArchiveTest, EntriesThatCouldNotBeCheckedAreCountedInTheStory) {
  // The two unchecked entries are counted together whatever their other arguments. Their count
  // comes after the listing changes, separated by a semicolon.
  const auto r = ArchiveStoryRule().evaluate(
      ChangeFacts(resultWith({EntryAdded("a"), EntryUnchecked("s.bin", false, 14), EntryUnchecked("t.bin", true, 8)})));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(drevalonLocalized(r->headline), "The archive changed: 1 file(s) added; 2 file(s) could not be checked.");
}

TEST_F(ArchiveCompareTest, ADamagedDirectoryIsReportedNotTakenForDeletions) {
  test_zip::Writer a;
  for (const char* name : {"one", "two", "three", "four"}) a.add(name, name);
  // finish gives the archive bytes, which are then corrupted by hand before being written.
  std::vector<std::uint8_t> bytes = a.finish();
  // The third central record's signature, spoiled.
  std::size_t seen = 0;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    // PK\1\2 is the central directory record signature. Counting its occurrences finds the third
    // record, and changing its last byte spoils that record.
    if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02 && ++seen == 3) {
      bytes[i + 3] = 0x09;
      break;
    }
  }
  const auto damaged = dir.path() / "A.zip";
  std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  // The copy made after finish still writes the unspoiled archive, so the After side is intact.
  test_zip::Writer b = a;
  const CompareResult r = ArchiveComparator().compare(
      ComparisonPair(ComparisonItem::fromURL(damaged), ComparisonItem::fromURL(b.writeTo(dir.path() / "B.zip"))),
      ComparisonContext({}, nullptr, nullptr, nullptr));
  EXPECT_FALSE(r.identical);
  EXPECT_TRUE(r.truncated);
  // Damage at the third record (one-based) leaves "three" and "four" unread on the Before side.
  // They are not reported as added on the After side, so the damage is the only change.
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(drevalonLocalized(r.changes[0].summary()),
            "The Before archive is damaged at entry 3 of its directory; the entries from there on could not be read.");
  const auto verdict = ArchiveStoryRule().evaluate(ChangeFacts(r));
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(drevalonLocalized(verdict->headline), "An archive is damaged, so it could not be compared in full.");
}

TEST_F(ArchiveCompareTest, RepeatedNamesPairInOrder) {
  test_zip::Writer a;
  a.add("same", "first");
  a.add("same", "second");
  test_zip::Writer b;
  b.add("same", "first");
  // Each side has two entries named "same". The first copies are equal and pair with each other.
  // Only the last copies differ, giving one modification.
  b.add("same", "changed");
  const CompareResult r = compare(a, b);
  EXPECT_THAT(describe(r.changes), ElementsAre("archive.entryModified same"));
  EXPECT_FALSE(r.identical);
}

TEST_F(ArchiveCompareTest, AnUnreadableBeforeSideFails) {
  std::ofstream(dir.path() / "A.zip") << "garbage";
  test_zip::Writer b;
  const ComparisonPair pair(ComparisonItem::fromURL(dir.path() / "A.zip"),
                            ComparisonItem::fromURL(b.writeTo(dir.path() / "B.zip")));
  // A Before side that cannot be parsed throws instead of returning a partial result.
  EXPECT_THROW(ArchiveComparator().compare(pair, ComparisonContext({}, nullptr, nullptr, nullptr)), DrevalonError);
}

// --- Rule and registration ----------------------------------------------------------------------

TEST_F(ArchiveTest, StoryRule) {
  // With no changes the rule gives no verdict, leaving the headline to other rules.
  EXPECT_FALSE(ArchiveStoryRule().evaluate(ChangeFacts(resultWith({}))).has_value());

  const auto renameOnly = ArchiveStoryRule().evaluate(ChangeFacts(resultWith({EntryRenamed("a", "b")})));
  EXPECT_EQ(drevalonLocalized(renameOnly->headline), "The archive changed: 1 file(s) renamed.");
  // A rename alone lowers the confidence to likely, because a rename is only inferred from
  // matching content.
  EXPECT_EQ(renameOnly->confidence, Confidence::likely);
  ASSERT_EQ(renameOnly->reasoning.size(), 1u);
  EXPECT_EQ(renameOnly->specificity, 3);

  const auto two = ArchiveStoryRule().evaluate(
      ChangeFacts(resultWith({EntryAdded("a"), EntryAdded("b"), EntryModified("c", 1, 2)})));
  // Two kinds are joined with "and", and each change gives one reasoning line here, three in all.
  EXPECT_EQ(drevalonLocalized(two->headline), "The archive changed: 2 file(s) added and 1 file(s) changed.");
  EXPECT_EQ(two->confidence, Confidence::certain);
  EXPECT_EQ(two->reasoning.size(), 3u);

  const auto all = ArchiveStoryRule().evaluate(ChangeFacts(
      resultWith({EntryRenamed("r", "s"), EntryRemoved("d"), EntryAdded("e"), EntryModified("m", 1, 1),
                  EntryAdded("f"), EntryAdded("g")})));
  // The headline lists additions, removals, changes and renames in that fixed order, whatever the
  // order of the changes, and counts the three additions together. Six changes give four reasoning
  // lines, the fourth being the modified entry's summary.
  EXPECT_EQ(drevalonLocalized(all->headline),
            "The archive changed: 3 file(s) added, 1 file(s) removed, 1 file(s) changed and 1 file(s) renamed.");
  ASSERT_EQ(all->reasoning.size(), 4u);
  EXPECT_EQ(drevalonLocalized(all->reasoning[3]), "Changed m inside the archive.");

  DrevalonLocale::setCurrent(Locale("de"));
  // The verdict made under English keeps its count parts in English. Only the frame around them
  // follows the new locale.
  EXPECT_EQ(drevalonLocalized(two->headline), "Das Archiv hat sich geändert: 2 file(s) added and 1 file(s) changed.")
      << "the parts were resolved when the rule ran";
  EXPECT_EQ(drevalonLocalized(ArchiveStoryRule().evaluate(ChangeFacts(resultWith({EntryAdded("a")})))->headline),
            "Das Archiv hat sich geändert: 1 Datei(en) hinzugefügt.");
}

TEST_F(ArchiveTest, Registration) {
  ComparatorRegistry registry;
  ExplanationRuleBook rules;
  // Registration adds exactly one comparator for zip files and one story rule under the
  // comparator's id.
  ArchiveModule::registerInto(registry, rules);
  ASSERT_EQ(registry.comparators().size(), 1u);
  EXPECT_EQ(registry.comparators()[0]->id().rawValue(), "archive");
  EXPECT_THAT(registry.comparators()[0]->supportedTypes(), ElementsAre(UTType::zip()));
  EXPECT_EQ(registry.comparators()[0]->priority(), 5);
  const auto pack = rules.rules(ArchiveComparator::staticID());
  ASSERT_EQ(pack.size(), 1u);
  EXPECT_EQ(pack[0]->id().rawValue(), "archive.story");
}

TEST_F(ArchiveCompareTest, HeadlineThroughAService) {
  test_zip::Writer a;
  a.add("a.txt", "0123456789");
  a.add("d/", "");
  a.add("x.txt", "abc");
  test_zip::Writer b;
  b.add("a.txt", "9876543210");
  b.add("e/", "");
  b.add("y.txt", "abc");
  // extra.txt gives a second addition beside directory e, and makes the archives differ in size.
  b.add("extra.txt", "a longer archive, so the sizes differ");
  ComparatorRegistry registry;
  ExplanationRuleBook rules = ExplanationRuleBook::core();
  ArchiveModule::registerInto(registry, rules);
  // The registry and rules move into the service, which brings in the core rules as well as the
  // archive rule.
  const CompareService service(std::move(registry), std::move(rules), std::make_shared<ComparisonCache>(1 << 20));
  const Verdict v = service.verdict(ComparisonItem::fromURL(a.writeTo(dir.path() / "A.zip")),
                                    ComparisonItem::fromURL(b.writeTo(dir.path() / "B.zip")), {});
  // The service's verdict uses the archive story's headline: e/ and extra.txt added, d removed,
  // a.txt changed and x.txt renamed.
  EXPECT_EQ(drevalonLocalized(v.headline),
            "The archive changed: 2 file(s) added, 1 file(s) removed, 1 file(s) changed and 1 file(s) renamed.");
  // The rename keeps the confidence at likely through the service as well.
  EXPECT_EQ(v.confidence, Confidence::likely);
}

}  // namespace
}  // namespace drevalon
