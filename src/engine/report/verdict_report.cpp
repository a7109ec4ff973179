/*
 * Converts a Verdict into a flat report of localized strings and numbers, and encodes it to JSON
 * and decodes it back. The constructor resolves every text and change into plain values once, so
 * encoding needs nothing but the report. The to_json overloads write each member under its key and
 * encoded pretty-prints the result. decode parses with a nesting limit, and from_json then checks
 * every member, locating any failure by a path of keys and array indices. Optional members
 * (byteSize, sha256, location) are left out when absent and may be missing on input.
 */
#include "engine/report/verdict_report.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/decoding_error.h"
#include "core/json_coding.h"
#include "core/localization.h"

namespace drevalon {

namespace {

using json_coding::Path;
using json_coding::appended;

// A report is five levels deep; the limit keeps a hostile file of nested brackets from building a
// huge tree before it is refused.
constexpr int kMaxNestingDepth = 128;

// Every decode goes through this, so the depth limit applies before any member is read.
nlohmann::json parseJSON(std::string_view bytes) { return json_coding::parse(bytes, kMaxNestingDepth); }

// A missing key gives nullopt, but a key that is present goes to asInteger with its own path, so a
// wrong type is still checked.
std::optional<std::int64_t> optionalInteger(const nlohmann::json& j, const std::string& key, const Path& path) {
  const nlohmann::json* member = json_coding::optionalMember(j, key);
  if (member == nullptr) return std::nullopt;
  return json_coding::asInteger(*member, appended(path, key));
}

double requireFiniteDouble(const nlohmann::json& j, const std::string& key, const Path& path) {
  const Path at = appended(path, key);
  double value = json_coding::asDouble(json_coding::requireMember(j, key, path), at);
  // A number too large for a double would come back as infinity, which no report can write again.
  if (!std::isfinite(value)) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, at, "Number is not representable as a finite double.");
  }
  return value;
}

bool requireBool(const nlohmann::json& j, const std::string& key, const Path& path) {
  return json_coding::asBool(json_coding::requireMember(j, key, path), appended(path, key));
}

const nlohmann::json& requireArrayMember(const nlohmann::json& j, const std::string& key, const Path& path) {
  return json_coding::requireArray(json_coding::requireMember(j, key, path), appended(path, key));
}

// Used by from_json for a single Item and for the report's itemA and itemB, with the path naming
// which item failed.
VerdictReport::Item decodeItem(const nlohmann::json& j, const Path& path) {
  json_coding::requireObject(j, path);
  VerdictReport::Item item;
  item.name = json_coding::requireString(j, "name", path);
  item.contentType = json_coding::requireString(j, "contentType", path);
  item.byteSize = optionalInteger(j, "byteSize", path);
  item.sha256 = json_coding::optionalString(j, "sha256", path);
  return item;
}

ChangeDetail decodeDetail(const nlohmann::json& j, const Path& path) {
  json_coding::requireObject(j, path);
  ChangeDetail detail;
  detail.name = json_coding::requireString(j, "name", path);
  detail.old = json_coding::optionalString(j, "old", path);
  detail.new_ = json_coding::optionalString(j, "new", path);
  return detail;
}

// Keys are read in the order to_json writes them, and details are decoded one by one with paths
// such as details, 0.
VerdictReport::ReportChange decodeChange(const nlohmann::json& j, const Path& path) {
  json_coding::requireObject(j, path);
  VerdictReport::ReportChange change;
  change.category = json_coding::requireString(j, "category", path);
  change.confidence = json_coding::requireInteger(j, "confidence", path);
  const Path detailsPath = appended(path, "details");
  const nlohmann::json& details = requireArrayMember(j, "details", path);
  change.details.reserve(details.size());
  for (std::size_t i = 0; i < details.size(); ++i) change.details.push_back(decodeDetail(details[i], appended(detailsPath, std::to_string(i))));
  change.impact = json_coding::requireInteger(j, "impact", path);
  change.kind = json_coding::requireString(j, "kind", path);
  change.location = json_coding::optionalString(j, "location", path);
  change.summary = json_coding::requireString(j, "summary", path);
  return change;
}

// The content type is stored as its identifier string, so the report holds no type object.
VerdictReport::Item itemFrom(const ItemSummary& summary) {
  return VerdictReport::Item{summary.displayName, summary.contentType.identifier(), summary.byteSize, summary.sha256};
}

// Whole seconds and the remaining attoseconds, added in that order in double precision.
double secondsOf(std::chrono::nanoseconds elapsed) {
  // For 1,500,000,000 ns: seconds is 1, and the remainder 500,000,000 times 10^9 is 5e17
  // attoseconds; 5e17/1e18 is 0.5, giving 1.5. The remainder is below 10^9, so the product stays
  // under 10^18 and fits in int64, and a negative duration keeps its sign in both parts.
  const std::int64_t nanoseconds = elapsed.count();
  const std::int64_t seconds = nanoseconds / 1'000'000'000;
  const std::int64_t attoseconds = (nanoseconds % 1'000'000'000) * 1'000'000'000;
  return static_cast<double>(attoseconds) / 1e18 + static_cast<double>(seconds);
}

}  // namespace

