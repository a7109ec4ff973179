// What one comparator run produces (`CompareResult` with its item summaries and optional
// `DiffPayload`) and what a running comparison reports (`ProgressUpdate`).
//
//   CompareResult r{ComparatorID("generic"), ItemPairSummary{sa, sb}, false, changes};
//   if (auto text = r.payloadAs<TextDiffPayload>()) { ... }
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "platform/localized_string.h"
#include "platform/ut_type.h"

namespace drevalon {

class ComparatorID {
 public:
  ComparatorID() = default;
  explicit ComparatorID(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  const std::string& rawValue() const { return rawValue_; }
  const std::string& description() const { return rawValue_; }
  friend bool operator==(const ComparatorID&, const ComparatorID&) = default;
  friend auto operator<=>(const ComparatorID& a, const ComparatorID& b) { return a.rawValue_ <=> b.rawValue_; }

 private:
  std::string rawValue_;
};

// A comparator identifier is one JSON string ("json"); decoding anything else throws DecodingError.
void to_json(nlohmann::json& j, const ComparatorID& id);
void from_json(const nlohmann::json& j, ComparatorID& id);

struct ItemSummary {
  std::string displayName;
  UTType contentType;
  std::optional<std::int64_t> byteSize;
  std::optional<std::chrono::system_clock::time_point> modificationDate;
  std::optional<std::string> sha256;
};

struct ItemPairSummary {
  ItemSummary a;
  ItemSummary b;
};

// Per-format difference data for the views; recognised by its dynamic type. Immutable once
// attached, so copies of a result share it.
class DiffPayload {
 public:
  virtual ~DiffPayload() = default;
  // A short name of the payload type ("text", "structured", ...), for tools and logs.
  virtual std::string typeName() const = 0;
};

// Changes a comparison found but did not keep, past the cap on the changes it keeps: how many
// of one kind, with that kind's category and impact, so that counts and rules stay exact.
struct DroppedChanges {
  ChangeKind kind;
  ChangeCategory category = ChangeCategory::content;
  ChangeImpact impact = ChangeImpact::none;
  std::int64_t count = 0;
};

struct CompareResult {
  ComparatorID comparatorID;
  ItemPairSummary items;
  bool identical = false;
  // What was found equal, when `identical` is set although the items' own bytes were not compared
  // equal (archives equal entry by entry, folders matched by size and date): the verdict gives it as
  // its reason. Empty means the bytes themselves were compared and are the same.
  std::optional<LocalizedStringResource> identicalBasis;
  std::vector<AnyChange> changes;
  std::shared_ptr<const DiffPayload> payload;
  bool truncated = false;
  // What the cap kept out of `changes`, one entry per kind; empty unless `truncated`.
  std::vector<DroppedChanges> dropped;
  std::chrono::nanoseconds elapsed{0};

  template <class T>
  const T* payloadAs() const {
    return dynamic_cast<const T*>(payload.get());
  }
};

struct ProgressUpdate {
  LocalizedStringResource stage;
  std::optional<double> fraction;
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::ComparatorID> {
  std::size_t operator()(const drevalon::ComparatorID& id) const noexcept { return std::hash<std::string>()(id.rawValue()); }
};
