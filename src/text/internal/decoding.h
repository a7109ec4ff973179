// Strict decoders for the text reader: each gives the UTF-8 text of the bytes, or nothing when a
// single byte does not belong to the encoding (no replacement characters, no lossy fallbacks).
//
//   std::optional<std::string> text = text_internal::decodeUTF16(bytes, /*bigEndian=*/false);
//   for (const std::string& name : text_internal::detectedEncodings(bytes)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drevalon::text_internal {

std::optional<std::string> decodeUTF8(std::span<const std::uint8_t> bytes);
std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian);
std::optional<std::string> decodeUTF32(std::span<const std::uint8_t> bytes, bool bigEndian);
// Any ICU converter by name (the legacy code pages).
std::optional<std::string> decodeWithConverter(std::span<const std::uint8_t> bytes, const std::string& encodingName);

// The names of the legacy encodings that ICU's detector proposes for the bytes, most confident
// first, restricted to TextEncoding::legacyEncodings(). The detector looks at the first MiB.
std::vector<std::string> detectedEncodings(std::span<const std::uint8_t> bytes);

}  // namespace drevalon::text_internal
