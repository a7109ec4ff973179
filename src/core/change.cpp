/*
 * Implements the change model's text forms, JSON forms and hashes. Each enum has a raw-value
 * writer and a checked reader that returns nullopt for unknown input; the from_json functions turn
 * that nullopt into a dataCorrupted DecodingError. A location encodes as an object with one key,
 * its alternative's name, whose value is an object holding the payload under "_0", and
 * locationFromJSON requires exactly one such key. The std::hash specialisations at the end mix
 * their fields with one shared combining step.
 */
#include "core/change.h"

#include <nlohmann/json.hpp>

#include "core/json_coding.h"

namespace drevalon {

// For "text.lineEnding" this gives "text", for "core" the whole value, and for ".x" an empty
// domain.
std::string ChangeKind::domain() const {
  auto dot = rawValue_.find('.');
  return dot == std::string::npos ? rawValue_ : rawValue_.substr(0, dot);
}

const char* rawValue(ChangeCategory c) {
  switch (c) {
    case ChangeCategory::content: return "content";
    case ChangeCategory::structure: return "structure";
    case ChangeCategory::metadata: return "metadata";
    case ChangeCategory::cosmetic: return "cosmetic";
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  return "content";
}

// Matching is exact and case-sensitive, so "Content" gives nullopt.
std::optional<ChangeCategory> changeCategoryFromRawValue(std::string_view s) {
  for (auto c : kAllChangeCategories) {
    if (s == rawValue(c)) return c;
  }
  return std::nullopt;
}

std::optional<ChangeImpact> changeImpactFromRawValue(std::int64_t v) {
  // Accepts 0 to 3, the raw values of none through major; -1 or 4 give nullopt.
  if (v < 0 || v > 3) return std::nullopt;
  return static_cast<ChangeImpact>(v);
}

std::optional<Confidence> confidenceFromRawValue(std::int64_t v) {
  // The same check for possible (0) through certain (2).
  if (v < 0 || v > 2) return std::nullopt;
  return static_cast<Confidence>(v);
}

const char* name(Confidence c) {
  switch (c) {
    case Confidence::possible: return "possible";
    case Confidence::likely: return "likely";
    case Confidence::certain: return "certain";
  }
  return "certain";
}

// These names are the JSON keys of a location, so renaming one changes the encoded form and what
// locationFromJSON accepts.
const char* alternativeName(ChangeLocation::Alternative a) {
  switch (a) {
    case ChangeLocation::Alternative::page: return "page";
    case ChangeLocation::Alternative::keyPath: return "keyPath";
    case ChangeLocation::Alternative::relativePath: return "relativePath";
    case ChangeLocation::Alternative::paragraph: return "paragraph";
    case ChangeLocation::Alternative::row: return "row";
    case ChangeLocation::Alternative::index: return "index";
    case ChangeLocation::Alternative::named: return "named";
  }
  return "named";
}

namespace {
// Appending to a named prefix (rather than `"literal" + std::to_string(n)`) also keeps GCC 12's
// -Wrestrict false positive at -O3 away.
std::string numbered(const char* prefix, std::int64_t n) {
  std::string out(prefix);
  out.append(std::to_string(n));
  return out;
}
}  // namespace

// Numbered alternatives get a prefix, so row 7 gives "row 7" and index 3 gives "#3"; text
// alternatives return their text unchanged.
std::string ChangeLocation::description() const {
  switch (alternative_) {
    case Alternative::page: return numbered("page ", number());
    case Alternative::paragraph: return numbered("paragraph ", number());
    case Alternative::row: return numbered("row ", number());
    case Alternative::index: return numbered("#", number());
    case Alternative::keyPath:
    case Alternative::relativePath:
    case Alternative::named: return text();
  }
  // Reached only for an alternative outside the seven enumerators.
  return {};
}

void to_json(nlohmann::json& j, const ChangeKind& k) { j = k.rawValue(); }
// Any string is taken as a kind; the "domain.name" form is not checked.
void from_json(const nlohmann::json& j, ChangeKind& k) { k = ChangeKind(json_coding::asString(j, {})); }

void to_json(nlohmann::json& j, const ChangeCategory& c) { j = rawValue(c); }
void from_json(const nlohmann::json& j, ChangeCategory& c) {
  auto text = json_coding::asString(j, {});
  auto value = changeCategoryFromRawValue(text);
  // The message quotes the text received, e.g. "…invalid String value Content".
  if (!value) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "Cannot initialize ChangeCategory from invalid String value " + text);
  }
  c = *value;
}

