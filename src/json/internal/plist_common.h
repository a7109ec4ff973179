// Pieces shared by the three property-list decoders: the error helper, the bookkeeping of
// unsupported values, dictionary ordering, and the conversions of numbers, dates, base64 and
// UTF-16 into the value tree's forms.
//
//   plist_internal::UnsupportedValues unsupported;
//   unsupported.note("UID");                    // the first note wins
//   StructuredValue root = plist_internal::makeObject(keys, values);
//   unsupported.throwIfAny();                   // DrevalonError "Unsupported plist value: UID"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/plist_reader.h"
#include "structured/structured_value.h"

namespace drevalon::plist_internal {

[[noreturn]] void fail(PlistReader::Format format, const std::string& reason);

// The reader decodes the whole list before it converts anything, so a damaged list always fails
// with the decoding error. The decoders convert as they go; an unsupported value is noted (the
// first one in conversion order wins) and replaced by null, and the note is raised only once the
// whole list has decoded.
class UnsupportedValues {
 public:
  void note(std::string_view typeName) {
    if (!first_) first_ = std::string(typeName);
  }
  bool any() const { return first_.has_value(); }
  // Throws DrevalonError::unreadableItem("Unsupported plist value: <type>") after a note.
  void throwIfAny() const;

 private:
  std::optional<std::string> first_;
};

// The order of a dictionary's entries as fields: sorted by the code points of the keys'
// canonically composed forms, with byte order breaking ties between distinct keys that compose
// alike. Every entry is kept: a key written twice stays twice, its occurrences in the order
// they were written, so that a comparison can tell which of them changed.
std::vector<std::size_t> dictionaryOrder(std::span<const std::string> keys);

// An object from parallel key and value lists, ordered by dictionaryOrder.
StructuredValue makeObject(std::vector<std::string>& keys, std::vector<StructuredValue>& values);

// Decimal digits of a signed 128-bit integer, with a leading minus sign when negative.
std::string integerText(__int128 value);
// A number whose raw text is the integer's decimal digits.
StructuredValue integerNumber(__int128 value);

// A real as a number: the raw text is the shortest text that reads back to the same binary
// value ("0.1", "1e+20", "-0"), and the decimal is that text's value, so a real that holds a
// whole number equals the integer of that value. Nothing for NaN and infinities, which no
// decimal holds.
std::optional<StructuredValue> realNumber(double value);
std::optional<StructuredValue> realNumber(float value);
// The type name used when a real cannot become a number ("real nan", "real inf", "real -inf").
std::string nonFiniteRealName(double value);

// Instants. Property lists count seconds from 2001-01-01T00:00:00Z; the tree's dates have a
// narrower range than a double or a calendar date, and nothing is returned outside it.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;
std::optional<StructuredValue::Date> dateFromReferenceSeconds(double seconds);
std::optional<StructuredValue::Date> dateFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
inline constexpr std::string_view kDateOutOfRangeName = "date outside the supported range";

// Days from 1970-01-01 to the given proleptic Gregorian date (any year a 64-bit count holds).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

// Base64 text with white space between the characters, padded or not. Nothing when another
// character appears or the text ends inside a byte.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

int hexDigitValue(char32_t c);
void appendUTF8(std::string& out, char32_t scalar);
// UTF-16 code units (big- or little-endian bytes) as UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUTF8(std::span<const std::uint8_t> bytes, bool bigEndian);
// UTF-16 code units already assembled; unpaired surrogates become U+FFFD.
std::string utf16UnitsToUTF8(std::span<const char16_t> units);

// The 1-based line of a byte offset in a text, for messages.
std::size_t lineOf(std::string_view text, std::size_t offset);

}  // namespace drevalon::plist_internal
