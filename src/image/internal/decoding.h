// The shared road of ImageReader and ImageFrameDecoder: recognise, decode, read the metadata and
// the profile, convert to sRGB.
#pragma once

#include <cstdint>
#include <functional>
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
  bool chainCut = false;  // see ImageDocument::chainCut
  // Called by the backend with each later picture it decoded, before its fingerprint joins
  // `laterFrames`: the picture's place among them, its pixels (bytes R, G, B, A premultiplied, as
  // decoded, not converted to sRGB; valid during the call) and the fingerprint, whose pixel hash
  // it sets. decodeToSRGB sets it; it throws nothing.
  std::function<void(std::size_t, const PixelBuffer&, ImageFrameFingerprint&)> laterPicture;
  // What the decoders said while they worked (Qt's, libpng's and libtiff's warnings), for the log.
  std::vector<std::string> decoderMessages;
};

// SHA-256 (lower-case hex) of a picture's rows, without any padding at their ends: the exact hash of
// every picture of a file, the first and the later ones alike.
std::string pixelDigest(const PixelBuffer& pixels);

// What a caller does with each later picture beside fingerprinting it: its place among the later
// pictures, its pixels as SRGBFrame::laterPicture gives them (valid during the call), and its
// fingerprint with the hash set. What it throws is thrown by decodeToSRGB once the decoding is
// over; it is not called again meanwhile.
using LaterPictureObserver = std::function<void(std::size_t, const PixelBuffer&, const ImageFrameFingerprint&)>;

// Throws DrevalonError like ImageReader::read; a drawing whose inline pictures together pass
// `maximumPixelCount` is refused with picturesTooLargeReason. The frames after the first are fingerprinted only
// with `laterFrames`; a view that shows the first frame does without.
SRGBFrame decodeToSRGB(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, bool laterFrames = false,
                       const LaterPictureObserver& observe = {});

// Why a drawing whose inline pictures hold more than `maximumPixelCount` pixels together is refused.
LocalizedStringResource picturesTooLargeReason(std::int64_t maximumPixelCount);

// ImageReader::read with another pixel cap (the fuzzer keeps its inputs small with it). With
// `losslessPixels`, the full-size frame of a picture stored without loss is handed over there
// (sRGB, bytes R, G, B, A premultiplied) instead of being released: the comparator compares two
// such frames pixel by pixel. It stays null for a picture stored with loss. `observe` sees each
// later picture as it is read (see LaterPictureObserver).
ImageDocument readImageDocument(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                                PixelBuffer* losslessPixels = nullptr, const LaterPictureObserver& observe = {});

}  // namespace drevalon::image_internal
