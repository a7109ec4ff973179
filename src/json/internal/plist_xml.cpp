/*
 * Decodes an XML property list into the value tree, using expat. read feeds the bytes to expat,
 * whose static callbacks find this object through the user data and keep a stack of frames, one
 * per open element, each gathering text or child keys and values. When an element ends, finish
 * turns its frame into a value that goes to the parent frame or becomes the root; a key's text
 * goes into the parent dict's keys instead. A callback that meets a fault records the first
 * message in error_ and stops the parser, and read raises it. Dates out of range and non-finite
 * reals are noted in the shared UnsupportedValues and become null.
 */
#include "json/internal/plist_xml.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drevalon::plist_internal {

namespace {

enum class Element { plist, dict, array, key, string, data, date, integer, real, trueValue, falseValue };

// A linear, case-sensitive search of eleven names; an unknown name gives nothing, and onStart
// stops on it.
std::optional<Element> elementNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, Element> kNames[] = {
      {"plist", Element::plist},     {"dict", Element::dict},       {"array", Element::array},
      {"key", Element::key},         {"string", Element::string},   {"data", Element::data},
      {"date", Element::date},       {"integer", Element::integer}, {"real", Element::real},
      {"true", Element::trueValue},  {"false", Element::falseValue},
  };
  for (const auto& [n, e] : kNames) {
    if (n == name) return e;
  }
  return std::nullopt;
}

// Elements other than plist, dict and array gather character data and may hold no child element;
// true and false are in this group, so finish can refuse text inside them.
bool holdsText(Element e) { return e != Element::plist && e != Element::dict && e != Element::array; }

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Trims only the four XML white-space characters, not \v or \f.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Decimal or 0x-hexadecimal, optionally signed, from -2^63 up to 2^64 - 1.
std::optional<__int128> parseInteger(std::string_view text) {
  // Worked example: " -0x10 " trims to "-0x10", sets negative, switches to base 16 and builds a
  // magnitude of 16, so the result is -16.
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  // The size must exceed two, so a bare "0x" stays in base 10 and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(UINT64_MAX);
  unsigned __int128 magnitude = 0;
  for (char c : text) {
    const int digit = hexDigitValue(static_cast<unsigned char>(c));
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    // Checked after every digit, so the magnitude never exceeds 2^64-1 before the next multiply,
    // and the 128-bit value cannot wrap.
    if (magnitude > kLimit) return std::nullopt;
  }
  if (negative) {
    // The negative limit is 2^63, so "-9223372036854775808" is accepted and "-0" gives 0.
    if (magnitude > (static_cast<unsigned __int128>(1) << 63)) return std::nullopt;
    return -static_cast<__int128>(magnitude);
  }
  return static_cast<__int128>(magnitude);
}

enum class RealStatus { ok, invalid };

RealStatus parseReal(std::string_view text, double& out) {
  text = trimmed(text);
  // std::from_chars takes no leading '+', so it is dropped here; a sign left after it, as in
  // "+-1", still fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return RealStatus::invalid;
  // Text outside the double's range fails here, as trailing characters do, while "inf" and "nan"
  // parse and are caught by realNumber in finish.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return RealStatus::invalid;
  return RealStatus::ok;
}

