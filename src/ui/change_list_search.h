// The search of the change list: whether a change's text contains what the user typed, ignoring
// case the way the system language does, and never inside a user-perceived character.
//
// Both sides are brought to NFC and folded with full case folding (so "ß" finds "SS"; under a
// Turkish or Azerbaijani system the dotted and dotless i stay apart). A match counts only when it
// starts and ends on grapheme-cluster boundaries, so "e" does not match the "é" of a decomposed
// "e" + U+0301. Diacritics and widths are not ignored. The typed text is used as it is: a single
// blank is a search.
//
//   SearchFolding folding = SearchFolding::forSystemLocale();
//   std::string hay = folding.fold("Paragraph 3 changed page 3");
//   folding.contains(hay, folding.fold("PAGE 3"));   // true
#pragma once

#include <string>
#include <string_view>

#include "core/change.h"

namespace drevalon {

class SearchFolding {
 public:
  // Turkic folding keeps I/ı and İ/i apart.
  explicit SearchFolding(bool turkic = false) : turkic_(turkic) {}
  // The folding of the system's current language (not the interface language).
  static SearchFolding forSystemLocale();

  // NFC, then case-folded. Invalid UTF-8 is replaced first.
  std::string fold(std::string_view text) const;
  // Whether `foldedHaystack` (a result of fold) contains `foldedNeedle` (another) starting and
  // ending on cluster boundaries of the haystack. An empty needle is contained in everything.
  bool contains(std::string_view foldedHaystack, std::string_view foldedNeedle) const;

  bool turkic() const { return turkic_; }

 private:
  bool turkic_;
};

// The text a change is searched in: its summary resolved under the comparison locale, one blank,
// then the location's description (nothing when it has none).
std::string searchedText(const AnyChange& change);

}  // namespace drevalon
