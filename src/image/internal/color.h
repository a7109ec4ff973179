// Colour handling with lcms2: the name of an ICC profile, and the conversion of a decoded frame
// into sRGB with premultiplied alpha, the one rendering every hash and grey value comes from.
//
//   std::optional<std::string> name = profileName(icc);   // "Display P3", or nullopt
//   QImage srgb = convertToSRGB(std::move(decoded), icc); // bytes R, G, B, A premultiplied
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <QImage>

namespace drevalon::image_internal {

// The profile's description (English, US), when lcms2 can read the profile and it has one.
std::optional<std::string> profileName(std::span<const std::uint8_t> icc);

// Converts to sRGB when `icc` is a usable RGB or grey profile that matches the pixels; an empty
// or unusable profile leaves the values as decoded (an untagged picture counts as sRGB). The
// result holds the bytes R, G, B, A with premultiplied alpha, tagged sRGB: Format_RGBX8888 when
// the picture has no alpha channel (every A is 255), else Format_RGBA8888_Premultiplied.
// Returns a null image when the conversion cannot allocate its buffer.
QImage convertToSRGB(QImage image, std::span<const std::uint8_t> icc);

}  // namespace drevalon::image_internal