// Texts are localized once here, so encoding and later reads never localize again.
VerdictReport::VerdictReport(const Verdict& verdict) {
  const CompareResult& result = verdict.result;
  // A new report always carries the current format version, whatever version a decoded one had.
  formatVersion = currentFormatVersion;
  headline = drevalonLocalized(verdict.headline);
  confidence = name(verdict.confidence);
  comparator = result.comparatorID.rawValue();
  identical = result.identical;
  truncated = result.truncated;
  elapsedSeconds = secondsOf(result.elapsed);
  reasoning.reserve(verdict.reasoning.size());
  for (const auto& reason : verdict.reasoning) reasoning.push_back(drevalonLocalized(reason));
  itemA = itemFrom(result.items.a);
  itemB = itemFrom(result.items.b);
  changes.reserve(result.changes.size());
  for (const AnyChange& change : result.changes) {
    // The location is fetched once and turned into its description only when present.
    std::optional<ChangeLocation> location = change.location();
    changes.push_back(ReportChange{change.kind().rawValue(), rawValue(change.category()), rawValue(change.impact()),
                                   rawValue(change.confidence()), drevalonLocalized(change.summary()),
                                   location ? std::optional<std::string>(location->description()) : std::nullopt,
                                   change.details()});
  }
}

std::string VerdictReport::encoded() const {
  // The conversion goes through the to_json overloads below, found by argument-dependent lookup.
  nlohmann::json j = *this;
  // nlohmann's objects keep their keys sorted; `replace` turns invalid UTF-8 into U+FFFD instead of
  // throwing, so a strange file name can never make a report unwritable.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Malformed text fails in parseJSON and a wrong shape fails in from_json, both before the report
// is returned.
VerdictReport VerdictReport::decode(std::string_view json) {
  VerdictReport report;
  from_json(parseJSON(json), report);
  return report;
}

void to_json(nlohmann::json& j, const VerdictReport::Item& item) {
  j = nlohmann::json::object();
  // byteSize and sha256 are left out when absent rather than written as null, which matches
  // decodeItem's optional reads.
  if (item.byteSize) j["byteSize"] = *item.byteSize;
  j["contentType"] = item.contentType;
  j["name"] = item.name;
  if (item.sha256) j["sha256"] = *item.sha256;
}

// Starts from an empty path, so errors in a standalone item name only its own keys.
void from_json(const nlohmann::json& j, VerdictReport::Item& item) { item = decodeItem(j, {}); }

void to_json(nlohmann::json& j, const VerdictReport::ReportChange& change) {
  j = nlohmann::json::object();
  j["category"] = change.category;
  j["confidence"] = change.confidence;
  // details is always an array, even when empty, because decodeChange requires the key.
  j["details"] = nlohmann::json::array();
  for (const auto& detail : change.details) j["details"].push_back(detail);
  j["impact"] = change.impact;
  j["kind"] = change.kind;
  if (change.location) j["location"] = *change.location;
  j["summary"] = change.summary;
}

void from_json(const nlohmann::json& j, VerdictReport::ReportChange& change) { change = decodeChange(j, {}); }

void to_json(nlohmann::json& j, const VerdictReport& report) {
  j = nlohmann::json::object();
  // changes and reasoning are always written because from_json requires both as arrays.
  j["changes"] = nlohmann::json::array();
  for (const auto& change : report.changes) j["changes"].push_back(change);
  j["comparator"] = report.comparator;
  j["confidence"] = report.confidence;
  j["elapsedSeconds"] = report.elapsedSeconds;
  j["formatVersion"] = report.formatVersion;
  j["headline"] = report.headline;
  j["identical"] = report.identical;
  j["itemA"] = report.itemA;
  j["itemB"] = report.itemB;
  j["reasoning"] = report.reasoning;
  j["truncated"] = report.truncated;
}

void from_json(const nlohmann::json& j, VerdictReport& report) {
  const Path root;
  json_coding::requireObject(j, root);
  // Decoded into a fresh value and assigned at the end, so a failure leaves `report` untouched.
  VerdictReport out;
  const nlohmann::json& changes = requireArrayMember(j, "changes", root);
  out.changes.reserve(changes.size());
  // Each change is decoded under a path such as changes, 3, so a nested error says which change it
  // came from.
  for (std::size_t i = 0; i < changes.size(); ++i) out.changes.push_back(decodeChange(changes[i], {"changes", std::to_string(i)}));
  out.comparator = json_coding::requireString(j, "comparator", root);
  out.confidence = json_coding::requireString(j, "confidence", root);
  // The only double in a report; it goes through the finiteness check so that a decoded report can
  // be encoded again.
  out.elapsedSeconds = requireFiniteDouble(j, "elapsedSeconds", root);
  out.formatVersion = json_coding::requireInteger(j, "formatVersion", root);
  out.headline = json_coding::requireString(j, "headline", root);
  out.identical = requireBool(j, "identical", root);
  // A missing item fails at requireMember, and the item's own members fail under a path that
  // starts at itemA.
  out.itemA = decodeItem(json_coding::requireMember(j, "itemA", root), {"itemA"});
  out.itemB = decodeItem(json_coding::requireMember(j, "itemB", root), {"itemB"});
  const nlohmann::json& reasoning = requireArrayMember(j, "reasoning", root);
  out.reasoning.reserve(reasoning.size());
  for (std::size_t i = 0; i < reasoning.size(); ++i) out.reasoning.push_back(json_coding::asString(reasoning[i], {"reasoning", std::to_string(i)}));
  out.truncated = requireBool(j, "truncated", root);
  report = std::move(out);
}

}  // namespace drevalon
