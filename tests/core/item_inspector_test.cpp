/*
 * Checks how ItemInspector summarises, hashes and reads comparison items whose bytes are held in
 * memory or stored in a file, and how parseReadingThrough orders read errors against parse errors.
 * A fixture gives each test a fresh temporary directory, writes files into it and wraps them as
 * plain-text file items, with an optional bookmark. The tests cover regular, empty, missing,
 * bookmarked and truncated files, as well as a directory and a FIFO. They check summary fields,
 * digests, whole-data reads and the piece-by-piece ByteSource interface.
 */
#include "core/item_inspector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/drevalon_error.h"
#include "core/read_both_sides.h"
#include "platform/bookmark.h"
#include "platform/uuid.h"
#include "test_support/byte_patterns.h"

namespace drevalon {
namespace {

using test_support::bytesOf;

namespace fs = std::filesystem;

class ItemInspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so the writable buffer of the string is passed. On
    // failure it returns null, and the fatal ASSERT ends SetUp so the test body does not run.
    std::string pattern = (fs::temp_directory_path() / "drevalon-inspect-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // dir_ takes the name that mkdtemp filled in.
    dir_ = pattern;
  }
  // remove_all deletes the whole tree, including any subfolder or FIFO a test made.
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode writes the bytes of text unchanged. The stream is a temporary, so it is flushed
  // and closed at the end of the statement, and the file is complete before its path is returned.
  fs::path write(const std::string& name, const std::string& text) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The display name defaults to "shown name", which the summary test expects to see instead of
  // the file's own name. The type is always plainText whatever the content, and the bookmark is
  // optional.
  static ComparisonItem fileItem(const fs::path& stored, std::optional<std::vector<std::uint8_t>> bookmark = std::nullopt,
                                 std::string displayName = "shown name") {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::url(stored, std::move(bookmark)), UTType::plainText(),
                          std::move(displayName));
  }

  fs::path dir_;
};


// For an in-memory source, the name given to the source wins over the item's display name. The
// size is the byte count, and neither a date nor a digest is filled in, yet sha256 and data still
// work on the held bytes.
TEST_F(ItemInspectorTest, InMemoryItemReadsNothingFromDisk) {
  ComparisonItem item(UUID::random(), ComparisonItem::Source::inMemory(bytesOf("abc"), "memory name"), UTType::json(),
                      "item display name");
  ItemSummary summary = ItemInspector::summary(item);
  EXPECT_EQ(summary.displayName, "memory name");
  EXPECT_EQ(summary.contentType, UTType::json());
  EXPECT_EQ(summary.byteSize, 3);
  EXPECT_FALSE(summary.modificationDate);
  EXPECT_FALSE(summary.sha256);
  // This is the expected hex SHA-256 of the three bytes "abc".
  EXPECT_EQ(FileHasher::hex(ItemInspector::sha256(item)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ItemInspector::data(item), bytesOf("abc"));
}

TEST_F(ItemInspectorTest, FileSummaryHasItemsNameTypeSizeAndDate) {
  fs::path path = write("a.txt", "hello world");
  // The time is built from whole seconds, so truncating the stored time to seconds must give it
  // back exactly.
  const auto when = std::chrono::sys_days(std::chrono::year(2021) / 3 / 4) + std::chrono::hours(5) + std::chrono::seconds(6);
  // The first entry is the access time, which UTIME_OMIT leaves unchanged. The second sets the
  // modification time to when, with zero nanoseconds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::chrono::system_clock::to_time_t(when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  ItemSummary summary = ItemInspector::summary(fileItem(path));
  EXPECT_EQ(summary.displayName, "shown name");
  EXPECT_EQ(summary.contentType, UTType::plainText());
  EXPECT_EQ(summary.byteSize, 11);
  ASSERT_TRUE(summary.modificationDate);
  // The summary's date may carry sub-second precision, so it is floored before comparing.
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*summary.modificationDate), when);
  EXPECT_FALSE(summary.sha256);
}

// A directory is summarised with no byte size but with a modification date.
TEST_F(ItemInspectorTest, DirectoryHasNoSizeButADate) {
  fs::create_directory(dir_ / "folder");
  ComparisonItem item(UUID::random(), ComparisonItem::Source::url(dir_ / "folder"), UTType::folder(), "folder");
  ItemSummary summary = ItemInspector::summary(item);
  EXPECT_FALSE(summary.byteSize);
  EXPECT_TRUE(summary.modificationDate);
}

TEST_F(ItemInspectorTest, FileDigestAndDataMatchTheContent) {
  // The content is 3 MiB plus 5 bytes, with a single 'x' at offset 1048576, so reading at a wrong
  // offset or dropping a piece changes both the digest and the data.
  std::string text(3 * 1048576 + 5, 'q');
  text[1048576] = 'x';
  fs::path path = write("big.bin", text);
  ComparisonItem item = fileItem(path);
  EXPECT_EQ(ItemInspector::sha256(item), FileHasher::sha256(bytesOf(text)));
  EXPECT_EQ(ItemInspector::data(item), bytesOf(text));
}

