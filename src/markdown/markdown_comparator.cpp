#include "markdown/markdown_comparator.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "markdown/internal/markdown_bundle.h"
#include "markdown/internal/markdown_sides.h"
#include "markdown/markdown_change.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "text/text_change.h"
#include "text/text_comparator.h"

namespace drevalon {

namespace {

// Normally every section is compared at most once, so the paragraph diffs see no more text than
// the two documents hold. Only Before sections that repeat a heading path are compared with the
// same After section again; their total is capped at this much beyond twice the documents' size.
constexpr std::size_t kDiffBytesAllowance = std::size_t{4} << 20;
constexpr std::size_t kDiffBytesPerInputByte = 2;

std::vector<UTType> markdownTypes() {
  std::vector<UTType> types;
  if (std::optional<UTType> markdown = UTType::fromIdentifier("net.daringfireball.markdown")) {
    types.push_back(*markdown);
  }
  types.push_back(UTType::fromFilenameExtension("md", UTType::data()).value_or(UTType::plainText()));
  return types;
}

// Heading paths are texts: canonically equivalent spellings are the same path. A key is a view of
// the path itself where it is already NFC (ASCII), else of its NFC form kept in the deque (which
// never moves what it holds): a long path is not copied once more per side and once per map.
using SectionIndex = std::unordered_map<std::string_view, std::size_t>;

// Each path's first section.
SectionIndex indexByPath(const std::vector<MarkdownSection>& sections, std::vector<std::string_view>& keys,
                         std::deque<std::string>& forms) {
  SectionIndex index;
  keys.reserve(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string& path = sections[i].headingPath;
    const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    keys.push_back(ascii ? std::string_view(path) : std::string_view(forms.emplace_back(unicode::nfc(path))));
    index.try_emplace(keys.back(), i);
  }
  return index;
}

// A heading path as a change and the payload quote it: whole up to this many bytes, else its start
// and "…". A change holds its own copy of what it quotes, and every summary built from it another,
// so one heading of megabytes would otherwise be multiplied by each change that names its section.
constexpr std::size_t kQuotedPathBytes = 4096;

std::string quotedPath(std::string_view path) {
  if (path.size() <= kQuotedPathBytes) return std::string(path);
  std::size_t cut = kQuotedPathBytes;
  // The document is UTF-8: cut before a scalar, never inside one.
  while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
  std::string out(path.substr(0, cut));
  out += "\u2026";
  return out;
}

bool sameBlocks(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!unicode::canonicallyEqual(a[i], b[i])) return false;
  }
  return true;
}

std::size_t blockBytes(const std::vector<std::string>& blocks) {
  std::size_t total = 0;
  for (const std::string& b : blocks) total += b.size() + 1;
  return total;
}

std::vector<std::string_view> views(const std::vector<std::string>& blocks) {
  return std::vector<std::string_view>(blocks.begin(), blocks.end());
}

}  // namespace

const ComparatorID& MarkdownComparator::staticID() {
  static const ComparatorID id("markdown");
  return id;
}

MarkdownComparator::MarkdownComparator() : descriptor_{staticID(), markdownTypes(), 10} {}

CompareResult MarkdownComparator::compare(const ComparisonPair& pair, const ComparisonContext& context) const {
  const auto start = std::chrono::steady_clock::now();
  context.progress(markdown_bundle::resource("markdown.progress.parsing", "Parsing Markdown\u2026"));

  markdown_internal::Sides sides = markdown_internal::readBothSides(pair);
  const std::vector<MarkdownSection>& old = sides.old;
  const std::vector<MarkdownSection>& new_ = sides.new_;

  std::vector<std::string_view> oldKeys, newKeys;
  std::deque<std::string> forms;
  const SectionIndex oldIndex = indexByPath(old, oldKeys, forms);
  const SectionIndex newIndex = indexByPath(new_, newKeys, forms);

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  result.truncated = sides.truncated;  // a side too repetitive to read whole

  ChangeCollector changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!newIndex.contains(oldKeys[i])) changes.append(SectionRemoved(quotedPath(old[i].headingPath)));
  }
  for (std::size_t j = 0; j < new_.size(); ++j) {
    if (!oldIndex.contains(newKeys[j])) changes.append(SectionAdded(quotedPath(new_[j].headingPath)));
  }

  std::vector<MarkdownDiffPayload::SectionDiff> edited;
  const std::size_t diffBudget = kDiffBytesAllowance + kDiffBytesPerInputByte * sides.totalBytes;
  std::size_t diffBytes = 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto match = newIndex.find(oldKeys[i]);
    if (match == newIndex.end()) continue;
    checkCancellation();
    const MarkdownSection& before = old[i];
    const MarkdownSection& after = new_[match->second];
    if (sameBlocks(before.blocks, after.blocks)) continue;

    diffBytes += blockBytes(before.blocks) + blockBytes(after.blocks);
    if (diffBytes > diffBudget) {
      // Only a document repeating one heading path over very large sections gets here; its
      // further repeats are left uncompared rather than multiplying the work.
      result.truncated = true;
      continue;
    }
    const std::vector<std::string_view> oldBlocks = views(before.blocks);
    const std::vector<std::string_view> newBlocks = views(after.blocks);
    ParagraphDiff diff = TextComparator::diffParagraphs(oldBlocks, newBlocks, /*wordLevel=*/true);
    if (diff.truncated) result.truncated = true;
    std::int64_t added = 0, removed = 0, modified = 0;
    for (const AnyChange& c : diff.changes) {
      const ChangeKind kind = c.kind();
      if (kind == TextChangeKind::paragraphAdded) {
        ++added;
      } else if (kind == TextChangeKind::paragraphRemoved) {
        ++removed;
      } else if (kind == TextChangeKind::paragraphModified) {
        ++modified;
      }
    }
    // Paragraph changes the cap kept out of the section's diff still count.
    for (const DroppedChanges& d : diff.dropped) {
      if (d.kind == TextChangeKind::paragraphAdded) added += d.count;
      if (d.kind == TextChangeKind::paragraphRemoved) removed += d.count;
      if (d.kind == TextChangeKind::paragraphModified) modified += d.count;
    }
    changes.append(SectionModified(quotedPath(before.headingPath), added, removed, modified));
    edited.emplace_back(quotedPath(before.headingPath), std::move(diff.payload));
  }

  changes.moveInto(result);
  result.payload = std::make_shared<const MarkdownDiffPayload>(std::move(edited));
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
