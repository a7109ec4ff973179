/*
 * Turns raw bytes into UTF-8 text strictly. The fixed-width decoders check every unit themselves,
 * and legacy code pages go through an ICU converter that stops at the first illegal or unassigned
 * sequence. For bytes that are not UTF-8, detectedGuesses asks ICU's charset detector for
 * candidates, keeps only the allowed legacy encodings and may move a Western code page to the
 * front. readLegacy decodes with the first guess that converts, and cleanWesternReading and
 * westernWinsOver decide whether the Western reading takes its place. Each decoder returns nothing
 * rather than a partial or substituted text.
 */
#include "text/internal/decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <string_view>

#include "platform/unicode.h"
#include "text/text_encoding.h"

namespace drevalon::text_internal {

namespace {

bool isSurrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Assembles one 16-bit unit from two bytes: 0x12 0x34 gives 0x1234 big-endian and 0x3412
// little-endian.
std::uint32_t unit16(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 8 | p[1]) : (std::uint32_t{p[1]} << 8 | p[0]);
}

std::uint32_t unit32(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

// Deleters for unique_ptr, so every early return closes the ICU converter or detector.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
struct DetectorCloser {
  void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// The detector and the Western preference see at most this many leading bytes (1 MiB), whatever
// the input's size.
constexpr std::size_t kDetectionSample = std::size_t{1} << 20;

}  // namespace

std::optional<std::string> decodeUTF8(std::span<const std::uint8_t> bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Valid UTF-8 is returned byte for byte; one invalid sequence anywhere rejects the whole input.
  if (!unicode::isValidUTF8(view)) return std::nullopt;
  return std::string(view);
}

std::optional<std::string> decodeUTF16(std::span<const std::uint8_t> bytes, bool bigEndian) {
  // An odd byte count cannot be whole UTF-16 units.
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2 * 3 / 2);
  const std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = unit16(bytes.data() + 2 * i, bigEndian);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;  // a trail without its lead
    // A lead must be followed by a trail: the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600, and i then skips the trail.
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A lead in the last unit has no trail to pair with.
      if (i + 1 == units) return std::nullopt;
      const std::uint32_t trail = unit16(bytes.data() + 2 * (i + 1), bigEndian);
      if (trail < 0xDC00 || trail > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (trail - 0xDC00);
      ++i;
    }
    unicode::appendUTF8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::optional<std::string> decodeUTF32(std::span<const std::uint8_t> bytes, bool bigEndian) {
  // A length that is not a multiple of four cannot be whole UTF-32 units.
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t c = unit32(bytes.data() + i, bigEndian);
    // Values above 0x10FFFF and surrogate values are not Unicode scalar values, so the whole input
    // is rejected.
    if (c > 0x10FFFF || isSurrogate(c)) return std::nullopt;
    unicode::appendUTF8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::optional<std::string> decodeWithConverter(std::span<const std::uint8_t> bytes, const std::string& encodingName) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encodingName.c_str(), &status));
  // An unknown encoding name yields nothing, just as undecodable bytes do.
  if (U_FAILURE(status) || !converter) return std::nullopt;
  // Stop at the first byte sequence that is illegal or unassigned: nothing is ever substituted.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  // Output passes through a fixed buffer of UTF-16 units, so a large input takes several rounds of
  // the loop, each resuming where `source` stopped.
  std::array<UChar, 16384> buffer{};
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* sourceLimit = source + bytes.size();
  UChar pendingLead = 0;  // a lead surrogate whose trail comes with the next buffer
  for (;;) {
    UChar* target = buffer.data();
    status = U_ZERO_ERROR;
    // All remaining input is passed every round with flush set; U_BUFFER_OVERFLOW_ERROR only means
    // the buffer filled, so it is not treated as a failure.
    ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, sourceLimit, nullptr,
                   /*flush=*/true, &status);
    // Any other error, including the one the stop callback raises on an illegal byte, rejects the
    // input.
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return std::nullopt;
    // Surrogate pairs are rebuilt here because a pair can be split between two rounds; a lone
    // trail, or a lead not followed by a trail, rejects the input.
    for (const UChar* p = buffer.data(); p < target; ++p) {
      const UChar unit = *p;
      if (pendingLead != 0) {
        if (!U16_IS_TRAIL(unit)) return std::nullopt;
        unicode::appendUTF8(out, static_cast<char32_t>(U16_GET_SUPPLEMENTARY(pendingLead, unit)));
        pendingLead = 0;
      } else if (U16_IS_LEAD(unit)) {
        pendingLead = unit;
      } else if (U16_IS_TRAIL(unit)) {
        return std::nullopt;
      } else {
        unicode::appendUTF8(out, static_cast<char32_t>(unit));
      }
    }
    // Only a full buffer means more output is still pending.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
  }
  // A lead left at the very end never got its trail.
  if (pendingLead != 0) return std::nullopt;
  return out;
}

