/*
 * Three PDF explanation rules each read a result's ChangeFacts and return an Explanation, or
 * nullopt when the rule does not apply. The page story counts page changes by kind. The metadata
 * rule fires only when document properties alone changed. The encryption rule reports protection
 * gained or lost, or else a locked document. PDFRules::all hands the three out as shared rules.
 */
#include "pdf/pdf_rules.h"

#include <memory>

#include "core/localization.h"
#include "pdf/internal/pdf_bundle.h"
#include "pdf/pdf_change.h"

namespace drevalon {

// The five counts decide the path. All zero gives nullopt. Only unreadable pages gives the
// partial-comparison verdict. Otherwise each nonzero count becomes one localized part. For
// example, removed=2, moved=1 and unreadable=1 give "2 page(s) removed", "1 page(s) reordered" and
// "1 page(s) could not be read", joined into one sentence.
std::optional<Explanation> PageStoryRule::evaluate(const ChangeFacts& facts) const {
  const std::int64_t added = facts.count(PDFChangeKind::pageAdded);
  const std::int64_t removed = facts.count(PDFChangeKind::pageRemoved);
  const std::int64_t edited = facts.count(PDFChangeKind::pageModified);
  const std::int64_t moved = facts.count(PDFChangeKind::pageMoved);
  const std::int64_t unreadable = facts.count(PDFChangeKind::pageUnreadable);
  // With no page change of any kind the rule stays silent, leaving metadata-only or
  // encryption-only results to the other rules.
  if (added + removed + edited + moved + unreadable < 1) return std::nullopt;
  // Reached only when unreadable is at least 1.
  if (added + removed + edited + moved < 1) {
    // Pages that could not be read say nothing of a change; the story says what is not known.
    return Explanation{id_,
                       pdf_bundle::resource("pdf.verdict.unreadableOnly",
                                            "%lld page(s) could not be read, so the documents were compared only "
                                            "in part.",
                                            {unreadable}),
                       facts.minConfidence(),
                       firstSummaries(facts, 4),
                       3,
                       0};
  }

  // Resolved now, so a later change of the comparison locale shows on re-explaining.
  std::vector<std::string> parts;
  // The order of these checks fixes the order of the parts in the sentence; zero counts add no
  // part.
  if (added > 0) {
    parts.push_back(drevalonLocalized(pdf_bundle::resource("pdf.verdict.part.added", "%lld page(s) added", {added})));
  }
  if (removed > 0) {
    parts.push_back(
        drevalonLocalized(pdf_bundle::resource("pdf.verdict.part.removed", "%lld page(s) removed", {removed})));
  }
  if (edited > 0) {
    parts.push_back(
        drevalonLocalized(pdf_bundle::resource("pdf.verdict.part.modified", "%lld page(s) edited", {edited})));
  }
  if (moved > 0) {
    parts.push_back(
        drevalonLocalized(pdf_bundle::resource("pdf.verdict.part.moved", "%lld page(s) reordered", {moved})));
  }
  if (unreadable > 0) {
    parts.push_back(drevalonLocalized(
        pdf_bundle::resource("pdf.verdict.part.unreadable", "%lld page(s) could not be read", {unreadable})));
  }
  // The confidence is the lowest of all the changes, so one uncertain page change lowers the whole
  // verdict.
  return Explanation{id_,
                     pdf_bundle::resource("pdf.verdict.pageStory", "The document changed: %@.", {localizedListJoin(parts)}),
                     facts.minConfidence(),
                     firstSummaries(facts, 4),
                     3,
                     0};
}

std::optional<Explanation> PDFMetadataOnlyRule::evaluate(const ChangeFacts& facts) const {
  if (!facts.only({PDFChangeKind::metadata})) return std::nullopt;
  return Explanation{
      id_,
      pdf_bundle::resource("pdf.verdict.metadataOnly",
                           "Only the document's properties changed \u2014 every page is untouched."),
      Confidence::certain,
      firstSummaries(facts, 4),
      13,
      0};
}

std::optional<Explanation> EncryptionRule::evaluate(const ChangeFacts& facts) const {
  // Only the front encryption change picks the headline; any later ones affect nothing but the
  // reasons.
  const std::vector<EncryptionChanged> changes = facts.changesOf<EncryptionChanged>();
  if (changes.empty()) {
    // A locked document with no change of encryption (both locked, say): nothing but the bytes
    // could be compared, and the verdict says so.
    const std::vector<DocumentLocked> locked = facts.changesOf<DocumentLocked>();
    if (locked.empty()) return std::nullopt;
    // The locked change's own summary serves as the headline.
    return Explanation{id_, locked.front().summary(), Confidence::certain, firstSummaries(facts, 4), 4, 0};
  }
  LocalizedStringResource headline =
      changes.front().isEncrypted()
          ? pdf_bundle::resource("pdf.verdict.nowEncrypted", "The document was password-protected.")
          : pdf_bundle::resource("pdf.verdict.decrypted", "Password protection was removed from the document.");
  return Explanation{id_, std::move(headline), Confidence::certain, firstSummaries(facts, 4), 4, 0};
}

std::vector<RulePtr> PDFRules::all() {
  // The rules come back in this fixed order.
  return {std::make_shared<PageStoryRule>(), std::make_shared<PDFMetadataOnlyRule>(), std::make_shared<EncryptionRule>()};
}

}  // namespace drevalon
