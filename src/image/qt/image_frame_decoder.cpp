// ImageFrameDecoder lives in a library of its own (drevalon_image_frames), the only part of the
// image module that links Qt: the reader works on plain pixel buffers, and the programs that show
// no pictures start without loading Qt's image libraries.
#include "image/image_frame_decoder.h"

#include <memory>

#include <QColorSpace>

#include "image/image_reader.h"
#include "image/internal/decoding.h"

namespace drevalon {

namespace {

void releaseOwner(void* owner) { delete static_cast<std::shared_ptr<const void>*>(owner); }

}  // namespace

QImage ImageFrameDecoder::decode(std::span<const std::uint8_t> bytes) {
  image_internal::PixelBuffer pixels = image_internal::decodeToSRGB(bytes, ImageReader::kMaximumPixelCount).image;
  const std::int64_t width = pixels.width;
  const std::int64_t height = pixels.height;
  // The picture is shown over the decoded buffer itself, read-only (a change to it copies it
  // first); the buffer's owner goes with the picture's last copy.
  auto* owner = new std::shared_ptr<const void>(std::move(pixels.owner));
  QImage frame(pixels.pixels, static_cast<int>(width), static_cast<int>(height),
               static_cast<qsizetype>(pixels.bytesPerRow),
               pixels.hasAlpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888, releaseOwner, owner);
  if (frame.isNull()) {
    // Qt took no ownership of a buffer it refused.
    delete owner;
    image_internal::throwTooLarge(width, height);
  }
  frame.setColorSpace(QColorSpace(QColorSpace::SRgb));
  return frame;
}

}  // namespace drevalon
