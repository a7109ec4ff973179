#include "document/extracted_document.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <new>

#include "document/internal/characters.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

bool isLineBreakCharacter(std::string_view character) {
  switch (unicode::firstScalar(character)) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// The sentences of `text` by ICU's rules for the root locale, each trimmed, empty ones dropped.
std::vector<std::string> sentences(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale, whatever the user's language: units must not depend on the machine.
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    return {};  // no segmenter: the caller keeps the whole text as one unit
  }
  const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text);
  iterator->setText(utf16);
  std::vector<std::string> out;
  std::int32_t start = iterator->first();
  for (std::int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
    std::string sentence;
    utf16.tempSubStringBetween(start, end).toUTF8String(sentence);
    sentence = unicode::trimmingWhitespacesAndNewlines(sentence);
    if (!sentence.empty()) out.push_back(std::move(sentence));
  }
  return out;
}

}  // namespace

std::string ExtractedDocument::joinHyphenatedLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A hyphen is held back until the next character shows whether it ends a line.
  bool heldHyphen = false;
  document_internal::forEachCharacter(text, [&](std::string_view character) {
    if (heldHyphen) {
      heldHyphen = false;
      if (isLineBreakCharacter(character)) return;  // the hyphen and the line break both go
      out.push_back('-');
    }
    if (character == "-") {
      heldHyphen = true;
      return;
    }
    out.append(character);
  });
  if (heldHyphen) out.push_back('-');
  return out;
}

std::string ExtractedDocument::normalizeWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  document_internal::forEachCharacter(text, [&](std::string_view character) {
    if (unicode::isWhitespace(character)) {
      pendingSpace = !out.empty();
      return;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.append(character);
  });
  return out;
}

std::vector<std::string> ExtractedDocument::comparableUnits() const {
  std::string joined;
  std::size_t size = 0;
  for (const std::string& p : paragraphs) size += p.size() + 1;
  joined.reserve(size);
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += paragraphs[i];
  }
  std::string normalized = normalizeWhitespace(joinHyphenatedLineBreaks(joined));
  joined.clear();
  joined.shrink_to_fit();
  if (normalized.empty()) return {};
  std::vector<std::string> units = sentences(normalized);
  if (units.empty()) units.push_back(std::move(normalized));
  return units;
}

std::string ExtractedDocument::matchKey(std::string_view unit) {
  std::string key;
  key.reserve(unit.size());
  document_internal::forEachCharacter(unit, [&](std::string_view character) {
    if (character == "\u00AD" || unicode::isWhitespace(character)) return;
    key.append(character);
  });
  return key;
}

}  // namespace drevalon
