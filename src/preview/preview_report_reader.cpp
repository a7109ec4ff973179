#include "preview/preview_report_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <optional>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/json_coding.h"

namespace drevalon::preview {
namespace {

using json = nlohmann::json;
using json_coding::Path;
using json_coding::appended;

// The report reader's own nesting limit: a report is five levels deep.
constexpr int kMaxNestingDepth = 128;

// The nesting check of the report reader, one piece at a time: whether any value lies more than
// kMaxNestingDepth containers deep. Run over the whole text, ahead of the grammar, so a text that
// is both too deep and malformed is refused for its depth as the report reader refuses it.
class DepthCheck {
 public:
  // False once the text is known to be too deep.
  bool scan(std::string_view piece) {
    for (const char c : piece) {
      if (inString_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          inString_ = false;
        }
        continue;
      }
      switch (c) {
        case '[':
        case '{':
          if (open_ > kMaxNestingDepth) return !(tooDeep_ = true);
          ++open_;
          break;
        case ']':
        case '}':
          if (open_ > 0) --open_;
          break;
        case ' ': case '\t': case '\n': case '\r': case ',': case ':':
          break;
        case '"':
          inString_ = true;
          [[fallthrough]];
        default:
          if (open_ > kMaxNestingDepth) return !(tooDeep_ = true);
          break;
      }
    }
    return true;
  }
  bool tooDeep() const { return tooDeep_; }

 private:
  std::int64_t open_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  bool tooDeep_ = false;
};

// Hands the source's pieces to the JSON parser as a stream, each one depth-checked first.
class SourceBuffer : public std::streambuf {
 public:
  SourceBuffer(const PreviewTextSource& source, DepthCheck& depth) : source_(source), depth_(depth) {}

  // Reads the rest of the text through the depth check only.
  void drain() {
    while (!ended_ && !depth_.tooDeep()) next();
  }

 protected:
  int_type underflow() override {
    while (gptr() == egptr()) {
      if (ended_ || !next()) return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
  }

 private:
  bool next() {
    piece_.clear();
    if (!source_(piece_) || !depth_.scan(piece_)) {
      ended_ = true;
      piece_.clear();
    }
    setg(piece_.data(), piece_.data(), piece_.data() + piece_.size());
    return !ended_;
  }

  const PreviewTextSource& source_;
  DepthCheck& depth_;
  std::string piece_;
  bool ended_ = false;
};

template <class Check>
std::optional<DecodingError> failureOf(Check&& check) {
  try {
    check();
    return std::nullopt;
  } catch (const DecodingError& e) {
    return e;
  }
}

void decodeItem(const json& j, const Path& path) {
  json_coding::requireObject(j, path);
  json_coding::requireString(j, "name", path);
  json_coding::requireString(j, "contentType", path);
  if (const json* size = json_coding::optionalMember(j, "byteSize")) json_coding::asInteger(*size, appended(path, "byteSize"));
  json_coding::optionalString(j, "sha256", path);
}

// The SAX handler. Every object the report reader looks into is gathered as a small object of its
// known keys only (scalars as they are, containers as empty ones of their type), and checked with
// the report reader's own helpers, in its order, when it ends. The elements of the three lists are
// checked one by one as they end; their first failure stands for the list.
class Reader {
 public:
  explicit Reader(PreviewSummary& summary) : summary_(summary) {}

  std::optional<DecodingError> parseFailure;
  std::optional<DecodingError> decodeFailure;

