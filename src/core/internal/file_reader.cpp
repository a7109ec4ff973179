#include "core/internal/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "core/drevalon_error.h"
#include "core/side_error.h"

namespace drevalon::internal {

namespace {

std::filesystem::filesystem_error systemError(const char* what, const std::filesystem::path& path, int error) {
  return std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

const char* kindName(unsigned mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

// Refuses what is not a regular file. Directories fail as the platform's "is a directory" error;
// FIFOs, sockets and devices as an unreadable item, since reading them could block or have effects.
void requireRegular(const std::filesystem::path& path, unsigned mode) {
  if (S_ISREG(mode)) return;
  if (S_ISDIR(mode)) throw systemError("cannot read a folder as a file", path, EISDIR);
  throw DrevalonError::unreadableItem(notRegularFileReason(path, mode));
}

}  // namespace

std::string notRegularFileReason(const std::filesystem::path& path, unsigned mode) {
  std::string kind = kindName(mode);
  const std::string shown = displaySafeName(path.string());
  if (kind == "not a regular file") return "Cannot read \"" + shown + "\": it is not a regular file";
  return "Cannot read \"" + shown + "\": it is " + kind + ", not a regular file";
}

RegularFileReader::RegularFileReader(const std::filesystem::path& path) : path_(path) {
  // Look before opening: opening some devices has effects of its own.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) throw systemError("cannot open file", path, errno);
  requireRegular(path, before.st_mode);

  // O_NONBLOCK: should the path have become a FIFO since the look, open must not wait for a writer.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw systemError("cannot open file", path, errno);

  adopt();
}

RegularFileReader::RegularFileReader(int fd, const std::filesystem::path& path) : path_(path), fd_(fd) { adopt(); }

void RegularFileReader::adopt() {
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) {
    int error = errno;
    ::close(fd_);
    fd_ = -1;
    throw systemError("cannot examine file", path_, error);
  }
  try {
    requireRegular(path_, opened.st_mode);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  sizeAtOpen_ = static_cast<std::int64_t>(opened.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

RegularFileReader::~RegularFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t RegularFileReader::fill(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    ssize_t got = ::read(fd_, buffer.data() + total, buffer.size() - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw systemError("cannot read file", path_, errno);
    }
    if (got == 0) break;  // end of file, also when the file shrank while we read it
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void RegularFileReader::seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    throw systemError("cannot read file", path_, offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ? EINVAL : errno);
}

}  // namespace drevalon::internal
