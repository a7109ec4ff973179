#include "algorithms/internal/canonical_key.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <cstdint>
#include <cstring>

#include "platform/unicode.h"

namespace drevalon::diff_internal {

bool isASCII(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  // Eight bytes at a time: lines and words are mostly ASCII, and this check runs for every one of them.
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    if (static_cast<unsigned char>(*p) & 0x80) return false;
    ++p;
    --n;
  }
  return true;
}

namespace {

// ICU's quick check answers "already NFC" without building a copy, which is the common case for
// non-ASCII text too.
bool isNFC(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  const UBool normalized =
      nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  return U_SUCCESS(status) && normalized;
}

bool ownKey(std::string_view text) {
  if (isASCII(text)) return true;
  if (!unicode::isValidUTF8(text)) return true;
  // StringPiece holds an int32 length; longer texts take the normalising road.
  return text.size() < static_cast<std::size_t>(INT32_MAX) && isNFC(text);
}

}  // namespace

std::string_view canonicalKey(std::string_view text, std::string& storage) {
  if (ownKey(text)) return text;
  storage = unicode::nfc(text);
  return storage;
}

std::string canonicalKeyString(std::string_view text) {
  if (ownKey(text)) return std::string(text);
  return unicode::nfc(text);
}

void CanonicalKeys::add(std::string_view text) {
  if (ownKey(text)) {
    keys_.push_back(text);
    return;
  }
  normalized_.push_back(unicode::nfc(text));
  keys_.push_back(normalized_.back());
}

}  // namespace drevalon::diff_internal
