/*
 * Tests for GenericBinaryComparator, run on files and in-memory items. They check the ordered list
 * of changes (type, then size, then content), the digests and first-difference offsets, the
 * localized descriptions and byte counts, and the errors that name the path at fault. Helper
 * functions write files, including sparse ones, and build items. A Recorder collects the progress
 * and partial-change callbacks, and compare() wires it into a ComparisonContext for one
 * synchronous call. CoreChangeRecords checks the change records on their own. ServiceRoadTest
 * sends the same inputs through CompareService's event stream and turns each event into text, so
 * the order of progress, partials and verdict can be asserted.
 */
#include "core/generic_binary_comparator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/compare_service.h"
#include "core/drevalon_error.h"
#include "core/file_hasher.h"
#include "core/localization.h"
#include "platform/cancellation.h"
#include "platform/formatters.h"
#include "platform/uuid.h"
#include "test_support/temp_dir.h"
#include "test_support/byte_patterns.h"

namespace drevalon {
namespace {

using test_support::pattern;

namespace fs = std::filesystem;


// Returns the path it wrote, so a call can be nested inside fileItem(...).
fs::path write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A file of `size` zero bytes that takes no disk, with `marks` written at chosen offsets.
fs::path sparse(const fs::path& path, std::int64_t size, std::vector<std::pair<std::int64_t, std::uint8_t>> marks = {}) {
  // O_TRUNC resets a reused name to zero length. ftruncate then grows it to `size` without writing
  // data, so the unwritten range reads back as zeros.
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) throw std::runtime_error("open");
  if (::ftruncate(fd, size) != 0) throw std::runtime_error("ftruncate");
  for (auto [offset, byte] : marks) {
    // Each mark is a single byte placed with pwrite at its absolute offset, so the order of the
    // marks does not matter. For example, {{limit - 1, 1}} makes every byte zero except a 1 in the
    // last one.
    if (::pwrite(fd, &byte, 1, offset) != 1) throw std::runtime_error("pwrite");
  }
  ::close(fd);
  return path;
}

// Builds the item from the path itself; ServiceRoadTest expects this to throw a filesystem_error
// naming a path that does not exist.
ComparisonItem fileItem(const fs::path& path) { return ComparisonItem::fromURL(path); }

// Every call gets a fresh random UUID, and `name` serves both as the in-memory source's name and
// as the display name. The type defaults to UTType::data().
ComparisonItem memoryItem(std::vector<std::uint8_t> bytes, const std::string& name, const UTType& type = UTType::data()) {
  return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory(std::move(bytes), name), type, name);
}

// Collects what a comparison reports; each callback takes the mutex before it touches its field.
struct Recorder {
  std::mutex mutex;
  std::vector<ProgressUpdate> progress;
  int partials = 0;

  // Both lambdas capture `this`, so the Recorder must outlive every use of the context it hands
  // out. The partial-changes callback only counts batches and keeps none of their contents.
  ComparisonContext context() {
    return ComparisonContext(
        ComparisonOptions{}, std::make_shared<ComparisonCache>(1 << 20),
        [this](ProgressUpdate u) {
          std::lock_guard lock(mutex);
          progress.push_back(std::move(u));
        },
        [this](std::vector<AnyChange>) {
          std::lock_guard lock(mutex);
          ++partials;
        });
  }
};

// With no recorder given, a local one absorbs the callbacks and is dropped when the call returns.
// The context is used only within this one compare call.
CompareResult compare(const ComparisonItem& a, const ComparisonItem& b, Recorder* recorder = nullptr) {
  Recorder local;
  Recorder& r = recorder ? *recorder : local;
  return GenericBinaryComparator().compare(ComparisonPair(a, b), r.context());
}

// Turns the changes into their raw kind strings, so a test can check the kinds and their order
// with one vector comparison.
std::vector<std::string> kinds(const CompareResult& result) {
  std::vector<std::string> out;
  for (const auto& c : result.changes) out.push_back(c.kind().rawValue());
  return out;
}

