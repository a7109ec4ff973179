// ImageFrameDecoder: the first frame of an image file as a QImage, decoded exactly as the image
// reader decodes it — for views that show the pictures the comparison looked at.
//
//   QImage frame = ImageFrameDecoder::decode(std::span<const std::uint8_t>(bytes));
//   frame.colorSpace() == QColorSpace(QColorSpace::SRgb);   // full size
//
// The frame is at its stored size and orientation (the orientation flag is not applied; read it
// from ImageDocument::orientation). HEIC/HEIF pictures decode here too. Failures throw the reader's
// DrevalonError ("Not a decodable image", or the message for a frame that is too large).
//
// It is built as drevalon_image_frames, apart from the image module, because it links Qt: only
// the programs that show pictures link it.
#pragma once

#include <cstdint>
#include <span>

#include <QImage>

namespace drevalon {

struct ImageFrameDecoder {
  ImageFrameDecoder() = delete;

  // Full-size sRGB rendering with the bytes R, G, B, A (premultiplied), colour space set to sRGB:
  // Format_RGBX8888 for a picture without alpha, Format_RGBA8888_Premultiplied otherwise.
  static QImage decode(std::span<const std::uint8_t> bytes);
};

}  // namespace drevalon
