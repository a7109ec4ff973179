// The first half of reading an image: recognising the container from its leading bytes, and what
// decoding frame 0 gives beside the pixels (HEIF's colour profile, Exif blocks and auxiliary
// images). The decoding itself happens in the codec backend (image_codecs.h).
//
//   ContainerFormat f = sniffContainer(bytes);          // nullopt: not an image we decode
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/internal/pixel_buffer.h"
#include "platform/localized_string.h"

namespace drevalon::image_internal {

enum class Decoder { qt, heif, svg };

struct ContainerFormat {
  std::string identifier;  // content type identifier, e.g. "public.jpeg"
  Decoder decoder;
  const char* qtFormat;    // Qt's format name for Decoder::qt
};

// Recognises JPEG, PNG, GIF, TIFF, BMP, WebP, ICO and the ISO-BMFF HEIF family (HEIC, HEIF,
// AVIF) by their signatures, and SVG by an <svg> element near the start of a text document.
std::optional<ContainerFormat> sniffContainer(std::span<const std::uint8_t> bytes);

struct DecodedFrame {
  PixelBuffer image;                      // frame 0: bytes R, G, B, A, alpha not premultiplied
  std::vector<std::uint8_t> iccProfile;   // HEIF only: the ICC profile of the primary image
  std::vector<std::uint8_t> exif;         // HEIF only: the first Exif block, from its TIFF header
  bool hasDepthData = false;              // HEIF only
  bool hasHDRGainMap = false;             // HEIF only
};

// The error for a frame beyond the pixel cap.
[[noreturn]] void throwTooLarge(std::int64_t width, std::int64_t height);
[[noreturn]] void throwNotDecodable();
// The error for an animation whose frames together are beyond the decoding budget.
[[noreturn]] void throwAnimationTooLarge(std::int64_t frames, std::int64_t width, std::int64_t height);
// The same for a file of content type `identifier`: a TIFF's pages or an icon's images (each of
// its own size, the first `width` x `height`) beyond that budget, else an animation's frames.
[[noreturn]] void throwPagesTooLarge(std::string_view identifier, std::int64_t pictures, std::int64_t width,
                                     std::int64_t height);

// The texts of these errors, built under the system locale; the errors give them in the
// comparison's language.
LocalizedStringResource notDecodableReason();
LocalizedStringResource tooLargeReason(std::int64_t width, std::int64_t height);
LocalizedStringResource pagesTooLargeReason(std::string_view identifier, std::int64_t pictures, std::int64_t width,
                                            std::int64_t height);

}  // namespace drevalon::image_internal