// Each test gets a fresh temporary directory, and at() joins a name under it.
class GenericBinaryComparatorTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  fs::path at(const std::string& name) const { return dir_.path() / name; }
};

TEST_F(GenericBinaryComparatorTest, Descriptor) {
  GenericBinaryComparator generic;
  EXPECT_EQ(generic.id().rawValue(), "generic");
  EXPECT_EQ(GenericBinaryComparator::staticID().rawValue(), "generic");
  // Declares the broadest type, UTType::item(), with priority -100. Even a pair of empty in-memory
  // items is then rated as supported.
  EXPECT_EQ(generic.supportedTypes(), std::vector<UTType>{UTType::item()});
  EXPECT_EQ(generic.priority(), -100);
  ComparisonPair pair(memoryItem({}, "a"), memoryItem({}, "b"));
  EXPECT_EQ(generic.confidence(pair), MatchConfidence::supported);
}

// Equal bytes under different names and types are identical; one progress update, no partials.
TEST_F(GenericBinaryComparatorTest, EqualBytesWithDifferentTypesAreIdentical) {
  // The .png and .pdf files hold the same bytes: the result is identical with no changes, and
  // exactly one hashing progress update with no fraction is reported.
  auto bytes = pattern(5000);
  Recorder recorder;
  CompareResult r = compare(fileItem(write(at("a.png"), bytes)), fileItem(write(at("a.pdf"), bytes)), &recorder);
  EXPECT_TRUE(r.identical);
  EXPECT_TRUE(r.changes.empty());
  EXPECT_EQ(r.comparatorID.rawValue(), "generic");
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.payload);
  // Computes the digest on its own through FileHasher, so the comparator's digest is checked
  // against an independent one.
  const std::string hex = FileHasher::hex(FileHasher::sha256(bytes));
  EXPECT_EQ(r.items.a.sha256, hex);
  EXPECT_EQ(r.items.b.sha256, hex);
  EXPECT_EQ(r.items.a.displayName, "a.png");
  EXPECT_EQ(r.items.b.byteSize, 5000);
  ASSERT_EQ(recorder.progress.size(), 1u);
  EXPECT_EQ(recorder.progress[0].stage.key, "core.progress.hashing");
  EXPECT_EQ(recorder.progress[0].stage.defaultValue, "Comparing contents\u2026");
  EXPECT_FALSE(recorder.progress[0].fraction);
  EXPECT_EQ(recorder.partials, 0);
}

TEST_F(GenericBinaryComparatorTest, TwoEmptyFilesAreIdentical) {
  CompareResult r = compare(fileItem(write(at("a"), {})), fileItem(write(at("b"), {})));
  EXPECT_TRUE(r.identical);
  EXPECT_TRUE(r.changes.empty());
  EXPECT_EQ(r.items.a.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Size 0 is outside the search range: no first difference, the sha-256 detail only.
TEST_F(GenericBinaryComparatorTest, EmptyAgainstNonEmpty) {
  auto bytes = pattern(10);
  CompareResult r = compare(fileItem(write(at("a.bin"), {})), fileItem(write(at("b.bin"), bytes)));
  EXPECT_FALSE(r.identical);
  // The size change comes before the content change, and the content change is the last one.
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"core.fileSize", "core.binaryContent"}));
  const auto* size = r.changes[0].as<FileSizeChanged>();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->old(), 0);
  EXPECT_EQ(size->new_(), 10);
  const auto* content = r.changes[1].as<BinaryContentChanged>();
  ASSERT_TRUE(content);
  EXPECT_FALSE(content->firstDifference());
  EXPECT_EQ(content->oldSize(), 0);
  EXPECT_EQ(content->newSize(), 10);
  const std::string hexB = FileHasher::hex(FileHasher::sha256(bytes));
  // The sha-256 detail holds the first 16 hex characters of each digest. The old side is the start
  // of the empty-input digest asserted in TwoEmptyFilesAreIdentical.
  EXPECT_EQ(content->details(), (std::vector<ChangeDetail>{{"sha-256", "e3b0c44298fc1c14", hexB.substr(0, 16)}}));
}

