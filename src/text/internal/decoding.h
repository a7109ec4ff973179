// Strict decoders for the text reader: each gives the UTF-8 text of the bytes, or nothing when a
// single byte does not belong to the encoding (no replacement characters, no lossy fallbacks).
//
//   std::optional<std::string> text = text_internal::decodeUTF16(bytes, /*bigEndian=*/false);
//   std::optional<text_internal::LegacyReading> reading = text_internal::readLegacy(bytes);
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

// One proposal of the detector: an encoding name and its confidence, 0 to 100.
struct EncodingGuess {
  std::string name;
  int confidence;
};

// The legacy encodings that ICU's detector proposes for the bytes, most confident first,
// restricted to TextEncoding::legacyEncodings(), with the Western preference below applied.
// The detector looks at the first MiB.
std::vector<EncodingGuess> detectedGuesses(std::span<const std::uint8_t> bytes);

// The confidence the detector gives an encoding in which the bytes are merely valid: it found no
// evidence for it ("Stra\u00dfe" is valid GB18030 and Big5 at 10).
constexpr int kNoEvidenceConfidence = 10;

// Western text is by far the most common kind of Latin text in a legacy encoding, and the other
// Latin code pages (Central European, Turkish) decode its bytes just as well, into wrong letters
// ("Café crème naïve" -> "Café crčme naďve"). So when the detector's best guess is one of those
// other Latin code pages on weak evidence (a confidence under 20, as short texts get, or one no
// higher than the Western guess's), the Western encoding goes first: windows-1252 when the bytes
// use its 0x80-0x9F letters and signs, ISO-8859-1 otherwise. Strong evidence, and every
// non-Latin guess (Cyrillic, Greek, Asian...), keeps the detector's order.
void preferWesternOnWeakEvidence(std::vector<EncodingGuess>& guesses, std::span<const std::uint8_t> bytes);

// A legacy text read: the encoding's name and the UTF-8 text.
struct LegacyReading {
  std::string encoding;
  std::string text;
};

// The Western reading of bytes that decode cleanly in it: windows-1252 when the bytes use its
// 0x80-0x9F letters and signs, ISO-8859-1 otherwise; none when a byte would be a control
// character other than tab, line feed, vertical tab, form feed and carriage return (C0 controls,
// the C1 range in ISO-8859-1, the five bytes windows-1252 leaves unassigned).
std::optional<LegacyReading> cleanWesternReading(std::span<const std::uint8_t> bytes);

// Chooses between the detector's proposal `guess` and the clean Western reading. The guess loses
// when it yields private-use or unassigned characters, or when it differs from the Western text
// only in a handful of letters (at most kHandfulOfLetters places where both have a letter, and
// none where only the guess has one): Western text is by far the most common legacy text, and
// other code pages read its letters as look-alikes ("Stra\u00dfe" in Latin-5, "Se\u00f1or" as
// "Se\u0144or" in Latin-2). Places where the Western reading has a sign and the guess a letter are
// the guess's evidence ("\u00a9" against "\u0160" in Czech): the guess then stays.
constexpr std::size_t kHandfulOfLetters = 2;
bool westernWinsOver(const std::string& guessText, const std::string& westernText);

// The legacy reading of bytes that are not UTF-8: the first of the detector's proposals that
// decodes, weighed against the clean Western reading (a proposal without evidence, or one that
// westernWinsOver, loses); the Western reading when no proposal decodes. None when nothing reads
// the bytes.
std::optional<LegacyReading> readLegacy(std::span<const std::uint8_t> bytes);

}  // namespace drevalon::text_internal