void preferWesternOnWeakEvidence(std::vector<EncodingGuess>& guesses, std::span<const std::uint8_t> bytes) {
  // Confidences below this are what the detector gives a sentence or two of Latin text.
  constexpr int kWeakConfidence = 20;
  if (guesses.empty()) return;
  auto isWestern = [](const std::string& name) { return name == "ISO-8859-1" || name == "windows-1252"; };
  auto isOtherLatin = [](const std::string& name) {
    return name == "ISO-8859-2" || name == "windows-1250" || name == "ISO-8859-9" || name == "windows-1254";
  };
  const EncodingGuess& best = guesses.front();
  // Only a Central European or Turkish best guess is ever displaced; any other best guess keeps
  // the detector's order.
  if (!isOtherLatin(best.name)) return;
  const auto western = std::find_if(guesses.begin(), guesses.end(), [&](const EncodingGuess& g) { return isWestern(g.name); });
  const int westernConfidence = western == guesses.end() ? 0 : western->confidence;
  // Example: best windows-1250 at 15 with no Western guess gives 15 < 20, so a Western guess goes
  // first; best ISO-8859-2 at 40 beside windows-1252 at 40 also yields, since 40 is not above 40.
  if (best.confidence >= kWeakConfidence && best.confidence > westernConfidence) return;

  EncodingGuess preferred{"ISO-8859-1", westernConfidence};
  if (western != guesses.end()) {
    preferred = *western;
    // Erased before it is reinserted at the front, so the Western guess appears only once.
    guesses.erase(western);
  } else {
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are the only bytes windows-1252 leaves unassigned.
    const bool usesWindowsRange = std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
      return b >= 0x80 && b <= 0x9F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
    });
    // Any assigned byte in 0x80-0x9F picks windows-1252; otherwise ISO-8859-1 stays, with
    // confidence 0.
    if (usesWindowsRange) preferred.name = "windows-1252";
  }
  guesses.insert(guesses.begin(), std::move(preferred));
}

std::vector<EncodingGuess> detectedGuesses(std::span<const std::uint8_t> bytes) {
  std::vector<EncodingGuess> guesses;
  if (bytes.empty()) return guesses;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
  if (U_FAILURE(status) || !detector) return guesses;
  const std::size_t sample = std::min(bytes.size(), kDetectionSample);
  // ICU calls do nothing while status already holds a failure, so an error here surfaces at the
  // check after detectAll.
  ucsdet_setText(detector.get(), reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(sample), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status) || matches == nullptr) return guesses;
  const auto& allowed = TextEncoding::legacyEncodings();
  for (int32_t i = 0; i < count; ++i) {
    UErrorCode nameStatus = U_ZERO_ERROR;
    const char* reported = ucsdet_getName(matches[i], &nameStatus);
    if (U_FAILURE(nameStatus) || reported == nullptr) continue;
    std::string name = reported;
    // Logical-order Hebrew uses the same byte mapping as ISO-8859-8.
    if (name == "ISO-8859-8-I") name = "ISO-8859-8";
    const bool isAllowed = std::any_of(allowed.begin(), allowed.end(), [&](const TextEncoding& e) { return e.name() == name; });
    // The rename can make two matches share a name; only the first one met is kept.
    const bool isNew = std::none_of(guesses.begin(), guesses.end(), [&](const EncodingGuess& g) { return g.name == name; });
    if (!isAllowed || !isNew) continue;
    UErrorCode confidenceStatus = U_ZERO_ERROR;
    const int confidence = ucsdet_getConfidence(matches[i], &confidenceStatus);
    // A confidence that cannot be read counts as 0, which is below kNoEvidenceConfidence.
    guesses.push_back(EncodingGuess{std::move(name), U_FAILURE(confidenceStatus) ? 0 : confidence});
  }
  // The preference scans the same sample the detector saw.
  preferWesternOnWeakEvidence(guesses, bytes.first(sample));
  return guesses;
}