TEST_F(GenericBinaryComparatorTest, EqualSizeDifferingFirstByte) {
  auto a = pattern(100);
  auto b = a;
  // Flipping every bit of byte 0 puts the first difference at offset 0. Its detail has no old
  // value and "0" as the new value.
  b[0] ^= 0xff;
  CompareResult r = compare(fileItem(write(at("a.bin"), a)), fileItem(write(at("b.bin"), b)));
  ASSERT_EQ(kinds(r), std::vector<std::string>{"core.binaryContent"});
  const auto details = r.changes[0].details();
  const std::string hexA = FileHasher::hex(FileHasher::sha256(a));
  const std::string hexB = FileHasher::hex(FileHasher::sha256(b));
  EXPECT_EQ(details, (std::vector<ChangeDetail>{{"first differing byte", std::nullopt, "0"},
                                                {"sha-256", hexA.substr(0, 16), hexB.substr(0, 16)}}));
  const auto* content = r.changes[0].as<BinaryContentChanged>();
  EXPECT_EQ(content->oldDigest(), hexA);
  EXPECT_EQ(content->newDigest(), hexB);
}

// The first difference across block and read boundaries, for file and in-memory items alike.
TEST_F(GenericBinaryComparatorTest, FirstDifferenceTable) {
  struct Case {
    std::size_t sizeA;
    std::size_t sizeB;
    std::optional<std::size_t> flip;  // offset changed in b (within both)
    std::optional<std::int64_t> expected;
  };
  // The cases sit on either side of 64 KiB blocks and 1 MiB reads, where a search that went wrong
  // at a boundary would show.
  const std::size_t block = 65536;
  const std::size_t mib = 1048576;
  // When one side is a prefix of the other, the expected offset is the shorter length: {mib,
  // mib+1} gives mib. A flip inside both sides wins when it comes before that: {mib+5, 7, flip 3}
  // gives 3.
  const std::vector<Case> cases = {
      {1, 1, 0, 0},
      {block, block, block - 1, block - 1},
      {block + 1, block + 1, block, block},
      {3 * block, 3 * block, block + 1, block + 1},
      {2 * mib + 3, 2 * mib + 3, mib, mib},
      {2 * mib + 3, 2 * mib + 3, 2 * mib + 2, 2 * mib + 2},
      {mib, mib + 1, std::nullopt, mib},         // a is a prefix of b
      {5 * block + 9, 1000, std::nullopt, 1000},  // b is a prefix of a
      {mib + 5, 7, 3, 3},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    // Both sides are cut from one buffer, so they differ only at the flip or in length.
    auto base = pattern(std::max(c.sizeA, c.sizeB));
    base[0] = 0;  // a NUL byte: a few random bytes could otherwise pass for text by their content
    std::vector<std::uint8_t> a(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(c.sizeA));
    std::vector<std::uint8_t> b(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(c.sizeB));
    if (c.flip) b[*c.flip] ^= 0x01;
    fs::path pa = write(at("a" + std::to_string(n) + ".bin"), a);
    fs::path pb = write(at("b" + std::to_string(n) + ".bin"), b);
    // Each case runs once on files and once on in-memory copies, with the same expectation.
    for (bool inMemory : {false, true}) {
      SCOPED_TRACE(inMemory ? "in memory" : "files");
      CompareResult r = inMemory ? compare(memoryItem(a, "a"), memoryItem(b, "b")) : compare(fileItem(pa), fileItem(pb));
      ASSERT_FALSE(r.identical);
      const auto* content = r.changes.back().as<BinaryContentChanged>();
      ASSERT_TRUE(content);
      EXPECT_EQ(content->firstDifference(), c.expected);
      // A size difference adds a FileSizeChanged before the content change. That is why the
      // content change is read from back().
      EXPECT_EQ(r.changes.size(), c.sizeA == c.sizeB ? 1u : 2u);
    }
    ++n;
  }
}

