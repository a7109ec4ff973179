/*
 * Turns the bytes of one image file into an ImageDocument. readImageDocument decodes the first
 * frame into sRGB and copies its size, orientation, format and metadata facts. It then runs the
 * exact pixel hash on a worker thread while the grey renders run on the calling thread. Once both
 * finish, the full-size pixels are either handed to the caller or released, and the grey summaries
 * and later-frame fingerprints are moved in. ImageReader::read passes only the bytes and
 * kMaximumPixelCount, so the other parameters keep their declared defaults.
 */
#include "image/image_reader.h"

#include <exception>
#include <memory>
#include <thread>

#include "core/drevalon_error.h"
#include "core/file_hasher.h"
#include "image/internal/color.h"
#include "image/internal/container_facts.h"
#include "image/internal/decoding.h"
#include "image/internal/image_bundle.h"
#include "image/internal/renders.h"

namespace drevalon {

namespace image_internal {

ImageDocument readImageDocument(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                                PixelBuffer* losslessPixels, const LaterPictureObserver& observe) {
  image_internal::SRGBFrame frame = image_internal::decodeToSRGB(bytes, maximumPixelCount, /*laterFrames=*/true, observe);

  ImageDocument document;
  document.pixelWidth = frame.image.width;
  document.pixelHeight = frame.image.height;
  document.orientation = frame.metadata.orientation;
  // Resolution sources in order: Exif/TIFF XResolution, JFIF density, PNG pHYs.
  document.dpi = frame.metadata.exifDPI;
  // JFIF density is consulted only for a JPEG and only when Exif gave none; jfifDPI turns dots per
  // centimetre into inches, so 118 per cm gives about 299.7.
  if (!document.dpi && frame.format.identifier == "public.jpeg") document.dpi = image_internal::jfifDPI(bytes);
  // pngDPI converts pHYs pixels per metre, so 11811 per metre gives about 300.
  if (!document.dpi && frame.format.identifier == "public.png") document.dpi = image_internal::pngDPI(bytes);
  document.formatIdentifier = frame.format.identifier;
  document.storedLossless = image_internal::storedLossless(frame.format.identifier, bytes);
  document.colourForm = image_internal::colourForm(frame.format.identifier, bytes);
  document.metadata = std::move(frame.metadata.metadata);
  if (!frame.iccProfile.empty()) {
    document.iccProfileName = image_internal::profileName(frame.iccProfile);
    document.iccProfileHash = FileHasher::hex(FileHasher::sha256(frame.iccProfile));
  }
  document.hasDepthData = frame.hasDepthData;
  document.hasHDRGainMap = frame.hasHDRGainMap;
  // The exact hash is one thread's pass over the pixels; it runs beside the grey renders, which
  // read the same (unchanging) pixels on threads of their own.
  std::string hash;
  std::exception_ptr hashError;
  image_internal::GrayRenders gray;
  {
    // The lambda captures by reference and writes only hash or hashError; the jthread joins at the
    // closing brace, before either is read.
    std::jthread hasher([&] {
      try {
        hash = image_internal::pixelDigest(frame.image);
      } catch (...) {
        hashError = std::current_exception();
      }
    });
    gray = image_internal::renderGray(frame.image);
  }  // joined
  // An exception thrown on the hasher thread is rethrown here, after the join, so the caller
  // receives it from this call.
  if (hashError) std::rethrow_exception(hashError);
  document.pixelHash = std::move(hash);
  // The full-size rendering is released as soon as it is summarised, unless the caller compares it.
  if (losslessPixels != nullptr && document.storedLossless) *losslessPixels = std::move(frame.image);
  frame.image = {};
  document.dHash = gray.dHash;
  document.pHash = gray.pHash;
  document.histogram = gray.histogram;
  document.grayPreview = std::move(gray.preview);
  document.grayWidth = gray.width;
  document.grayHeight = gray.height;
  document.blueDifferencePreview = std::move(gray.previewBlue);
  document.redDifferencePreview = std::move(gray.previewRed);
  document.dHashOverWhite = gray.dHashOverWhite;
  document.pHashOverWhite = gray.pHashOverWhite;
  document.grayPreviewOverWhite = std::move(gray.previewOverWhite);
  document.frameCount = frame.frameCount;
  document.laterFrames = std::move(frame.laterFrames);
  document.chainCut = frame.chainCut;
  return document;
}

}  // namespace image_internal

ImageDocument ImageReader::read(std::span<const std::uint8_t> bytes) const {
  return image_internal::readImageDocument(bytes, kMaximumPixelCount);
}

}  // namespace drevalon
