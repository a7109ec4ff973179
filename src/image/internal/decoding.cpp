#include "image/internal/decoding.h"

#include <QColorSpace>

#include "image/internal/color.h"
#include "image/internal/container_facts.h"

namespace drevalon::image_internal {

namespace {

// Exiv2 reads metadata from these containers; GIF, BMP and ICO carry none it knows.
bool carriesMetadata(const std::string& identifier) {
  return identifier == "public.jpeg" || identifier == "public.png" || identifier == "public.tiff" ||
         identifier == "org.webmproject.webp";
}

}  // namespace

SRGBFrame decodeToSRGB(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount) {
  std::optional<ContainerFormat> format = sniffContainer(bytes);
  if (!format) throwNotDecodable();
  DecodedFrame frame = decodeFirstFrame(bytes, *format, maximumPixelCount);

  SRGBFrame out{*format, {}, {}, frame.hasDepthData, frame.hasHDRGainMap, {}};
  if (format->decoder == Decoder::heif) {
    out.metadata = readExifBlock(frame.exif);
    out.iccProfile = std::move(frame.iccProfile);
  } else if (carriesMetadata(format->identifier)) {
    out.metadata = readMetadata(bytes);
    out.iccProfile = std::move(out.metadata.iccProfile);
  }
  if (out.iccProfile.empty() && frame.image.colorSpace().isValid()) {
    // A profile only the decoder found (a PNG's sRGB or gamma chunks, for one).
    const QByteArray icc = frame.image.colorSpace().iccProfile();
    out.iccProfile.assign(icc.begin(), icc.end());
  }
  if (format->identifier == "public.jpeg") {
    const AuxiliaryLayers layers = jpegAuxiliaryLayers(bytes);
    out.hasDepthData = layers.depth;
    out.hasHDRGainMap = layers.hdrGainMap;
  }
  const std::int64_t width = frame.image.width();
  const std::int64_t height = frame.image.height();
  out.image = convertToSRGB(std::move(frame.image), out.iccProfile);
  if (out.image.isNull()) throwTooLarge(width, height);
  return out;
}

}  // namespace drevalon::image_internal