  bool null() { return scalar(json()); }
  bool boolean(bool value) { return scalar(json(value)); }
  bool number_integer(json::number_integer_t value) { return scalar(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return scalar(json(value)); }
  bool string(std::string& value) { return scalar(json(std::move(value))); }
  bool binary(json::binary_t&) { return scalar(json()); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(std::string& name) {
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    if (dynamic_cast<const json::parse_error*>(&error) != nullptr) {
      parseFailure = DecodingError(DecodingError::Kind::dataCorrupted, {},
                                   "The given data was not valid JSON (at byte " + std::to_string(position) + ").");
    } else {
      parseFailure = DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data holds a number out of range.");
    }
    return false;
  }

 private:
  enum class Kind { root, item, change, detail, changes, details, reasoning, skip };

  struct Frame {
    Kind kind = Kind::skip;
    Path path;
    json fields = json::object();  // object frames: the last value of each known key
    std::string key;               // object frames: the key of the value being read
    std::size_t count = 0;         // list frames: the elements so far
    std::optional<DecodingError> failure;  // the first element that failed (lists), or the list's (objects)
  };

  static bool known(Kind kind, const std::string& key) {
    static const std::vector<std::string> root = {"changes", "comparator", "confidence", "elapsedSeconds",
                                                  "formatVersion", "headline", "identical", "itemA",
                                                  "itemB", "reasoning", "truncated"};
    static const std::vector<std::string> item = {"name", "contentType", "byteSize", "sha256"};
    static const std::vector<std::string> change = {"category", "confidence", "details", "impact",
                                                    "kind", "location", "summary"};
    static const std::vector<std::string> detail = {"name", "old", "new"};
    const std::vector<std::string>* keys = kind == Kind::root     ? &root
                                           : kind == Kind::item   ? &item
                                           : kind == Kind::change ? &change
                                           : kind == Kind::detail ? &detail
                                                                  : nullptr;
    return keys != nullptr && std::find(keys->begin(), keys->end(), key) != keys->end();
  }

  // A value begins in the innermost frame: what it is read as there, and where its failure goes.
  // Returns the kind of frame a container opened here becomes.
  Kind place(const json& value) {
    if (frames_.empty()) {
      if (!value.is_object()) decodeFailure = failureOf([&] { json_coding::requireObject(value, {}); });
      return value.is_object() ? Kind::root : Kind::skip;
    }
    Frame& parent = frames_.back();
    switch (parent.kind) {
      case Kind::root:
      case Kind::item:
      case Kind::change:
      case Kind::detail: {
        if (!known(parent.kind, parent.key)) return Kind::skip;
        parent.fields[parent.key] = value;
        if (parent.kind == Kind::root && parent.key == "changes") {
          summary_.changeSummaries.clear();
          summary_.changeCount = 0;
          changesFailure_.reset();
          return value.is_array() ? Kind::changes : Kind::skip;
        }
        if (parent.kind == Kind::root && parent.key == "reasoning") {
          summary_.reasons.clear();
          summary_.reasonCount = 0;
          reasoningFailure_.reset();
          return value.is_array() ? Kind::reasoning : Kind::skip;
        }
        if (parent.kind == Kind::root && (parent.key == "itemA" || parent.key == "itemB")) {
          return value.is_object() ? Kind::item : Kind::skip;
        }
        if (parent.kind == Kind::change && parent.key == "details") {
          parent.failure.reset();
          return value.is_array() ? Kind::details : Kind::skip;
        }
        return Kind::skip;
      }
      case Kind::changes:
      case Kind::details: {
        const std::size_t index = parent.count++;
        if (value.is_object()) return parent.kind == Kind::changes ? Kind::change : Kind::detail;
        if (!parent.failure) {
          parent.failure = failureOf([&] { json_coding::requireObject(value, appended(parent.path, std::to_string(index))); });
        }
        return Kind::skip;
      }
      case Kind::reasoning: {
        const std::size_t index = parent.count++;
        if (value.is_string()) {
          if (summary_.reasons.size() < kPreviewListLength) summary_.reasons.push_back(value.get<std::string>());
        } else if (!parent.failure) {
          parent.failure = failureOf([&] { json_coding::asString(value, {"reasoning", std::to_string(index)}); });
        }
        return Kind::skip;
      }
      case Kind::skip:
        return Kind::skip;
    }
    return Kind::skip;
  }

  bool scalar(json value) {
    place(value);
    return true;
  }

  bool open(bool isObject) {
    const json empty = isObject ? json::object() : json::array();
    Path path;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      switch (parent.kind) {
        case Kind::root:
        case Kind::item:
        case Kind::change:
        case Kind::detail:
          path = appended(parent.path, parent.key);
          break;
        case Kind::changes:
        case Kind::details:
          path = appended(parent.path, std::to_string(parent.count));
          break;
        default:
          break;
      }
    }
    const Kind kind = place(empty);
    Frame frame;
    frame.kind = kind;
    if (kind != Kind::skip) frame.path = std::move(path);
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    switch (frame.kind) {
      case Kind::root:
        decodeFailure = failureOf([&] { finishRoot(frame.fields); });
        break;
      case Kind::item:
        frames_.back().fields[frames_.back().key] = std::move(frame.fields);
        break;
      case Kind::change: {
        std::optional<DecodingError>& failure = frames_.back().failure;
        std::optional<DecodingError> own = failureOf([&] { finishChange(frame); });
        if (own && !failure) failure = std::move(own);
        if (!own && summary_.changeSummaries.size() < kPreviewListLength) {
          summary_.changeSummaries.push_back(frame.fields.at("summary").get<std::string>());
        }
        break;
      }
      case Kind::detail: {
        std::optional<DecodingError>& failure = frames_.back().failure;
        if (!failure) {
          failure = failureOf([&] {
            json_coding::requireString(frame.fields, "name", frame.path);
            json_coding::optionalString(frame.fields, "old", frame.path);
            json_coding::optionalString(frame.fields, "new", frame.path);
          });
        }
        break;
      }
      case Kind::changes:
        changesFailure_ = std::move(frame.failure);
        summary_.changeCount = frame.count;
        break;
      case Kind::details:
        frames_.back().failure = std::move(frame.failure);
        break;
      case Kind::reasoning:
        reasoningFailure_ = std::move(frame.failure);
        summary_.reasonCount = frame.count;
        break;
      case Kind::skip:
        break;
    }
    return true;
  }

  // In the order of the report reader, which reports the first failure it meets.
  static void finishChange(const Frame& change) {
    const json& j = change.fields;
    const Path& path = change.path;
    json_coding::requireString(j, "category", path);
    json_coding::requireInteger(j, "confidence", path);
    json_coding::requireArray(json_coding::requireMember(j, "details", path), appended(path, "details"));
    if (change.failure) throw *change.failure;
    json_coding::requireInteger(j, "impact", path);
    json_coding::requireString(j, "kind", path);
    json_coding::optionalString(j, "location", path);
    json_coding::requireString(j, "summary", path);
  }

  void finishRoot(const json& j) {
    const Path root;
    json_coding::requireArray(json_coding::requireMember(j, "changes", root), {"changes"});
    if (changesFailure_) throw *changesFailure_;
    json_coding::requireString(j, "comparator", root);
    json_coding::requireString(j, "confidence", root);
    const double elapsed = json_coding::asDouble(json_coding::requireMember(j, "elapsedSeconds", root), {"elapsedSeconds"});
    if (!std::isfinite(elapsed)) {
      throw DecodingError(DecodingError::Kind::dataCorrupted, {"elapsedSeconds"}, "Number is not representable as a finite double.");
    }
    json_coding::requireInteger(j, "formatVersion", root);
    summary_.headline = json_coding::requireString(j, "headline", root);
    json_coding::asBool(json_coding::requireMember(j, "identical", root), {"identical"});
    decodeItem(json_coding::requireMember(j, "itemA", root), {"itemA"});
    decodeItem(json_coding::requireMember(j, "itemB", root), {"itemB"});
    json_coding::requireArray(json_coding::requireMember(j, "reasoning", root), {"reasoning"});
    if (reasoningFailure_) throw *reasoningFailure_;
    json_coding::asBool(json_coding::requireMember(j, "truncated", root), {"truncated"});
    summary_.nameA = j.at("itemA").at("name").get<std::string>();
    summary_.nameB = j.at("itemB").at("name").get<std::string>();
  }

  PreviewSummary& summary_;
  std::vector<Frame> frames_;
  std::optional<DecodingError> changesFailure_;
  std::optional<DecodingError> reasoningFailure_;
};

}  // namespace

PreviewSummary decodePreviewSummary(const PreviewTextSource& source) {
  PreviewSummary summary;
  DepthCheck depth;
  SourceBuffer buffer(source, depth);
  std::istream stream(&buffer);
  Reader reader(summary);
  json::sax_parse(stream, &reader);
  if (reader.parseFailure) buffer.drain();
  if (depth.tooDeep()) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "The given data is nested more than " + std::to_string(kMaxNestingDepth) + " levels deep.");
  }
  if (reader.parseFailure) throw *reader.parseFailure;
  if (reader.decodeFailure) throw *reader.decodeFailure;
  return summary;
}

PreviewSummary decodePreviewSummary(std::string_view text) {
  bool given = false;
  return decodePreviewSummary([&](std::string& piece) {
    if (given) return false;
    piece.assign(text);
    given = true;
    return true;
  });
}

}  // namespace drevalon::preview
