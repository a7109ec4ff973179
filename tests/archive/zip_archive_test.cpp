// The ZIP reader over archives made in code: finding the directory, the walk with its stop at the
// first damaged entry, names and types, ZIP64, lookup, and extraction with its checks and caps.
#include "archive/zip_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "test_support/temp_dir.h"
#include "zip_writer.h"

namespace drevalon {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Collects each entry's path in the order `entries()` yields them, so `ElementsAre` checks both
// the content and the directory order.
std::vector<std::string> paths(const ZipArchive& zip) {
  std::vector<std::string> out;
  for (const ZipEntry& e : zip.entries()) out.push_back(e.path);
  return out;
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Returns the message of a `DrevalonError` thrown by extraction, or "no error" when extraction
// succeeds; other exception types pass through. Callers pass only names that the archive holds,
// because the looked-up entry is dereferenced unchecked.
std::string extractError(const ZipArchive& zip, const std::string& path, std::uint64_t cap) {
  try {
    zip.extract(*zip.entry(path), cap);
  } catch (const DrevalonError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ZipArchiveTest, ListsEntriesInDirectoryOrderFromFileAndMemory) {
  test_zip::Writer w;
  w.add("b.txt", "bee");
  w.add("a/", "");
  w.add("a/c.txt", std::string(1000, 'c'), {.deflate = true});
  test_support::TempDir dir;
  const auto path = w.writeTo(dir.path() / "x.zip");
  // The same expectations run against an archive read from a file and one read from a buffer, so
  // both sources must list and extract alike.
  for (const ZipArchive& zip : {ZipArchive::open(path), ZipArchive::fromMemory(w.finish(), "x.zip")}) {
    EXPECT_THAT(paths(zip), ElementsAre("b.txt", "a/", "a/c.txt"));
    EXPECT_EQ(zip.declaredEntryCount(), 3u);
    const std::vector<ZipEntry> entries = zip.entries();
    EXPECT_EQ(entries[1].type, ZipEntry::Type::directory);
    EXPECT_EQ(entries[2].uncompressedSize, 1000u);
    // A thousand repeated 'c' bytes deflate to far fewer bytes, so a compressed size below 1000
    // shows that the size was read from the record.
    EXPECT_LT(entries[2].compressedSize, 1000u);
    // The writer records method 8 for deflated entries and 0 for stored ones.
    EXPECT_EQ(entries[2].method, 8);
    EXPECT_EQ(text(zip.extract(entries[2], 1 << 20)), std::string(1000, 'c'));
    // The cap is inclusive: "bee" is 3 bytes and a cap of 3 succeeds.
    EXPECT_EQ(text(zip.extract(*zip.entry("b.txt"), 3)), "bee");
    // Lookup matches whole paths only: "c.txt" exists only as "a/c.txt".
    EXPECT_FALSE(zip.entry("c.txt").has_value());
  }
}

TEST(ZipArchiveTest, NotAnArchive) {
  const std::string junk = "this is plain text, long enough to hold an end record, but it has none";
  try {
    ZipArchive::fromMemory(std::vector<std::uint8_t>(junk.begin(), junk.end()), "notes.zip");
    FAIL();
  } catch (const DrevalonError& e) {
    EXPECT_STREQ(e.what(), "notes.zip is not a ZIP archive");
  }
  // An empty buffer cannot hold an end record, so it is rejected like any other non-archive.
  EXPECT_THROW(ZipArchive::fromMemory({}, "empty.zip"), DrevalonError);
  // A missing file surfaces as the filesystem error, not as a `DrevalonError`.
  EXPECT_THROW(ZipArchive::open("/nonexistent/x.zip"), std::filesystem::filesystem_error);
  // `/dev/null` opens but reads as no bytes, so it fails as a non-archive rather than with a
  // filesystem error.
  EXPECT_THROW(ZipArchive::open("/dev/null"), DrevalonError);
}

TEST(ZipArchiveTest, AnEmptyArchiveAndOneWithAPrefixAndAComment) {
  test_zip::Writer empty;
  EXPECT_TRUE(ZipArchive::fromMemory(empty.finish(), "e.zip").entries().empty());

  test_zip::Writer stub;
  // The writer records offsets relative to the byte after this 300-byte prefix, so the reader must
  // locate entries with the prefix in front of them.
  stub.prefix = std::string(300, '#');
  // The comment holds the same four bytes as the end-record signature, so a search that trusted
  // the match inside the comment would find no valid directory.
  stub.comment = "a comment with PK\x05\x06 inside";
  stub.add("inside.txt", "data");
  const ZipArchive zip = ZipArchive::fromMemory(stub.finish(), "s.zip");
  EXPECT_THAT(paths(zip), ElementsAre("inside.txt"));
  EXPECT_EQ(text(zip.extract(*zip.entry("inside.txt"), 100)), "data");
}

TEST(ZipArchiveTest, NamesDecodeAsUTF8OnlyWithTheFlagAndAsCodePage437Otherwise) {
  test_zip::Writer w;
  w.add("caf\x82.txt", "x");                                    // CP437 0x82 is é
  w.add("\xe2\x82\xac.txt", "x", {.utf8Flag = true});          // the euro sign in UTF-8
  // With the flag set, bytes that are not valid UTF-8 give an empty `path`, while `rawName` keeps
  // the bytes as stored.
  w.add("bad\xff.txt", "x", {.utf8Flag = true});               // not UTF-8: empty path
  // Without the flag, these three bytes decode one by one through code page 437 into the three
  // characters expected at the end.
  w.add("\xe2\x82\xac.txt", "x");                               // the same bytes read as CP437
  const std::vector<ZipEntry> entries = ZipArchive::fromMemory(w.finish(), "n.zip").entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "caf\u00e9.txt");
  EXPECT_EQ(entries[1].path, "\u20ac.txt");
  EXPECT_EQ(entries[2].path, "");
  EXPECT_EQ(entries[2].rawName, "bad\xff.txt");
  EXPECT_EQ(entries[3].path, "\u0393\u00e9\u00bc.txt");
}

TEST(ZipArchiveTest, TypesComeFromTheHost) {
  struct Case {
    std::string name;
    test_zip::Options options;
    ZipEntry::Type type;
  };
  // Host defaults to 3 and then the Unix mode decides. A FIFO mode is neither file nor directory,
  // so the trailing slash chooses. Host 0 reads the DOS 0x10 bit, yet 0x30 is expected to be a
  // file. Host 10 ignores the attributes and only the slash counts.
  const Case cases[] = {
      {"unix-file", {.mode = 0100644}, ZipEntry::Type::file},
      {"unix-dir", {.mode = 0040755}, ZipEntry::Type::directory},
      {"unix-link", {.mode = 0120777}, ZipEntry::Type::symbolicLink},
      {"unix-fifo/", {.mode = 0010644}, ZipEntry::Type::directory},
      {"unix-fifo", {.mode = 0010644}, ZipEntry::Type::file},
      {"osx-dir", {.host = 19, .mode = 0040755}, ZipEntry::Type::directory},
      {"dos-dir", {.host = 0, .dosAttributes = 0x10}, ZipEntry::Type::directory},
      {"dos-dir-readonly", {.host = 0, .dosAttributes = 0x11}, ZipEntry::Type::directory},
      {"dos-archive-dir", {.host = 0, .dosAttributes = 0x30}, ZipEntry::Type::file},
      {"dos-slash/", {.host = 0, .dosAttributes = 0x20}, ZipEntry::Type::directory},
      {"ntfs-dir", {.host = 10, .dosAttributes = 0x10}, ZipEntry::Type::file},
      {"ntfs-slash/", {.host = 10}, ZipEntry::Type::directory},
  };
  test_zip::Writer w;
  // Every case has empty data, so only the name and options tell the cases apart.
  for (const Case& c : cases) w.add(c.name, "", c.options);
  const std::vector<ZipEntry> entries = ZipArchive::fromMemory(w.finish(), "t.zip").entries();
  ASSERT_EQ(entries.size(), std::size(cases));
  // The case name is streamed into the failure message so a mismatch shows which case failed.
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].type, cases[i].type) << cases[i].name;
}

