// The document module's kinds of change and its two records.
//
//   AnyChange bridged = FormatBridged("PDF document", "Word document");
//   bridged.kind() == DocumentChangeKind::formatBridged;   // "document.formatBridged"
//   drevalonLocalized(bridged.summary());
//   // "The format changed from PDF document to Word document; the text was compared instead of the bytes."
//   bridged.details();                                     // "format": "PDF document" -> "Word document"
//   AnyChange none = TextUnavailable();                    // content, major, possible
#pragma once

#include <string>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"

namespace drevalon {

struct DocumentChangeKind {
  DocumentChangeKind() = delete;
  static inline const ChangeKind formatBridged{"document.formatBridged"};
  static inline const ChangeKind textUnavailable{"document.textUnavailable"};
};

// The two documents are of different formats, so their texts were compared instead of their bytes.
class FormatBridged final
    : public ChangeRecord<DocumentChangeKind::formatBridged, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  FormatBridged(std::string oldFormat, std::string newFormat)
      : oldFormat_(std::move(oldFormat)), newFormat_(std::move(newFormat)) {}

  const std::string& oldFormat() const { return oldFormat_; }
  const std::string& newFormat() const { return newFormat_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::string oldFormat_;
  std::string newFormat_;
};

// Neither document holds any text, so their contents could not be compared.
class TextUnavailable final
    : public ChangeRecord<DocumentChangeKind::textUnavailable, ChangeCategory::content, ChangeImpact::major> {
 public:
  TextUnavailable() = default;
  Confidence confidence() const override { return Confidence::possible; }
  LocalizedStringResource summary() const override;
};

}  // namespace drevalon
