#include "core/file_hasher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "core/drevalon_error.h"
#include "core/internal/file_reader.h"
#include "platform/cancellation.h"
#include "test_support/byte_patterns.h"

namespace drevalon {
namespace {

using test_support::bytesOf;
using test_support::pattern;

namespace fs = std::filesystem;

class FileHasherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "drevalon-hasher-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  fs::path dir_;
};



// Open descriptors of this process that name `path`.
int openDescriptorsFor(const fs::path& path) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target == path) ++count;
  }
  return count;
}

TEST_F(FileHasherTest, ChunkSizeIsOneMebibyte) { EXPECT_EQ(FileHasher::chunkSize, 1048576); }

// Published FIPS 180-4 test vectors, through both the file and the in-memory road.
TEST_F(FileHasherTest, KnownVectors) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytesOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::vector<std::uint8_t>(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digest);
    fs::path path = write("v" + std::to_string(i++), c.bytes);
    EXPECT_EQ(FileHasher::hex(FileHasher::sha256(path)), c.digest);
    EXPECT_EQ(FileHasher::hex(FileHasher::sha256(c.bytes)), c.digest);
  }
}

// Sizes around the chunk boundaries, for small files (read and hashed on one thread) and large
// ones (read ahead on a second thread): the streamed digest equals the one-shot digest.
TEST_F(FileHasherTest, ChunkBoundariesMatchOneShotDigest) {
  const std::size_t chunk = static_cast<std::size_t>(FileHasher::chunkSize);
  for (std::size_t size : {std::size_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk, 3 * chunk + 17, 4 * chunk,
                           4 * chunk + 1, 6 * chunk + 12345, 8 * chunk}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> bytes = pattern(size, 12345);
    fs::path path = write("b" + std::to_string(size), bytes);
    EXPECT_EQ(FileHasher::sha256(path), FileHasher::sha256(bytes));
  }
}

// Two files share a digest only when every byte is the same: a difference in any chunk, at
// either end, or in the length answers nothing; equal files (empty, inside one chunk, across
// several) answer the one digest both have, from files and from memory alike.
TEST_F(FileHasherTest, SharedDigestOnlyForTheSameBytes) {
  const std::size_t chunk = static_cast<std::size_t>(FileHasher::chunkSize);
  struct Case {
    const char* name;
    std::size_t size;
    std::ptrdiff_t flip;  // the byte of B that differs; -1 for none
    std::size_t extraB;   // bytes B has beyond A
  };
  for (const Case& c : {Case{"empty", 0, -1, 0}, Case{"one chunk", 1000, -1, 0}, Case{"exactly a chunk", chunk, -1, 0},
                        Case{"several chunks", 3 * chunk + 5, -1, 0}, Case{"first byte", 1000, 0, 0},
                        Case{"last byte of a chunk", 2 * chunk, static_cast<std::ptrdiff_t>(chunk - 1), 0},
                        Case{"last byte", 3 * chunk + 5, static_cast<std::ptrdiff_t>(3 * chunk + 4), 0},
                        Case{"B longer", 1000, -1, 1}, Case{"B longer past a chunk", chunk, -1, 7}}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> a = pattern(c.size, 12345);
    std::vector<std::uint8_t> b = a;
    if (c.flip >= 0) b[static_cast<std::size_t>(c.flip)] ^= 0x01;
    b.insert(b.end(), c.extraB, 0x5a);
    const fs::path pathA = write("a", a);
    const fs::path pathB = write("b", b);
    const bool same = c.flip < 0 && c.extraB == 0;
    const std::optional<SHA256Digest> fromFiles = FileHasher::sharedSha256(pathA, pathB);
    const std::optional<SHA256Digest> fromMemory = FileHasher::sharedSha256(a, b);
    ASSERT_EQ(fromFiles.has_value(), same);
    ASSERT_EQ(fromMemory.has_value(), same);
    if (same) {
      EXPECT_EQ(*fromFiles, FileHasher::sha256(a));
      EXPECT_EQ(*fromMemory, FileHasher::sha256(a));
    }
  }
}

TEST_F(FileHasherTest, SharedDigestFailsNamingTheMissingFile) {
  const fs::path present = write("a", pattern(10, 12345));
  const fs::path missing = dir_ / "nope.bin";
  for (const auto& [first, second] : {std::pair{present, missing}, std::pair{missing, present}}) {
    try {
      FileHasher::sharedSha256(first, second);
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
      EXPECT_EQ(e.path1(), missing);
    }
  }
}

TEST_F(FileHasherTest, HexIsLowerCaseTwoDigitsPerByte) {
  SHA256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 8 + 0x0a);
  std::string text = FileHasher::hex(digest);
  ASSERT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 6), "0a121a");
  EXPECT_EQ(text.substr(62), "02");  // 31*8+10 = 258 -> 0x02
  for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
  SHA256Digest zero{};
  EXPECT_EQ(FileHasher::hex(zero), std::string(64, '0'));
}

