// PlistReader: reads one property-list file, in any of its three storage forms (XML, binary,
// OpenStep), into a StructuredValue tree and tells which form the file used.
//
// The form is recognised from the bytes alone: "bplist" starts a binary list; an XML prolog, a
// DOCTYPE, a comment or a <plist> (or bare value) element starts an XML list; anything else is
// read as OpenStep text (including the braceless `"key" = "value";` form of strings files).
// Dictionaries become objects whose fields are sorted by key (code-point order of the
// canonically composed keys, so "B" < "a" < "b"); booleans stay apart from numbers; the
// reader never produces null.
//
//   drevalon::PlistReader reader;
//   try {
//     auto [value, format] = reader.read(bytes);
//     drevalon::rawValue(format);                     // "XML", "binary" or "OpenStep"
//   } catch (const drevalon::PlistReader::DeserializationError& e) {
//     // not a property list, or a damaged one: e.what() says where and why
//   } catch (const drevalon::DrevalonError& e) {
//     // a decodable list holding a value the tree has no place for:
//     // "Unsupported plist value: UID"
//   }
//
// The input is outside data: every offset, count and reference of a binary list is checked
// before use, reference cycles are refused, shared subtrees may not expand without bound, XML
// may declare no entities and loads nothing external, and nesting depth is limited only by
// memory (all three readers work with explicit stacks). The reader holds no state, so any
// number of reads may run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "structured/structured_value.h"

namespace drevalon {

class PlistReader {
 public:
  // The storage form of a property list, in declaration order.
  enum class Format { xml, binary, openStep };

  // The form whose raw value is exactly `text` ("XML", "binary", "OpenStep"; case-sensitive).
  static std::optional<Format> formatFromRawValue(std::string_view text);

  struct Result {
    StructuredValue value;
    Format format;
  };

  // The deserialiser's error: the bytes are not a property list of the form they appear to be,
  // or the list is damaged. `what()` reads "Cannot read the <form> property list: <reason>",
  // or "Cannot read the property list: <reason>" when no form could be told (an empty file).
  class DeserializationError : public std::runtime_error {
   public:
    DeserializationError(std::optional<Format> format, const std::string& reason);
    // The form the reader took the bytes for.
    std::optional<Format> format() const noexcept { return format_; }
    const std::string& reason() const noexcept { return reason_; }

   private:
    std::optional<Format> format_;
    std::string reason_;
  };

  PlistReader() = default;

  // The root value and the storage form. Throws DeserializationError for bytes that cannot be
  // decoded, and DrevalonError (unreadable item, "Unsupported plist value: <type>") for a
  // decoded value of a kind the tree does not hold: a UID, a null or a set of a binary list, a
  // dictionary with a key that is not a string, a real that is not finite, or a date outside
  // the range of StructuredValue::Date. Decoding errors win over unsupported values; among
  // unsupported values the first in sorted-key order is named.
  Result read(std::span<const std::uint8_t> bytes) const;
  Result read(std::string_view bytes) const;
};

// "XML", "binary" or "OpenStep".
std::string_view rawValue(PlistReader::Format format);

}  // namespace drevalon