TEST_F(GenericBinaryComparatorTest, MixedFileAndMemoryItems) {
  auto a = pattern(70000);
  auto b = a;
  // Changes the last of 70,000 bytes, past the first 65,536-byte block, so the expected offset is
  // 69999.
  b[69999] = static_cast<std::uint8_t>(b[69999] + 1);
  // Falls back to UTType::data() if the identifier yields no type.
  CompareResult r = compare(fileItem(write(at("a.bin"), a)), memoryItem(b, "b.bin", UTType::fromIdentifier("dyn.bin").value_or(UTType::data())));
  const auto* content = r.changes.back().as<BinaryContentChanged>();
  ASSERT_TRUE(content);
  EXPECT_EQ(content->firstDifference(), 69999);
}

// Type, size, content: always in this order, always ending with one content change.
TEST_F(GenericBinaryComparatorTest, TypeChangeComesFirstWithTheTypesNames) {
  // Bytes that are no text and match no content rule, so the unknown extension keeps its own type.
  std::vector<std::uint8_t> a(10, 0x00);
  std::vector<std::uint8_t> b(12, 0x00);
  b[4] = 0x02;
  // The sides differ in extension, in length (10 against 12) and at byte 4. All three changes
  // appear, in the order type, size, content.
  CompareResult r = compare(fileItem(write(at("a.png"), a)), fileItem(write(at("b.xyzq"), b)));
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"core.fileType", "core.fileSize", "core.binaryContent"}));
  const auto* type = r.changes[0].as<FileTypeChanged>();
  ASSERT_TRUE(type);
  ASSERT_TRUE(UTType::png().localizedDescription());
  EXPECT_EQ(type->old(), *UTType::png().localizedDescription());
  EXPECT_EQ(type->new_(), "XYZQ file");  // a type known only by its extension, never "dyn.xyzq"
  EXPECT_EQ(r.changes[2].as<BinaryContentChanged>()->firstDifference(), 4);
}

// A file with an unknown extension is described by that extension, in the comparison language.
TEST_F(GenericBinaryComparatorTest, UnknownExtensionIsDescribedAsAFileOfThatExtension) {
  // The file with no extension is described as "data". The one ending in .bin is described by its
  // upper-cased extension.
  CompareResult r = compare(fileItem(write(at("a"), {1, 2})), fileItem(write(at("b.bin"), {3, 4})));
  const auto* type = r.changes[0].as<FileTypeChanged>();
  ASSERT_TRUE(type);
  EXPECT_EQ(type->old(), "data");
  EXPECT_EQ(type->new_(), "BIN file");
  EXPECT_EQ(drevalonLocalized(type->summary()), "The file type changed from data to BIN file.");

  // The German run reuses the files written above. resetForTesting restores the locale before the
  // checks, so a failed expectation does not leave German in place for later tests.
  DrevalonLocale::setCurrent(Locale("de"));
  CompareResult german = compare(fileItem(at("a")), fileItem(at("b.bin")));
  DrevalonLocale::resetForTesting();
  EXPECT_EQ(german.changes[0].as<FileTypeChanged>()->new_(), "BIN-Datei");
}

