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
// first, restricted to TextEncoding::legacyEncodings(), with the Western preference below applied.
// The detector looks at the first MiB.
std::vector<std::string> detectedEncodings(std::span<const std::uint8_t> bytes);

// One proposal of the detector: an encoding name and its confidence, 0 to 100.
struct EncodingGuess {
  std::string name;
  int confidence;
};

// Western text is by far the most common kind of Latin text in a legacy encoding, and the other
// Latin code pages (Central European, Turkish) decode its bytes just as well, into wrong letters
// ("Café crème naïve" -> "Café crčme naďve"). So when the detector's best guess is one of those
// other Latin code pages on weak evidence (a confidence under 20, as short texts get, or one no
// higher than the Western guess's), the Western encoding goes first: windows-1252 when the bytes
// use its 0x80-0x9F letters and signs, ISO-8859-1 otherwise. Strong evidence, and every
// non-Latin guess (Cyrillic, Greek, Asian...), keeps the detector's order.
void preferWesternOnWeakEvidence(std::vector<EncodingGuess>& guesses, std::span<const std::uint8_t> bytes);

}  // namespace drevalon::text_internal
