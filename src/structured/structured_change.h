// The nine kinds of structured change and their records: keys added and removed, values and
// types changed, array items added and removed, keys reordered, formatting only, and a change
// of storage format. The structured diff builds the first eight; the property-list comparator
// builds SerializationFormatChanged.
//
//   AnyChange c = ValueChanged(StructuredKeyPath::root().member("a"), oldValue, newValue);
//   c.kind();                 // "structured.valueChanged"
//   c.location();             // keyPath "$.a"
//   c.summary();              // "%@ changed from %@ to %@." with "$.a" and both previews
//   if (auto* v = c.as<ValueChanged>()) v->path();
//
// Records are immutable and hold whole subtrees by sharing them (copying a StructuredValue is
// one reference). Summaries are built anew on every call, so a date preview follows the locale
// of that moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "structured/structured_key_path.h"
#include "structured/structured_value.h"

namespace drevalon {

struct StructuredChangeKind {
  StructuredChangeKind() = delete;
  static inline const ChangeKind keyAdded{"structured.keyAdded"};
  static inline const ChangeKind keyRemoved{"structured.keyRemoved"};
  static inline const ChangeKind valueChanged{"structured.valueChanged"};
  static inline const ChangeKind typeChanged{"structured.typeChanged"};
  static inline const ChangeKind itemAdded{"structured.itemAdded"};
  static inline const ChangeKind itemRemoved{"structured.itemRemoved"};
  static inline const ChangeKind keysReordered{"structured.keysReordered"};
  static inline const ChangeKind formattingOnly{"structured.formattingOnly"};
  static inline const ChangeKind serializationFormat{"structured.serializationFormat"};
};

// A key present only in the new object. Summary "Added key %@ with value %@.".
class KeyAdded final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::keyAdded; }
  KeyAdded(StructuredKeyPath path, StructuredValue value) : path_(std::move(path)), value_(std::move(value)) {}
  KeyAdded(std::string path, StructuredValue value) : KeyAdded(StructuredKeyPath(std::move(path)), std::move(value)) {}

  std::string path() const { return path_.text(); }
  const StructuredValue& value() const { return value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path()); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::minor;
  StructuredKeyPath path_;
  StructuredValue value_;
};

// A key present only in the old object. Summary "Removed key %@.".
class KeyRemoved final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::keyRemoved; }
  KeyRemoved(StructuredKeyPath path, StructuredValue value) : path_(std::move(path)), value_(std::move(value)) {}
  KeyRemoved(std::string path, StructuredValue value)
      : KeyRemoved(StructuredKeyPath(std::move(path)), std::move(value)) {}

  std::string path() const { return path_.text(); }
  const StructuredValue& value() const { return value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path()); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::minor;
  StructuredKeyPath path_;
  StructuredValue value_;
};

// The same scalar alternative with other contents. Summary "%@ changed from %@ to %@."; one
// detail named by the path with both previews.
class ValueChanged final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::valueChanged; }
  ValueChanged(StructuredKeyPath path, StructuredValue old, StructuredValue new_)
      : path_(std::move(path)), old_(std::move(old)), new_value_(std::move(new_)) {}
  ValueChanged(std::string path, StructuredValue old, StructuredValue new_)
      : ValueChanged(StructuredKeyPath(std::move(path)), std::move(old), std::move(new_)) {}

  std::string path() const { return path_.text(); }
  const StructuredValue& old() const { return old_; }
  const StructuredValue& new_() const { return new_value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path()); }
  std::vector<ChangeDetail> details() const override;

 private:
  ChangeCategory category_ = ChangeCategory::content;
  ChangeImpact impact_ = ChangeImpact::minor;
  StructuredKeyPath path_;
  StructuredValue old_;
  StructuredValue new_value_;
};

