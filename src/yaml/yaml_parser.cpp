#include "yaml/yaml_parser.h"

#include <cstring>
#include <optional>
#include <utility>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "structured/structured_builder.h"
#include "yaml/internal/yaml_text.h"

namespace drevalon {

using yaml_internal::beginsWithCharacter;
using yaml_internal::endsWithCharacter;
using yaml_internal::findCharacter;
using yaml_internal::trimWhitespaces;

YAMLParser::Unsupported::Unsupported(std::int64_t lineValue, std::string reasonValue)
    : line(lineValue),
      reason(std::move(reasonValue)),
      description_("Unsupported YAML at line " + std::to_string(line) + ": " + reason) {}

namespace {

using Field = StructuredValue::Field;

// Long documents check for cancellation once per this many lines or block steps.
constexpr std::size_t kCancellationStride = 4096;

bool isQuoted(std::string_view text, char quote) {
  return text.size() >= 2 && beginsWithCharacter(text, quote) && endsWithCharacter(text, quote);
}

bool isQuoted(std::string_view text) { return isQuoted(text, '"') || isQuoted(text, '\''); }

bool beginsWithDash(std::string_view text) { return beginsWithCharacter(text, '-'); }

// "- " or exactly "-": the first line of a block sequence.
bool opensSequence(std::string_view text) {
  if (!beginsWithDash(text)) return false;
  return text.size() == 1 || yaml_internal::isCharacterAt(text, 1, ' ');
}

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?\d+(\.\d+)?([eE][-+]?\d+)? in full. Only ASCII digits: other decimal digits match "\d" but do
// not read as a number in the POSIX locale, so such texts stay strings either way.
bool matchesNumberPattern(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (!digits()) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// A block under construction: a sequence, or a mapping. A sequence item that is a mapping keeps
// its fields in `fields` while its field lines are read (`inItem`). `pendingKey` and `slot` say
// where the value of a nested block that is being read will go.
struct Frame {
  enum class Slot { item, field };

  bool sequence;
  std::int64_t indent;
  std::vector<StructuredValue> items;
  std::vector<Field> fields;
  bool inItem = false;
  std::string_view pendingKey;
  Slot slot = Slot::item;

  StructuredValue finish(StructuredDocumentBuilder& build) {
    if (sequence) return build.array(items);
    if (fields.empty()) return StructuredValue::null();
    return build.object(fields);
  }

  void receive(StructuredValue value, StructuredDocumentBuilder& build) {
    if (slot == Slot::item) {
      items.push_back(std::move(value));
    } else {
      fields.push_back(build.field(pendingKey, std::move(value)));
    }
  }
};

// Values on the heap, made one by one.
struct HeapValues {
  StructuredValue string(std::string_view text) { return StructuredValue::string(std::string(text)); }
  StructuredValue number(const Decimal& value, std::string_view raw) {
    return StructuredValue::number(value, std::string(raw));
  }
};

// A quoted string, null, a boolean, a decimal number, or else the text as a string, made by
// `build` (the document's builder, or HeapValues).
template <class Build>
StructuredValue scalar(std::string_view text, Build& build) {
  if (isQuoted(text)) return build.string(text.substr(1, text.size() - 2));
  if (text.empty() || text == "~" || equalsIgnoringASCIICase(text, "null")) return StructuredValue::null();
  if (equalsIgnoringASCIICase(text, "true") || equalsIgnoringASCIICase(text, "yes")) return StructuredValue::boolean(true);
  if (equalsIgnoringASCIICase(text, "false") || equalsIgnoringASCIICase(text, "no")) return StructuredValue::boolean(false);
  if (matchesNumberPattern(text)) {
    if (std::optional<Decimal> value = Decimal::parse(text)) return build.number(*value, text);
  }
  return build.string(text);
}

// The significant lines of a text one at a time, in order: the lines significantLines lists,
// with the same failures at the same lines.
class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : text_(text) {}

  // The next significant line, or nothing once the text is read.
  std::optional<YAMLParser::Line> next() {
    while (more_) {
      if (++number_ % static_cast<std::int64_t>(kCancellationStride) == 0) checkCancellation();
      const std::size_t end = text_.find('\n', start_);
      std::string_view raw;
      if (end == std::string_view::npos) {
        raw = text_.substr(start_);
        more_ = false;
      } else {
        raw = text_.substr(start_, end - start_);
        start_ = end + 1;
        // CR LF ends a line as LF does; a lone CR stays in the line.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      }
      const std::string_view remainder = trimWhitespaces(YAMLParser::stripComment(raw));
      if (remainder.empty()) continue;
      if (remainder == "---" || remainder == "...") {
        if (seenLine_) throw YAMLParser::Unsupported(number_, "multi-document YAML");
        continue;
      }
      if (remainder.find('&') != std::string_view::npos || remainder.find('*') != std::string_view::npos) {
        if (yaml_internal::markAtNodeStart(remainder, '&')) throw YAMLParser::Unsupported(number_, "anchors");
        if (yaml_internal::markAtNodeStart(remainder, '*')) throw YAMLParser::Unsupported(number_, "aliases");
      }
      seenLine_ = true;
      return YAMLParser::Line{yaml_internal::leadingSpaces(raw), remainder, number_};
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  std::int64_t number_ = 0;
  bool more_ = true;
  bool seenLine_ = false;
};

// Lines listed beforehand, read from `index` on.
class ListedLines {
 public:
  ListedLines(std::span<const YAMLParser::Line> lines, std::size_t& index) : lines_(lines), index_(index) {}
  bool atEnd() const { return index_ >= lines_.size(); }
  const YAMLParser::Line& current() const { return lines_[index_]; }
  void advance() { ++index_; }

 private:
  std::span<const YAMLParser::Line> lines_;
  std::size_t& index_;
};

// Lines scanned as the reader reaches them: a document is read without a list of all its lines,
// which on a large document takes more memory than the text. A failure of the scan is the
// reader's failure at once; any other failure of the reader waits for the rest of the text to be
// scanned (drain), so that a scan failure anywhere in the text is still the one reported, as
// when every line was scanned before the reading began.
class ScannedLines {
 public:
  explicit ScannedLines(std::string_view text) : scanner_(text) { step(); }
  bool atEnd() const { return !current_; }
  const YAMLParser::Line& current() const { return *current_; }
  void advance() { step(); }
  bool scanFailed() const { return scanFailed_; }
  // Scans the lines left; throws the first scan failure among them.
  void drain() {
    while (current_) step();
  }

 private:
  void step() {
    try {
      current_ = scanner_.next();
    } catch (...) {
      scanFailed_ = true;
      current_.reset();
      throw;
    }
  }

  LineScanner scanner_;
  std::optional<YAMLParser::Line> current_;
  bool scanFailed_ = false;
};

// The values of one document come from one builder, in storage of their own.
template <class Lines>
class BlockReader {
 public:
  BlockReader(Lines& lines, std::size_t sizeHint) : lines_(lines), build_(sizeHint) {}

  // Nested blocks are frames on an explicit stack rather than calls, so a document that nests one
  // level per line is read in constant stack space. Every nested block opens only after its
  // parent consumed a line, so the loop ends after a number of steps linear in the lines.
  StructuredValue read(std::int64_t indent) {
    std::optional<StructuredValue> delivered;
    if (!open(indent)) delivered.emplace();
    std::size_t steps = 0;
    while (!stack_.empty()) {
      if (++steps % kCancellationStride == 0) checkCancellation();
      if (delivered) {
        stack_.back().receive(std::move(*delivered), build_);
        delivered.reset();
      }
      std::int64_t childIndent = 0;
      const bool wantsChild =
          stack_.back().sequence ? stepSequence(stack_.back(), childIndent) : stepMapping(stack_.back(), childIndent);
      if (wantsChild) {
        // `open` may grow the stack; no reference into it is held across the call.
        if (!open(childIndent)) delivered.emplace();
      } else {
        delivered.emplace(stack_.back().finish(build_));
        stack_.pop_back();
      }
    }
    return std::move(*delivered);
  }

 private:
  bool atEnd() const { return lines_.atEnd(); }
  const YAMLParser::Line& current() const { return lines_.current(); }

  // Starts the block at the current line; false (the block is null) when no line is left.
  bool open(std::int64_t indent) {
    if (atEnd()) return false;
    Frame frame;
    frame.sequence = opensSequence(current().text);
    frame.indent = indent;
    stack_.push_back(std::move(frame));
    return true;
  }

  bool stepSequence(Frame& f, std::int64_t& childIndent) {
    for (;;) {
      if (f.inItem) {
        // Field lines of a mapping item: deeper than the dash, whatever their own indentation.
        if (!atEnd() && current().indent > f.indent && !beginsWithDash(current().text)) {
          const YAMLParser::KeyValue kv = YAMLParser::splitKeyValue(current().text);
          lines_.advance();
          if (kv.value.empty() && !atEnd() && (current().indent > f.indent + 2 || beginsWithDash(current().text))) {
            f.pendingKey = kv.key;
            f.slot = Frame::Slot::field;
            childIndent = current().indent;
            return true;
          }
          f.fields.push_back(build_.field(kv.key, scalar(kv.value, build_)));
          continue;
        }
        f.items.push_back(build_.object(f.fields));
        f.fields.clear();
        f.inItem = false;
      }
      if (atEnd() || current().indent != f.indent || !beginsWithDash(current().text)) return false;

      const std::string_view rest = trimWhitespaces(current().text.substr(1));
      if (rest.empty()) {
        lines_.advance();
        f.slot = Frame::Slot::item;
        childIndent = atEnd() ? f.indent : current().indent;
        return true;
      }
      if (findCharacter(rest, ':') != std::string_view::npos && !beginsWithCharacter(rest, '"') &&
          !beginsWithCharacter(rest, '\'')) {
        const YAMLParser::KeyValue kv = YAMLParser::splitKeyValue(rest);
        lines_.advance();
        f.inItem = true;
        if (kv.value.empty() && !atEnd() && current().indent > f.indent + 1) {
          f.pendingKey = kv.key;
          f.slot = Frame::Slot::field;
          childIndent = current().indent;
          return true;
        }
        f.fields.push_back(build_.field(kv.key, scalar(kv.value, build_)));
        continue;
      }
      f.items.push_back(scalar(rest, build_));
      lines_.advance();
    }
  }

  bool stepMapping(Frame& f, std::int64_t& childIndent) {
    while (!atEnd() && current().indent == f.indent && !beginsWithDash(current().text)) {
      const YAMLParser::Line& line = current();
      if (findCharacter(line.text, ':') == std::string_view::npos) {
        throw YAMLParser::Unsupported(line.number, "plain scalar outside mapping");
      }
      const YAMLParser::KeyValue kv = YAMLParser::splitKeyValue(line.text);
      lines_.advance();
      if (!kv.value.empty()) {
        f.fields.push_back(build_.field(kv.key, scalar(kv.value, build_)));
      } else if (!atEnd() && current().indent > f.indent) {
        f.pendingKey = kv.key;
        f.slot = Frame::Slot::field;
        childIndent = current().indent;
        return true;
      } else {
        f.fields.push_back(build_.field(kv.key, StructuredValue::null()));
      }
    }
    return false;
  }

  Lines& lines_;
  // Declared before the stack, which may still hold its values when a read fails.
  StructuredDocumentBuilder build_;
  std::vector<Frame> stack_;
};

}  // namespace

namespace {

StructuredValue readDocument(std::string_view text, bool entire) {
  if (!unicode::isValidUTF8(text)) throw DrevalonError::unreadableItem("Not UTF-8 YAML");
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ScannedLines lines(text);
  std::optional<StructuredValue> root;
  try {
    root.emplace(BlockReader<ScannedLines>(lines, text.size()).read(lines.atEnd() ? 0 : lines.current().indent));
  } catch (...) {
    if (!lines.scanFailed()) lines.drain();
    throw;
  }
  if (!lines.atEnd()) {
    const std::int64_t firstUnread = lines.current().number;
    lines.drain();
    if (entire) throw YAMLParser::Unsupported(firstUnread, std::string(YAMLParser::kUnreadLinesReason));
  }
  return std::move(*root);
}

std::string_view asText(std::span<const std::uint8_t> data) {
  return std::string_view(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

StructuredValue YAMLParser::parse(std::span<const std::uint8_t> data) const { return readDocument(asText(data), false); }
StructuredValue YAMLParser::parse(std::string_view text) const { return readDocument(text, false); }
StructuredValue YAMLParser::parseEntire(std::span<const std::uint8_t> data) const {
  return readDocument(asText(data), true);
}
StructuredValue YAMLParser::parseEntire(std::string_view text) const { return readDocument(text, true); }

std::vector<YAMLParser::Line> YAMLParser::significantLines(std::string_view text) {
  std::vector<Line> lines;
  LineScanner scanner(text);
  while (std::optional<Line> line = scanner.next()) lines.push_back(*line);
  return lines;
}

std::string_view YAMLParser::stripComment(std::string_view line) {
  bool inSingle = false;
  bool inDouble = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != '\'' && c != '"' && c != '#') continue;
    if (!yaml_internal::isCharacterAt(line, i, c)) continue;
    if (c == '\'') {
      if (!inDouble) inSingle = !inSingle;
    } else if (c == '"') {
      if (!inSingle) inDouble = !inDouble;
    } else if (!inSingle && !inDouble) {
      return line.substr(0, i);
    }
  }
  return line;
}

YAMLParser::KeyValue YAMLParser::splitKeyValue(std::string_view text) {
  const std::size_t colon = findCharacter(text, ':');
  if (colon == std::string_view::npos) return KeyValue{trimWhitespaces(text), {}};
  std::string_view key = trimWhitespaces(text.substr(0, colon));
  if (isQuoted(key)) key = key.substr(1, key.size() - 2);
  return KeyValue{key, trimWhitespaces(text.substr(colon + 1))};
}

StructuredValue YAMLParser::parseScalar(std::string_view text) {
  HeapValues heap;
  return scalar(text, heap);
}

StructuredValue YAMLParser::parseBlock(std::span<const Line> lines, std::size_t& index, std::int64_t indent) {
  ListedLines listed(lines, index);
  return BlockReader<ListedLines>(listed, 0).read(indent);
}

}  // namespace drevalon
