// libFuzzer target for the Markdown reader with the section comparison behind it. The first input
// byte splits the rest into an old and a new document. Each side either reads into sections or
// fails with DrevalonError; never a crash, hang or leak. Every section obeys the reader's
// invariants (no empty block; a heading path or at least one block; only the first section is the intro); when both sides
// read, their sections are matched by path and the paragraph diff (word level on) runs on every
// matched pair whose blocks differ, as the comparator does.
//
//   build-markdownfuzz/bin/markdown_reader_fuzz -dict=fuzz/markdown.dict -max_total_time=600 \
//       corpus-markdown/ fuzz/seeds/markdown_reader/
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/drevalon_error.h"
#include "markdown/markdown_reader.h"
#include "platform/unicode.h"
#include "text/text_comparator.h"

namespace {

using namespace drevalon;

std::optional<std::vector<MarkdownSection>> readSide(std::span<const std::uint8_t> bytes) {
  try {
    std::vector<MarkdownSection> sections = MarkdownReader().read(bytes);
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const MarkdownSection& s = sections[i];
      if (s.headingPath.empty() && s.blocks.empty()) __builtin_trap();
      // Only the first section can be the intro.
      if (s.headingPath.empty() && i != 0) __builtin_trap();
      for (const std::string& block : s.blocks) {
        if (block.empty()) __builtin_trap();
      }
    }
    return sections;
  } catch (const DrevalonError&) {
    return std::nullopt;
  }
}

bool sameBlocks(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!unicode::canonicallyEqual(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::size_t split = rest.size() * data[0] / 255;
  const auto before = readSide(rest.subspan(0, split));
  const auto after = readSide(rest.subspan(split));
  if (!before || !after) return 0;

  std::unordered_map<std::string, std::size_t> firstAfter;
  for (std::size_t j = 0; j < after->size(); ++j) firstAfter.try_emplace((*after)[j].headingPath, j);
  for (const MarkdownSection& s : *before) {
    const auto match = firstAfter.find(s.headingPath);
    if (match == firstAfter.end() || sameBlocks(s.blocks, (*after)[match->second].blocks)) continue;
    const ParagraphDiff diff = TextComparator::diffParagraphs(s.blocks, (*after)[match->second].blocks, true);
    if (diff.changes.empty() && !diff.truncated) __builtin_trap();
  }
  return 0;
}
