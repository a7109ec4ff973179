// Colour handling with lcms2: the name of an ICC profile. (The conversion of a decoded frame into
// sRGB, the one rendering every hash and grey value comes from, happens in the codec backend as
// part of decoding: see SRGBFrame in decoding.h.)
//
//   std::optional<std::string> name = profileName(icc);   // "Display P3", or nullopt
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace drevalon::image_internal {

// The profile's description (English, US), when lcms2 can read the profile and it has one.
std::optional<std::string> profileName(std::span<const std::uint8_t> icc);

}  // namespace drevalon::image_internal
