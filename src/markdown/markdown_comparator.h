// MarkdownComparator: compares two Markdown documents section by section.
//
// Both documents are cut into sections by MarkdownReader; sections are matched by their heading
// paths (canonically equivalent texts match). A path only Before has is a removed section, one
// only After has an added section, and a matched section whose blocks differ is edited: the
// Text module's paragraph diff (word level on) runs over its blocks, its counts go into a
// SectionModified and its payload into the MarkdownDiffPayload.
//
//   MarkdownComparator markdown;   // id "markdown", types [Markdown, type of ".md"], priority 10
//   CompareResult r = markdown.compare(pair, context);
//   r.payloadAs<MarkdownDiffPayload>()->sections;   // always present, empty when nothing was edited
//
// Changes come as all removed sections (Before order), all added sections (After order), then
// all edited sections (Before order). Every Before section whose path After has is compared with
// the first After section of that path.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class MarkdownComparator final : public FormatComparator {
 public:
  // "markdown".
  static const ComparatorID& staticID();

  // id "markdown"; types: "net.daringfireball.markdown" when the type table knows it, then the
  // type of the extension "md" conforming to public.data (public.plain-text when there is none);
  // priority 10; the default match confidence.
  MarkdownComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }

  // Reports the stage "markdown.progress.parsing" once, no partial changes. Fails with the first
  // error met in this order: bytes of a, read of a ("Not UTF-8 Markdown"), bytes of b, read of b,
  // summary of a, summary of b, cancellation; item reads still running are stopped and joined
  // first. The result is marked truncated only when the paragraph diff had to give a coarser
  // answer, or when sections sharing one heading path would have cost far more than the
  // documents' size to compare (those further comparisons are then left out).
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
