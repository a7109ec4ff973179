// VerdictReport: the saved-report model, a self-contained snapshot of one verdict with every text
// already resolved. It is what a ".drevalon" report file holds; the application writes and reads
// it, and the report preview reads it with this library alone.
//
//   VerdictReport report(verdict);                 // texts resolved under the comparison locale
//   std::string json = report.encoded();           // pretty-printed, keys sorted
//   VerdictReport back = VerdictReport::decode(json);   // throws DecodingError on a bad file
//
// Decoded reports are outside input: the words of "confidence" and "category" and the ranges of
// "impact" and a change's "confidence" are not checked, so readers must bounds-check them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/change.h"
#include "core/explanation.h"

namespace drevalon {

struct VerdictReport {
  // The format version that reports built here carry. (The stored field of the same meaning is
  // `formatVersion`; C++ cannot give a static and a member one name.)
  static constexpr std::int64_t currentFormatVersion = 1;

  // One side of the comparison.
  struct Item {
    std::string name;
    std::string contentType;              // a content type identifier
    std::optional<std::int64_t> byteSize;  // when known
    std::optional<std::string> sha256;    // as the item summary carries it, when known

    friend bool operator==(const Item&, const Item&) = default;
  };

  // One change.
  struct ReportChange {
    std::string kind;      // the change's own kind, "domain.name"
    std::string category;  // "content", "structure", "metadata" or "cosmetic"
    std::int64_t impact = 0;      // 0 none, 1 cosmetic, 2 minor, 3 major
    std::int64_t confidence = 0;  // 0 possible, 1 likely, 2 certain
    std::string summary;
    std::optional<std::string> location;  // the location's text form
    std::vector<ChangeDetail> details;

    friend bool operator==(const ReportChange&, const ReportChange&) = default;
  };

  std::int64_t formatVersion = currentFormatVersion;
  std::string headline;
  std::string confidence;  // the verdict's confidence as a word: "possible", "likely", "certain"
  std::string comparator;
  bool identical = false;
  bool truncated = false;
  double elapsedSeconds = 0;
  std::vector<std::string> reasoning;
  Item itemA;
  Item itemB;
  std::vector<ReportChange> changes;

  // The snapshot of a verdict. Insights, the difference payload and modification dates are not
  // kept. Cannot fail.
  explicit VerdictReport(const Verdict& verdict);

  // The report's JSON: pretty-printed, keys sorted, absent optionals left out. Cannot fail: text
  // that is not valid UTF-8 is written with U+FFFD in its place.
  std::string encoded() const;

  // Reads a report's JSON. Unknown keys are ignored; a missing or null required key, a wrong type,
  // a fractional or out-of-range integer, or bytes that are not JSON throw DecodingError, and no
  // partial report is produced.
  static VerdictReport decode(std::string_view json);

  friend bool operator==(const VerdictReport&, const VerdictReport&) = default;

 private:
  VerdictReport() = default;
  friend void from_json(const nlohmann::json& j, VerdictReport& report);
};

// JSON forms of the three records; from_json throws DecodingError.
void to_json(nlohmann::json& j, const VerdictReport::Item& item);
void from_json(const nlohmann::json& j, VerdictReport::Item& item);
void to_json(nlohmann::json& j, const VerdictReport::ReportChange& change);
void from_json(const nlohmann::json& j, VerdictReport::ReportChange& change);
void to_json(nlohmann::json& j, const VerdictReport& report);
void from_json(const nlohmann::json& j, VerdictReport& report);

}  // namespace drevalon
