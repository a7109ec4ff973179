#include "preview/preview_report_reader.h"

#include <array>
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

// Whether a value reads as an integer at once: what the report reader takes without a second look.
bool plainInteger(const json& j) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  return j.is_number_integer();
}

bool optionalText(const json& j) { return j.is_null() || j.is_string(); }

// The SAX handler. Every object the report reader looks into is gathered as the values of its
// known keys only (scalars as they are, containers as empty ones of their type), and checked when
// it ends: changes and details by a quick look at the types first, and with the report reader's
// own helpers, in its order, whenever the quick look finds anything unusual. The elements of the
// three lists are checked one by one as they end; their first failure stands for the list.
class Reader {
 public:
  explicit Reader(PreviewSummary& summary) : summary_(summary) {}

  std::optional<DecodingError> parseFailure;
  std::optional<DecodingError> decodeFailure;

  bool null() { return wanted() ? scalar(json()) : true; }
  bool boolean(bool value) { return wanted() ? scalar(json(value)) : true; }
  bool number_integer(json::number_integer_t value) { return wanted() ? scalar(json(value)) : true; }
  bool number_unsigned(json::number_unsigned_t value) { return wanted() ? scalar(json(value)) : true; }
  bool number_float(json::number_float_t value, const std::string&) { return wanted() ? scalar(json(value)) : true; }
  bool string(std::string& value) { return wanted() ? scalar(json(std::move(value))) : true; }
  bool binary(json::binary_t&) { return wanted() ? scalar(json()) : true; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(std::string& name) {
    Frame& frame = frames_.back();
    frame.slot = slotOf(frame.kind, name);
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

  static constexpr std::size_t kSlots = 11;
  using Keys = std::array<std::string_view, kSlots>;
  static constexpr Keys kRootKeys = {"changes", "comparator", "confidence", "elapsedSeconds", "formatVersion",
                                     "headline", "identical", "itemA", "itemB", "reasoning", "truncated"};
  static constexpr Keys kItemKeys = {"name", "contentType", "byteSize", "sha256"};
  static constexpr Keys kChangeKeys = {"category", "confidence", "details", "impact", "kind", "location", "summary"};
  static constexpr Keys kDetailKeys = {"name", "old", "new"};
  enum RootSlot { changes = 0, itemA = 7, itemB = 8, reasoning = 9 };
  enum ChangeSlot { category = 0, confidence = 1, details = 2, impact = 3, kind = 4, location = 5, summary = 6 };
  enum DetailSlot { name = 0, old = 1, new_ = 2 };

  struct Frame {
    Kind kind = Kind::skip;
    int slot = -1;                  // object frames: the known key of the value being read, or -1
    std::uint16_t present = 0;      // object frames: which slots have a value
    std::array<json, kSlots> values;  // object frames: the last value of each known key
    std::size_t index = 0;          // change, details and detail frames: the place in their list
    std::size_t changeIndex = 0;    // details and detail frames: the change they belong to
    std::size_t count = 0;          // list frames: the elements so far
    std::optional<DecodingError> failure;  // the first element that failed (lists), or the details' (a change)
  };

  // The open containers, innermost last. Frames are kept and reused once closed, so the values
  // they hold are not made and unmade for every change of a long list.
  class Stack {
   public:
    bool empty() const { return depth_ == 0; }
    Frame& back() { return frames_[depth_ - 1]; }
    const Frame& back() const { return frames_[depth_ - 1]; }
    Frame& push() {
      if (depth_ == frames_.size()) frames_.emplace_back();
      Frame& frame = frames_[depth_++];
      frame.kind = Kind::skip;
      frame.slot = -1;
      frame.present = 0;
      frame.index = frame.changeIndex = frame.count = 0;
      frame.failure.reset();
      return frame;
    }
    // The closed frame stays valid until the next push.
    Frame& pop() { return frames_[--depth_]; }

   private:
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
  };

  static const Keys* keysOf(Kind kind) {
    switch (kind) {
      case Kind::root: return &kRootKeys;
      case Kind::item: return &kItemKeys;
      case Kind::change: return &kChangeKeys;
      case Kind::detail: return &kDetailKeys;
      default: return nullptr;
    }
  }

  static int slotOf(Kind kind, std::string_view key) {
    const Keys* keys = keysOf(kind);
    if (keys == nullptr) return -1;
    for (std::size_t i = 0; i < kSlots && !(*keys)[i].empty(); ++i) {
      if ((*keys)[i] == key) return static_cast<int>(i);
    }
    return -1;
  }

  // The values as an object of the report, for the report reader's helpers.
  static json objectOf(const Frame& frame) {
    json object = json::object();
    const Keys& keys = *keysOf(frame.kind);
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (frame.present & (1u << i)) object[std::string(keys[i])] = frame.values[i];
    }
    return object;
  }

  static Path changePath(std::size_t index) { return {"changes", std::to_string(index)}; }
  static Path detailPath(std::size_t change, std::size_t index) {
    return {"changes", std::to_string(change), "details", std::to_string(index)};
  }

  bool wanted() const {
    if (frames_.empty()) return true;
    const Frame& frame = frames_.back();
    switch (frame.kind) {
      case Kind::skip: return false;
      case Kind::changes:
      case Kind::details:
      case Kind::reasoning: return true;
      default: return frame.slot >= 0;
    }
  }

  // A value begins in the innermost frame: what it is read as there, and where its failure goes.
  // Returns the kind of frame a container opened here becomes.
  Kind place(json&& value) {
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
        const int slot = parent.slot;
        if (slot < 0) return Kind::skip;
        const bool isArray = value.is_array();
        const bool isObject = value.is_object();
        parent.values[static_cast<std::size_t>(slot)] = std::move(value);
        parent.present |= static_cast<std::uint16_t>(1u << slot);
        if (parent.kind == Kind::root && slot == RootSlot::changes) {
          summary_.changeSummaries.clear();
          summary_.changeCount = 0;
          changesFailure_.reset();
          return isArray ? Kind::changes : Kind::skip;
        }
        if (parent.kind == Kind::root && slot == RootSlot::reasoning) {
          summary_.reasons.clear();
          summary_.reasonCount = 0;
          reasoningFailure_.reset();
          return isArray ? Kind::reasoning : Kind::skip;
        }
        if (parent.kind == Kind::root && (slot == RootSlot::itemA || slot == RootSlot::itemB)) {
          return isObject ? Kind::item : Kind::skip;
        }
        if (parent.kind == Kind::change && slot == ChangeSlot::details) {
          parent.failure.reset();
          return isArray ? Kind::details : Kind::skip;
        }
        return Kind::skip;
      }
      case Kind::changes:
      case Kind::details: {
        const std::size_t index = parent.count++;
        if (value.is_object()) return parent.kind == Kind::changes ? Kind::change : Kind::detail;
        if (!parent.failure) {
          const Path path = parent.kind == Kind::changes ? changePath(index) : detailPath(parent.changeIndex, index);
          parent.failure = failureOf([&] { json_coding::requireObject(value, path); });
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

  bool scalar(json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(bool isObject) {
    if (!wanted()) {
      frames_.push();
      return true;
    }
    std::size_t index = 0;
    std::size_t changeIndex = 0;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      if (parent.kind == Kind::changes || parent.kind == Kind::details) {
        index = parent.count;
        changeIndex = parent.kind == Kind::changes ? parent.count : parent.changeIndex;
      } else if (parent.kind == Kind::change) {
        changeIndex = parent.index;
      }
    }
    const Kind kind = place(isObject ? json::object() : json::array());
    Frame& frame = frames_.push();
    frame.kind = kind;
    frame.index = index;
    frame.changeIndex = changeIndex;
    return true;
  }

  bool close() {
    Frame& frame = frames_.pop();
    switch (frame.kind) {
      case Kind::root:
        decodeFailure = failureOf([&] { finishRoot(frame); });
        break;
      case Kind::item: {
        Frame& root = frames_.back();
        root.values[static_cast<std::size_t>(root.slot)] = objectOf(frame);
        break;
      }
      case Kind::change: {
        std::optional<DecodingError>& failure = frames_.back().failure;
        std::optional<DecodingError> own;
        if (!plainChange(frame)) own = failureOf([&] { finishChange(frame); });
        if (own && !failure) failure = std::move(own);
        if (!own && summary_.changeSummaries.size() < kPreviewListLength) {
          summary_.changeSummaries.push_back(frame.values[ChangeSlot::summary].get<std::string>());
        }
        break;
      }
      case Kind::detail: {
        std::optional<DecodingError>& failure = frames_.back().failure;
        if (!failure && !plainDetail(frame)) {
          failure = failureOf([&] {
            const json j = objectOf(frame);
            const Path path = detailPath(frame.changeIndex, frame.index);
            json_coding::requireString(j, "name", path);
            json_coding::optionalString(j, "old", path);
            json_coding::optionalString(j, "new", path);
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

  static bool has(const Frame& frame, int slot) { return (frame.present & (1u << slot)) != 0; }

  // A change or detail of the usual shape, which the report reader takes as it is.
  static bool plainChange(const Frame& change) {
    const auto& v = change.values;
    return has(change, ChangeSlot::category) && v[ChangeSlot::category].is_string() &&
           has(change, ChangeSlot::confidence) && plainInteger(v[ChangeSlot::confidence]) &&
           has(change, ChangeSlot::details) && v[ChangeSlot::details].is_array() && !change.failure &&
           has(change, ChangeSlot::impact) && plainInteger(v[ChangeSlot::impact]) &&
           has(change, ChangeSlot::kind) && v[ChangeSlot::kind].is_string() &&
           (!has(change, ChangeSlot::location) || optionalText(v[ChangeSlot::location])) &&
           has(change, ChangeSlot::summary) && v[ChangeSlot::summary].is_string();
  }
  static bool plainDetail(const Frame& detail) {
    const auto& v = detail.values;
    return has(detail, DetailSlot::name) && v[DetailSlot::name].is_string() &&
           (!has(detail, DetailSlot::old) || optionalText(v[DetailSlot::old])) &&
           (!has(detail, DetailSlot::new_) || optionalText(v[DetailSlot::new_]));
  }

  // In the order of the report reader, which reports the first failure it meets.
  static void finishChange(const Frame& change) {
    const json j = objectOf(change);
    const Path path = changePath(change.index);
    json_coding::requireString(j, "category", path);
    json_coding::requireInteger(j, "confidence", path);
    json_coding::requireArray(json_coding::requireMember(j, "details", path), appended(path, "details"));
    if (change.failure) throw *change.failure;
    json_coding::requireInteger(j, "impact", path);
    json_coding::requireString(j, "kind", path);
    json_coding::optionalString(j, "location", path);
    json_coding::requireString(j, "summary", path);
  }

  void finishRoot(const Frame& frame) {
    const json j = objectOf(frame);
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
  Stack frames_;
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
