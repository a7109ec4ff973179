// The reading half of the Markdown comparison: both items' summaries and bytes are fetched by
// four concurrent children, and the two documents are read one after the other, Before first,
// in the comparison's own thread.
//
//   markdown_internal::Sides sides = markdown_internal::readBothSides(pair);
//   sides.old; sides.new_; sides.items;
//
// The first failure in the order bytes a, read a, bytes b, read b, summary a, summary b,
// cancellation ends the read, after the children still running are stopped and joined; so a
// broken Before side is always the error reported, and the After bytes are then never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/compare_result.h"
#include "core/comparison_item.h"
#include "markdown/markdown_reader.h"

namespace drevalon::markdown_internal {

struct Sides {
  // Each side's bytes, which its document's blocks view.
  std::vector<std::uint8_t> oldBytes;
  std::vector<std::uint8_t> newBytes;
  MarkdownReader::Document old;
  MarkdownReader::Document new_;
  ItemPairSummary items;
  // A side's heading paths outgrew their budget and its later sections were left out.
  bool truncated = false;
  // The two documents' sizes in bytes together.
  std::size_t totalBytes = 0;
};

Sides readBothSides(const ComparisonPair& pair);

}  // namespace drevalon::markdown_internal
