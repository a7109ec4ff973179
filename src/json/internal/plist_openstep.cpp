#include "json/internal/plist_openstep.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drevalon::plist_internal {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isUnquotedCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '/' || c == ':' || c == '.' || c == '-';
}

std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  static const char digits[] = "0123456789ABCDEF";
  return std::string("the byte 0x") + digits[byte >> 4] + digits[byte & 0xF];
}

class OpenStepParser {
 public:
  explicit OpenStepParser(std::string_view text) : t_(text) {}

  StructuredValue document() {
    try {
      skip();
      if (atEnd()) error(pos_, "the file holds no value");
      StructuredValue root = run(false);
      skip();
      if (!atEnd()) error(pos_, "unexpected " + describe(t_[pos_]) + " after the value");
      return root;
    } catch (const PlistReader::DeserializationError&) {
      // A strings file: dictionary entries without the enclosing braces. When the text is not
      // that either, the fault of the first reading is the one to report.
      std::exception_ptr first = std::current_exception();
      try {
        pos_ = 0;
        return run(true);
      } catch (const PlistReader::DeserializationError&) {
        std::rethrow_exception(first);
      }
    }
  }

 private:
  enum class Container { array, dictionary, bracelessDictionary };

  struct Frame {
    Container kind;
    std::size_t start;  // offset of the opening bracket, for messages
    std::vector<std::string> keys;
    std::vector<StructuredValue> values;
  };

  [[noreturn]] void error(std::size_t at, const std::string& what) const {
    fail(PlistReader::Format::openStep, "line " + std::to_string(lineOf(t_, at)) + ": " + what);
  }

  bool atEnd() const { return pos_ >= t_.size(); }
  char peek() const { return t_[pos_]; }

  // Skips white space and comments.
  void skip() {
    while (!atEnd()) {
      const char c = peek();
      if (isSpace(c)) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '/') {
        while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '*') {
        const std::size_t end = t_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) error(pos_, "unterminated comment");
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  std::string quoted() {
    const std::size_t start = pos_;
    const char quote = t_[pos_++];
    std::string out;
    // \U escapes, joined so that surrogate pairs combine, with where each escape starts.
    std::vector<char16_t> pendingUnits;
    std::vector<std::size_t> pendingStarts;
    auto flushUnits = [&] {
      if (pendingUnits.empty()) return;
      // A surrogate without its other half is no character. Replacing it would make every
      // such escape the same replacement character, and two texts that differ only there
      // equal, so the escape is refused, as the JSON reader refuses it.
      for (std::size_t i = 0; i < pendingUnits.size(); ++i) {
        const char16_t unit = pendingUnits[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < pendingUnits.size() && pendingUnits[i + 1] >= 0xDC00 && pendingUnits[i + 1] <= 0xDFFF) {
          ++i;
        } else if (high || (unit >= 0xDC00 && unit <= 0xDFFF)) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          const std::string escape{'\\', 'U', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                                   kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
          error(pendingStarts[i], "the escape " + escape + " is half of a surrogate pair without its other half");
        }
      }
      out += utf16UnitsToUTF8(pendingUnits);
      pendingUnits.clear();
      pendingStarts.clear();
    };
    for (;;) {
      if (atEnd()) error(start, "unterminated quoted string");
      const char c = t_[pos_++];
      if (c == quote) break;
      if (c != '\\') {
        flushUnits();
        out.push_back(c);
        continue;
      }
      if (atEnd()) error(start, "unterminated quoted string");
      const std::size_t escapeStart = pos_ - 1;
      const char e = t_[pos_++];
      if (e == 'U' || e == 'u') {
        char16_t unit = 0;
        int digits = 0;
        for (; digits < 4 && !atEnd(); ++digits) {
          const int v = hexDigitValue(static_cast<unsigned char>(peek()));
          if (v < 0) break;
          unit = static_cast<char16_t>(unit * 16 + v);
          ++pos_;
        }
        if (digits == 0) {
          flushUnits();
          out.push_back(e);  // no digits: the letter stands for itself
        } else {
          pendingUnits.push_back(unit);
          pendingStarts.push_back(escapeStart);
        }
        continue;
      }
      flushUnits();
      if (e >= '0' && e <= '7') {
        // Up to three octal digits name one byte of the 8-bit charset; the upper half is read
        // as Latin-1.
        unsigned value = static_cast<unsigned>(e - '0');
        for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits) {
          value = value * 8 + static_cast<unsigned>(peek() - '0');
          ++pos_;
        }
        appendUTF8(out, static_cast<char32_t>(value & 0xFF));
        continue;
      }
      switch (e) {
        case 'a': out.push_back('\a'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'v': out.push_back('\v'); break;
        default: out.push_back(e); break;  // \" \' \\ and any other character stand for themselves
      }
    }
    flushUnits();
    return out;
  }

  std::string unquoted() {
    const std::size_t start = pos_;
    while (!atEnd() && isUnquotedCharacter(peek())) ++pos_;
    return std::string(t_.substr(start, pos_ - start));
  }

  std::vector<std::uint8_t> data() {
    const std::size_t start = pos_++;
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (;;) {
      if (atEnd()) error(start, "unterminated data");
      const char c = t_[pos_++];
      if (c == '>') break;
      if (isSpace(c)) continue;
      const int v = hexDigitValue(static_cast<unsigned char>(c));
      if (v < 0) error(pos_ - 1, "unexpected " + describe(c) + " in data");
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
        high = -1;
      }
    }
    if (high >= 0) error(start, "data with an odd number of hex digits");
    return bytes;
  }

