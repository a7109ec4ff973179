// The Markdown module's kinds of change, its three section records and the difference payload
// that keeps the paragraph diff of every edited section.
//
//   AnyChange c = SectionModified("Usage > Options", 1, 0, 2);
//   c.kind() == MarkdownChangeKind::sectionModified;     // "markdown.sectionModified"
//   drevalonLocalized(c.summary());                      // "Section “Usage > Options” was edited."
//   c.details();   // "blocks added" (new "1"), "blocks removed" (old "0"), "blocks edited" (new "2")
//
// A section before the first heading has the heading path ""; summaries show it as "(intro)",
// and its location is the named place "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "core/compare_result.h"
#include "text/text_diff.h"

namespace drevalon {

struct MarkdownChangeKind {
  MarkdownChangeKind() = delete;
  static inline const ChangeKind sectionAdded{"markdown.sectionAdded"};
  static inline const ChangeKind sectionRemoved{"markdown.sectionRemoved"};
  static inline const ChangeKind sectionModified{"markdown.sectionModified"};
};

// A section whose heading path only the After document has. Summary "Added section “%@”.".
class SectionAdded final
    : public NamedPlaceRecord<MarkdownChangeKind::sectionAdded, ChangeCategory::structure, ChangeImpact::major> {
 public:
  using NamedPlaceRecord::NamedPlaceRecord;
  const std::string& headingPath() const { return place_; }
  LocalizedStringResource summary() const override;
};

// A section whose heading path only the Before document has. Summary "Removed section “%@”.".
class SectionRemoved final
    : public NamedPlaceRecord<MarkdownChangeKind::sectionRemoved, ChangeCategory::structure, ChangeImpact::major> {
 public:
  using NamedPlaceRecord::NamedPlaceRecord;
  const std::string& headingPath() const { return place_; }
  LocalizedStringResource summary() const override;
};

// A section present on both sides whose blocks differ, with the paragraph diff's counts.
// Summary "Section “%@” was edited."; details "blocks added" (new), "blocks removed" (old) and
// "blocks edited" (new), always all three, in decimal.
class SectionModified final
    : public NamedPlaceRecord<MarkdownChangeKind::sectionModified, ChangeCategory::content, ChangeImpact::minor> {
 public:
  SectionModified(std::string headingPath, std::int64_t blocksAdded, std::int64_t blocksRemoved,
                  std::int64_t blocksEdited)
      : NamedPlaceRecord(std::move(headingPath)), blocksAdded_(blocksAdded), blocksRemoved_(blocksRemoved),
        blocksEdited_(blocksEdited) {}

  const std::string& headingPath() const { return place_; }
  std::int64_t blocksAdded() const { return blocksAdded_; }
  std::int64_t blocksRemoved() const { return blocksRemoved_; }
  std::int64_t blocksEdited() const { return blocksEdited_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  std::int64_t blocksAdded_;
  std::int64_t blocksRemoved_;
  std::int64_t blocksEdited_;
};

// The paragraph diffs of the edited sections, in the order of their SectionModified changes.
class MarkdownDiffPayload final : public DiffPayload {
 public:
  struct SectionDiff {
    std::string headingPath;
    TextDiffPayload textPayload;

    SectionDiff(std::string headingPath, TextDiffPayload textPayload)
        : headingPath(std::move(headingPath)), textPayload(std::move(textPayload)) {}
  };

  MarkdownDiffPayload() = default;
  explicit MarkdownDiffPayload(std::vector<SectionDiff> sections) : sections(std::move(sections)) {}

  std::vector<SectionDiff> sections;

  std::string typeName() const override { return "markdown"; }
};

}  // namespace drevalon
