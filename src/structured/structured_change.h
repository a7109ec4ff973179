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
#include "core/change_record.h"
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

// A record about one key path of a structured tree.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
using StructuredPathRecord = KeyPathRecord<Kind, Category, Impact, StructuredKeyPath>;

// A key path and the whole value found there, for keys only one side has.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class KeyValueRecord : public StructuredPathRecord<Kind, Category, Impact> {
 public:
  KeyValueRecord(StructuredKeyPath path, StructuredValue value)
      : StructuredPathRecord<Kind, Category, Impact>(std::move(path)), value_(std::move(value)) {}
  KeyValueRecord(std::string path, StructuredValue value)
      : KeyValueRecord(StructuredKeyPath(std::move(path)), std::move(value)) {}

  const StructuredValue& value() const { return value_; }

 protected:
  StructuredValue value_;
};

// A key path with its Before and After values.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class KeyValuesRecord : public StructuredPathRecord<Kind, Category, Impact>, public OldAndNew<StructuredValue> {
 public:
  KeyValuesRecord(StructuredKeyPath path, StructuredValue old, StructuredValue new_)
      : StructuredPathRecord<Kind, Category, Impact>(std::move(path)), OldAndNew<StructuredValue>(std::move(old), std::move(new_)) {}
  KeyValuesRecord(std::string path, StructuredValue old, StructuredValue new_)
      : KeyValuesRecord(StructuredKeyPath(std::move(path)), std::move(old), std::move(new_)) {}
};

// An array's path, an item's index in one side's array and the item, for items only one side has.
// The location appends "[index]" to the array's path.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
class ArrayItemRecord : public KeyValueRecord<Kind, Category, Impact> {
 public:
  ArrayItemRecord(StructuredKeyPath path, std::int64_t index, StructuredValue value)
      : KeyValueRecord<Kind, Category, Impact>(std::move(path), std::move(value)), index_(index) {}
  ArrayItemRecord(std::string path, std::int64_t index, StructuredValue value)
      : ArrayItemRecord(StructuredKeyPath(std::move(path)), index, std::move(value)) {}

  std::int64_t index() const { return index_; }
  std::optional<ChangeLocation> location() const override {
    return ChangeLocation::keyPath(this->path_.item(index_).text());
  }

 protected:
  std::int64_t index_;
};

// A key present only in the new object. Summary "Added key %@ with value %@.".
class KeyAdded final
    : public KeyValueRecord<StructuredChangeKind::keyAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using KeyValueRecord::KeyValueRecord;
  LocalizedStringResource summary() const override;
};

// A key present only in the old object. Summary "Removed key %@.".
class KeyRemoved final
    : public KeyValueRecord<StructuredChangeKind::keyRemoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using KeyValueRecord::KeyValueRecord;
  LocalizedStringResource summary() const override;
};

// The same scalar alternative with other contents. Summary "%@ changed from %@ to %@."; one
// detail named by the path with both previews.
class ValueChanged final
    : public KeyValuesRecord<StructuredChangeKind::valueChanged, ChangeCategory::content, ChangeImpact::minor> {
 public:
  using KeyValuesRecord::KeyValuesRecord;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

// Another alternative at the same place. Summary "%@ changed type from %@ to %@." with the
// type names.
class TypeChanged final
    : public KeyValuesRecord<StructuredChangeKind::typeChanged, ChangeCategory::structure, ChangeImpact::major> {
 public:
  using KeyValuesRecord::KeyValuesRecord;
  LocalizedStringResource summary() const override;
};

// An item of the new array (index in the new array). Summary "Added item %@ to %@.".
class ItemAdded final
    : public ArrayItemRecord<StructuredChangeKind::itemAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using ArrayItemRecord::ArrayItemRecord;
  LocalizedStringResource summary() const override;
};

// An item of the old array (index in the old array). Summary "Removed item %@ from %@.".
class ItemRemoved final
    : public ArrayItemRecord<StructuredChangeKind::itemRemoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using ArrayItemRecord::ArrayItemRecord;
  LocalizedStringResource summary() const override;
};

// Two equal objects whose fields stand in another order. Summary "Keys in %@ were reordered.".
class KeysReordered final
    : public StructuredPathRecord<StructuredChangeKind::keysReordered, ChangeCategory::cosmetic, ChangeImpact::cosmetic> {
 public:
  using KeyPathRecord::KeyPathRecord;
  LocalizedStringResource summary() const override;
};

// The two trees hold the same data written differently. Summary
// "Only formatting changed — the data is identical."; no location, no details.
class FormattingOnlyChanged final
    : public ChangeRecord<StructuredChangeKind::formattingOnly, ChangeCategory::cosmetic, ChangeImpact::cosmetic> {
 public:
  LocalizedStringResource summary() const override;
};

// The storage format changed (names such as "XML", "binary", "OpenStep", kept unchanged).
// Summary "Storage format changed from %@ to %@."; one detail named "format".
class SerializationFormatChanged final
    : public ChangeRecord<StructuredChangeKind::serializationFormat, ChangeCategory::cosmetic, ChangeImpact::cosmetic>,
      public OldAndNew<std::string> {
 public:
  using OldAndNew::OldAndNew;
  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override;
};

}  // namespace drevalon