TEST(ZipArchiveTest, Zip64SizesAndOffsets) {
  test_zip::Writer w;
  w.add("first.txt", "one");
  // The writer stores 0xFFFFFFFF in both sizes and the offset and puts the real values in a
  // 24-byte extra. Because "first.txt" comes first, the offset is nonzero and must come from the
  // extra.
  w.add("big.txt", "zip64 entry", {.zip64 = true});
  const ZipArchive zip = ZipArchive::fromMemory(w.finish(), "z.zip");
  const auto big = zip.entry("big.txt");
  ASSERT_TRUE(big.has_value());
  // 11 is the length of "zip64 entry", taken from the extra and not from the 0xFFFFFFFF
  // placeholder.
  EXPECT_EQ(big->uncompressedSize, 11u);
  EXPECT_EQ(text(zip.extract(*big, 100)), "zip64 entry");
}

TEST(ZipArchiveTest, TheWalkStopsQuietlyAtTheFirstDamagedEntry) {
  test_zip::Writer w;
  w.add("one", "1");
  w.add("two", "2");
  // Only the local signature is wrong; the central record of "three" is intact.
  w.add("three", "3", {.breakLocalHeader = true});
  w.add("four", "4");
  const ZipArchive zip = ZipArchive::fromMemory(w.finish(), "d.zip");
  EXPECT_THAT(paths(zip), ElementsAre("one", "two"));
  // A caller that must not take the damage for the end learns where the walk stopped and why.
  ZipArchive::WalkEnd end;
  // The return value counts delivered entries, and `end.index` is the zero-based index of the
  // entry that failed, here "three".
  EXPECT_EQ(zip.forEachEntry([](const ZipEntry&) { return true; }, end), 2u);
  EXPECT_EQ(end.damage, ZipArchive::WalkEnd::Damage::localHeader);
  EXPECT_EQ(end.index, 2u);
  // A visitor that returns false on the first entry still counts that entry, so the result is 1.
  EXPECT_EQ(zip.forEachEntry([](const ZipEntry&) { return false; }, end), 1u);
  EXPECT_EQ(end.damage, ZipArchive::WalkEnd::Damage::none) << "a visitor that stops the walk is no damage";
  // Listing by the central directory alone goes on past a damaged local header.
  std::vector<std::string> listed;
  EXPECT_EQ(zip.forEachListedEntry([&](const ZipEntry& entry) {
    listed.push_back(entry.path);
    return true;
  }), 4u);
  EXPECT_THAT(listed, ElementsAre("one", "two", "three", "four"));

  test_zip::Writer absurd;  // a count far beyond what is there
  absurd.add("only", "x");
  // The end record claims 65535 entries while one record exists. The walk delivers "only", then
  // fails to read a record at index 1.
  absurd.declaredCount = 65535;
  const ZipArchive counted = ZipArchive::fromMemory(absurd.finish(), "c.zip");
  EXPECT_THAT(paths(counted), ElementsAre("only"));
  counted.forEachEntry([](const ZipEntry&) { return true; }, end);
  EXPECT_EQ(end.damage, ZipArchive::WalkEnd::Damage::directoryRecord);
  EXPECT_EQ(end.index, 1u);

  test_zip::Writer few;  // a count below what is there: every record before the end record is walked
  for (const char* name : {"a", "b", "c"}) few.add(name, name);
  // With a count of 1 and three records present, all three are walked with no damage. The walk
  // goes by the records that precede the end record, not by the declared count.
  few.declaredCount = 1;
  const ZipArchive all = ZipArchive::fromMemory(few.finish(), "f.zip");
  EXPECT_THAT(paths(all), ElementsAre("a", "b", "c"));
  all.forEachEntry([](const ZipEntry&) { return true; }, end);
  EXPECT_EQ(end.damage, ZipArchive::WalkEnd::Damage::none);
  EXPECT_EQ(counted.forEachListedEntry([](const ZipEntry&) { return true; }), 1u);

  test_zip::Writer past;  // a directory beyond the end of the file
  past.add("x", "x");
  // An offset beyond the end of the buffer yields an empty listing rather than an exception.
  past.declaredDirectoryOffset = 0x7fffffff;
  EXPECT_TRUE(ZipArchive::fromMemory(past.finish(), "p.zip").entries().empty());

  test_zip::Writer lying;  // data announced past the end
  lying.add("fine", "ok");
  lying.add("huge", "tiny", {.zip64 = true});
  std::vector<std::uint8_t> bytes = lying.finish();
  // Make the ZIP64 compressed size of "huge" enormous: it is the second 8-byte value of its extra.
  const std::string name = "huge";
  // Searching from the back finds the last "huge", the name in the central record, which comes
  // after the local one.
  const auto at = std::search(bytes.rbegin(), bytes.rend(), name.rbegin(), name.rend());
  // `at` points at the name's last byte, so this distance is the index just past the name, where
  // the ZIP64 extra begins.
  const std::size_t nameEnd = static_cast<std::size_t>(bytes.rend() - at);
  // Skip the 4-byte extra header and the 8-byte uncompressed size; +7 is the most significant byte
  // of the little-endian compressed size.
  bytes[nameEnd + 4 + 8 + 7] = 0x7f;
  // The bad size ends the walk before "huge", so only "fine" remains.
  EXPECT_THAT(paths(ZipArchive::fromMemory(bytes, "l.zip")), ElementsAre("fine"));
}

