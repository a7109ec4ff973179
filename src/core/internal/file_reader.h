// A read-only handle on a regular file for the core's readers: opens without following the
// caller into a FIFO's wait, refuses anything that is not a regular file, and fills buffers with
// plain read() calls (never a mapping, so a file that shrinks under us cannot fault the process).
//
//   internal::RegularFileReader file(path);         // throws naming `path`
//   std::size_t got = file.fill(buffer);            // < buffer.size() only at the end of the file
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace drevalon::internal {

class RegularFileReader {
 public:
  // Throws std::filesystem::filesystem_error when `path` cannot be opened or examined, and
  // DrevalonError when it is not a regular file (a FIFO, socket, device node or directory).
  explicit RegularFileReader(const std::filesystem::path& path);
  // Reads the open descriptor `fd` from where it stands, and closes it when done; `path` names
  // it in errors. Refuses it as above when it is not a regular file (and closes it then too).
  RegularFileReader(int fd, const std::filesystem::path& path);
  ~RegularFileReader();
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  // Reads until `buffer` is full or the file ends; returns the bytes read. Throws
  // std::filesystem::filesystem_error naming the path when a read fails.
  std::size_t fill(std::span<std::uint8_t> buffer);

  // Goes on reading from byte `offset` (past the end, fill() reads nothing). Throws as fill().
  void seek(std::uint64_t offset);

  // The size the file had when it was opened.
  std::int64_t sizeAtOpen() const { return sizeAtOpen_; }

 private:
  // Checks the open descriptor and takes its size.
  void adopt();

  std::filesystem::path path_;
  int fd_ = -1;
  std::int64_t sizeAtOpen_ = 0;
};

// The reason given for a path that is not a regular file, e.g. "“/tmp/p” is a FIFO, not a regular file".
std::string notRegularFileReason(const std::filesystem::path& path, unsigned mode);

}  // namespace drevalon::internal
