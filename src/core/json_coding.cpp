#include "core/json_coding.h"

namespace drevalon::json_coding {

void typeMismatch(const Path& path, const std::string& expected) {
  throw DecodingError(DecodingError::Kind::typeMismatch, path, "Expected to decode " + expected + " but found another type.");
}

const nlohmann::json& requireObject(const nlohmann::json& j, const Path& path) {
  if (!j.is_object()) typeMismatch(path, "an object");
  return j;
}

const nlohmann::json& requireArray(const nlohmann::json& j, const Path& path) {
  if (!j.is_array()) typeMismatch(path, "an array");
  return j;
}

const nlohmann::json& requireMember(const nlohmann::json& j, const std::string& key, const Path& path) {
  requireObject(j, path);
  auto it = j.find(key);
  if (it == j.end()) {
    throw DecodingError(DecodingError::Kind::keyNotFound, path, "No value associated with key \"" + key + "\".");
  }
  if (it->is_null()) {
    throw DecodingError(DecodingError::Kind::valueNotFound, appended(path, key), "Expected a value but found null instead.");
  }
  return *it;
}

const nlohmann::json* optionalMember(const nlohmann::json& j, const std::string& key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string asString(const nlohmann::json& j, const Path& path) {
  if (!j.is_string()) typeMismatch(path, "a string");
  return j.get<std::string>();
}

std::int64_t asInteger(const nlohmann::json& j, const Path& path) {
  // nlohmann counts unsigned numbers as integers too, so the unsigned case must come first or a
  // value above INT64_MAX would wrap to a negative one.
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) {
      throw DecodingError(DecodingError::Kind::dataCorrupted, path, "Number does not fit in a 64-bit integer.");
    }
    return static_cast<std::int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_float()) {
    // An integral value written with a fraction or exponent ("2.0", "3e2") is still that integer;
    // anything with a real fractional part is refused.
    double d = j.get<double>();
    if (d == d && d >= -9.2e18 && d <= 9.2e18 && static_cast<double>(static_cast<std::int64_t>(d)) == d) {
      return static_cast<std::int64_t>(d);
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path, "Number " + j.dump() + " is not an integer.");
  }
  typeMismatch(path, "an integer");
}

double asDouble(const nlohmann::json& j, const Path& path) {
  if (!j.is_number()) typeMismatch(path, "a number");
  return j.get<double>();
}

bool asBool(const nlohmann::json& j, const Path& path) {
  if (!j.is_boolean()) typeMismatch(path, "a boolean");
  return j.get<bool>();
}

namespace {

// Whether any value of the text lies more than `maxDepth` containers deep (the top-level value is
// at depth 0, what it holds at depth 1). Scanned ahead of the parse rather than checked in a parse
// callback: nlohmann's callback parser searches a container's members each time one of them ends,
// which made reading a report of 300,000 changes take the better part of a minute.
bool nestedTooDeep(std::string_view bytes, int maxDepth) {
  std::int64_t open = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '[':
      case '{':
        if (open > maxDepth) return true;
        ++open;
        break;
      case ']':
      case '}':
        if (open > 0) --open;
        break;
      case ' ': case '\t': case '\n': case '\r': case ',': case ':':
        break;
      case '"':
        inString = true;
        [[fallthrough]];
      default:
        // A key or a value inside `open` containers.
        if (open > maxDepth) return true;
        break;
    }
  }
  return false;
}

}  // namespace

nlohmann::json parse(std::string_view bytes, int maxDepth) {
  struct TooDeep {};
  try {
    if (nestedTooDeep(bytes, maxDepth)) throw TooDeep{};
    return nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::parse_error& e) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "The given data was not valid JSON (at byte " + std::to_string(e.byte) + ").");
  } catch (const nlohmann::json::exception&) {
    // A number beyond the range of a double ("1e400").
    throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data holds a number out of range.");
  } catch (const TooDeep&) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "The given data is nested more than " + std::to_string(maxDepth) + " levels deep.");
  }
}

std::string requireString(const nlohmann::json& j, const std::string& key, const Path& path) {
  return asString(requireMember(j, key, path), appended(path, key));
}

std::int64_t requireInteger(const nlohmann::json& j, const std::string& key, const Path& path) {
  return asInteger(requireMember(j, key, path), appended(path, key));
}

std::optional<std::string> optionalString(const nlohmann::json& j, const std::string& key, const Path& path) {
  const nlohmann::json* member = optionalMember(j, key);
  if (member == nullptr) return std::nullopt;
  return asString(*member, appended(path, key));
}

}  // namespace drevalon::json_coding