// Large archives are walked in batches, their local headers checked on several threads when read
// from a file: the first damaged entry still ends the walk, wherever it falls.
class LargeArchiveWalk : public ::testing::TestWithParam<int> {};

TEST_P(LargeArchiveWalk, StopsAtTheFirstDamagedEntryFromFileAndMemory) {
  constexpr int kCount = 20000;
  const int damaged = GetParam();
  test_zip::Writer w;
  for (int i = 0; i < kCount; ++i) {
    // Two entries are broken, the first at `damaged` and another three later. The walk must stop
    // at the earlier one even when a later batch or thread meets the other first.
    w.add("e" + std::to_string(i), std::to_string(i), {.breakLocalHeader = damaged >= 0 && (i == damaged || i == damaged + 3)});
  }
  test_support::TempDir dir;
  const auto path = w.writeTo(dir.path() / "large.zip");
  // Entries are zero-based, so the first damaged index equals the number of entries delivered
  // before it.
  const int expected = damaged < 0 ? kCount : damaged;
  for (const ZipArchive& zip : {ZipArchive::open(path), ZipArchive::fromMemory(w.finish(), "large.zip")}) {
    const std::vector<ZipEntry> entries = zip.entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(expected));
    // Sampling every 997th entry spreads the checks across all batches without extracting 20000
    // entries.
    for (int i = 0; i < expected; i += 997) {
      EXPECT_EQ(entries[i].index, static_cast<std::uint64_t>(i));
      EXPECT_EQ(entries[i].path, "e" + std::to_string(i));
      EXPECT_EQ(text(zip.extract(entries[i], 16)), std::to_string(i));
    }
    if (expected > 0) {
      EXPECT_EQ(text(zip.extract(entries.back(), 16)), std::to_string(expected - 1));
    }
  }
}

