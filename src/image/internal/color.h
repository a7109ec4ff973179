// Colour handling with lcms2: the name of an ICC profile, and the conversion of a decoded frame
// into sRGB with premultiplied alpha, the one rendering every hash and grey value comes from.
//
//   std::optional<std::string> name = profileName(icc);   // "Display P3", or nullopt
//   QImage srgb = convertToSRGB(std::move(decoded), icc); // Format_RGBA8888_Premultiplied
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
// result is premultiplied RGBA, 8 bits per channel, tagged sRGB. Returns a null image when the
// conversion cannot allocate its buffer.
QImage convertToSRGB(QImage image, std::span<const std::uint8_t> icc);

}  // namespace drevalon::image_internal
