// The text module's kinds of change and their six records: paragraphs added, removed and edited,
// whitespace only, line endings and encoding. Other modules (PDF, Markdown, documents) report and
// count the paragraph records too, so kinds and records are public and fixed.
//
//   AnyChange c = ParagraphAdded(0, "New opening paragraph.");
//   c.kind() == TextChangeKind::paragraphAdded;          // "text.paragraphAdded"
//   drevalonLocalized(c.summary());                      // "Added a paragraph: “New opening paragraph.”"
//   if (auto* edit = c.as<ParagraphModified>()) edit->insertedWords();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "text/shared_text.h"

namespace drevalon {

struct TextChangeKind {
  TextChangeKind() = delete;
  static inline const ChangeKind paragraphAdded{"text.paragraphAdded"};
  static inline const ChangeKind paragraphRemoved{"text.paragraphRemoved"};
  static inline const ChangeKind paragraphModified{"text.paragraphModified"};
  static inline const ChangeKind whitespaceOnly{"text.whitespaceOnly"};
  static inline const ChangeKind lineEnding{"text.lineEnding"};
  static inline const ChangeKind encoding{"text.encoding"};
};

// A record about a paragraph only one side has: its index among that side's paragraphs and its
// text, located at the paragraph.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class ParagraphRecord : public ChangeRecord<Kind, Category, Impact> {
 public:
  ParagraphRecord(std::int64_t index, std::string text) : index_(index), text_(std::move(text)) {}
  ParagraphRecord(std::int64_t index, SharedText text) : index_(index), text_(std::move(text)) {}

  std::int64_t index() const { return index_; }
  std::string_view text() const { return text_; }
  std::optional<ChangeLocation> location() const override { return ChangeLocation::paragraph(index_); }

 protected:
  std::int64_t index_;
  SharedText text_;
};

// A paragraph of the new text only; `index` counts the new text's paragraphs from 0.
// Summary "Added a paragraph: “%@”" with the paragraph's excerpt.
class ParagraphAdded final
    : public ParagraphRecord<TextChangeKind::paragraphAdded, ChangeCategory::content, ChangeImpact::major> {
 public:
  using ParagraphRecord::ParagraphRecord;
  LocalizedStringResource summary() const override;
};

// A paragraph of the old text only; `index` counts the old text's paragraphs from 0.
// Summary "Removed a paragraph: “%@”".
class ParagraphRemoved final
    : public ParagraphRecord<TextChangeKind::paragraphRemoved, ChangeCategory::content, ChangeImpact::major> {
 public:
  using ParagraphRecord::ParagraphRecord;
  LocalizedStringResource summary() const override;
};

// An old paragraph paired with a new one; `index` is the old paragraph's. The word counts come from
// the word diff. Summary "Edited a paragraph: “%@”" quoting the new text; details "words added"
// (new: inserted) and "words removed" (old: removed).
// An edit whose word diff was not computed (skipped for a large pair in quick mode, or beyond the
// word diff's budget) has no counts: it reports no details rather than "0", its summary says that
// its word changes were not computed, and `insertedWords()` and `removedWords()` are 0.
class ParagraphModified final
    : public ChangeRecord<TextChangeKind::paragraphModified, ChangeCategory::content, ChangeImpact::minor> {
 public:
  // Marks an edit whose words were never compared.
  struct WordsNotCounted {};

  ParagraphModified(std::int64_t index, std::string old, std::string new_, std::int64_t insertedWords,
                    std::int64_t removedWords)
      : ParagraphModified(index, SharedText(std::move(old)), SharedText(std::move(new_)), insertedWords, removedWords) {}
  ParagraphModified(std::int64_t index, SharedText old, SharedText new_, std::int64_t insertedWords,
                    std::int64_t removedWords)
      : index_(index), oldValue_(std::move(old)), newValue_(std::move(new_)), insertedWords_(insertedWords),
        removedWords_(removedWords) {}
  ParagraphModified(std::int64_t index, SharedText old, SharedText new_, WordsNotCounted)
      : index_(index), oldValue_(std::move(old)), newValue_(std::move(new_)), wordsCounted_(false) {}

  std::int64_t index() const { return index_; }
  std::string_view old() const { return oldValue_; }
  std::string_view new_() const { return newValue_; }
  // Whether the word diff ran and the counts below are real.
  bool wordsCounted() const { return wordsCounted_; }
  std::int64_t insertedWords() const { return insertedWords_; }
  std::int64_t removedWords() const { return removedWords_; }

  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::paragraph(index_); }
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t index_;
  SharedText oldValue_;
  SharedText newValue_;
  std::int64_t insertedWords_ = 0;
  std::int64_t removedWords_ = 0;
  bool wordsCounted_ = true;
};

// The texts differ only in whitespace. Summary "Only whitespace or formatting changed."
class WhitespaceOnlyChanged final
    : public ChangeRecord<TextChangeKind::whitespaceOnly, ChangeCategory::cosmetic, ChangeImpact::cosmetic> {
 public:
  LocalizedStringResource summary() const override;
};

// `old` and `new` are "LF", "CRLF", "CR" or "mixed". Summary "Line endings changed from %@ to %@.";
// detail "line endings".
class LineEndingChanged final
    : public ChangeRecord<TextChangeKind::lineEnding, ChangeCategory::cosmetic, ChangeImpact::cosmetic>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override { return {ChangeDetail{"line endings", old_, new_value_}}; }
};

// `old` and `new` are short encoding names ("UTF-16LE"). Summary "Text encoding changed from %@ to %@.";
// detail "encoding".
class EncodingChanged final
    : public ChangeRecord<TextChangeKind::encoding, ChangeCategory::cosmetic, ChangeImpact::minor>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override { return {ChangeDetail{"encoding", old_, new_value_}}; }
};

// A paragraph as quoted in a summary: every LF turned into a space, then cut to its first 80
// user-perceived characters followed by "…" when it is longer. Only the quoted start of the
// paragraph is examined, however long the paragraph is.
std::string paragraphExcerpt(std::string_view paragraph);

}  // namespace drevalon