// Another alternative at the same place. Summary "%@ changed type from %@ to %@." with the
// type names.
class TypeChanged final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::typeChanged; }
  TypeChanged(StructuredKeyPath path, StructuredValue old, StructuredValue new_)
      : path_(std::move(path)), old_(std::move(old)), new_value_(std::move(new_)) {}
  TypeChanged(std::string path, StructuredValue old, StructuredValue new_)
      : TypeChanged(StructuredKeyPath(std::move(path)), std::move(old), std::move(new_)) {}

  std::string path() const { return path_.text(); }
  const StructuredValue& old() const { return old_; }
  const StructuredValue& new_() const { return new_value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path()); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::major;
  StructuredKeyPath path_;
  StructuredValue old_;
  StructuredValue new_value_;
};

// An item of the new array (index in the new array). The path is the array's; the location
// appends "[index]". Summary "Added item %@ to %@.".
class ItemAdded final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::itemAdded; }
  ItemAdded(StructuredKeyPath path, std::int64_t index, StructuredValue value)
      : path_(std::move(path)), index_(index), value_(std::move(value)) {}
  ItemAdded(std::string path, std::int64_t index, StructuredValue value)
      : ItemAdded(StructuredKeyPath(std::move(path)), index, std::move(value)) {}

  std::string path() const { return path_.text(); }
  std::int64_t index() const { return index_; }
  const StructuredValue& value() const { return value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path_.item(index_).text()); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::minor;
  StructuredKeyPath path_;
  std::int64_t index_;
  StructuredValue value_;
};

// An item of the old array (index in the old array). Summary "Removed item %@ from %@.".
class ItemRemoved final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::itemRemoved; }
  ItemRemoved(StructuredKeyPath path, std::int64_t index, StructuredValue value)
      : path_(std::move(path)), index_(index), value_(std::move(value)) {}
  ItemRemoved(std::string path, std::int64_t index, StructuredValue value)
      : ItemRemoved(StructuredKeyPath(std::move(path)), index, std::move(value)) {}

  std::string path() const { return path_.text(); }
  std::int64_t index() const { return index_; }
  const StructuredValue& value() const { return value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path_.item(index_).text()); }

 private:
  ChangeCategory category_ = ChangeCategory::structure;
  ChangeImpact impact_ = ChangeImpact::minor;
  StructuredKeyPath path_;
  std::int64_t index_;
  StructuredValue value_;
};

// Two equal objects whose fields stand in another order. Summary "Keys in %@ were reordered.".
class KeysReordered final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::keysReordered; }
  explicit KeysReordered(StructuredKeyPath path) : path_(std::move(path)) {}
  explicit KeysReordered(std::string path) : KeysReordered(StructuredKeyPath(std::move(path))) {}

  std::string path() const { return path_.text(); }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::optional<ChangeLocation> location() const override { return ChangeLocation::keyPath(path()); }

 private:
  ChangeCategory category_ = ChangeCategory::cosmetic;
  ChangeImpact impact_ = ChangeImpact::cosmetic;
  StructuredKeyPath path_;
};

// The two trees hold the same data written differently. Summary
// "Only formatting changed — the data is identical."; no location, no details.
class FormattingOnlyChanged final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::formattingOnly; }
  FormattingOnlyChanged() = default;

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;

 private:
  ChangeCategory category_ = ChangeCategory::cosmetic;
  ChangeImpact impact_ = ChangeImpact::cosmetic;
};

// The storage format changed (names such as "XML", "binary", "OpenStep", kept unchanged).
// Summary "Storage format changed from %@ to %@."; one detail named "format".
class SerializationFormatChanged final : public Change {
 public:
  static ChangeKind staticKind() { return StructuredChangeKind::serializationFormat; }
  SerializationFormatChanged(std::string old, std::string new_) : old_(std::move(old)), new_value_(std::move(new_)) {}

  const std::string& old() const { return old_; }
  const std::string& new_() const { return new_value_; }

  ChangeKind typeKind() const override { return staticKind(); }
  ChangeCategory category() const override { return category_; }
  ChangeImpact impact() const override { return impact_; }
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;

 private:
  ChangeCategory category_ = ChangeCategory::cosmetic;
  ChangeImpact impact_ = ChangeImpact::cosmetic;
  std::string old_;
  std::string new_value_;
};

}  // namespace drevalon
