/*
 * Builds the localized summaries and details that the text change records show, quoting paragraphs
 * through a shortened excerpt. paragraphExcerpt replaces LF with spaces and keeps at most 80
 * user-perceived characters plus "…", scanning a byte prefix that doubles from 1024 until it
 * either holds enough characters or covers the whole paragraph. An edited paragraph whose words
 * were not counted gets its own summary key and no details.
 */
#include "text/text_change.h"

#include <algorithm>

#include "text/internal/text_bundle.h"
#include "text/internal/text_scan.h"

namespace drevalon {

namespace {

constexpr std::size_t kExcerptCharacters = 80;

// Only LF is replaced; a CR byte stays in the excerpt as it is.
std::string linesAsSpaces(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

}  // namespace

std::string paragraphExcerpt(std::string_view paragraph) {
  // Characters are counted in a growing prefix: once it holds one character more than the limit
  // (plus the possibly cut last one), the first 81 characters are settled, since no boundary
  // depends on text after the next character.
  for (std::size_t prefix = 1024;; prefix *= 2) {
    // A paragraph of at most 1024 bytes is settled in a single pass.
    const bool whole = prefix >= paragraph.size();
    const std::string replaced = linesAsSpaces(whole ? paragraph : paragraph.substr(0, prefix));
    text_internal::ClusterCursor characters(replaced);
    std::size_t start = 0, end = 0, count = 0, cut = 0;
    while (characters.next(start, end)) {
      ++count;
      if (count == kExcerptCharacters) cut = end;
      // Example: 5000 bytes of ASCII give a first prefix of 1024 characters; counting stops at 82
      // with cut at byte 80, so the result is bytes 0 to 80 followed by "…".
      if (count > kExcerptCharacters + 1) break;
    }
    // Otherwise the prefix held 81 or fewer characters, and the next pass scans a prefix twice as
    // long, again from its start.
    if (whole || count > kExcerptCharacters + 1) {
      // Reached only for the whole paragraph, which then fits and is returned without "…".
      if (count <= kExcerptCharacters) return replaced;
      return replaced.substr(0, cut) + "\u2026";
    }
  }
}

LocalizedStringResource ParagraphAdded::summary() const {
  return text_bundle::resource("text.change.paragraphAdded", "Added a paragraph: \u201C%@\u201D",
                                     {paragraphExcerpt(text_)});
}

LocalizedStringResource ParagraphRemoved::summary() const {
  return text_bundle::resource("text.change.paragraphRemoved", "Removed a paragraph: \u201C%@\u201D",
                                     {paragraphExcerpt(text_)});
}

LocalizedStringResource ParagraphModified::summary() const {
  if (!wordsCounted_) {
    return text_bundle::resource("text.change.paragraphModifiedWordsNotComputed",
                                 "Edited a paragraph (word changes not computed): \u201C%@\u201D",
                                 {paragraphExcerpt(newValue_)});
  }
  return text_bundle::resource("text.change.paragraphModified", "Edited a paragraph: \u201C%@\u201D",
                                     {paragraphExcerpt(newValue_)});
}

std::vector<ChangeDetail> ParagraphModified::details() const {
  if (!wordsCounted_) return {};  // "0" would claim a count nobody made
  // The inserted count fills the detail's new value and the removed count fills its old value.
  return {ChangeDetail{"words added", std::nullopt, std::to_string(insertedWords_)},
          ChangeDetail{"words removed", std::to_string(removedWords_), std::nullopt}};
}

LocalizedStringResource WhitespaceOnlyChanged::summary() const {
  return text_bundle::resource("text.change.whitespaceOnly", "Only whitespace or formatting changed.");
}

LocalizedStringResource LineEndingChanged::summary() const {
  return text_bundle::resource("text.change.lineEnding", "Line endings changed from %@ to %@.", {old_, new_value_});
}

LocalizedStringResource EncodingChanged::summary() const {
  return text_bundle::resource("text.change.encoding", "Text encoding changed from %@ to %@.", {old_, new_value_});
}

}  // namespace drevalon
