// The disk-image trailer parser and the mounter's reading of the tool's output, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/drevalon_error.h"
#include "dmg/dmg_mounter.h"
#include "dmg/dmg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  try {
    (void)drevalon::DMGReader::parseTrailer(bytes.size() >= 512 ? bytes.last(512) : bytes);
  } catch (const drevalon::DrevalonError&) {
  }
  try {
    (void)drevalon::DMGMounter::parseAttachOutput(bytes);
  } catch (const drevalon::DrevalonError&) {
  }
  return 0;
}
