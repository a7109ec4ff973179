/*
 * Reads the fixed-size UDIF trailer at the end of a disk image and decodes its version, data-fork
 * length, sector count and master checksum. read opens the file without blocking and refuses
 * non-regular and too-short files. It then reads the trailer with pread, starting at the length
 * minus the trailer size. parseTrailer checks the trailer's size and its "koly" tag.
 */
#include "dmg/dmg_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/drevalon_error.h"

namespace drevalon {

namespace {

constexpr const char* kNoTrailer = "No UDIF trailer \u2014 not a modern .dmg";

// Reads `width` bytes, most significant first: 00 00 08 00 at width 4 gives 2048.
std::uint64_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
  return value;
}

// Takes errno as it stands, so it must be called right after the failing system call.
[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& url) {
  throw std::filesystem::filesystem_error(what, url, std::error_code(errno, std::generic_category()));
}

// Closes on every path; an error while closing is of no consequence to a read-only descriptor.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// True when every hex digit is '0', and also for an empty checksum string.
bool DMGModel::hasNoChecksum() const { return masterChecksum.find_first_not_of('0') == std::string::npos; }

DMGModel DMGReader::parseTrailer(std::span<const std::uint8_t> trailer) {
  if (trailer.size() != kTrailerSize || std::memcmp(trailer.data(), "koly", 4) != 0) {
    throw DrevalonError::unreadableItem(kNoTrailer);
  }
  DMGModel model;
  model.version = static_cast<std::uint32_t>(bigEndian(trailer, 4, 4));
  model.dataForkLength = bigEndian(trailer, 32, 8);
  model.sectorCount = bigEndian(trailer, 492, 8);
  static constexpr char kHex[] = "0123456789abcdef";
  model.masterChecksum.reserve(64);
  // Bytes 352 to 383 become 64 lowercase hex characters, high nibble first: byte 0xa5 adds "a5".
  for (std::size_t i = 352; i < 384; ++i) {
    model.masterChecksum.push_back(kHex[trailer[i] >> 4]);
    model.masterChecksum.push_back(kHex[trailer[i] & 0x0f]);
  }
  return model;
}

DMGModel DMGReader::read(const std::filesystem::path& url) const {
  // O_NONBLOCK keeps a FIFO named like an image from blocking the open; it is refused below.
  FileDescriptor file{::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) throwFileError("Cannot open the disk image", url);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throwFileError("Cannot read the disk image", url);
  // A non-regular file raises an unreadable-item error, not a filesystem error, so the comparator
  // can name the file's side.
  if (!S_ISREG(info.st_mode)) throw DrevalonError::unreadableItem(kNoTrailer);

  const off_t length = ::lseek(file.fd, 0, SEEK_END);
  if (length < 0) throwFileError("Cannot read the disk image", url);
  if (length < static_cast<off_t>(kTrailerSize)) throw DrevalonError::unreadableItem("Too small to be a disk image");

  std::array<std::uint8_t, kTrailerSize> trailer{};
  std::size_t got = 0;
  const off_t start = length - static_cast<off_t>(kTrailerSize);
  while (got < kTrailerSize) {
    const ssize_t n = ::pread(file.fd, trailer.data() + got, kTrailerSize - got, start + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throwFileError("Cannot read the disk image", url);
    }
    if (n == 0) break;  // the file shrank under us: no complete trailer
    got += static_cast<std::size_t>(n);
  }
  // A trailer cut short ends in the same no-trailer error as a wrong tag.
  if (got < kTrailerSize) throw DrevalonError::unreadableItem(kNoTrailer);
  return parseTrailer(trailer);
}

}  // namespace drevalon
