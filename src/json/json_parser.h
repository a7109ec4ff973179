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
#include <span>
#include <string>
#include <string_view>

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

  // The root value of the document. Throws ParseError.
  StructuredValue parse(std::span<const std::uint8_t> data) const;
  StructuredValue parse(std::string_view data) const;
  // The same, reading the document from `source` a piece of `piece` bytes at a time (more for a
  // longer single string or number): the whole text is never in memory at once. Errors of the
  // source pass through as they are.
  StructuredValue parse(ByteSource& source, std::size_t piece = kPieceBytes) const;

  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
};

}  // namespace drevalon