// Impacts and confidences encode as integers, so major is written as 3.
void to_json(nlohmann::json& j, const ChangeImpact& i) { j = rawValue(i); }
void from_json(const nlohmann::json& j, ChangeImpact& i) {
  auto n = json_coding::asInteger(j, {});
  auto value = changeImpactFromRawValue(n);
  if (!value) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "Cannot initialize ChangeImpact from invalid Int value " + std::to_string(n));
  }
  i = *value;
}

void to_json(nlohmann::json& j, const Confidence& c) { j = rawValue(c); }
void from_json(const nlohmann::json& j, Confidence& c) {
  auto n = json_coding::asInteger(j, {});
  auto value = confidenceFromRawValue(n);
  if (!value) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        "Cannot initialize Confidence from invalid Int value " + std::to_string(n));
  }
  c = *value;
}

void to_json(nlohmann::json& j, const ChangeDetail& d) {
  j = nlohmann::json::object();
  j["name"] = d.name;
  // Absent values are left out of the object rather than written as null.
  if (d.old) j["old"] = *d.old;
  if (d.new_) j["new"] = *d.new_;
}

void from_json(const nlohmann::json& j, ChangeDetail& d) {
  d.name = json_coding::requireString(j, "name", {});
  // The keys "old" and "new" match those to_json writes, so a detail survives a round trip.
  d.old = json_coding::optionalString(j, "old", {});
  d.new_ = json_coding::optionalString(j, "new", {});
}

// page 4 encodes as {"page":{"_0":4}}, and keyPath "a.b" as {"keyPath":{"_0":"a.b"}}.
nlohmann::json locationToJSON(const ChangeLocation& location) {
  nlohmann::json payload = nlohmann::json::object();
  if (location.holdsNumber()) {
    payload["_0"] = location.number();
  } else {
    payload["_0"] = location.text();
  }
  nlohmann::json j = nlohmann::json::object();
  j[alternativeName(location.alternative())] = std::move(payload);
  return j;
}

ChangeLocation locationFromJSON(const nlohmann::json& j) {
  using A = ChangeLocation::Alternative;
  json_coding::requireObject(j, {});
  std::optional<A> found;
  int count = 0;
  // Counts on named being the last enumerator; an alternative added after it would never be looked
  // for.
  for (int ordinal = 0; ordinal <= static_cast<int>(A::named); ++ordinal) {
    auto a = static_cast<A>(ordinal);
    if (j.contains(alternativeName(a))) {
      found = a;
      ++count;
    }
  }
  // Zero known keys fail here, as do two such as page and row together; unrelated extra keys are
  // not counted.
  if (count != 1) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {}, "Invalid number of keys found, expected one.");
  }
  const std::string name = alternativeName(*found);
  // The payload must be an object, and the error path names the alternative's key.
  const auto& inner = json_coding::requireObject(j.at(name), {name});
  switch (*found) {
    // Page, paragraph, row and index require an integer payload; the other three require a string.
    case A::page: return ChangeLocation::page(json_coding::requireInteger(inner, "_0", {name}));
    case A::paragraph: return ChangeLocation::paragraph(json_coding::requireInteger(inner, "_0", {name}));
    case A::row: return ChangeLocation::row(json_coding::requireInteger(inner, "_0", {name}));
    case A::index: return ChangeLocation::index(json_coding::requireInteger(inner, "_0", {name}));
    case A::keyPath: return ChangeLocation::keyPath(json_coding::requireString(inner, "_0", {name}));
    case A::relativePath: return ChangeLocation::relativePath(json_coding::requireString(inner, "_0", {name}));
    case A::named: return ChangeLocation::named(json_coding::requireString(inner, "_0", {name}));
  }
  // Not reached while the switch covers every alternative; without it the function could end
  // without a return.
  throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "Unknown location.");
}

}  // namespace drevalon

namespace {
// Mixes value into seed with an odd constant and shifts of the seed, so the order of combining
// matters.
inline void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace

std::size_t std::hash<drevalon::ChangeLocation>::operator()(const drevalon::ChangeLocation& l) const noexcept {
  // Seeding with the alternative keeps page 3 and row 3 apart before the payload is mixed in.
  std::size_t seed = std::hash<int>()(l.ordinal());
  hashCombine(seed, l.holdsNumber() ? std::hash<std::int64_t>()(l.number()) : std::hash<std::string>()(l.text()));
  return seed;
}

std::size_t std::hash<drevalon::ChangeDetail>::operator()(const drevalon::ChangeDetail& d) const noexcept {
  std::size_t seed = std::hash<std::string>()(d.name);
  for (const auto* v : {&d.old, &d.new_}) {
    // Mixing in presence keeps an absent value apart from an empty string, and old-only apart from
    // new-only.
    hashCombine(seed, v->has_value() ? 1 : 0);
    if (v->has_value()) hashCombine(seed, std::hash<std::string>()(**v));
  }
  return seed;
}