// Any mix of file and in-memory items shares a digest exactly when the bytes are the same.
TEST_F(ItemInspectorTest, SharedDigestAcrossFileAndMemoryItems) {
  // This builds an in-memory item holding the bytes of text.
  auto memory = [](const std::string& text) {
    return ComparisonItem(UUID::random(), ComparisonItem::Source::inMemory(bytesOf(text), "m"), UTType::plainText(), "m");
  };
  const ComparisonItem fileABC = fileItem(write("abc.txt", "abc"));
  const ComparisonItem fileABD = fileItem(write("abd.txt", "abd"));
  // Every case expected to match must share exactly this digest.
  const SHA256Digest abc = FileHasher::sha256(bytesOf("abc"));
  struct Case {
    const char* name;
    ComparisonItem a;
    ComparisonItem b;
    bool same;
  };
  for (const Case& c : {Case{"file, file", fileABC, fileItem(write("abc2.txt", "abc")), true},
                        Case{"file, other file", fileABC, fileABD, false},
                        Case{"memory, file", memory("abc"), fileABC, true},
                        Case{"file, memory", fileABC, memory("abc"), true},
                        Case{"memory, other file", memory("abc"), fileABD, false},
                        Case{"memory, memory", memory("abc"), memory("abc"), true},
                        Case{"memory, other memory", memory("abc"), memory("ab"), false}}) {
    SCOPED_TRACE(c.name);
    // sharedSha256 gives a digest only when both items hash alike. In "memory, other memory" the
    // lengths differ as well (3 against 2).
    const std::optional<SHA256Digest> shared = ItemInspector::sharedSha256(c.a, c.b);
    ASSERT_EQ(shared.has_value(), c.same);
    if (c.same) {
      EXPECT_EQ(*shared, abc);
    }
  }
}

// An empty file has a size of 0 rather than no size, empty data, and the digest of empty input.
TEST_F(ItemInspectorTest, EmptyFile) {
  ComparisonItem item = fileItem(write("empty", ""));
  EXPECT_EQ(ItemInspector::summary(item).byteSize, 0);
  EXPECT_TRUE(ItemInspector::data(item).empty());
  EXPECT_EQ(ItemInspector::sha256(item), FileHasher::sha256(std::vector<std::uint8_t>{}));
}

// The resolved bookmark path, not the stored one, is what is read.
TEST_F(ItemInspectorTest, BookmarkedItemIsReadThroughTheResolvedPath) {
  fs::path path = write("real.txt", "real");
  // The stored path gone.txt never exists, so only the bookmark's resolved path can be read.
  ComparisonItem item = fileItem(dir_ / "gone.txt", makeBookmark(path));
  EXPECT_EQ(ItemInspector::summary(item).byteSize, 4);
  EXPECT_EQ(ItemInspector::data(item), bytesOf("real"));
  EXPECT_EQ(ItemInspector::sha256(item), FileHasher::sha256(bytesOf("real")));
  // Each of the three calls has ended its access by the time it returns, so none remains open.
  EXPECT_EQ(activeSecurityScopedAccessCount(), 0u);
}

TEST_F(ItemInspectorTest, MissingFileFailsNamingItInEveryOperation) {
  ComparisonItem item = fileItem(dir_ / "missing.bin");
  EXPECT_THROW(ItemInspector::summary(item), fs::filesystem_error);
  EXPECT_THROW(ItemInspector::sha256(item), fs::filesystem_error);
  EXPECT_THROW(ItemInspector::data(item), fs::filesystem_error);
  // The error must carry the stored path as path1 so that the message names the file.
  try {
    ItemInspector::summary(item);
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), dir_ / "missing.bin");
  }
}

// A FIFO is summarised without a size and never read: reading it would wait for a writer.
TEST_F(ItemInspectorTest, FifoHasNoSizeAndIsNotRead) {
  fs::path fifo = dir_ / "pipe";
  // The FIFO is created with mode 0600, read and write for the owner only.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ComparisonItem item = fileItem(fifo);
  // The summary only inspects the file's type. sha256 and data refuse the FIFO with DrevalonError
  // instead of opening it.
  EXPECT_FALSE(ItemInspector::summary(item).byteSize);
  EXPECT_THROW(ItemInspector::sha256(item), DrevalonError);
  EXPECT_THROW(ItemInspector::data(item), DrevalonError);
}