TEST_F(FileHasherTest, MissingFileFailsNamingThePath) {
  fs::path missing = dir_ / "nope.bin";
  try {
    FileHasher::sha256(missing);
    FAIL() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), missing);
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    EXPECT_NE(std::string(e.what()).find("nope.bin"), std::string::npos);
  }
}

TEST_F(FileHasherTest, DirectoryFailsAsIsADirectory) {
  try {
    FileHasher::sha256(dir_);
    FAIL() << "no error";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), dir_);
    EXPECT_EQ(e.code(), std::errc::is_a_directory);
  }
}

// A FIFO with no writer would block a plain open; it must be refused at once, naming it.
TEST_F(FileHasherTest, FifoAndDeviceAreRefusedWithoutWaiting) {
  fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, fs::path("/dev/null"), fs::path("/dev/zero")}) {
    SCOPED_TRACE(path.string());
    try {
      FileHasher::sha256(path);
      FAIL() << "no error";
    } catch (const DrevalonError& e) {
      EXPECT_EQ(e.kind(), DrevalonError::Kind::unreadableItem);
      EXPECT_NE(e.reason().find(path.string()), std::string::npos) << e.reason();
      EXPECT_NE(e.reason().find("not a regular file"), std::string::npos) << e.reason();
    }
  }
}

// A file already open is hashed from where its descriptor stands, small or read ahead in chunks;
// the caller's descriptor stays open, and one that is not a regular file is refused naming the
// path it was given as.
TEST_F(FileHasherTest, AnOpenFileIsHashedFromWhereItsDescriptorStands) {
  const std::size_t chunk = static_cast<std::size_t>(FileHasher::chunkSize);
  for (std::size_t size : {std::size_t{0}, std::size_t{5}, 5 * chunk + 3}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> bytes = pattern(size, 77);
    const fs::path path = write("open" + std::to_string(size), bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(FileHasher::sha256(fd, path), FileHasher::sha256(bytes));
    EXPECT_EQ(openDescriptorsFor(path), 1);
    if (size > 0) {
      ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
      EXPECT_EQ(FileHasher::sha256(fd, path),
                FileHasher::sha256(std::span<const std::uint8_t>(bytes).subspan(1)));
    }
    ::close(fd);
  }
  const fs::path fifo = dir_ / "open-pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  try {
    FileHasher::sha256(fd, "/shown/as");
    FAIL() << "no error";
  } catch (const DrevalonError& e) {
    EXPECT_NE(e.reason().find("/shown/as"), std::string::npos) << e.reason();
  }
  ::close(fd);
}

TEST_F(FileHasherTest, SymbolicLinkToFileIsFollowed) {
  fs::path target = write("t", bytesOf("abc"));
  fs::create_symlink(target, dir_ / "link");
  EXPECT_EQ(FileHasher::sha256(dir_ / "link"), FileHasher::sha256(bytesOf("abc")));
}

TEST_F(FileHasherTest, StoppedTaskFailsBeforeReadingAndClosesTheFile) {
  fs::path path = write("x", pattern(1000, 12345));
  std::stop_source source;
  source.request_stop();
  StopTokenScope scope(source.get_token());
  EXPECT_THROW(FileHasher::sha256(path), CancellationError);
  EXPECT_EQ(openDescriptorsFor(path), 0);
}

// A stop request while a large file is hashed ends the work between chunks with the cancellation
// error, and the file is closed. The file is sparse, so it costs no disk; hashing it in full would
// take seconds, so the error proves the loop stopped early.
TEST_F(FileHasherTest, StopWhileHashingEndsWithCancellationAndClosesTheFile) {
  fs::path path = dir_ / "big.bin";
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{16} << 30), 0);
    ::close(fd);
  }
  std::stop_source source;
  std::atomic<bool> cancelled{false};
  std::thread worker([&] {
    StopTokenScope scope(source.get_token());
    try {
      FileHasher::sha256(path);
    } catch (const CancellationError&) {
      cancelled = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  source.request_stop();
  worker.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(openDescriptorsFor(path), 0);
}

// The reader takes what is there: a file cut short while it is being read ends early, never faults.
TEST_F(FileHasherTest, ReaderOfShrinkingFileEndsAtTheNewEnd) {
  fs::path path = write("s", pattern(300000, 12345));
  internal::RegularFileReader reader(path);
  EXPECT_EQ(reader.sizeAtOpen(), 300000);
  std::vector<std::uint8_t> buffer(100000);
  EXPECT_EQ(reader.fill(buffer), 100000u);
  fs::resize_file(path, 150000);
  EXPECT_EQ(reader.fill(buffer), 50000u);
  EXPECT_EQ(reader.fill(buffer), 0u);
}

}  // namespace
}  // namespace drevalon
