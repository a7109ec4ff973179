// The change model every comparator reports in: kinds, categories, impacts, confidences,
// locations, old/new details, the `Change` interface and the type-erasing `AnyChange`.
//
//   struct FileSizeChanged : Change {
//     static ChangeKind staticKind() { return ChangeKind("core.fileSize"); }
//     ChangeKind typeKind() const override { return staticKind(); }
//     ...
//   };
//   AnyChange c(FileSizeChanged{...});
//   if (auto sized = c.as<FileSizeChanged>()) { ... }
//   std::vector<FileSizeChanged> all = changesOf<FileSizeChanged>(list);
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/localized_string.h"

namespace drevalon {

// The identifier of a kind of change, by convention "domain.name".
class ChangeKind {
 public:
  ChangeKind() = default;
  explicit ChangeKind(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  static ChangeKind fromRawValue(std::string rawValue) { return ChangeKind(std::move(rawValue)); }

  const std::string& rawValue() const { return rawValue_; }
  const std::string& description() const { return rawValue_; }
  // The text before the first "."; the whole value when there is none.
  std::string domain() const;

  friend bool operator==(const ChangeKind&, const ChangeKind&) = default;
  friend auto operator<=>(const ChangeKind& a, const ChangeKind& b) { return a.rawValue_ <=> b.rawValue_; }

 private:
  std::string rawValue_;
};

enum class ChangeCategory { content, structure, metadata, cosmetic };
const char* rawValue(ChangeCategory);
std::optional<ChangeCategory> changeCategoryFromRawValue(std::string_view);
inline constexpr ChangeCategory kAllChangeCategories[] = {ChangeCategory::content, ChangeCategory::structure,
                                                          ChangeCategory::metadata, ChangeCategory::cosmetic};

// Ordered by raw value: none < cosmetic < minor < major.
enum class ChangeImpact : int { none = 0, cosmetic = 1, minor = 2, major = 3 };
inline int rawValue(ChangeImpact i) { return static_cast<int>(i); }
std::optional<ChangeImpact> changeImpactFromRawValue(std::int64_t);

// Ordered by raw value: possible < likely < certain.
enum class Confidence : int { possible = 0, likely = 1, certain = 2 };
inline int rawValue(Confidence c) { return static_cast<int>(c); }
std::optional<Confidence> confidenceFromRawValue(std::int64_t);
const char* name(Confidence);  // "possible", "likely", "certain"

// Where in an item a change lies: exactly one of seven alternatives.
class ChangeLocation {
 public:
  enum class Alternative { page, keyPath, relativePath, paragraph, row, index, named };

  static ChangeLocation page(std::int64_t n) { return ChangeLocation(Alternative::page, n); }
  static ChangeLocation keyPath(std::string s) { return ChangeLocation(Alternative::keyPath, std::move(s)); }
  static ChangeLocation relativePath(std::string s) { return ChangeLocation(Alternative::relativePath, std::move(s)); }
  static ChangeLocation paragraph(std::int64_t n) { return ChangeLocation(Alternative::paragraph, n); }
  static ChangeLocation row(std::int64_t n) { return ChangeLocation(Alternative::row, n); }
  static ChangeLocation index(std::int64_t n) { return ChangeLocation(Alternative::index, n); }
  static ChangeLocation named(std::string s) { return ChangeLocation(Alternative::named, std::move(s)); }

  Alternative alternative() const { return alternative_; }
  int ordinal() const { return static_cast<int>(alternative_); }
  bool holdsNumber() const { return std::holds_alternative<std::int64_t>(payload_); }
  std::int64_t number() const { return std::get<std::int64_t>(payload_); }
  const std::string& text() const { return std::get<std::string>(payload_); }

  std::string description() const;

  friend bool operator==(const ChangeLocation&, const ChangeLocation&) = default;

