// YAMLComparator: compares two YAML files by their value trees, or as plain text when either file
// uses a YAML feature that the reader does not read.
//
// Both sides are read with YAMLParser and handed to the structured diff, as JSON is: comments,
// blank lines, quoting and key order alone give "formatting only", and the result carries a
// StructuredDiffPayload of the Before and After trees. When a side uses anchors, aliases, several
// documents or a plain scalar at the top, or has lines that the reader's block rules cannot place
// (YAMLParser::parseEntire), the pair goes to a TextComparator instead; its result comes back
// under the id "yaml" with one YAMLParseLimited change appended that names the feature.
//
//   YAMLComparator yaml;                 // id "yaml", types [public.yaml, public.yaml], priority 10
//   CompareResult r = yaml.compare(pair, context);
//   if (auto* tree = r.payloadAs<StructuredDiffPayload>()) { ... }   // parsed
//   if (auto* text = r.payloadAs<TextDiffPayload>()) { ... }         // fell back to text
//
// Bytes that are not UTF-8 fail with "Not UTF-8 YAML" rather than falling back.
#pragma once

#include "core/comparator.h"

namespace drevalon {

class YAMLComparator final : public FormatComparator {
 public:
  // "yaml".
  static const ComparatorID& staticID();

  // id "yaml"; supported types: public.yaml when the type table knows it, then the type of the
  // extension "yaml" conforming to data (plain text when there is none); priority 10.
  YAMLComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }

  // Reports the stage "yaml.progress.parsing" (the text fallback adds its own). Reads both sides'
  // bytes concurrently, parses Before then After, then reads both summaries concurrently. An
  // unsupported feature of Before, else of After, starts the text fallback; any other error ends
  // the comparison as it is, after the reads still running are stopped and joined.
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
