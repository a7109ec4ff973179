#include "markdown/markdown_comparator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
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

// Heading paths are texts: canonically equivalent spellings are the same path. Paths are never
// spelled out whole: each heading's title in NFC is kept once (the title itself where it is ASCII,
// else its NFC form, kept aside only for those titles), with a hash of the joined path up to it,
// built on its parent's. Joining with " > " commutes with NFC, as nothing
// composes with a space, so comparing the titles' forms piece by piece compares the NFC paths.
struct PathTable {
  const MarkdownReader::Document* document = nullptr;
  std::unordered_map<std::size_t, std::string> nfcForms;  // by heading, for titles not all ASCII
  std::vector<std::uint64_t> hashes;                      // per heading

  std::string_view form(std::size_t node) const {
    if (!nfcForms.empty()) {
      if (const auto found = nfcForms.find(node); found != nfcForms.end()) return found->second;
    }
    return document->headings[node].title;
  }
};

constexpr std::uint64_t kHashBasis = 14695981039346656037ull;
constexpr std::string_view kJoinedPathSeparator = " > ";

std::uint64_t hashBytes(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

PathTable pathTable(const MarkdownReader::Document& document) {
  PathTable table;
  table.document = &document;
  table.hashes.reserve(document.headings.size());
  for (std::size_t n = 0; n < document.headings.size(); ++n) {
    const MarkdownReader::Document::HeadingNode& h = document.headings[n];
    const bool ascii = std::all_of(h.title.begin(), h.title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) table.nfcForms.emplace(n, unicode::nfc(h.title));
    // A parent always comes before its subheadings.
    std::uint64_t hash = kHashBasis;
    if (h.parent != MarkdownReader::Document::npos) hash = hashBytes(table.hashes[h.parent], kJoinedPathSeparator);
    table.hashes.push_back(hashBytes(hash, table.form(n)));
  }
  return table;
}

struct PathKey {
  const PathTable* table;
  std::size_t node;  // npos for the intro
  std::uint64_t hash;

  // The pieces of the joined NFC path, in order.
  std::vector<std::string_view> pieces() const {
    std::vector<std::string_view> out;
    for (std::size_t n = node; n != MarkdownReader::Document::npos; n = table->document->headings[n].parent) {
      if (!out.empty()) out.push_back(kJoinedPathSeparator);
      out.push_back(table->form(n));
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
};

PathKey keyOf(const PathTable& table, std::size_t section) {
  const std::size_t node = table.document->sections[section].heading;
  return PathKey{&table, node, node == MarkdownReader::Document::npos ? kHashBasis : table.hashes[node]};
}

struct PathKeyHash {
  std::size_t operator()(const PathKey& k) const { return static_cast<std::size_t>(k.hash); }
};

struct PathKeyEqual {
  bool operator()(const PathKey& a, const PathKey& b) const {
    if (a.hash != b.hash) return false;
    if (a.table == b.table && a.node == b.node) return true;
    const std::vector<std::string_view> pa = a.pieces(), pb = b.pieces();
    std::size_t ia = 0, oa = 0, ib = 0, ob = 0;
    while (true) {
      while (ia < pa.size() && oa == pa[ia].size()) ++ia, oa = 0;
      while (ib < pb.size() && ob == pb[ib].size()) ++ib, ob = 0;
      if (ia == pa.size() || ib == pb.size()) return ia == pa.size() && ib == pb.size();
      const std::size_t n = std::min(pa[ia].size() - oa, pb[ib].size() - ob);
      if (pa[ia].substr(oa, n) != pb[ib].substr(ob, n)) return false;
      oa += n;
      ob += n;
    }
  }
};

using SectionIndex = std::unordered_map<PathKey, std::size_t, PathKeyHash, PathKeyEqual>;

// Each path's first section.
// Keys are made again where needed rather than kept per section: one is a few words, and a
// document of nothing but headings has as many sections as lines.
SectionIndex indexByPath(const PathTable& table) {
  SectionIndex index;
  const std::size_t count = table.document->sections.size();
  for (std::size_t i = 0; i < count; ++i) index.try_emplace(keyOf(table, i), i);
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

// Section `i`'s path as quoted: only the bytes the quote can show are spelled out.
std::string quotedPath(const MarkdownReader::Document& document, std::size_t i) {
  return quotedPath(document.headingPath(i, kQuotedPathBytes + 1));
}

bool sameBlocks(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!unicode::canonicallyEqual(a[i], b[i])) return false;
  }
  return true;
}

std::size_t blockBytes(std::span<const std::string_view> blocks) {
  std::size_t total = 0;
  for (std::string_view b : blocks) total += b.size() + 1;
  return total;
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
  const std::vector<MarkdownReader::Document::Section>& old = sides.old.sections;
  const std::vector<MarkdownReader::Document::Section>& new_ = sides.new_.sections;

  const PathTable oldTable = pathTable(sides.old);
  const PathTable newTable = pathTable(sides.new_);
  const SectionIndex oldIndex = indexByPath(oldTable);
  const SectionIndex newIndex = indexByPath(newTable);

  CompareResult result;
  result.comparatorID = descriptor_.id;
  result.items = std::move(sides.items);
  // Byte-identical items never reach a comparator: the service settles them first.
  result.identical = false;
  result.truncated = sides.truncated;  // a side too repetitive to read whole

  ChangeCollector changes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!newIndex.contains(keyOf(oldTable, i))) changes.append(SectionRemoved(quotedPath(sides.old, i)));
  }
  for (std::size_t j = 0; j < new_.size(); ++j) {
    if (!oldIndex.contains(keyOf(newTable, j))) changes.append(SectionAdded(quotedPath(sides.new_, j)));
  }

  std::vector<MarkdownDiffPayload::SectionDiff> edited;
  const std::size_t diffBudget = kDiffBytesAllowance + kDiffBytesPerInputByte * sides.totalBytes;
  std::size_t diffBytes = 0;
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto match = newIndex.find(keyOf(oldTable, i));
    if (match == newIndex.end()) continue;
    checkCancellation();
    const std::span<const std::string_view> before = sides.old.blocksOf(i);
    const std::span<const std::string_view> after = sides.new_.blocksOf(match->second);
    if (sameBlocks(before, after)) continue;

    diffBytes += blockBytes(before) + blockBytes(after);
    if (diffBytes > diffBudget) {
      // Only a document repeating one heading path over very large sections gets here; its
      // further repeats are left uncompared rather than multiplying the work.
      result.truncated = true;
      continue;
    }
    ParagraphDiff diff = TextComparator::diffParagraphs(before, after, /*wordLevel=*/true);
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
    std::string path = quotedPath(sides.old, i);
    changes.append(SectionModified(path, added, removed, modified));
    edited.emplace_back(std::move(path), std::move(diff.payload));
  }

  changes.moveInto(result);
  result.payload = std::make_shared<const MarkdownDiffPayload>(std::move(edited));
  result.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace drevalon
