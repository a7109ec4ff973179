// libFuzzer target for the image reader: container recognition, Qt and libheif decoding, Exiv2
// metadata, JFIF/pHYs/MPF/XMP parsing, lcms2 conversion and the grey renders. Inputs are read
// with a pixel cap of 256 kilopixels (the reader's own cap allows a gigabyte frame, which would
// only make the fuzzer slow); every failure must be a DrevalonError.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/drevalon_error.h"
#include "image/internal/decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const drevalon::ImageDocument d =
        drevalon::image_internal::readImageDocument(std::span<const std::uint8_t>(data, size), std::int64_t{1} << 18);
    if (d.grayPreview.size() != static_cast<std::size_t>(d.grayWidth * d.grayHeight)) __builtin_trap();
  } catch (const drevalon::DrevalonError&) {
  }
  return 0;
}
