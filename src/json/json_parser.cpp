#include "json/json_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/internal/utf8.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "structured/structured_builder.h"

namespace drevalon {

JSONParser::ParseError::ParseError(std::size_t offsetValue, std::string messageValue)
    : offset(offsetValue),
      message(std::move(messageValue)),
      description_("JSON parse error at byte " + std::to_string(offset) + ": " + message) {}

namespace {

using Field = StructuredValue::Field;

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int hexDigitValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Escapes are checked for surrogates before they get here, so every scalar is valid.
using unicode::appendUTF8;
using unicode::appendUTF8;

// One parse: the input after a removed byte order mark, a forward-only position, and the
// stacks that replace recursion. Containers under construction are frames; their finished
// children wait in shared scratch lists until the closing bracket or brace. The document's
// values are made by one builder, in storage of their own.
//
// The input is either all in memory or pulled from a source into a window a piece at a time.
// Positions are indexes into the window; the window's first byte is byte `base_` of the input.
// When the position reaches the window's end, more is read; the bytes of the token being read
// (from `mark_`) move to the window's start first, so a token is always one run of bytes.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) : s_(bytes), n_(size), build_(size) {}

  // `start`: the document's byte that the source starts at (a part of the document, read from
  // its own start when 0).
  Reader(ByteSource& source, std::size_t piece, std::uint64_t start = 0)
      : base_(start),
        source_(&source),
        ended_(false),
        build_(source.sizeHint()),
        window_(std::max<std::size_t>(piece, 4)) {
    s_ = window_.data();
    // A byte order mark is skipped, and offsets count from after it, as for input in memory.
    // The first read fills the window (of at least 4 bytes) unless the input is shorter.
    refill();
    if (start == 0 && n_ >= 3 && s_[0] == 0xEF && s_[1] == 0xBB && s_[2] == 0xBF) {
      std::memmove(window_.data(), window_.data() + 3, n_ - 3);
      n_ -= 3;
    }
  }

  JSONParser::Part part(bool topIsObject, bool first, std::span<const std::uint64_t> ends) {
    partMode_ = true;
    topIsObject_ = topIsObject;
    ends_ = ends;
    JSONParser::Part out;
    if (first) {
      skipWhitespace();
      StructuredValue root = value();
      if (!stopped_ && !closedTop_) {
        // Another kind of document than expected: read whole.
        skipWhitespace();
        if (more()) fail(pos_, "unexpected trailing content");
        out.whole = std::move(root);
        return out;
      }
    } else {
      // Inside the top level, right where an item (or a key) begins.
      frames_.push_back(Frame{topIsObject, 0});
      if (topIsObject) {
        keys_.push_back(build_.key(string()));
        skipWhitespace();
        expect(':');
      }
      skipWhitespace();
      value();
    }
    if (stopped_) {
      out.endedAt = ends_[nextEnd_];
    } else {
      skipWhitespace();
      if (more()) fail(pos_, "unexpected trailing content");
    }
    out.items = std::move(items_);
    // Copies own their keys: the part's storage, which holds the keys the fields share, may be gone
    // before the fields are joined (when no value of the part refers to it).
    out.fields.assign(fields_.begin(), fields_.end());
    return out;
  }

  StructuredValue document() {
    skipWhitespace();
    StructuredValue root = value();
    skipWhitespace();
    if (more()) fail(pos_, "unexpected trailing content");
    return root;
  }

 private:
  struct Frame {
    bool isObject;
    std::size_t scratchStart;
  };

  // `index` is a position in the window.
  [[noreturn]] void fail(std::size_t index, std::string message) const {
    throw JSONParser::ParseError(base_ + index, std::move(message));
  }