// Reads exactly count digits. On failure the text keeps its prefix, although out may already have
// changed.
bool readDigits(std::string_view& text, std::size_t count, std::int64_t& out) {
  if (text.size() < count) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

bool expect(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The remainders are only compared with zero, so negative years of the proleptic calendar test
// correctly too.
bool isLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

enum class DateStatus { ok, invalid, outOfRange };

// YYYY-MM-DDTHH:MM:SS[.fraction]Z, the year with one to nine digits and an optional minus sign.
DateStatus parseDate(std::string_view text, StructuredValue::Date& out) {
  text = trimmed(text);
  bool negativeYear = false;
  if (!text.empty() && text.front() == '-') {
    negativeYear = true;
    text.remove_prefix(1);
  }
  // The year's digits are counted first because readDigits needs a fixed count; at most nine keeps
  // the year far inside what daysFromCivil can count.
  std::size_t yearDigits = 0;
  while (yearDigits < text.size() && text[yearDigits] >= '0' && text[yearDigits] <= '9') ++yearDigits;
  if (yearDigits == 0 || yearDigits > 9) return DateStatus::invalid;
  std::int64_t year, month, day, hour, minute, second;
  if (!readDigits(text, yearDigits, year) || !expect(text, '-') || !readDigits(text, 2, month) || !expect(text, '-') ||
      !readDigits(text, 2, day) || !expect(text, 'T') || !readDigits(text, 2, hour) || !expect(text, ':') ||
      !readDigits(text, 2, minute) || !expect(text, ':') || !readDigits(text, 2, second)) {
    return DateStatus::invalid;
  }
  if (negativeYear) year = -year;
  std::int64_t nanoseconds = 0;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    std::size_t digits = 0;
    std::int64_t scale = 100'000'000;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      // Digits past the ninth are read but dropped, not rounded: ".1234567899" gives 123456789
      // nanoseconds.
      if (digits < 9) nanoseconds += (text.front() - '0') * scale;
      scale /= 10;
      ++digits;
      text.remove_prefix(1);
    }
    if (digits == 0) return DateStatus::invalid;
  }
  if (!expect(text, 'Z') || !text.empty()) return DateStatus::invalid;

  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return DateStatus::invalid;
  const int monthDays = kDaysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  // A second of 60 is allowed and simply adds to the count, so 23:59:60Z equals 00:00:00Z of the
  // next day; the fields cannot be negative, as they are built from digits alone.
  if (day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 60) return DateStatus::invalid;

  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Example: 1970-01-02T00:00:01Z gives 1 day, so 86400 + 1 = 86401 seconds.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  std::optional<StructuredValue::Date> date = dateFromUnix(seconds, nanoseconds);
  if (!date) return DateStatus::outOfRange;
  out = *date;
  return DateStatus::ok;
}

// The name behind each Element, for messages.
const char* elementName(Element e) {
  switch (e) {
    case Element::plist: return "plist";
    case Element::dict: return "dict";
    case Element::array: return "array";
    case Element::key: return "key";
    case Element::string: return "string";
    case Element::data: return "data";
    case Element::date: return "date";
    case Element::integer: return "integer";
    case Element::real: return "real";
    case Element::trueValue: return "true";
    case Element::falseValue: return "false";
  }
  return "?";
}

// Frees the expat parser when read returns or any fail throws.
struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

class XMLPlist {
 public:
  explicit XMLPlist(UnsupportedValues& unsupported) : unsupported_(unsupported) {}

  StructuredValue read(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreate(nullptr));
    if (!owner) throw std::bad_alloc();
    // A plain copy for the callbacks; owner still frees the parser.
    parser_ = owner.get();
    XML_SetUserData(parser_, this);
    // Nothing outside the document is read: no external DTD subset, no external entities.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser_, [](XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                                const XML_Char*) { return static_cast<int>(XML_STATUS_ERROR); });
    // No entity may be declared at all, so no expansion can grow the document.
    XML_SetEntityDeclHandler(parser_, &XMLPlist::onEntityDeclaration);
    XML_SetSkippedEntityHandler(parser_, &XMLPlist::onSkippedEntity);
    XML_SetElementHandler(parser_, &XMLPlist::onStart, &XMLPlist::onEnd);
    XML_SetCharacterDataHandler(parser_, &XMLPlist::onText);

