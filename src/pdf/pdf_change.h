// The PDF module's nine kinds of change, their records, and `PDFDiffPayload`, the page operations
// that the page grid shows.
//
//   AnyChange c = PageAdded(1, synopsis);
//   c.kind() == PDFChangeKind::pageAdded;              // "pdf.pageAdded"
//   drevalonLocalized(c.summary());                    // "Page 1 was added — 2 paragraph(s), starting “Hello”."
//   c.details();                                       // "paragraphs", "words", "images", "begins"
//
// Page numbers in records and texts are 1-based; indices in the payload are 0-based.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change_record.h"
#include "core/compare_result.h"
#include "pdf/pdf_reader.h"
#include "text/text_diff.h"

namespace drevalon {

struct PDFChangeKind {
  PDFChangeKind() = delete;
  static inline const ChangeKind pageAdded{"pdf.pageAdded"};
  static inline const ChangeKind pageRemoved{"pdf.pageRemoved"};
  static inline const ChangeKind pageModified{"pdf.pageModified"};
  static inline const ChangeKind pageMoved{"pdf.pageMoved"};
  static inline const ChangeKind metadata{"pdf.metadata"};
  static inline const ChangeKind annotations{"pdf.annotations"};
  static inline const ChangeKind encryption{"pdf.encryption"};
  static inline const ChangeKind pageUnreadable{"pdf.pageUnreadable"};
  static inline const ChangeKind locked{"pdf.locked"};
};

// A page only one document has, with the synopsis of its content when it has any; located at
// its page number in that document.
template <const ChangeKind& Kind>
class OneSidedPageRecord : public ChangeRecord<Kind, ChangeCategory::structure, ChangeImpact::major> {
 public:
  OneSidedPageRecord(std::int64_t pageNumber, std::optional<PDFPageSynopsis> synopsis)
      : pageNumber_(pageNumber), synopsis_(std::move(synopsis)) {}
  std::int64_t pageNumber() const { return pageNumber_; }
  const std::optional<PDFPageSynopsis>& synopsis() const { return synopsis_; }

  std::optional<ChangeLocation> location() const override { return ChangeLocation::page(pageNumber_); }

 protected:
  std::int64_t pageNumber_;
  std::optional<PDFPageSynopsis> synopsis_;
};

// A page only the After document has. "Page %lld was added." or, with a synopsis,
// "Page %lld was added — %@." with the synopsis phrase.
class PageAdded final : public OneSidedPageRecord<PDFChangeKind::pageAdded> {
 public:
  using OneSidedPageRecord::OneSidedPageRecord;
  LocalizedStringResource summary() const override;
  // New values "paragraphs", "words", "images" (each when at least 1) and "begins" (when the
  // excerpt is not empty).
  std::vector<ChangeDetail> details() const override;
};

// A page only the Before document has; the same texts and details on the old side.
class PageRemoved final : public OneSidedPageRecord<PDFChangeKind::pageRemoved> {
 public:
  using OneSidedPageRecord::OneSidedPageRecord;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

// A page paired with an edited version of itself. Its confidence is the pairing's: certain for
// pages paired by their words, possible for textless pages paired by their pictures.
class PageModified final
    : public ChangeRecord<PDFChangeKind::pageModified, ChangeCategory::content, ChangeImpact::minor> {
 public:
  PageModified(std::int64_t oldPageNumber, std::int64_t newPageNumber, std::int64_t paragraphsAdded,
               std::int64_t paragraphsRemoved, std::int64_t paragraphsEdited, Confidence matchConfidence)
      : oldPageNumber_(oldPageNumber), newPageNumber_(newPageNumber), paragraphsAdded_(paragraphsAdded),
        paragraphsRemoved_(paragraphsRemoved), paragraphsEdited_(paragraphsEdited), matchConfidence_(matchConfidence) {}
  std::int64_t oldPageNumber() const { return oldPageNumber_; }
  std::int64_t newPageNumber() const { return newPageNumber_; }
  std::int64_t paragraphsAdded() const { return paragraphsAdded_; }
  std::int64_t paragraphsRemoved() const { return paragraphsRemoved_; }
  std::int64_t paragraphsEdited() const { return paragraphsEdited_; }
  Confidence matchConfidence() const { return matchConfidence_; }

  Confidence confidence() const override { return matchConfidence_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::page(oldPageNumber_); }
  // Always "paragraphs added" (new), "paragraphs removed" (old), "paragraphs edited" (new).
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t oldPageNumber_, newPageNumber_;
  std::int64_t paragraphsAdded_, paragraphsRemoved_, paragraphsEdited_;
  Confidence matchConfidence_;
};

class PageMoved final
    : public ChangeRecord<PDFChangeKind::pageMoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  PageMoved(std::int64_t fromPageNumber, std::int64_t toPageNumber)
      : fromPageNumber_(fromPageNumber), toPageNumber_(toPageNumber) {}
  std::int64_t fromPageNumber() const { return fromPageNumber_; }
  std::int64_t toPageNumber() const { return toPageNumber_; }

  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::page(fromPageNumber_); }

 private:
  std::int64_t fromPageNumber_, toPageNumber_;
};

