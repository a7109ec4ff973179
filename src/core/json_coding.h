// Strict JSON reading helpers shared by every decoder of our own files.
//
// They refuse what a lenient reader would coerce (1.5 as an integer, "3" as a number) and throw
// DecodingError with the coding path, so a bad file fails to decode instead of half-loading.
//
//   auto impact = json_coding::requireInteger(object, "impact", path);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decoding_error.h"

namespace drevalon::json_coding {

using Path = std::vector<std::string>;

inline Path appended(Path path, std::string key) {
  path.push_back(std::move(key));
  return path;
}

[[noreturn]] void typeMismatch(const Path& path, const std::string& expected);

const nlohmann::json& requireObject(const nlohmann::json& j, const Path& path);
const nlohmann::json& requireArray(const nlohmann::json& j, const Path& path);

// The member `key` of object `j`; keyNotFound when absent, valueNotFound when null.
const nlohmann::json& requireMember(const nlohmann::json& j, const std::string& key, const Path& path);
// The member, or nullptr when absent or null.
const nlohmann::json* optionalMember(const nlohmann::json& j, const std::string& key);

std::string asString(const nlohmann::json& j, const Path& path);
std::int64_t asInteger(const nlohmann::json& j, const Path& path);  // JSON integers only
double asDouble(const nlohmann::json& j, const Path& path);         // any JSON number
bool asBool(const nlohmann::json& j, const Path& path);

// Parses a document of our own (a report, a rules file). Anything that is not JSON, a number
// beyond a double, or nesting deeper than `maxDepth` becomes a dataCorrupted DecodingError, so a
// hostile file never builds a huge tree or escapes as another exception type.
nlohmann::json parse(std::string_view bytes, int maxDepth = 128);

std::string requireString(const nlohmann::json& j, const std::string& key, const Path& path);
std::int64_t requireInteger(const nlohmann::json& j, const std::string& key, const Path& path);
std::optional<std::string> optionalString(const nlohmann::json& j, const std::string& key, const Path& path);

}  // namespace drevalon::json_coding