    // A do-while loop, so empty input still gets one final XML_Parse call, which lets expat report
    // the missing root element.
    constexpr std::size_t kChunk = std::size_t{1} << 30;  // XML_Parse takes an int length
    std::size_t offset = 0;
    do {
      const std::size_t length = std::min(kChunk, bytes.size() - offset);
      const bool last = offset + length == bytes.size();
      const XML_Status status = XML_Parse(parser_, reinterpret_cast<const char*>(bytes.data() + offset),
                                          static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
      // Checked before the status, since a stop also makes XML_Parse fail, and the recorded
      // message names the plist fault rather than expat's generic one.
      if (error_) fail(PlistReader::Format::xml, *error_);
      if (status != XML_STATUS_OK) {
        fail(PlistReader::Format::xml, "line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " +
                                           XML_ErrorString(XML_GetErrorCode(parser_)));
      }
      offset += length;
    } while (offset < bytes.size());
    if (!root_) fail(PlistReader::Format::xml, "the document holds no value");
    return std::move(*root_);
  }

 private:
  // text serves the elements that hold text; keys is used by dict, and values by plist, dict and
  // array.
  struct Frame {
    Element kind;
    std::string text;  // elements that hold text
    std::vector<std::string> keys;
    std::vector<StructuredValue> values;
  };

  static XMLPlist& self(void* userData) { return *static_cast<XMLPlist*>(userData); }

  // Only the first message is kept. The stop is not resumable, so XML_Parse returns an error, and
  // every later callback returns at once on error_.
  void stop(const std::string& what) {
    if (error_) return;
    error_ = "line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ": " + what;
    XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL onEntityDeclaration(void* userData, const XML_Char* name, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    self(userData).stop(std::string("the document declares the entity \"") + name +
                        "\"; entity declarations are not allowed");
  }

  static void XMLCALL onSkippedEntity(void* userData, const XML_Char* name, int) {
    self(userData).stop(std::string("reference to the undeclared entity \"") + name + "\"");
  }

  // Checks that the new element may stand where it opens, then pushes its frame.
  static void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) {
    XMLPlist& p = self(userData);
    if (p.error_) return;
    const std::optional<Element> element = elementNamed(name);
    if (!element) return p.stop(std::string("unknown element <") + name + ">");

    if (p.stack_.empty()) {
      // At the top any element but key may open, so a bare <dict> without <plist> is read as the
      // root.
      if (*element == Element::key) return p.stop("<key> outside a <dict>");
    } else {
      Frame& parent = p.stack_.back();
      if (holdsText(parent.kind)) {
        return p.stop(std::string("<") + name + "> inside <" + elementName(parent.kind) + ">");
      }
      if (*element == Element::plist) return p.stop("<plist> inside another element");
      // values fills only when a child ends, so a second child is refused once the first has
      // ended.
      if (parent.kind == Element::plist && !parent.values.empty()) return p.stop("<plist> holds more than one value");
      if (parent.kind == Element::dict) {
        // A dict alternates keys and values, so after <key>a</key> there is one key and no value,
        // and the next element must be a value.
        const bool awaitingValue = parent.keys.size() > parent.values.size();
        if (*element == Element::key && awaitingValue) return p.stop("<key> without a value before the next <key>");
        if (*element != Element::key && !awaitingValue) {
          return p.stop(std::string("<") + name + "> in a <dict> where a <key> belongs");
        }
      } else if (*element == Element::key) {
        return p.stop("<key> outside a <dict>");
      }
    }
    p.stack_.push_back(Frame{*element, {}, {}, {}});
  }

  // expat may split one run of text over several calls, so the pieces are appended.
  static void XMLCALL onText(void* userData, const XML_Char* text, int length) {
    XMLPlist& p = self(userData);
    if (p.error_ || p.stack_.empty()) return;
    Frame& frame = p.stack_.back();
    const std::string_view piece(text, static_cast<std::size_t>(length));
    // Containers may hold only white space between their children.
    if (holdsText(frame.kind)) {
      frame.text.append(piece);
    } else if (!std::all_of(piece.begin(), piece.end(), isXMLSpace)) {
      p.stop(std::string("text inside <") + elementName(frame.kind) + ">");
    }
  }