// A declared type's description is written in the comparison language too.
TEST_F(GenericBinaryComparatorTest, DeclaredTypesAreDescribedInTheComparisonLanguage) {
  write(at("a.png"), {1, 2});
  write(at("b.pdf"), {3, 4});
  DrevalonLocale::setCurrent(Locale("de"));
  CompareResult german = compare(fileItem(at("a.png")), fileItem(at("b.pdf")));
  // Japanese is set right after German with no reset in between, so each compare sees only the
  // locale set just before it.
  DrevalonLocale::setCurrent(Locale("ja"));
  CompareResult japanese = compare(fileItem(at("a.png")), fileItem(at("b.pdf")));
  DrevalonLocale::resetForTesting();
  ASSERT_TRUE(german.changes[0].as<FileTypeChanged>());
  EXPECT_EQ(german.changes[0].as<FileTypeChanged>()->old(), "PNG-Bild");
  EXPECT_EQ(german.changes[0].as<FileTypeChanged>()->new_(), "PDF-Dokument");
  ASSERT_TRUE(japanese.changes[0].as<FileTypeChanged>());
  EXPECT_EQ(japanese.changes[0].as<FileTypeChanged>()->old(), "PNG画像");
}

// Byte counts are written in the comparison language, as the sentence around them.
TEST_F(GenericBinaryComparatorTest, ByteCountsFollowTheComparisonLocale) {
  // 52,400,000 bytes reads as 52.4 MB and 1,500 bytes rounds to 2 KB. German writes a decimal
  // comma and "kB".
  const FileSizeChanged change(52'400'000, 1'500);
  DrevalonLocale::setCurrent(Locale("de"));
  const std::string german = drevalonLocalized(change.summary());
  DrevalonLocale::setCurrent(Locale("en"));
  const std::string english = drevalonLocalized(change.summary());
  DrevalonLocale::resetForTesting();
  EXPECT_EQ(german, "Die Dateigr\u00f6\u00dfe hat sich von 52,4 MB auf 2 kB ge\u00e4ndert.");
  EXPECT_EQ(english, "File size changed from 52.4 MB to 2 KB.");
}

// Two sizes that round to the same text would read "from 30 KB to 30 KB": both are then exact.
TEST_F(GenericBinaryComparatorTest, SizesThatReadAlikeAreGivenInBytes) {
  DrevalonLocale::setCurrent(Locale("en"));
  // 30,720 and 30,900 round to the same KB text, so both are written in full with grouping. 30,720
  // and 31,900 round apart, to 31 KB and 32 KB, and stay short.
  const std::string alike = drevalonLocalized(FileSizeChanged(30'720, 30'900).summary());
  const std::string apart = drevalonLocalized(FileSizeChanged(30'720, 31'900).summary());
  DrevalonLocale::setCurrent(Locale("de"));
  // 1,500,000 and 1,520,000 also round to one text, so German writes exact bytes with dot grouping
  // and "Byte".
  const std::string german = drevalonLocalized(FileSizeChanged(1'500'000, 1'520'000).summary());
  DrevalonLocale::resetForTesting();
  EXPECT_EQ(alike, "File size changed from 30,720 bytes to 30,900 bytes.");
  EXPECT_EQ(apart, "File size changed from 31 KB to 32 KB.");
  EXPECT_EQ(german, "Die Dateigr\u00f6\u00dfe hat sich von 1.500.000 Byte auf 1.520.000 Byte ge\u00e4ndert.");
}

// Both limits of the search range are inclusive; files are sparse so they cost no disk.
TEST_F(GenericBinaryComparatorTest, SearchRangeEndsAt512MiB) {
  const std::int64_t limit = GenericBinaryComparator::firstDifferenceSizeLimit;
  // 536870912 is 512 × 1,048,576.
  ASSERT_EQ(limit, 536870912);
  fs::path a = sparse(at("a.bin"), limit);
  // Two files of exactly the limit that differ only in their last byte are still searched, and the
  // difference is found at limit - 1.
  fs::path b = sparse(at("b.bin"), limit, {{limit - 1, 1}});
  CompareResult searched = compare(fileItem(a), fileItem(b));
  ASSERT_EQ(searched.changes.size(), 1u);
  EXPECT_EQ(searched.changes[0].as<BinaryContentChanged>()->firstDifference(), limit - 1);

  // c is one byte past the limit, so it is not searched: no first difference is given, even though
  // the same marked byte differs, and a size change comes first.
  fs::path c = sparse(at("c.bin"), limit + 1, {{limit - 1, 1}});
  CompareResult notSearched = compare(fileItem(a), fileItem(c));
  ASSERT_EQ(kinds(notSearched), (std::vector<std::string>{"core.fileSize", "core.binaryContent"}));
  EXPECT_FALSE(notSearched.changes[1].as<BinaryContentChanged>()->firstDifference());
}

// A side that cannot be read gives no first difference, whichever side it is on, and equal
// contents give none either. A three-byte item that shares the first two bytes gives 2.
TEST_F(GenericBinaryComparatorTest, FirstDifferenceOfUnreadableSideIsAbsent) {
  auto a = pattern(10);
  ComparisonItem present = fileItem(write(at("a.bin"), a));
  ComparisonItem gone(UUID::random(), ComparisonItem::Source::url(at("gone.bin")), UTType::data(), "gone.bin");
  EXPECT_FALSE(GenericBinaryComparator::firstDifference(present, gone));
  EXPECT_FALSE(GenericBinaryComparator::firstDifference(gone, present));
  EXPECT_EQ(GenericBinaryComparator::firstDifference(present, memoryItem({a[0], a[1], 0}, "m")), 2);
  EXPECT_FALSE(GenericBinaryComparator::firstDifference(present, memoryItem(a, "same")));
}

// Bad input through the comparator: a clear error naming the file; the first failure in the order
// summary a, summary b, digest a, digest b wins.
TEST_F(GenericBinaryComparatorTest, BadInputFailsNamingTheFile) {
  fs::path good = write(at("good.bin"), pattern(10));
  fs::path fifo = at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  // Builds the item straight from Source::url, not through fromURL, so an item can exist for a
  // path that is missing and the comparison itself has to report it.
  auto raw = [](const fs::path& p) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::url(p), UTType::data(), p.filename().string());
  };
  struct Case {
    ComparisonItem a;
    ComparisonItem b;
    std::string named;
  };
  std::vector<Case> cases;
  // Both sides are missing, and side a is named because its summary is taken first.
  cases.push_back({raw(at("missing-a")), raw(at("missing-b")), "missing-a"});
  cases.push_back({raw(good), raw(at("missing-b")), "missing-b"});
  // A folder as side a fails before the good side b is read.
  cases.push_back({raw(at("folder")), raw(good), "folder"});
  cases.push_back({raw(good), raw(fifo), "pipe"});
  // The FIFO is at fault, not the folder that met this comparator because of it.
  cases.push_back({raw(at("folder")), raw(fifo), "pipe (After)"});
  cases.push_back({raw(fs::path("/dev/null")), raw(good), "/dev/null"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    try {
      compare(c.a, c.b);
      FAIL() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST_F(GenericBinaryComparatorTest, StoppedComparisonEndsWithCancellation) {
  // Two 4 GiB sparse files that differ at byte 1. Stop is requested before compare starts, and the
  // call must end with CancellationError.
  fs::path a = sparse(at("a.bin"), std::int64_t{4} << 30);
  fs::path b = sparse(at("b.bin"), std::int64_t{4} << 30, {{1, 1}});
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(compare(fileItem(a), fileItem(b)), CancellationError);
}

// Records: kinds, categories, impacts, summaries and details, with the exact English templates.
TEST(CoreChangeRecords, KindsCategoriesAndSummaries) {
  const auto when = std::chrono::sys_days(std::chrono::year(2020) / 1 / 2);
  struct Row {
    AnyChange change;
    const char* kind;
    ChangeCategory category;
    ChangeImpact impact;
    const char* key;
    const char* english;
    std::vector<LocalizedArgument> arguments;
  };
  // The size row's expected arguments use formatByteCount with the current locale's identifier.
  // Only the key, English template and arguments are checked here, not the rendered sentence.
  const std::vector<Row> rows = {
      {BinaryContentChanged(1, 2, 0, "a", "b"), "core.binaryContent", ChangeCategory::content, ChangeImpact::major,
       "core.change.binaryContent", "The file contents differ.", {}},
      {FileSizeChanged(1000, 1234567), "core.fileSize", ChangeCategory::metadata, ChangeImpact::minor,
       "core.change.fileSize", "File size changed from %@ to %@.",
       {formatByteCount(1000, DrevalonLocale::current().identifier()),
        formatByteCount(1234567, DrevalonLocale::current().identifier())}},
      {ModificationDateChanged(when, when + std::chrono::hours(1)), "core.modificationDate", ChangeCategory::cosmetic,
       ChangeImpact::cosmetic, "core.change.modificationDate", "The modification date changed.", {}},
      {FileTypeChanged("PNG image", "PDF document"), "core.fileType", ChangeCategory::structure, ChangeImpact::major,
       "core.change.fileType", "The file type changed from %@ to %@.",
       {std::string("PNG image"), std::string("PDF document")}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(row.change.kind().rawValue(), row.kind);
    EXPECT_EQ(row.change.base().typeKind().rawValue(), row.kind);
    EXPECT_EQ(row.change.category(), row.category);
    EXPECT_EQ(row.change.impact(), row.impact);
    EXPECT_EQ(row.change.confidence(), Confidence::certain);
    // None of these records carries a location.
    EXPECT_FALSE(row.change.location());
    LocalizedStringResource summary = row.change.summary();
    EXPECT_EQ(summary.key, row.key);
    EXPECT_EQ(summary.defaultValue, row.english);
    EXPECT_EQ(summary.arguments, row.arguments);
  }
  EXPECT_EQ(BinaryContentChanged::staticKind(), CoreChangeKind::binaryContent);
  EXPECT_EQ(FileTypeChanged::staticKind().rawValue(), "core.fileType");
}

TEST(CoreChangeRecords, Details) {
  // The details hold raw byte counts with no unit or grouping, unlike the summary.
  EXPECT_EQ(FileSizeChanged(5, 70000).details(), (std::vector<ChangeDetail>{{"bytes", "5", "70000"}}));
  EXPECT_EQ(FileTypeChanged("a", "b").details(), (std::vector<ChangeDetail>{{"type", "a", "b"}}));
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1600000000));
  EXPECT_EQ(ModificationDateChanged(when, when).details(),
            (std::vector<ChangeDetail>{{"modified", formatDateAbbreviatedShortTime(when), formatDateAbbreviatedShortTime(when)}}));
  // A digest shorter than 16 characters is taken whole; details need both digests.
  EXPECT_EQ(BinaryContentChanged(1, 1, 12345, "abc", "0123456789abcdefXYZ").details(),
            (std::vector<ChangeDetail>{{"first differing byte", std::nullopt, "12345"}, {"sha-256", "abc", "0123456789abcdef"}}));
  // With the new digest absent, the details are empty even when both sizes are given.
  EXPECT_EQ(BinaryContentChanged(1, 1, std::nullopt, "abc", std::nullopt).details(), std::vector<ChangeDetail>{});
}

// The whole road through the service: bad input ends the stream with an error naming the file,
// and the rest give the right verdict. None may hang.
class ServiceRoadTest : public GenericBinaryComparatorTest {
 protected:
  // A service with a default registry, the core rule book and a cache of 67108864 (64 ×
  // 1,048,576).
  CompareService service_{ComparatorRegistry{}, ExplanationRuleBook::core(), std::make_shared<ComparisonCache>(67108864)};

  // The events as text, then the verdict's result; rethrows the stream's error.
  std::pair<std::vector<std::string>, CompareResult> run(const ComparisonItem& a, const ComparisonItem& b) {
    // Pulls events until next() yields nothing. Any error the stream raises comes out of next()
    // and propagates to the caller. If a verdict appears more than once, the last one is kept.
    auto stream = service_.compare(a, b, ComparisonOptions{});
    std::vector<std::string> events;
    std::optional<CompareResult> result;
    while (auto event = stream.next()) {
      if (auto* p = event->progress()) events.push_back("progress:" + p->stage.key);
      if (auto* c = event->partialChanges()) events.push_back("partial:" + std::to_string(c->size()));
      if (auto* v = event->verdict()) {
        events.push_back("verdict");
        result = v->result;
      }
    }
    // A stream that ends cleanly without a verdict counts as a failure too.
    if (!result) throw std::logic_error("stream ended without a verdict");
    return {events, *result};
  }
};

TEST_F(ServiceRoadTest, IdenticalPairTakesTheShortcutWithoutProgress) {
  auto bytes = pattern(3 * 1048576);
  auto [events, result] = run(fileItem(write(at("a.bin"), bytes)), fileItem(write(at("b.bin"), bytes)));
  // For identical 3 MiB files the stream yields only the verdict, with no hashing progress before
  // it.
  EXPECT_EQ(events, std::vector<std::string>{"verdict"});
  EXPECT_TRUE(result.identical);
  EXPECT_EQ(result.comparatorID.rawValue(), "generic");
}

TEST_F(ServiceRoadTest, EmptyPairsAndEmptyAgainstNonEmpty) {
  auto [e1, same] = run(fileItem(write(at("a"), {})), fileItem(write(at("b"), {})));
  EXPECT_TRUE(same.identical);
  // Bytes that are no text, so that both files stay of unknown type.
  auto [e2, differ] = run(fileItem(write(at("c"), {})), fileItem(write(at("d"), {0x00, 0x9C, 0x01})));
  // Empty against three non-text bytes gives one hashing progress event and then the verdict.
  EXPECT_EQ(e2, (std::vector<std::string>{"progress:core.progress.hashing", "verdict"}));
  EXPECT_EQ(kinds(differ), (std::vector<std::string>{"core.fileSize", "core.binaryContent"}));
}

TEST_F(ServiceRoadTest, BadInputEndsTheStreamWithAnErrorNamingTheFile) {
  fs::path good = write(at("good.bin"), pattern(10));
  fs::path fifo = at("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(at("folder"));
  // A FIFO and a device are typed as plain items, so no format reader opens them.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {fifo, "pipe"}, {fs::path("/dev/null"), "/dev/null"}, {at("folder"), "folder"}};
  for (const auto& [bad, named] : cases) {
    SCOPED_TRACE(named);
    // Each bad path is tried as side a and as side b.
    for (bool badFirst : {true, false}) {
      try {
        // Building items for a FIFO, a device or a folder succeeds, so the failure expected here
        // comes from run().
        ComparisonItem badItem = fileItem(bad);
        ComparisonItem goodItem = fileItem(good);
        if (badFirst) run(badItem, goodItem); else run(goodItem, badItem);
        FAIL() << "no error";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
      }
    }
  }
  // A path that does not exist is refused when the item is built, naming it.
  try {
    // Only a missing path fails while the item is built.
    fileItem(at("missing.bin"));
    FAIL() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos);
  }
}

// The file is cut short between the item's creation and the comparison: the digest covers what is
// there, and the result is a plain content difference.
TEST_F(ServiceRoadTest, FileThatShrinksBeforeItIsReadGivesTheRightResult) {
  auto bytes = pattern(300000);
  ComparisonItem a = fileItem(write(at("a.bin"), bytes));
  ComparisonItem b = fileItem(write(at("b.bin"), bytes));
  // The file is cut to 1,000 bytes after both items exist. The first 1,000 bytes still match, so
  // the first difference is the new length, 1000.
  fs::resize_file(at("b.bin"), 1000);
  auto [events, result] = run(a, b);
  EXPECT_EQ(kinds(result), (std::vector<std::string>{"core.fileSize", "core.binaryContent"}));
  EXPECT_EQ(result.changes.back().as<BinaryContentChanged>()->firstDifference(), 1000);
}

}  // namespace
}  // namespace drevalon
