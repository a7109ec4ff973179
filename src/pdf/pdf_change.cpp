/*
 * Gives the PDF comparison's change records their text for the user: each kind builds its summary
 * as a resource from the PDF bundle, and several also give details as rows of name, old value and
 * new value. An added or removed page may carry a synopsis, whose localized phrase() is appended
 * to the summary and whose counts and excerpt become its detail rows. PageUnreadable picks its
 * wording from its reason and from whether the page is in the After document.
 */
#include "pdf/pdf_change.h"

#include "core/localization.h"
#include "pdf/internal/pdf_bundle.h"

namespace drevalon {

namespace {

// The synopsis details of an added (new side) or removed (old side) page.
std::vector<ChangeDetail> synopsisDetails(const std::optional<PDFPageSynopsis>& synopsis, bool newSide) {
  std::vector<ChangeDetail> out;
  if (!synopsis) return out;
  // Detail rows are name, old value, new value: an added page fills only the new side and a
  // removed page only the old.
  auto add = [&](std::string name, std::string value) {
    if (newSide) {
      out.push_back(ChangeDetail{std::move(name), std::nullopt, std::move(value)});
    } else {
      out.push_back(ChangeDetail{std::move(name), std::move(value), std::nullopt});
    }
  };
  // Counts below one and an empty excerpt add no row, and no synopsis gives no rows at all.
  if (synopsis->paragraphCount >= 1) add("paragraphs", std::to_string(synopsis->paragraphCount));
  if (synopsis->wordCount >= 1) add("words", std::to_string(synopsis->wordCount));
  if (synopsis->imageCount >= 1) add("images", std::to_string(synopsis->imageCount));
  if (!synopsis->excerpt.empty()) add("begins", synopsis->excerpt);
  return out;
}

}  // namespace

std::string PDFPageSynopsis::phrase() const {
  // With neither paragraphs nor images the phrase comes from the drawing state alone and any
  // excerpt is left out: some drawing reads as a page with no text, unknown as unreadable, nothing
  // as blank.
  if (paragraphCount == 0 && imageCount == 0) {
    switch (drawing) {
      // This break, and any Drawing value the switch does not list, falls to the blank-page phrase
      // below it.
      case Drawing::nothing: break;
      case Drawing::some: return drevalonLocalized(pdf_bundle::resource("pdf.synopsis.noText", "a page with no text"));
      case Drawing::unknown:
        return drevalonLocalized(pdf_bundle::resource("pdf.synopsis.unreadable", "a page that could not be read"));
    }
    return drevalonLocalized(pdf_bundle::resource("pdf.synopsis.blank", "a blank page"));
  }
  std::vector<std::string> parts;
  if (paragraphCount > 0) {
    parts.push_back(
        drevalonLocalized(pdf_bundle::resource("pdf.synopsis.paragraphs", "%lld paragraph(s)", {paragraphCount})));
  }
  if (imageCount > 0) {
    parts.push_back(drevalonLocalized(pdf_bundle::resource("pdf.synopsis.images", "%lld image(s)", {imageCount})));
  }
  // Counts are joined by the locale's list rule; with an excerpt they come first, so 3 paragraphs,
  // 1 image and excerpt "Intro" give the joined counts followed by "starting “Intro”".
  if (excerpt.empty()) return localizedListJoin(parts);
  if (!parts.empty()) {
    return drevalonLocalized(pdf_bundle::resource("pdf.synopsis.withExcerpt", "%@, starting \u201C%@\u201D",
                                                  {localizedListJoin(parts), excerpt}));
  }
  return drevalonLocalized(pdf_bundle::resource("pdf.synopsis.excerptOnly", "starts \u201C%@\u201D", {excerpt}));
}

LocalizedStringResource PageAdded::summary() const {
  // A page without a synopsis gets the short sentence; otherwise the already localized phrase
  // follows a dash.
  if (!synopsis_) return pdf_bundle::resource("pdf.change.pageAdded", "Page %lld was added.", {pageNumber_});
  return pdf_bundle::resource("pdf.change.pageAddedDetailed", "Page %lld was added \u2014 %@.",
                              {pageNumber_, synopsis_->phrase()});
}

std::vector<ChangeDetail> PageAdded::details() const { return synopsisDetails(synopsis_, true); }

LocalizedStringResource PageRemoved::summary() const {
  if (!synopsis_) return pdf_bundle::resource("pdf.change.pageRemoved", "Page %lld was removed.", {pageNumber_});
  return pdf_bundle::resource("pdf.change.pageRemovedDetailed", "Page %lld was removed \u2014 %@.",
                              {pageNumber_, synopsis_->phrase()});
}

std::vector<ChangeDetail> PageRemoved::details() const { return synopsisDetails(synopsis_, false); }

LocalizedStringResource PageModified::summary() const {
  return pdf_bundle::resource("pdf.change.pageModified", "Page %lld was edited.", {oldPageNumber_});
}

std::vector<ChangeDetail> PageModified::details() const {
  // Added and edited counts show on the new side and removed on the old; unlike synopsis rows,
  // zero counts still give a row.
  return {ChangeDetail{"paragraphs added", std::nullopt, std::to_string(paragraphsAdded_)},
          ChangeDetail{"paragraphs removed", std::to_string(paragraphsRemoved_), std::nullopt},
          ChangeDetail{"paragraphs edited", std::nullopt, std::to_string(paragraphsEdited_)}};
}

LocalizedStringResource PageMoved::summary() const {
  return pdf_bundle::resource("pdf.change.pageMoved", "Page %lld moved to position %lld.",
                              {fromPageNumber_, toPageNumber_});
}

LocalizedStringResource PDFMetadataChanged::summary() const {
  // An absent value on either side is shown as an em dash.
  return pdf_bundle::resource("pdf.change.metadata", "Document field %@ changed from %@ to %@.",
                              {field_, oldValue_.value_or("\u2014"), newValue_.value_or("\u2014")});
}

std::vector<ChangeDetail> PDFMetadataChanged::details() const { return {ChangeDetail{field_, oldValue_, newValue_}}; }

LocalizedStringResource AnnotationsChanged::summary() const {
  // Added and removed counts show as +n and −n, e.g. "(+2, −1)".
  return pdf_bundle::resource("pdf.change.annotations", "Annotations on page %lld changed (+%lld, \u2212%lld).",
                              {pageNumber_, added_, removed_});
}

LocalizedStringResource PageUnreadable::summary() const {
  // The reason picks the text and, for time limits, which PDFReader constant is quoted; inAfter_
  // picks the After or Before wording.
  switch (reason_) {
    // The work reason breaks out to the work-budget text after the switch.
    case PDFUnreadableReason::work: break;
    case PDFUnreadableReason::pageTime: {
      // The limit quoted is PDFReader's build constant in whole seconds, not any limit a test put
      // in force through timeLimits().
      const std::int64_t seconds = PDFReader::wholeSeconds(PDFReader::kPageTimeLimit);
      if (inAfter_) {
        return pdf_bundle::resource("pdf.change.pageOutOfTimeAfter",
                                    "Page %lld of the After document could not be read within %lld seconds, so it "
                                    "was not compared.",
                                    {pageNumber_, seconds});
      }
      return pdf_bundle::resource("pdf.change.pageOutOfTimeBefore",
                                  "Page %lld of the Before document could not be read within %lld seconds, so it "
                                  "was not compared.",
                                  {pageNumber_, seconds});
    }
    case PDFUnreadableReason::drawingTime:
    case PDFUnreadableReason::readingTime: {
      // The drawing and reading limits share one text and differ only in the seconds quoted.
      const std::int64_t seconds = PDFReader::wholeSeconds(
          reason_ == PDFUnreadableReason::drawingTime ? PDFReader::kDocumentDrawingLimit : PDFReader::kDocumentReadingLimit);
      if (inAfter_) {
        return pdf_bundle::resource("pdf.change.documentOutOfTimeAfter",
                                    "Page %lld of the After document could not be read: the document's pages "
                                    "had used up the %lld seconds they may take together, so it was not compared.",
                                    {pageNumber_, seconds});
      }
      return pdf_bundle::resource("pdf.change.documentOutOfTimeBefore",
                                  "Page %lld of the Before document could not be read: the document's pages had "
                                  "used up the %lld seconds they may take together, so it was not compared.",
                                  {pageNumber_, seconds});
    }
  }
  if (inAfter_) {
    return pdf_bundle::resource("pdf.change.pageUnreadableAfter",
                                "Page %lld of the After document could not be read: it asks for more work than a "
                                "page may take, so it was not compared.",
                                {pageNumber_});
  }
  return pdf_bundle::resource("pdf.change.pageUnreadableBefore",
                              "Page %lld of the Before document could not be read: it asks for more work than a "
                              "page may take, so it was not compared.",
                              {pageNumber_});
}

LocalizedStringResource EncryptionChanged::summary() const {
  // isEncrypted_ is the newer state: true means protection was added, false that it was removed.
  if (isEncrypted_) return pdf_bundle::resource("pdf.change.encrypted", "The document is now password-protected.");
  return pdf_bundle::resource("pdf.change.decrypted", "Password protection was removed.");
}

LocalizedStringResource DocumentLocked::summary() const {
  // Both locked means only the bytes were compared; otherwise the text names the locked side, with
  // the Before wording whenever after_ is false.
  if (before_ && after_) {
    return pdf_bundle::resource("pdf.change.lockedBoth",
                                "Both documents are password-protected, so only their bytes could be compared.");
  }
  if (after_) {
    return pdf_bundle::resource("pdf.change.lockedAfter",
                                "The After document is password-protected, so its pages and properties could not be "
                                "compared.");
  }
  return pdf_bundle::resource("pdf.change.lockedBefore",
                              "The Before document is password-protected, so its pages and properties could not be "
                              "compared.");
}

}  // namespace drevalon