// No damage, the first entry, the edges of a thread's share and of a batch, the last entry.
INSTANTIATE_TEST_SUITE_P(ZipArchiveTest, LargeArchiveWalk, ::testing::Values(-1, 0, 2047, 2048, 8191, 8192, 12345, 19999),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names cannot hold a minus sign, so -1 becomes "Undamaged".
                           return info.param < 0 ? std::string("Undamaged") : "DamagedAt" + std::to_string(info.param);
                         });

TEST(ZipArchiveTest, AVisitorStopsTheWalkInALaterBatch) {
  test_zip::Writer w;
  for (int i = 0; i < 10000; ++i) w.add("e" + std::to_string(i), "x");
  test_support::TempDir dir;
  const ZipArchive zip = ZipArchive::open(w.writeTo(dir.path() / "stop.zip"));
  std::vector<std::uint64_t> seen;
  const std::uint64_t delivered = zip.forEachEntry([&](const ZipEntry& e) {
    seen.push_back(e.index);
    // Returning false once 9001 entries are seen stops the walk at index 9000, in a batch after
    // the first.
    return seen.size() < 9001;
  });
  EXPECT_EQ(delivered, 9001u);
  ASSERT_EQ(seen.size(), 9001u);
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_EQ(seen.back(), 9000u);
}

