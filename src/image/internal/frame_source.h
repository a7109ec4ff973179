// The first half of reading an image: recognising the container from its leading bytes and
// decoding frame 0 into a QImage, with what the decoder alone knows (HEIF's colour profile,
// Exif blocks and auxiliary images).
//
//   ContainerFormat f = sniffContainer(bytes);          // nullopt: not an image we decode
//   DecodedFrame frame = decodeFirstFrame(bytes, *f);   // throws DrevalonError
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QImage>

namespace drevalon::image_internal {

enum class Decoder { qt, heif };

struct ContainerFormat {
  std::string identifier;  // content type identifier, e.g. "public.jpeg"
  Decoder decoder;
  const char* qtFormat;    // Qt's format name for Decoder::qt
};

// Recognises JPEG, PNG, GIF, TIFF, BMP, WebP, ICO and the ISO-BMFF HEIF family (HEIC, HEIF,
// AVIF) by their signatures.
std::optional<ContainerFormat> sniffContainer(std::span<const std::uint8_t> bytes);

struct DecodedFrame {
  QImage image;                           // frame 0 as the decoder gives it, any pixel format
  std::vector<std::uint8_t> iccProfile;   // HEIF only: the ICC profile of the primary image
  std::vector<std::uint8_t> exif;         // HEIF only: the first Exif block, from its TIFF header
  bool hasDepthData = false;              // HEIF only
  bool hasHDRGainMap = false;             // HEIF only
};

// Throws DrevalonError "Not a decodable image" when frame 0 cannot be decoded, and the
// too-large error when it exceeds ImageReader::kMaximumPixelCount (checked from the header
// before decoding wherever the decoder can tell the size first).
// `maximumPixelCount` is ImageReader::kMaximumPixelCount except under the fuzzer.
DecodedFrame decodeFirstFrame(std::span<const std::uint8_t> bytes, const ContainerFormat& format,
                              std::int64_t maximumPixelCount);

// The error for a frame beyond the pixel cap.
[[noreturn]] void throwTooLarge(std::int64_t width, std::int64_t height);
[[noreturn]] void throwNotDecodable();

}  // namespace drevalon::image_internal
