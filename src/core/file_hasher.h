// FileHasher: SHA-256 of a file, streamed in fixed chunks so that memory stays small whatever the
// file's size, and the text form of a digest. A large file is read one chunk ahead on a helper
// thread while the previous chunk is hashed (two chunk buffers), so hashing runs at the digest's
// own speed; a small file uses one buffer on the calling thread.
//
//   SHA256Digest d = FileHasher::sha256(std::filesystem::path("/tmp/a.bin"));
//   std::string text = FileHasher::hex(d);   // 64 lower-case hexadecimal digits
//
// Only regular files are hashed: a FIFO, socket or device node is refused with an error that names
// it (opening never waits on a FIFO), and a directory fails like any unreadable path.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace drevalon {

using SHA256Digest = std::array<std::uint8_t, 32>;

class FileHasher {
 public:
  FileHasher() = delete;

  // Bytes read from a file per step.
  static constexpr std::int64_t chunkSize = 1048576;

  // Blocks while it reads. Checks drevalon::checkCancellation() before the first read and after
  // each chunk (throws CancellationError). Throws std::filesystem::filesystem_error naming the path
  // when the file cannot be opened or read, and DrevalonError (unreadable item) naming the path when
  // it is not a regular file. The file is closed on every exit.
  static SHA256Digest sha256(const std::filesystem::path& url);

  // The same for a file already open (one opened below a listed folder, say), read from where
  // the descriptor stands to its end; `shownAs` names it in errors. The caller keeps `fd` open.
  static SHA256Digest sha256(int fd, const std::filesystem::path& shownAs);

  static SHA256Digest sha256(std::span<const std::uint8_t> bytes);

  // The digest two files share when their contents are the same byte for byte, else nothing.
  // They are read side by side a chunk at a time and the first chunk that differs ends the read,
  // so two files of one size that differ cost a little reading instead of two whole digests, and
  // two identical ones cost one digest. Cancellation and errors as sha256(url), `a` opened first.
  static std::optional<SHA256Digest> sharedSha256(const std::filesystem::path& a, const std::filesystem::path& b);
  static std::optional<SHA256Digest> sharedSha256(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

  // Two lower-case hexadecimal digits per byte, in byte order, nothing between them.
  static std::string hex(const SHA256Digest& digest);
};

}  // namespace drevalon
