#include "json/plist_reader.h"

#include <cstring>

#include "json/internal/plist_binary.h"
#include "json/internal/plist_common.h"
#include "json/internal/plist_openstep.h"
#include "json/internal/plist_xml.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

std::string describeError(std::optional<PlistReader::Format> format, const std::string& reason) {
  if (!format) return "Cannot read the property list: " + reason;
  return "Cannot read the " + std::string(rawValue(*format)) + " property list: " + reason;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// True when the text (after a byte order mark) opens an XML document: a prolog, a DOCTYPE or
// comment, or a property-list element. OpenStep text cannot start like that: its only use of
// "<" is hexadecimal data, and every element name holds a letter that is no hex digit.
bool looksLikeXML(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  text.remove_prefix(i);
  if (startsWith(text, "<?xml") || startsWith(text, "<!")) return true;
  static constexpr std::string_view kElements[] = {"plist", "dict", "array",   "string", "data", "date",
                                                   "integer", "real", "true",   "false"};
  if (!startsWith(text, "<")) return false;
  text.remove_prefix(1);
  for (std::string_view name : kElements) {
    if (!startsWith(text, name) || text.size() == name.size()) continue;
    const char next = text[name.size()];
    if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r') return true;
  }
  return false;
}

}  // namespace

std::string_view rawValue(PlistReader::Format format) {
  switch (format) {
    case PlistReader::Format::xml: return "XML";
    case PlistReader::Format::binary: return "binary";
    case PlistReader::Format::openStep: return "OpenStep";
  }
  return "XML";
}

std::optional<PlistReader::Format> PlistReader::formatFromRawValue(std::string_view text) {
  for (Format f : {Format::xml, Format::binary, Format::openStep}) {
    if (rawValue(f) == text) return f;
  }
  return std::nullopt;
}

PlistReader::DeserializationError::DeserializationError(std::optional<Format> format, const std::string& reason)
    : std::runtime_error(describeError(format, reason)), format_(format), reason_(reason) {}

PlistReader::Result PlistReader::read(std::string_view bytes) const {
  return read(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

PlistReader::Result PlistReader::read(std::span<const std::uint8_t> bytes) const {
  if (bytes.empty()) throw DeserializationError(std::nullopt, "the file is empty");
  plist_internal::UnsupportedValues unsupported;
  Result result{StructuredValue(), Format::xml};

  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (startsWith(raw, "bplist")) {
    result.format = Format::binary;
    result.value = plist_internal::readBinaryPlist(bytes, unsupported);
  } else {
    // The text forms: UTF-8, or UTF-16 announced by a byte order mark.
    std::string converted;
    std::string_view text = raw;
    bool validText = false;
    if (startsWith(raw, "\xEF\xBB\xBF")) {
      text.remove_prefix(3);
    } else if (startsWith(raw, "\xFF\xFE") || startsWith(raw, "\xFE\xFF")) {
      converted = plist_internal::utf16ToUTF8(bytes.subspan(2), raw[0] == '\xFE');
      text = converted;
      validText = true;
    }
    if (looksLikeXML(text)) {
      // expat reads the original bytes and honours their byte order mark and declaration.
      result.format = Format::xml;
      result.value = plist_internal::readXMLPlist(bytes, unsupported);
    } else {
      result.format = Format::openStep;
      if (!validText && !unicode::isValidUTF8(text)) {
        plist_internal::fail(Format::openStep, "the text is neither UTF-8 nor UTF-16 with a byte order mark");
      }
      result.value = plist_internal::readOpenStepPlist(text);
    }
  }
  unsupported.throwIfAny();
  return result;
}

}  // namespace drevalon