TEST_F(ItemInspectorTest, DataOfFileCutShortAfterItsSummaryIsWhatRemains) {
  fs::path path = write("cut.bin", std::string(200000, 'c'));
  ComparisonItem item = fileItem(path);
  EXPECT_EQ(ItemInspector::summary(item).byteSize, 200000);
  // data reads the file as it is now, not the size recorded by the earlier summary: after
  // truncation it gets 1000 bytes.
  fs::resize_file(path, 1000);
  EXPECT_EQ(ItemInspector::data(item).size(), 1000u);
}

// Read a piece at a time, a file and an in-memory item give exactly their bytes, with their size as
// the hint; opening errors come before anything is handed over.
TEST_F(ItemInspectorTest, ReadHandsOverTheBytesPieceByPiece) {
  std::string content;
  // 70000 bytes of the repeated alphabet is 17 full pieces of 4096 (69632 bytes) plus 368, so the
  // last fill is short.
  for (int i = 0; i < 70000; ++i) content += static_cast<char>('a' + i % 26);
  const ComparisonItem file = fileItem(write("big.txt", content));
  const ComparisonItem memory(UUID::random(), ComparisonItem::Source::inMemory(bytesOf(content), "m"),
                              UTType::plainText(), "m");
  for (const ComparisonItem* item : {&file, &memory}) {
    std::string read;
    std::size_t hint = 0;
    ItemInspector::read(*item, [&](ByteSource& source) {
      hint = source.sizeHint();
      std::vector<std::uint8_t> piece(4096);
      for (;;) {
        // fill returns how many bytes it wrote. A short count marks the end, which stops the loop.
        const std::size_t got = source.fill(piece);
        read.append(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < piece.size()) break;
      }
      // Once the source is exhausted, any further fill returns 0.
      EXPECT_EQ(source.fill(piece), 0u);
    });
    EXPECT_EQ(read, content);
    // Both sources report their exact byte count as the size hint.
    EXPECT_EQ(hint, content.size());
  }
  bool called = false;
  // Opening the absent file throws before the callback is ever entered.
  EXPECT_THROW(ItemInspector::read(fileItem(dir_ / "absent.txt"), [&](ByteSource&) { called = true; }),
               fs::filesystem_error);
  EXPECT_FALSE(called);
}

// A parse that fails is followed by reading the rest of the source, so that a read error further
// on is the error reported, as when a side is read whole before it is parsed; a read error met by
// the parse itself passes through without another read.
TEST(ReadBothSidesTest, AReadErrorAnywhereInASideComesBeforeItsParseError) {
  // Each fill counts its call and throws on the call numbered failOnCall_. Calls 1 to 3 fill the
  // whole buffer with 'x', and every later call returns 0. Because counting starts at 1, a
  // failOnCall_ of 0 never throws.
  class Source final : public ByteSource {
   public:
    explicit Source(int failOnCall) : failOnCall_(failOnCall) {}
    std::size_t fill(std::span<std::uint8_t> buffer) override {
      if (++calls == failOnCall_) throw std::runtime_error("read failed");
      if (calls > 3) return 0;
      std::fill(buffer.begin(), buffer.end(), std::uint8_t{'x'});
      return buffer.size();
    }
    std::size_t sizeHint() const override { return 0; }
    int calls = 0;

   private:
    int failOnCall_;
  };
  // Reads one piece, then fails as a parser would.
  auto failingParse = [](ByteSource& source) -> int {
    std::vector<std::uint8_t> piece(8);
    source.fill(piece);
    throw std::invalid_argument("parse failed");
  };
  // Counts full pieces until a fill comes back short.
  auto goodParse = [](ByteSource& source) -> int {
    std::vector<std::uint8_t> piece(8);
    int pieces = 0;
    while (source.fill(piece) == piece.size()) ++pieces;
    return pieces;
  };
  using read_both_sides_internal::parseReadingThrough;
  {
    Source source(3);  // fails after the parse has stopped
    // The parse reads call 1 and then throws invalid_argument. Reading on, call 2 succeeds and
    // call 3 throws runtime_error, which is the error that escapes.
    EXPECT_THROW(parseReadingThrough<int>(source, failingParse), std::runtime_error);
  }
  {
    Source source(0);  // never fails
    EXPECT_THROW(parseReadingThrough<int>(source, failingParse), std::invalid_argument);
    // The parse takes call 1. Reading through takes calls 2 and 3 in full, then call 4 returns 0
    // and the reading stops.
    EXPECT_EQ(source.calls, 4);  // read through to the end
  }
  {
    Source source(1);  // the parse's own read fails
    EXPECT_THROW(parseReadingThrough<int>(source, failingParse), std::runtime_error);
    // The runtime_error came from the parse's own fill, so no further read follows it.
    EXPECT_EQ(source.calls, 1);
  }
  {
    Source source(0);
    // Calls 1 to 3 are full pieces and call 4 returns 0, so the count is 3.
    EXPECT_EQ(parseReadingThrough<int>(source, goodParse), 3);
  }
}

}  // namespace
}  // namespace drevalon
