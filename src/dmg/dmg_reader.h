// DMGReader: reads the 512-byte UDIF trailer ("koly" block) at the end of a disk image, without
// mounting, decompressing or hashing the image.
//
//   DMGModel m = DMGReader().read("/tmp/Installer.dmg");
//   m.sectorCount; m.dataForkLength; m.version;
//   m.masterChecksum;   // hex of trailer bytes 352..383: checksum type, size and first 24 value bytes
//
// A file shorter than 512 bytes fails with DrevalonError "Too small to be a disk image"; a file
// whose last 512 bytes do not begin with "koly" with "No UDIF trailer — not a modern .dmg".
// Errors of the file system (missing file, not readable) are passed on as filesystem_error.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace drevalon {

struct DMGModel {
  std::uint64_t sectorCount = 0;
  std::uint64_t dataForkLength = 0;
  std::uint32_t version = 0;
  std::string masterChecksum;  // 64 lower-case hexadecimal digits

  // True when the trailer records no master checksum (type and value all zero), so the
  // checksum cannot tell two images apart.
  bool hasNoChecksum() const;
};

class DMGReader {
 public:
  static constexpr std::size_t kTrailerSize = 512;

  DMGModel read(const std::filesystem::path& url) const;

  // The model of one complete trailer (exactly kTrailerSize bytes). Fails with "No UDIF trailer —
  // not a modern .dmg" when the size is wrong or the signature is missing.
  static DMGModel parseTrailer(std::span<const std::uint8_t> trailer);
};

}  // namespace drevalon
