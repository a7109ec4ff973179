// JSONParser: reads one JSON document from raw bytes into a StructuredValue tree.
//
// Object members stay in document order and a key that occurs twice stays twice; every
// number keeps the exact bytes it had in the file next to its exact decimal value. A document
// that is not acceptable fails with JSONParser::ParseError, which names the zero-based byte
// offset of the fault (counted after a leading UTF-8 byte order mark, which is skipped) and
// one of a fixed set of messages.
//
//   drevalon::JSONParser parser;
//   try {
//     drevalon::StructuredValue root = parser.parse(std::string_view(R"({"a": [1, 2.50]})"));
//   } catch (const drevalon::JSONParser::ParseError& e) {
//     // e.offset, e.message; e.what() reads "JSON parse error at byte 3: unexpected character"
//   }
//
// The reader is iterative: nesting depth is limited only by memory, never by the stack.
// It holds no state between calls, so one parser may serve any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "structured/structured_value.h"

namespace drevalon {

class JSONParser {
 public:
  class ParseError : public std::exception {
   public:
    ParseError(std::size_t offset, std::string message);

    // "JSON parse error at byte <offset>: <message>".
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    std::size_t offset;
    std::string message;

   private:
    std::string description_;
  };

  JSONParser() = default;

  // The bytes JSON counts as white space between tokens.
  static bool isWhitespace(std::uint8_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

  // The root value of the document. Throws ParseError.
  StructuredValue parse(std::span<const std::uint8_t> data) const;
  StructuredValue parse(std::string_view data) const;
  // The same, reading the document from `source` a piece of `piece` bytes at a time (more for a
  // longer single string or number): the whole text is never in memory at once. Errors of the
  // source pass through as they are.
  StructuredValue parse(ByteSource& source, std::size_t piece = kPieceBytes) const;

  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

  // A large document whose top level is an array (or object) can be read in parts on several
  // threads: each part starts at a byte where an item (or a key) of the top level may begin, right
  // after a comma and the white space that follows it, and ends at the first such byte of the
  // later ones (`ends`) that it meets at that level. A part whose start was no such place fails or
  // ends elsewhere, and is then of no use: parts are joined only where one ends at the next's start.
  struct Part {
    // The top level's items (or fields) that the part read, in order.
    std::vector<StructuredValue> items;
    std::vector<StructuredValue::Field> fields;
    // The byte it ended at, one of `ends`; none when it read on to the end of the document.
    std::optional<std::uint64_t> endedAt;
    // The first part only: the whole document, when its top level was not what was expected (and
    // so it read it all, as parse() does).
    std::optional<StructuredValue> whole;
  };
  // Reads a part from `source`, whose first byte is byte `start` of the document (0 for the first
  // part, which reads the document's opening; a document starting with a byte order mark is not
  // read in parts). Throws ParseError, with offsets that only the first part reports as parse()
  // would.
  Part parsePart(ByteSource& source, std::uint64_t start, bool topIsObject, std::span<const std::uint64_t> ends,
                 std::size_t piece = kPieceBytes) const;
};

}  // namespace drevalon
