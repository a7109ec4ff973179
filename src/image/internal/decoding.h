// The shared road of ImageReader and ImageFrameDecoder: recognise, decode, read the metadata and
// the profile, convert to sRGB.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/image_document.h"
#include "image/internal/frame_source.h"
#include "image/internal/metadata.h"
#include "image/internal/pixel_buffer.h"

namespace drevalon::image_internal {

struct SRGBFrame {
  ContainerFormat format;
  MetadataFacts metadata;
  std::vector<std::uint8_t> iccProfile;   // the frame's ICC profile, empty when untagged
  bool hasDepthData = false;
  bool hasHDRGainMap = false;
  PixelBuffer image;                      // sRGB, full size, bytes R, G, B, A premultiplied
};

// Throws DrevalonError like ImageReader::read.
SRGBFrame decodeToSRGB(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount);

// ImageReader::read with another pixel cap (the fuzzer keeps its inputs small with it).
ImageDocument readImageDocument(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount);

}  // namespace drevalon::image_internal
