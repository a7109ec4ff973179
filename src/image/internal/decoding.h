// The shared road of ImageReader and ImageFrameDecoder: recognise, decode, read the metadata and
// the profile, convert to sRGB.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/localization.h"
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
  std::int64_t frameCount = 1;            // frames, pages or icon images; 1 for a still picture
  std::vector<ImageFrameFingerprint> laterFrames;  // only when asked for
  // What the decoders said while they worked (Qt's, libpng's and libtiff's warnings), for the log.
  std::vector<std::string> decoderMessages;
};

// Throws DrevalonError like ImageReader::read; a drawing whose inline pictures together pass
// `maximumPixelCount` is refused with picturesTooLargeReason. The frames after the first are fingerprinted only
// with `laterFrames`; a view that shows the first frame does without.
SRGBFrame decodeToSRGB(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, bool laterFrames = false);

// Why a drawing whose inline pictures hold more than `maximumPixelCount` pixels together is refused.
LocalizedStringResource picturesTooLargeReason(std::int64_t maximumPixelCount);

// ImageReader::read with another pixel cap (the fuzzer keeps its inputs small with it). With
// `losslessPixels`, the full-size frame of a picture stored without loss is handed over there
// (sRGB, bytes R, G, B, A premultiplied) instead of being released: the comparator compares two
// such frames pixel by pixel. It stays null for a picture stored with loss.
ImageDocument readImageDocument(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                                PixelBuffer* losslessPixels = nullptr);

}  // namespace drevalon::image_internal
