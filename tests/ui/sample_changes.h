// Changes for interface tests: any category, confidence, summary, location and details.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "core/localization.h"

namespace drevalon::ui_test {

// A Change whose category, confidence, location and details are set by the constructor, so a test
// can build one with any of them; the kind is always "sample.change" and the impact always minor.
class SampleChange final : public Change {
 public:
  // Only the text is required; the defaults give a certain content change with no location and no
  // details.
  SampleChange(std::string text, ChangeCategory category = ChangeCategory::content,
               Confidence confidence = Confidence::certain, std::optional<ChangeLocation> location = std::nullopt,
               std::vector<ChangeDetail> details = {})
      : text_(std::move(text)),
        category_(category),
        confidence_(confidence),
        location_(std::move(location)),
        details_(std::move(details)) {}

  ChangeKind typeKind() const override { return ChangeKind("sample.change"); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return ChangeImpact::minor; }
  Confidence confidence() const override { return confidence_; }
  // A key no bundle holds, so the text is shown as given.
  LocalizedStringResource summary() const override { return coreResource("sample.verbatim", text_); }
  // Both this and details() return the stored members by value, so each call hands the caller its
  // own copy.
  std::optional<ChangeLocation> location() const override { return location_; }
  std::vector<ChangeDetail> details() const override { return details_; }

 private:
  std::string text_;
  ChangeCategory category_;
  Confidence confidence_;
  std::optional<ChangeLocation> location_;
  std::vector<ChangeDetail> details_;
};

}  // namespace drevalon::ui_test