// A document attribute (Info entry) that changed, appeared or went away.
class PDFMetadataChanged final
    : public ChangeRecord<PDFChangeKind::metadata, ChangeCategory::metadata, ChangeImpact::minor> {
 public:
  PDFMetadataChanged(std::string field, std::optional<std::string> old, std::optional<std::string> new_)
      : field_(std::move(field)), oldValue_(std::move(old)), newValue_(std::move(new_)) {}
  const std::string& field() const { return field_; }
  const std::optional<std::string>& old() const { return oldValue_; }
  const std::optional<std::string>& new_() const { return newValue_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::string field_;
  std::optional<std::string> oldValue_, newValue_;
};

class AnnotationsChanged final
    : public ChangeRecord<PDFChangeKind::annotations, ChangeCategory::content, ChangeImpact::minor> {
 public:
  AnnotationsChanged(std::int64_t pageNumber, std::int64_t added, std::int64_t removed)
      : pageNumber_(pageNumber), added_(added), removed_(removed) {}
  std::int64_t pageNumber() const { return pageNumber_; }
  std::int64_t added() const { return added_; }
  std::int64_t removed() const { return removed_; }

  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::page(pageNumber_); }

 private:
  std::int64_t pageNumber_, added_, removed_;
};

class EncryptionChanged final
    : public ChangeRecord<PDFChangeKind::encryption, ChangeCategory::structure, ChangeImpact::major> {
 public:
  EncryptionChanged(bool wasEncrypted, bool isEncrypted) : wasEncrypted_(wasEncrypted), isEncrypted_(isEncrypted) {}
  bool wasEncrypted() const { return wasEncrypted_; }
  bool isEncrypted() const { return isEncrypted_; }

  LocalizedStringResource summary() const override;

 private:
  bool wasEncrypted_, isEncrypted_;
};

// A page that could not be read because it asks for more work, or more time, than a page may take
// (see pdf_reader.h): what it holds is unknown, so it is neither added, removed nor unchanged.
// Located at its page number in its own document.
class PageUnreadable final
    : public ChangeRecord<PDFChangeKind::pageUnreadable, ChangeCategory::content, ChangeImpact::major> {
 public:
  PageUnreadable(std::int64_t pageNumber, bool inAfter, PDFUnreadableReason reason = PDFUnreadableReason::work)
      : pageNumber_(pageNumber), inAfter_(inAfter), reason_(reason) {}
  std::int64_t pageNumber() const { return pageNumber_; }
  // True for a page of the After document, false for one of the Before document.
  bool inAfter() const { return inAfter_; }
  PDFUnreadableReason reason() const { return reason_; }

  // Past the work: "Page %lld of the Before document could not be read: it asks for more work than a
  // page may take, so it was not compared."; past the page's time: "... could not be read within
  // %lld seconds, so it was not compared."; past the document's: "... could not be read: the
  // document's pages had used up the %lld seconds they may take together, so it was not compared."
  // The seconds are the limits of the build (PDFReader).
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::page(pageNumber_); }

 private:
  std::int64_t pageNumber_;
  bool inAfter_;
  PDFUnreadableReason reason_;
};

// A document (or both) locked by a user password, which is not tried: its pages and properties are
// unknown, so only the files' bytes, and the encryption, could be compared.
class DocumentLocked final
    : public ChangeRecord<PDFChangeKind::locked, ChangeCategory::structure, ChangeImpact::major> {
 public:
  DocumentLocked(bool before, bool after) : before_(before), after_(after) {}
  bool before() const { return before_; }
  bool after() const { return after_; }
  // "Both documents are password-protected, so only their bytes could be compared." or the same of
  // one side's pages and properties.
  LocalizedStringResource summary() const override;

 private:
  bool before_, after_;
};

// The page grid's data: one operation per page, two matched pages sharing one.
class PDFDiffPayload final : public DiffPayload {
 public:
  struct PageOp {
    enum class Kind { unchanged, modified, moved, removed, added };

    Kind kind = Kind::unchanged;
    std::optional<std::int64_t> oldIndex;
    std::optional<std::int64_t> newIndex;
    std::optional<PDFPageSynopsis> oldSynopsis;
    std::optional<PDFPageSynopsis> newSynopsis;
    std::optional<TextDiffPayload> textPayload;

    PageOp(Kind kind, std::optional<std::int64_t> oldIndex, std::optional<std::int64_t> newIndex,
           std::optional<PDFPageSynopsis> oldSynopsis, std::optional<PDFPageSynopsis> newSynopsis,
           std::optional<TextDiffPayload> textPayload)
        : kind(kind), oldIndex(oldIndex), newIndex(newIndex), oldSynopsis(std::move(oldSynopsis)),
          newSynopsis(std::move(newSynopsis)), textPayload(std::move(textPayload)) {}

    // The new page's synopsis when there is one, else the old page's.
    const std::optional<PDFPageSynopsis>& synopsis() const { return newSynopsis ? newSynopsis : oldSynopsis; }
  };

  PDFDiffPayload(std::vector<PageOp> operations, std::int64_t oldPageCount, std::int64_t newPageCount)
      : operations(std::move(operations)), oldPageCount(oldPageCount), newPageCount(newPageCount) {}

  std::vector<PageOp> operations;
  std::int64_t oldPageCount = 0;
  std::int64_t newPageCount = 0;

  std::string typeName() const override { return "pdf"; }
};

}  // namespace drevalon