  // A string where a key is expected, or nothing when none starts here.
  std::optional<std::string> key() {
    if (atEnd()) return std::nullopt;
    const char c = peek();
    if (c == '"' || c == '\'') return quoted();
    if (isUnquotedCharacter(c)) return unquoted();
    return std::nullopt;
  }

  StructuredValue scalar() {
    const char c = peek();
    if (c == '"' || c == '\'') return StructuredValue::string(quoted());
    if (c == '<') return StructuredValue::data(data());
    if (isUnquotedCharacter(c)) return StructuredValue::string(unquoted());
    error(pos_, "unexpected " + describe(c));
  }

  static const char* name(Container kind) { return kind == Container::array ? "array" : "dictionary"; }

  // Moves a frame to the point where it needs its next value. False when the frame has ended
  // instead (its closing bracket is consumed).
  bool prepareNext(Frame& frame) {
    for (;;) {
      skip();
      if (frame.kind == Container::array) {
        if (atEnd()) error(frame.start, "the array is not closed");
        if (peek() == ')') {
          ++pos_;
          return false;
        }
        return true;
      }
      if (atEnd()) {
        if (frame.kind == Container::bracelessDictionary) return false;
        error(frame.start, "the dictionary is not closed");
      }
      if (frame.kind == Container::dictionary && peek() == '}') {
        ++pos_;
        return false;
      }
      const std::size_t keyStart = pos_;
      std::optional<std::string> k = key();
      if (!k) error(keyStart, "expected a key, found " + describe(peek()));
      skip();
      if (!atEnd() && peek() == '=') {
        ++pos_;
        frame.keys.push_back(std::move(*k));
        return true;
      }
      if (!atEnd() && peek() == ';') {
        // `"key";` is short for `"key" = "key";`.
        ++pos_;
        frame.values.push_back(StructuredValue::string(*k));
        frame.keys.push_back(std::move(*k));
        continue;
      }
      error(atEnd() ? keyStart : pos_, "expected '=' after the key");
    }
  }

  // After a value of the frame: true when the frame needs another value, false when it ended.
  bool afterValue(Frame& frame) {
    skip();
    if (frame.kind == Container::array) {
      if (atEnd()) error(frame.start, "the array is not closed");
      if (peek() == ',') {
        ++pos_;
        return prepareNext(frame);  // a comma before ')' is allowed
      }
      if (peek() == ')') {
        ++pos_;
        return false;
      }
      error(pos_, "expected ',' or ')' in the array, found " + describe(peek()));
    }
    if (atEnd() || peek() != ';') error(atEnd() ? frame.start : pos_, "expected ';' after the value");
    ++pos_;
    return prepareNext(frame);
  }

  static StructuredValue close(Frame& frame) {
    if (frame.kind == Container::array) return StructuredValue::array(std::move(frame.values));
    return makeObject(frame.keys, frame.values);
  }

  // Reads one value (or, when `braceless`, dictionary entries up to the end of the text).
  StructuredValue run(bool braceless) {
    std::vector<Frame> stack;
    if (braceless) {
      stack.push_back(Frame{Container::bracelessDictionary, 0, {}, {}});
      if (!prepareNext(stack.back())) return close(stack.back());
    }
    for (;;) {
      // A value is needed here.
      skip();
      if (atEnd()) {
        if (stack.empty()) error(pos_, "the file holds no value");
        error(stack.back().start, std::string("the ") + name(stack.back().kind) + " is not closed");
      }
      StructuredValue value;
      const char c = peek();
      if (c == '(' || c == '{') {
        stack.push_back(Frame{c == '(' ? Container::array : Container::dictionary, pos_, {}, {}});
        ++pos_;
        if (prepareNext(stack.back())) continue;
        value = close(stack.back());
        stack.pop_back();
      } else {
        value = scalar();
      }
      // Hand the value up, closing every container that ends with it.
      for (;;) {
        if (stack.empty()) return value;
        Frame& frame = stack.back();
        frame.values.push_back(std::move(value));
        if (afterValue(frame)) break;
        value = close(frame);
        stack.pop_back();
      }
    }
  }

  std::string_view t_;
  std::size_t pos_ = 0;
};

}  // namespace

StructuredValue readOpenStepPlist(std::string_view text) { return OpenStepParser(text).document(); }

}  // namespace drevalon::plist_internal
