#include "ui/change_list_search.h"

#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/bytestream.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <vector>

#include "core/localization.h"
#include "platform/locale.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

std::string foldRaw(std::string_view text, bool turkic) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT,
                         icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

// Whether `at` is a cluster boundary of `text` that can be told from the two ASCII characters
// around it: between two ASCII characters every position is a boundary except inside CR LF, and
// the ends of a text always are. False means "not known", not "no boundary".
bool asciiBoundary(std::string_view text, std::size_t at) {
  if (at == 0 || at == text.size()) return true;
  const auto before = static_cast<unsigned char>(text[at - 1]);
  const auto after = static_cast<unsigned char>(text[at]);
  return before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n');
}

}  // namespace

SearchFolding SearchFolding::forSystemLocale() {
  std::string language = Locale::current().languageCode();
  return SearchFolding(language == "tr" || language == "az");
}

std::string SearchFolding::fold(std::string_view text) const {
  std::string clean = unicode::isValidUTF8(text) ? std::string(text) : unicode::sanitizeUTF8(text);
  return foldRaw(unicode::nfc(clean), turkic_);
}

bool SearchFolding::contains(std::string_view hay, std::string_view needle) const {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  // Boundaries are worked out only once a candidate shows up, so a search over many texts pays
  // for them only where the bytes already match. Folding is context-free, so folding every
  // cluster of the folded text again leaves it as it is and yields the boundaries in its bytes.
  std::vector<std::size_t> boundaries;
  bool haveBoundaries = false;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) {
    const std::size_t end = at + needle.size();
    // Most texts are plain ASCII around the match; there the answer is known without segmenting
    // the whole text, which would otherwise dominate a search that matches nearly every change.
    if (asciiBoundary(hay, at) && asciiBoundary(hay, end)) return true;
    if (!haveBoundaries) {
      haveBoundaries = true;
      boundaries.push_back(0);
      std::size_t offset = 0;
      for (std::string_view cluster : unicode::graphemes(hay)) {
        offset += cluster.size();
        boundaries.push_back(offset);
      }
    }
    if (std::binary_search(boundaries.begin(), boundaries.end(), at) &&
        std::binary_search(boundaries.begin(), boundaries.end(), end)) {
      return true;
    }
  }
  return false;
}

std::string searchedText(const AnyChange& change) {
  std::string text = drevalonLocalized(change.summary());
  text += ' ';
  if (std::optional<ChangeLocation> location = change.location()) text += location->description();
  return text;
}

}  // namespace drevalon