  static void XMLCALL onEnd(void* userData, const XML_Char*) {
    XMLPlist& p = self(userData);
    if (p.error_) return;
    // The frame is taken off before finish runs, so for a key, stack_.back() in finish is the
    // enclosing dict.
    Frame frame = std::move(p.stack_.back());
    p.stack_.pop_back();
    std::optional<StructuredValue> value = p.finish(frame);
    // A null value from a noted unsupported item still arrives here and is kept.
    if (!value) return;  // stopped, or a key handed to its dictionary
    if (p.stack_.empty()) {
      p.root_ = std::move(*value);
    } else {
      p.stack_.back().values.push_back(std::move(*value));
    }
  }

  std::optional<StructuredValue> finish(Frame& frame) {
    switch (frame.kind) {
      case Element::plist:
        if (frame.values.empty()) {
          stop("<plist> holds no value");
          return std::nullopt;
        }
        // onStart refuses a second child, so the first value is the only one.
        return std::move(frame.values.front());
      case Element::dict:
        if (frame.keys.size() != frame.values.size()) {
          // onStart never lets values outnumber keys, so a mismatch means one trailing key without
          // a value, and keys.back() exists.
          stop("<key> \"" + frame.keys.back() + "\" has no value");
          return std::nullopt;
        }
        return makeObject(frame.keys, frame.values);
      case Element::array:
        return StructuredValue::array(std::move(frame.values));
      case Element::key:
        // The key's text is kept as written, white space included; onStart only opens a key inside
        // a dict.
        stack_.back().keys.push_back(std::move(frame.text));
        return std::nullopt;
      case Element::string:
        // String text is not trimmed, so white space around it stays.
        return StructuredValue::string(std::move(frame.text));
      case Element::data:
        if (auto bytes = decodeBase64(frame.text)) return StructuredValue::data(std::move(*bytes));
        stop("<data> is not valid base64");
        return std::nullopt;
      case Element::date: {
        StructuredValue::Date date;
        switch (parseDate(frame.text, date)) {
          case DateStatus::ok:
            return StructuredValue::date(date);
          case DateStatus::outOfRange:
            unsupported_.note(kDateOutOfRangeName);
            // The date was well formed, so parsing goes on with null in its place and the note is
            // raised by the caller after decoding.
            return StructuredValue();
          case DateStatus::invalid:
            break;
        }
        stop("<date> \"" + std::string(trimmed(frame.text)) + "\" is not a date of the form YYYY-MM-DDTHH:MM:SSZ");
        return std::nullopt;
      }
      case Element::integer:
        if (auto integer = parseInteger(frame.text)) return integerNumber(*integer);
        stop(trimmed(frame.text).empty() ? std::string("empty <integer>")
                                         : "<integer> \"" + std::string(trimmed(frame.text)) +
                                               "\" is not an integer from -2^63 to 2^64-1");
        return std::nullopt;
      case Element::real: {
        double real = 0;
        if (parseReal(frame.text, real) == RealStatus::invalid) {
          stop(trimmed(frame.text).empty() ? std::string("empty <real>")
                                           : "<real> \"" + std::string(trimmed(frame.text)) + "\" is not a number");
          return std::nullopt;
        }
        if (auto number = realNumber(real)) return number;
        unsupported_.note(nonFiniteRealName(real));
        return StructuredValue();
      }
      case Element::trueValue:
      case Element::falseValue:
        // true and false may hold white space only.
        if (!trimmed(frame.text).empty()) {
          stop(std::string("text inside <") + elementName(frame.kind) + ">");
          return std::nullopt;
        }
        return StructuredValue::boolean(frame.kind == Element::trueValue);
    }
    return std::nullopt;
  }

  // Owned by the caller, which raises the first note once decoding has ended.
  UnsupportedValues& unsupported_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  std::optional<StructuredValue> root_;
  // Holds the first fault met inside a callback, already prefixed with its line.
  std::optional<std::string> error_;
};

}  // namespace

// Unsupported values are only noted here; the caller decides when to raise them.
StructuredValue readXMLPlist(std::span<const std::uint8_t> bytes, UnsupportedValues& unsupported) {
  return XMLPlist(unsupported).read(bytes);
}

}  // namespace drevalon::plist_internal