// The local headers of a file are read many at a time; one that is no longer there (the file
// shrank after the directory was read) still ends the walk right before its entry.
TEST(ZipArchiveTest, AFileThatShrinksDuringTheWalkEndsItAtTheFirstMissingHeader) {
  // Entry 9000's local header starts at `cutAt`, and entry 8999's data ends there, so exactly 9000
  // headers stay whole.
  constexpr std::size_t kCut = 9000;  // in the second batch, read after the first is delivered
  test_zip::Writer w;
  for (int i = 0; i < 10000; ++i) w.add("e" + std::to_string(i), std::to_string(i));
  test_support::TempDir dir;
  const auto path = w.writeTo(dir.path() / "shrinks.zip");
  // The offset comes from a separate open made before the file shrinks.
  const std::uint64_t cutAt = ZipArchive::open(path).entries().at(kCut).localHeaderOffset;

  const ZipArchive zip = ZipArchive::open(path);
  std::vector<std::string> seen;
  zip.forEachEntry([&](const ZipEntry& e) {
    // The file is cut during the first callback, after the first batch's headers are already read,
    // so the missing headers lie in a later batch.
    if (seen.empty()) std::filesystem::resize_file(path, cutAt);
    seen.push_back(e.path);
    return true;
  });
  ASSERT_EQ(seen.size(), kCut);
  EXPECT_EQ(seen.back(), "e" + std::to_string(kCut - 1));
}