std::optional<LegacyReading> cleanWesternReading(std::span<const std::uint8_t> bytes) {
  bool usesWindowsRange = false;
  for (const std::uint8_t b : bytes) {
    // Bytes below 0x20 other than tab through carriage return are C0 controls; any one of them
    // rules the Western reading out.
    if (b < 0x20 && (b < 0x09 || b > 0x0D)) return std::nullopt;
    // DEL and the five bytes windows-1252 leaves unassigned could only decode as control
    // characters, so they rule it out too.
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return std::nullopt;
    if (b >= 0x80 && b <= 0x9F) usesWindowsRange = true;
  }
  // Example: bytes containing 0x93 pick windows-1252; bytes whose high bytes are all 0xA0 or above
  // pick ISO-8859-1.
  const std::string name = usesWindowsRange ? "windows-1252" : "ISO-8859-1";
  // The converter must still accept every byte, otherwise there is no reading.
  std::optional<std::string> text = decodeWithConverter(bytes, name);
  if (!text) return std::nullopt;
  return LegacyReading{name, std::move(*text)};
}

namespace {

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }

bool isPrivateUseOrUnassigned(char32_t c) {
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED;
}

}  // namespace

// Decodes one scalar from each text per step. Steps where both have the same scalar, or where the
// guess has a non-letter, are ignored. Example: three places of differing letters on both sides
// keep the guess, because the third exceeds kHandfulOfLetters.
bool westernWinsOver(const std::string& guessText, const std::string& westernText) {
  // Both texts are walked once, side by side, without copies: they can be as large as the file.
  std::string_view guess(guessText), western(westernText);
  bool guessStays = false;  // evidence for the guess, or readings that do not align
  std::size_t bothLetters = 0;
  while (!guess.empty()) {
    const unicode::DecodedScalar g = unicode::decodeScalar(guess);
    // At least one byte is dropped per step, so the walk ends even if a scalar decodes with length
    // zero.
    guess.remove_prefix(std::max<std::size_t>(1, g.length));
    // Checked for every guess scalar, even after the guess is known to stay: a single such
    // character makes Western win outright.
    if (isPrivateUseOrUnassigned(g.scalar)) return true;
    if (guessStays) continue;  // only the private-use check is left
    if (western.empty()) {
      guessStays = true;  // a multi-byte reading: other characters altogether
      continue;
    }
    const unicode::DecodedScalar w = unicode::decodeScalar(western);
    western.remove_prefix(std::max<std::size_t>(1, w.length));
    if (g.scalar == w.scalar || !isLetter(g.scalar)) continue;
    // A guess letter facing a Western non-letter counts as evidence for the guess; so does a third
    // differing letter pair.
    if (!isLetter(w.scalar) || ++bothLetters > kHandfulOfLetters) guessStays = true;
  }
  // The Western text must be used up as well; Western text left over means the two readings did
  // not align.
  return !guessStays && western.empty();
}

std::optional<LegacyReading> readLegacy(std::span<const std::uint8_t> bytes) {
  const auto isWestern = [](const std::string& name) { return name == "ISO-8859-1" || name == "windows-1252"; };
  std::optional<LegacyReading> western;
  bool westernTried = false;
  // Only the first guess that decodes is weighed; once one converts, later guesses are never
  // tried.
  for (EncodingGuess& guess : detectedGuesses(bytes)) {
    std::optional<std::string> text = decodeWithConverter(bytes, guess.name);
    if (!text) continue;
    // A Western guess is returned as it is. Other guesses are weighed against the clean Western
    // reading, which is built at most once.
    if (!isWestern(guess.name)) {
      if (!westernTried) {
        western = cleanWesternReading(bytes);
        westernTried = true;
      }
      // Example: a guess at confidence 10 or less loses at once to a clean Western reading,
      // without the texts being compared.
      if (western && (guess.confidence <= kNoEvidenceConfidence || westernWinsOver(*text, western->text))) {
        return western;
      }
    }
    return LegacyReading{std::move(guess.name), std::move(*text)};
  }
  // No guess decoded, or there were none: the clean Western reading is returned, or nothing when
  // the bytes hold control characters.
  if (!westernTried) western = cleanWesternReading(bytes);
  return western;
}

}  // namespace drevalon::text_internal
