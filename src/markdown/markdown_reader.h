// MarkdownReader: cuts a Markdown document into sections, each named by the path of headings
// that leads to it and holding its paragraphs and fenced code blocks as written.
//
//   std::vector<MarkdownSection> sections = MarkdownReader().read(bytes);
//   sections[0].headingPath;   // "Usage > Options" ("" for text before the first heading)
//   sections[0].blocks;        // {"First paragraph\nstill first", "```sh\nmake\n```"}
//
// The reader knows three things of Markdown only: "#" headings (levels 1 to 6, in the first
// column), fenced code blocks opened and closed by ``` or ~~~, and blank lines between
// paragraphs. Everything else (lists, quotes, tables, underlined headings) is paragraph text.
// Lines end at LF and at CR LF; a UTF-8 byte-order mark at the start is dropped.
// Bytes that are not UTF-8 fail with DrevalonError::unreadableItem("Not UTF-8 Markdown").
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

struct MarkdownSection {
  // The titles of the open headings, outermost first, joined with " > "; "" for the intro.
  std::string headingPath;
  // Paragraphs (lines joined with LF) and fenced blocks (fence lines included), in order.
  std::vector<std::string> blocks;

  MarkdownSection() = default;
  MarkdownSection(std::string headingPath, std::vector<std::string> blocks)
      : headingPath(std::move(headingPath)), blocks(std::move(blocks)) {}

  friend bool operator==(const MarkdownSection&, const MarkdownSection&) = default;
};

class MarkdownReader {
 public:
  struct Heading {
    std::int64_t level;  // 1...6
    std::string title;   // trimmed, never empty

    friend bool operator==(const Heading&, const Heading&) = default;
  };

  MarkdownReader() = default;

  // A document's sections with their heading paths shared: each heading is kept once, as its own
  // title and the heading it sits under, and each section names its innermost heading. A title of
  // megabytes over a thousand subsections is then held once, not once per section. Blocks are
  // views of the text that was read, which must outlive the document; only a block whose lines
  // ended in CR LF is joined into a copy the document holds. Moving a document keeps its views
  // valid; copying is not allowed.
  struct Document {
    Document() = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    struct HeadingNode {
      std::size_t parent;  // index into `headings`; npos for an outermost heading
      std::string_view title;  // trimmed, never empty; a view of the text like the blocks
    };
    struct Section {
      std::size_t heading;     // index into `headings`; npos for the text before the first heading
      std::size_t firstBlock;  // index into `blocks`; the section's blocks end where the next's start
    };

    std::vector<HeadingNode> headings;
    std::vector<Section> sections;
    // Every section's paragraphs (lines joined with LF) and fenced blocks (fence lines included),
    // in document order; held in one list, as a document of headings alone has a section per line.
    std::vector<std::string_view> blocks;
    // The heading paths would have added up to far more text than the document itself (one huge
    // title over very many subheadings): the sections from that point on are left out, so the
    // work of matching paths stays proportional to the input.
    bool truncated = false;
    // Blocks (and titles) that are not a run of the text as written; deque elements never move.
    std::deque<std::string> joined;

    // The titles leading to heading `node`, outermost first (at most six); none for npos.
    std::vector<std::string_view> titles(std::size_t node) const;
    // Section `i`'s heading path joined with " > ", cut after `maxBytes` bytes when longer.
    std::string headingPath(std::size_t i, std::size_t maxBytes = npos) const;
    // Section `i`'s blocks.
    std::span<const std::string_view> blocksOf(std::size_t i) const;
    // Every section with its full path spelled out.
    std::vector<MarkdownSection> expanded() const;
  };

  // The sections of the document in document order; its blocks are views of `bytes`/`text`. Holds no state between calls; any number
  // of reads may run at once. The only failure is bytes that are not UTF-8. Long reads check the
  // current task's cancellation.
  Document readDocument(std::span<const std::uint8_t> bytes) const;
  Document readDocument(std::string_view text) const;
  // The sections alone, for documents known to be small.
  std::vector<MarkdownSection> read(std::span<const std::uint8_t> bytes) const;
  std::vector<MarkdownSection> read(std::string_view text) const;

  // The level and title of a heading line ("## Title" -> {2, "Title"}); nothing for any other
  // line. `line` holds no line-break characters.
  static std::optional<Heading> parseHeading(std::string_view line);
};

}  // namespace drevalon