  // Called when a scan has reached the window's end: moves the bytes still needed (from the mark
  // while a token is being read, else from the position) to the window's start and reads more
  // after them, growing the window when a token fills it. False at the end of the input.
  bool refill() {
    if (ended_) return false;
    const std::size_t keep = active_ ? mark_ : pos_;
    if (keep > 0) {
      std::memmove(window_.data(), window_.data() + keep, n_ - keep);
      n_ -= keep;
      pos_ -= keep;
      mark_ -= keep;
      base_ += keep;
    }
    if (n_ == window_.size()) {
      window_.resize(window_.size() * 2);
      s_ = window_.data();
    }
    const std::size_t room = window_.size() - n_;
    const std::size_t got = source_->fill(std::span<std::uint8_t>(window_.data() + n_, room));
    n_ += got;
    if (got < room) ended_ = true;
    return got > 0;
  }

  // Whether a byte is at the position, reading more when needed.
  bool more() { return pos_ < n_ || refill(); }

  // The token being read starts at the position: its bytes stay in the window until it ends.
  void beginToken() {
    mark_ = pos_;
    active_ = true;
  }
  void endToken() { active_ = false; }

  void skipWhitespace() {
    for (;;) {
      while (pos_ < n_ && JSONParser::isWhitespace(s_[pos_])) ++pos_;
      if (pos_ < n_ || !refill()) return;
    }
  }

  bool at(std::uint8_t c) { return more() && s_[pos_] == c; }

  // Steps past the structural byte c, or fails with "expected 'c'" at the unchanged position.
  void expect(char c) {
    if (at(static_cast<std::uint8_t>(c))) {
      ++pos_;
      return;
    }
    fail(pos_, std::string("expected '") + c + "'");
  }

  // Reads one value at the position, iteratively through any depth of nesting.
  StructuredValue value() {
    for (;;) {
      // A long parse ends soon after its comparison is cancelled (or the other side failed).
      if ((++steps_ & 0xFFFF) == 0) checkCancellation();
      StructuredValue v;
      bool opened = false;
      if (!more()) fail(pos_, "unexpected end of input");
      switch (s_[pos_]) {
        case '"': v = build_.string(string()); break;
        case '[':
          expect('[');
          skipWhitespace();
          if (at(']')) {
            ++pos_;
            v = build_.array({});
          } else {
            frames_.push_back(Frame{false, items_.size()});
            opened = true;
          }
          break;
        case '{':
          expect('{');
          skipWhitespace();
          if (at('}')) {
            ++pos_;
            v = build_.object({});
          } else {
            keys_.push_back(build_.key(string()));
            frames_.push_back(Frame{true, fields_.size()});
            skipWhitespace();
            expect(':');
            opened = true;
          }
          break;
        case 't': literal("true"); v = StructuredValue::boolean(true); break;
        case 'f': literal("false"); v = StructuredValue::boolean(false); break;
        case 'n': literal("null"); break;
        default:
          if (s_[pos_] == '-' || isDigit(s_[pos_])) {
            v = number();
          } else {
            fail(pos_, "unexpected character");
          }
      }
      if (opened) {
        skipWhitespace();
        continue;
      }
      // A value is complete: hand it to the innermost open container, closing containers
      // as long as their closing byte follows.
      for (;;) {
        if (frames_.empty()) return v;
        Frame& frame = frames_.back();
        if (!frame.isObject) {
          items_.push_back(std::move(v));
          skipWhitespace();
          if (at(',')) {
            ++pos_;
            break;
          }
          expect(']');
          if (atTopLevel()) {
            // The part's items stay in the scratch list, for the caller to join.
            closedTop_ = true;
            frames_.pop_back();
            return {};
          }
          v = build_.array(std::span<StructuredValue>(items_).subspan(frame.scratchStart));
          items_.resize(frame.scratchStart);
        } else {
          fields_.push_back(build_.field(keys_.back(), std::move(v)));
          skipWhitespace();
          if (at(',')) {
            ++pos_;
            skipWhitespace();
            if (atEnd()) return {};
            keys_.back() = build_.key(string());
            skipWhitespace();
            expect(':');
            break;
          }
          expect('}');
          if (atTopLevel()) {
            closedTop_ = true;
            frames_.pop_back();
            return {};
          }
          v = build_.object(std::span<Field>(fields_).subspan(frame.scratchStart));
          fields_.erase(fields_.begin() + frame.scratchStart, fields_.end());
          keys_.pop_back();
        }
        frames_.pop_back();
      }
      // A comma (and for objects the next key and colon) was read: the next value follows.
      skipWhitespace();
      if (!frames_.back().isObject && atEnd()) return {};
    }
  }