 private:
  ChangeLocation(Alternative a, std::variant<std::int64_t, std::string> p) : alternative_(a), payload_(std::move(p)) {}
  Alternative alternative_;
  std::variant<std::int64_t, std::string> payload_;
};

const char* alternativeName(ChangeLocation::Alternative);

// One named pair of old and new values.
struct ChangeDetail {
  std::string name;
  std::optional<std::string> old;
  std::optional<std::string> new_;

  friend bool operator==(const ChangeDetail&, const ChangeDetail&) = default;
};

// The interface of every change record. A record type names its constant kind in a static
// `staticKind()` and returns it from `typeKind()`; types that report one of several kinds per
// instance override `kind()`.
class Change {
 public:
  virtual ~Change() = default;
  virtual ChangeKind typeKind() const = 0;
  virtual ChangeKind kind() const { return typeKind(); }
  virtual ChangeCategory category() const = 0;
  virtual ChangeImpact impact() const = 0;
  virtual Confidence confidence() const { return Confidence::certain; }
  virtual LocalizedStringResource summary() const = 0;
  virtual std::optional<ChangeLocation> location() const { return std::nullopt; }
  virtual std::vector<ChangeDetail> details() const { return {}; }
};

// Holds one change record of any type. Records are immutable, so holders share them.
class AnyChange {
 public:
  template <class T, class = std::enable_if_t<std::is_base_of_v<Change, std::decay_t<T>>>>
  AnyChange(T&& record)  // NOLINT: implicit like the value it wraps
      : base_(std::make_shared<const std::decay_t<T>>(std::forward<T>(record))) {}
  explicit AnyChange(std::shared_ptr<const Change> record) : base_(std::move(record)) {}

  const Change& base() const { return *base_; }
  ChangeKind kind() const { return base_->kind(); }
  ChangeCategory category() const { return base_->category(); }
  ChangeImpact impact() const { return base_->impact(); }
  Confidence confidence() const { return base_->confidence(); }
  LocalizedStringResource summary() const { return base_->summary(); }
  std::optional<ChangeLocation> location() const { return base_->location(); }
  std::vector<ChangeDetail> details() const { return base_->details(); }

  // The held record as T, or nullptr when it is of another type.
  template <class T>
  const T* as() const {
    return dynamic_cast<const T*>(base_.get());
  }

 private:
  std::shared_ptr<const Change> base_;
};

// The records of type T among `changes`, in order.
template <class T>
std::vector<T> changesOf(const std::vector<AnyChange>& changes) {
  std::vector<T> out;
  for (const auto& c : changes) {
    if (const T* record = c.as<T>()) out.push_back(*record);
  }
  return out;
}

// JSON forms. Decoding failures throw DecodingError.
void to_json(nlohmann::json& j, const ChangeKind& k);
void from_json(const nlohmann::json& j, ChangeKind& k);
void to_json(nlohmann::json& j, const ChangeCategory& c);
void from_json(const nlohmann::json& j, ChangeCategory& c);
void to_json(nlohmann::json& j, const ChangeImpact& i);
void from_json(const nlohmann::json& j, ChangeImpact& i);
void to_json(nlohmann::json& j, const Confidence& c);
void from_json(const nlohmann::json& j, Confidence& c);
void to_json(nlohmann::json& j, const ChangeDetail& d);
void from_json(const nlohmann::json& j, ChangeDetail& d);
nlohmann::json locationToJSON(const ChangeLocation& location);
ChangeLocation locationFromJSON(const nlohmann::json& j);

}  // namespace drevalon

template <>
struct std::hash<drevalon::ChangeKind> {
  std::size_t operator()(const drevalon::ChangeKind& k) const noexcept { return std::hash<std::string>()(k.rawValue()); }
};
template <>
struct std::hash<drevalon::ChangeLocation> {
  std::size_t operator()(const drevalon::ChangeLocation& l) const noexcept;
};
template <>
struct std::hash<drevalon::ChangeDetail> {
  std::size_t operator()(const drevalon::ChangeDetail& d) const noexcept;
};