TEST(ZipArchiveTest, TruncatedArchivesListWhatIsLeftOrFail) {
  test_zip::Writer w;
  for (int i = 0; i < 5; ++i) w.add("f" + std::to_string(i), std::string(100, 'x'));
  const std::vector<std::uint8_t> whole = w.finish();
  // Cuts from 1 byte up in steps of 37 hit the end record, the directory and the entry data at
  // different points.
  for (std::size_t cut = 1; cut < whole.size(); cut += 37) {
    const std::vector<std::uint8_t> part(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
    try {
      EXPECT_LE(ZipArchive::fromMemory(part, "t.zip").entries().size(), 5u);
    } catch (const DrevalonError&) {
      // no end record left: a clear error is the other acceptable outcome
    }
  }
}

TEST(ZipArchiveTest, ExtractionChecksCapsSizesAndCRC) {
  test_zip::Writer w;
  // A megabyte of zeros deflates to very little. The declared size of 1 MiB is over a cap of 4096
  // but within a cap of exactly 1 << 20.
  w.add("bomb", std::string(1 << 20, '\0'), {.deflate = true, .level = 9});
  // It declares 100 bytes but inflates to 5000.
  w.add("liar", std::string(5000, 'a'), {.deflate = true, .declaredSize = 100});
  // It is stored as 3 bytes but declares 10, so the data runs out before the declared size. Only
  // the entry name in the message is checked.
  w.add("short", "abc", {.declaredSize = 10});
  // A CRC of 1 replaces the computed one while the data stays intact.
  w.add("crc", "abc", {.crc = 1});
  w.add("ok", "fine", {.deflate = true});
  const ZipArchive zip = ZipArchive::fromMemory(w.finish(), "e.zip");
  EXPECT_EQ(extractError(zip, "bomb", 4096), "e.zip: bomb is larger than the limit for reading it");
  EXPECT_EQ(extractError(zip, "bomb", 1 << 20), "no error");
  EXPECT_EQ(extractError(zip, "liar", 1 << 20), "e.zip: liar holds more data than it declares");
  EXPECT_THAT(extractError(zip, "short", 100), HasSubstr("short"));
  EXPECT_EQ(extractError(zip, "crc", 100), "e.zip: crc fails its CRC-32 check");
  // "fine" is 4 bytes: a cap of 4 passes and a cap of 3 fails.
  EXPECT_EQ(extractError(zip, "ok", 4), "no error");
  EXPECT_EQ(extractError(zip, "ok", 3), "e.zip: ok is larger than the limit for reading it");
}

TEST(ZipArchiveTest, AZipBombStopsAtTheCapWhileInflating) {
  // Declares a small size but inflates to much more: the cap stops it during inflation.
  test_zip::Writer w;
  // 8 MiB of zeros with a declared size of 1000. The cap passed below is 1 GiB, so the bound that
  // holds comes from the declared size.
  w.add("bomb", std::string(8 << 20, '\0'), {.deflate = true, .level = 9, .declaredSize = 1000});
  const ZipArchive zip = ZipArchive::fromMemory(w.finish(), "b.zip");
  std::uint64_t seen = 0;
  EXPECT_THROW(zip.extract(*zip.entry("bomb"), 1 << 30,
                           [&](std::span<const std::uint8_t> chunk) {
                             seen += chunk.size();
                             return true;
                           }),
               DrevalonError);
  // No more than the declared 1000 bytes reach the callback before the throw.
  EXPECT_LE(seen, 1000u);
}

TEST(ZipArchiveTest, ChunkedExtractionCanStopAndIsCancellable) {
  test_zip::Writer w;
  std::string data;
  // A cycling alphabet of 300000 bytes inflates to more than one chunk.
  for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
  w.add("long", data, {.deflate = true});
  const ZipArchive zip = ZipArchive::fromMemory(w.finish(), "c.zip");
  std::vector<std::size_t> chunks;
  EXPECT_TRUE(zip.extract(*zip.entry("long"), data.size(), [&](std::span<const std::uint8_t> chunk) {
    chunks.push_back(chunk.size());
    return true;
  }));
  EXPECT_GT(chunks.size(), 1u);
  for (std::size_t n : chunks) EXPECT_LE(n, ZipArchive::chunkSize);

  int calls = 0;
  // The callback returns false on its second call. `extract` then returns false and calls it no
  // more.
  EXPECT_FALSE(zip.extract(*zip.entry("long"), data.size(), [&](std::span<const std::uint8_t>) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);

  std::stop_source source;
  // The stop is requested before extraction begins, and the scope makes the token the current one
  // until it ends.
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(zip.extract(*zip.entry("long"), data.size()), CancellationError);
}

TEST(ZipArchiveTest, UnsupportedEntriesFailClearly) {
  test_zip::Writer w;
  w.add("x", "data");
  std::vector<std::uint8_t> bytes = w.finish();
  const ZipArchive plain = ZipArchive::fromMemory(bytes, "u.zip");
  ZipEntry entry = *plain.entry("x");
  // Only the in-memory copy is altered, so the archive bytes still hold a valid stored entry while
  // the method is one the reader rejects.
  entry.method = 12;
  EXPECT_THROW(plain.extract(entry, 100), DrevalonError);
  entry.method = 0;
  // The writer uses bit 0 of the flags to mark an entry as encrypted.
  entry.flags = 1;
  EXPECT_THROW(plain.extract(entry, 100), DrevalonError);
}

TEST(ZipArchiveTest, PathsAreOnlyNames) {
  test_zip::Writer w;
  w.add("../escape.txt", "x");
  w.add("/etc/passwd", "y");
  const ZipArchive zip = ZipArchive::fromMemory(w.finish(), "p.zip");
  // Names are kept as stored, with no normalising of "..", a leading slash, or the form used for
  // lookup.
  EXPECT_THAT(paths(zip), ElementsAre("../escape.txt", "/etc/passwd"));
  EXPECT_EQ(text(zip.extract(*zip.entry("/etc/passwd"), 10)), "y");
}

}  // namespace
}  // namespace drevalon
