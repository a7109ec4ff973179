// ExtractedDocument: the text of one document (PDF, .docx or plain text) as its paragraphs in
// reading order, and the units the document comparison aligns.
//
//   ExtractedDocument doc({"The exam-\nple is long. It has two sentences."}, std::nullopt, 0);
//   doc.comparableUnits();   // "The example is long." "It has two sentences."
//   ExtractedDocument::matchKey("a b\u00ADc") == ExtractedDocument::matchKey("abc");   // true
//
// Units do not depend on how the text was broken into lines, paragraphs or pages: the paragraphs
// are joined with spaces, a hyphen at the end of a line is joined with the next line, white space
// is collapsed, and the result is cut into sentences (ICU's sentence boundaries under a fixed
// locale, so the same text always gives the same units).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

struct ExtractedDocument {
  ExtractedDocument() = default;
  ExtractedDocument(std::vector<std::string> paragraphs, std::optional<std::int64_t> pageCount,
                    std::int64_t tableRowCount)
      : paragraphs(std::move(paragraphs)), pageCount(pageCount), tableRowCount(tableRowCount) {}

  // No paragraph is empty.
  std::vector<std::string> paragraphs;
  // Pages of a PDF document; absent for .docx and text.
  std::optional<std::int64_t> pageCount;
  // Table-row elements of a .docx document; 0 for PDF and text.
  std::int64_t tableRowCount = 0;

  bool isEmpty() const { return paragraphs.empty(); }

  // The sentences of the paragraphs' text, trimmed and without empty ones; the whole normalised
  // text as one unit when no sentence comes out; empty when the text is only white space.
  std::vector<std::string> comparableUnits() const;

  // The key under which two units are the same: the unit without its white-space characters
  // (Unicode White_Space) and soft hyphens (U+00AD); nothing else changes (no case folding).
  static std::string matchKey(std::string_view unit);

  // The steps of comparableUnits, for those who need one alone.
  // Drops every hyphen-minus directly followed by a line-break character, with that character
  // (CR LF counts as one character).
  static std::string joinHyphenatedLineBreaks(std::string_view text);
  // Runs of white-space characters become one space; none at either end.
  static std::string normalizeWhitespace(std::string_view text);

  friend bool operator==(const ExtractedDocument&, const ExtractedDocument&) = default;
};

}  // namespace drevalon
