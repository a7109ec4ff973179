// YAMLParser: reads the block style of YAML that configuration files use into a StructuredValue
// tree, so that two YAML files compare by their data like JSON and property lists.
//
// It is a line-oriented reader of a small part of YAML: block mappings ("key: value"), block
// sequences ("- item"), nesting by indentation, "#" comments, quoted scalars and a fixed set of
// plain scalar types (null, booleans, decimal numbers, everything else text). Four features that
// it recognises but does not read end the parse with YAMLParser::Unsupported, so that a caller
// can compare the files another way; anything else it does not know (flow collections, block
// scalar indicators, tags) is read as ordinary text.
//
//   drevalon::YAMLParser parser;
//   try {
//     drevalon::StructuredValue root = parser.parse(std::string_view("name: app\nports:\n  - 80\n"));
//     // {"name": "app", "ports": [80]}
//   } catch (const drevalon::YAMLParser::Unsupported& e) {
//     // e.line (1-based), e.reason ("anchors", "aliases", "multi-document YAML",
//     // "plain scalar outside mapping")
//   }
//   parser.parseEntire(text);   // also refuses documents whose end the block rules do not reach
//
// Bytes that are not UTF-8 fail with DrevalonError::unreadableItem("Not UTF-8 YAML"). A UTF-8
// byte order mark is dropped; lines end at LF and at CR LF. Nesting is read with an explicit stack,
// so any depth is read without running out of stack, in time and memory linear in the input.
// The parser holds no state: any number of threads may share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "structured/structured_value.h"

namespace drevalon {

class YAMLParser {
 public:
  // A feature that the reader recognises but does not read.
  class Unsupported : public std::exception {
   public:
    Unsupported(std::int64_t line, std::string reason);
    const char* what() const noexcept override { return description_.c_str(); }

    // 1-based, counting every line of the document.
    std::int64_t line;
    std::string reason;

   private:
    std::string description_;
  };

  // One significant line. `text` views into the document handed to the scan, and so lives as long
  // as it does.
  struct Line {
    std::int64_t indent;    // leading U+0020 characters of the line as written
    std::string_view text;  // the line without its comment, trimmed; never empty
    std::int64_t number;    // 1-based
  };

  struct KeyValue {
    std::string_view key;
    std::string_view value;
  };

  YAMLParser() = default;

  // The reason parseEntire gives for significant lines left after the root block.
  static constexpr std::string_view kUnreadLinesReason = "nesting the reader cannot follow";

  // The root value of the document. Throws DrevalonError::unreadableItem("Not UTF-8 YAML") or
  // Unsupported; checks the current task's cancellation on long documents. Significant lines
  // after the end of the root block are not read.
  StructuredValue parse(std::span<const std::uint8_t> data) const;
  StructuredValue parse(std::string_view data) const;

  // As parse, but a document whose root block ends before its last significant line (a block
  // scalar, a sequence at its key's indentation, a line indented deeper than its block) fails
  // with Unsupported(kUnreadLinesReason) at the first line left unread: a value that misses part
  // of the document must not be compared as if it were all of it.
  StructuredValue parseEntire(std::span<const std::uint8_t> data) const;
  StructuredValue parseEntire(std::string_view data) const;

  // The steps of a parse, each usable alone.

  // The significant lines of decoded text: comments removed, blank lines and opening document
  // markers skipped. Throws Unsupported for a later document marker, an anchor or an alias.
  static std::vector<Line> significantLines(std::string_view text);
  // The line up to its first "#" outside single and double quotes.
  static std::string_view stripComment(std::string_view line);
  // Key and value around the first ":" (quotes not considered), both trimmed; the key loses one
  // pair of enclosing quotes. A text without ":" is all key, with an empty value.
  static KeyValue splitKeyValue(std::string_view text);
  // A quoted string, null, a boolean, a decimal number, or else the text as a string.
  static StructuredValue parseScalar(std::string_view text);
  // The block that begins at lines[index], read at `indent`; `index` moves past what it consumes.
  // `null` when no line is left. Throws Unsupported ("plain scalar outside mapping").
  static StructuredValue parseBlock(std::span<const Line> lines, std::size_t& index, std::int64_t indent);
};

}  // namespace drevalon
