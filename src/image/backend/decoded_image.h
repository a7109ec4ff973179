// Inside the codec backend: frame 0 as a decoder gives it, before it is converted to sRGB. Qt's
// image classes are the backend's own working type; only PixelBuffers leave it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QImage>

#include "image/internal/image_codecs.h"

namespace drevalon::image_codecs {

struct DecodedImage {
  QImage image;                           // any pixel format the decoder chose
  std::vector<std::uint8_t> iccProfile;   // HEIF only: the ICC profile of the primary image
  std::vector<std::uint8_t> exif;         // HEIF only: the first Exif block, from its TIFF header
  bool hasDepthData = false;              // HEIF only
  bool hasHDRGainMap = false;             // HEIF only
};

// The decoders: libheif for the HEIF family, Qt's image readers for the rest.
DecodeOutcome decodeHEIFImage(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, DecodedImage& out);
DecodeOutcome decodeQtImage(std::span<const std::uint8_t> bytes, const image_internal::ContainerFormat& format,
                            std::int64_t maximumPixelCount, DecodedImage& out);

// Converts to sRGB when `icc` is a usable RGB or grey profile that matches the pixels; an empty
// or unusable profile leaves the values as decoded (an untagged picture counts as sRGB). The
// result holds the bytes R, G, B, A with premultiplied alpha, tagged sRGB: Format_RGBX8888 when
// the picture has no alpha channel (every A is 255), else Format_RGBA8888_Premultiplied.
// Returns a null image when the conversion cannot allocate its buffer.
QImage convertImageToSRGB(QImage image, std::span<const std::uint8_t> icc);

// The pixels of a 4-byte-per-pixel image, handed over without a copy: the buffer lives as long as
// the last copy of the result.
image_internal::PixelBuffer shareImage(QImage image);

}  // namespace drevalon::image_codecs