  // Reading a part: whether the innermost open container is the document's top level.
  bool atTopLevel() const { return partMode_ && frames_.size() == 1 && frames_[0].isObject == topIsObject_; }

  // Reading a part, at the top level right after a comma and its white space: whether this is
  // one of the bytes the part may end at (which ends it).
  bool atEnd() {
    if (!atTopLevel()) return false;
    const std::uint64_t here = base_ + pos_;
    while (nextEnd_ < ends_.size() && ends_[nextEnd_] < here) ++nextEnd_;
    stopped_ = nextEnd_ < ends_.size() && ends_[nextEnd_] == here;
    return stopped_;
  }

  void literal(std::string_view word) {
    for (char c : word) {
      if (!more() || s_[pos_] != static_cast<std::uint8_t>(c)) fail(pos_, "invalid literal");
      ++pos_;
    }
  }

  StructuredValue number() {
    beginToken();
    if (s_[pos_] == '-') ++pos_;
    while (more() && isDigit(s_[pos_])) ++pos_;
    if (at('.')) {
      ++pos_;
      while (more() && isDigit(s_[pos_])) ++pos_;
    }
    if (at('e') || at('E')) {
      ++pos_;
      if (at('+') || at('-')) ++pos_;
      while (more() && isDigit(s_[pos_])) ++pos_;
    }
    endToken();
    const std::string_view text(reinterpret_cast<const char*>(s_ + mark_), pos_ - mark_);
    std::optional<StructuredValue> number = build_.number(text);
    if (!number) fail(mark_, "invalid number");
    return std::move(*number);
  }

  // The end of the run of bytes from the position that are neither a double quote nor a
  // backslash (16 or 8 bytes at a time while possible).
  std::size_t plainRunEnd(std::size_t i) const {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    while (n_ - i >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + i));
      const int hits =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, backslashes)));
      if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      i += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (n_ - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s_ + i, 8);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      const std::uint64_t hits = ((quote - kOnes) & ~quote & kHighs) | ((backslash - kOnes) & ~backslash & kHighs);
      if (hits) break;
      i += 8;
    }
    while (i < n_ && s_[i] != '"' && s_[i] != '\\') ++i;
    return i;
  }

  // The end of the run from the mark (the position) that is neither a double quote nor a
  // backslash, reading more while the run reaches the window's end: the run stays whole.
  std::size_t runEndFromMark() {
    std::size_t runEnd = plainRunEnd(pos_);
    while (runEnd == n_) {
      // A refill moves the window's bytes even when it finds no more.
      const std::size_t scanned = runEnd - mark_;
      const bool gotMore = refill();
      runEnd = mark_ + scanned;
      if (!gotMore) break;
      runEnd = plainRunEnd(runEnd);
    }
    return runEnd;
  }

  // A string at the position (which must be its opening double quote), decoded: a view of the
  // input, or of the reader's buffer when the string has escapes (valid until the next string).
  std::string_view string() {
    expect('"');
    beginToken();
    std::size_t runEnd = runEndFromMark();
    if (runEnd < n_ && s_[runEnd] == '"') {
      // No escapes: the text is the input bytes themselves.
      endToken();
      pos_ = runEnd + 1;
      if (!json_internal::isValidUTF8(s_ + mark_, runEnd - mark_)) fail(pos_, "invalid UTF-8 in string");
      return std::string_view(reinterpret_cast<const char*>(s_ + mark_), runEnd - mark_);
    }
    std::string& buffer = buffer_;
    buffer.clear();
    for (;;) {
      buffer.append(reinterpret_cast<const char*>(s_ + mark_), runEnd - mark_);
      pos_ = runEnd;
      // What the buffer holds need not stay in the window.
      mark_ = pos_;
      if (pos_ >= n_) fail(pos_, "unterminated string");
      if (s_[pos_] == '"') {
        endToken();
        ++pos_;
        if (!json_internal::isValidUTF8(reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()))
          fail(pos_, "invalid UTF-8 in string");
        return buffer;
      }
      ++pos_;  // the backslash
      mark_ = pos_;
      escape(buffer);
      mark_ = pos_;
      runEnd = runEndFromMark();
    }
  }

  void escape(std::string& buffer) {
    if (!more()) fail(pos_, "unterminated escape");
    const std::uint8_t c = s_[pos_++];
    switch (c) {
      case '"': buffer.push_back('"'); return;
      case '\\': buffer.push_back('\\'); return;
      case '/': buffer.push_back('/'); return;
      case 'b': buffer.push_back('\b'); return;
      case 'f': buffer.push_back('\f'); return;
      case 'n': buffer.push_back('\n'); return;
      case 'r': buffer.push_back('\r'); return;
      case 't': buffer.push_back('\t'); return;
      case 'u': appendUTF8(buffer, unicodeEscape()); return;
      default: fail(pos_, "invalid escape");
    }
  }

  std::uint32_t fourHexDigits() {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      if (!more()) fail(pos_, "unterminated unicode escape");
      const int digit = hexDigitValue(s_[pos_]);
      if (digit < 0) fail(pos_, "invalid unicode escape");
      value = value * 16 + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return value;
  }

  std::uint32_t unicodeEscape() {
    const std::uint32_t u = fourHexDigits();
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (!at('\\')) fail(pos_, "unpaired surrogate");
      ++pos_;
      if (!at('u')) fail(pos_, "unpaired surrogate");
      ++pos_;
      const std::uint32_t l = fourHexDigits();
      if (l < 0xDC00 || l > 0xDFFF) fail(pos_, "invalid low surrogate");
      return 0x10000 + (u - 0xD800) * 0x400 + (l - 0xDC00);
    }
    if (u >= 0xDC00 && u <= 0xDFFF) fail(pos_, "invalid code point");
    return u;
  }

  const std::uint8_t* s_ = nullptr;
  std::size_t n_ = 0;
  std::size_t pos_ = 0;
  std::size_t base_ = 0;
  std::size_t mark_ = 0;
  bool active_ = false;
  ByteSource* source_ = nullptr;
  bool ended_ = true;
  std::size_t steps_ = 0;
  // Reading a part of a document (parsePart).
  bool partMode_ = false;
  bool topIsObject_ = false;
  std::span<const std::uint64_t> ends_;
  std::size_t nextEnd_ = 0;
  bool stopped_ = false;
  bool closedTop_ = false;
  // Declared before the scratch lists, which may still hold its values when a parse fails.
  StructuredDocumentBuilder build_;
  std::vector<std::uint8_t> window_;
  std::string buffer_;
  std::vector<Frame> frames_;
  std::vector<StructuredDocumentBuilder::Key> keys_;  // per open object: the key of the member being read
  std::vector<StructuredValue> items_;
  std::vector<Field> fields_;
};

}  // namespace

StructuredValue JSONParser::parse(std::span<const std::uint8_t> data) const {
  const std::uint8_t* bytes = data.data();
  std::size_t size = data.size();
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  Reader reader(bytes, size);
  return reader.document();
}

StructuredValue JSONParser::parse(ByteSource& source, std::size_t piece) const {
  Reader reader(source, std::max<std::size_t>(piece, 1));
  return reader.document();
}

JSONParser::Part JSONParser::parsePart(ByteSource& source, std::uint64_t start, bool topIsObject,
                                       std::span<const std::uint64_t> ends, std::size_t piece) const {
  Reader reader(source, std::max<std::size_t>(piece, 1), start);
  return reader.part(topIsObject, start == 0, ends);
}

StructuredValue JSONParser::parse(std::string_view data) const {
  return parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace drevalon
