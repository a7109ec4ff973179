// StructuredValue: the one in-memory form of a parsed structured document (JSON, property
// list, YAML), shared by the readers, the structured diff and the tree view.
//
// A value is one of eight alternatives: boolean, number (exact decimal plus the text the
// source wrote), string, date, data, array, object (an ordered list of key/value fields that
// may repeat a key) and null. A value is one reference wide: the payload lives in a shared,
// immutable, reference-counted node, so copying a value or a whole subtree is constant time
// and any thread may read, compare, hash and preview values at the same time.
//
//   using drevalon::StructuredValue;
//   auto v = StructuredValue::object({
//       StructuredValue::Field("a", StructuredValue::number(*drevalon::Decimal::parse("1.0"), "1.0")),
//       StructuredValue::Field("b", StructuredValue::string("hi")),
//   });
//   v.typeName();            // "object"
//   v.preview();             // "{2 key(s)}"
//   v == other;              // order of fields ignored, numbers compared by value
//
// Equality, hashing, previews and destruction never recurse, so trees of any depth (a
// document nested a million levels deep) are handled without running out of stack.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "structured/decimal.h"

namespace drevalon {

namespace structured_internal {
struct Node;
struct Access;
}  // namespace structured_internal

class StructuredValue {
 public:
  // The alternatives, in the order the values are declared.
  enum class Kind : std::uint8_t { boolean, number, string, date, data, array, object, null };

  class Field;
  // Microseconds rather than the clock's nanoseconds: documents hold dates from year 1 to 4001
  // (the far past and far future of property lists), beyond a nanosecond count's 1678-2262.
  using Date = std::chrono::sys_time<std::chrono::microseconds>;

  // null.
  StructuredValue() noexcept = default;
  StructuredValue(const StructuredValue& other) noexcept;
  StructuredValue(StructuredValue&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  StructuredValue& operator=(const StructuredValue& other) noexcept;
  StructuredValue& operator=(StructuredValue&& other) noexcept;
  ~StructuredValue();

  static StructuredValue boolean(bool value);
  // A number with its decimal value and the text the source wrote for it (kept unchanged).
  static StructuredValue number(Decimal value, std::string raw);
  // A number whose raw text is the decimal's own plain text form (Decimal::text()).
  static StructuredValue number(const Decimal& value);
  static StructuredValue string(std::string text);
  static StructuredValue date(Date instant);
  static StructuredValue data(std::vector<std::uint8_t> bytes);
  static StructuredValue array(std::vector<StructuredValue> items);
  static StructuredValue object(std::vector<Field> fields);
  static StructuredValue null() noexcept { return StructuredValue(); }

  Kind kind() const noexcept;

  // Payloads; absent (or nullptr) when the value is another alternative.
  std::optional<bool> boolValue() const noexcept;
  const Decimal* decimalValue() const noexcept;
  std::optional<std::string_view> raw() const noexcept;  // a number's source text
  std::optional<std::string_view> stringValue() const noexcept;
  std::optional<Date> dateValue() const noexcept;
  std::optional<std::span<const std::uint8_t>> dataValue() const noexcept;
  std::optional<std::span<const StructuredValue>> items() const noexcept;
  std::optional<std::span<const Field>> fields() const noexcept;

  // "boolean", "number", "string", "date", "data", "array", "object" or "null".
  std::string_view typeName() const noexcept;

  // A short one-line text: true/false, a number's raw text, a string in double quotes (cut
  // after 40 user-perceived characters with an ellipsis), a date in the user's locale and time
  // zone, "<N bytes>", "[N item(s)]", "{N key(s)}" or "null". Nested values are not expanded.
  std::string preview() const;

  // Consistent with ==. Computed once per node and cached; seeded per process, so never stored.
  std::size_t hashValue() const;

  // Same alternative and equal contents: numbers by decimal value, strings by canonical
  // equivalence, arrays in order, objects as maps from key occurrence to value whatever the
  // order of their fields: the first field with a key stands against the other side's first
  // field with that key, the second against the second, and each key occurs as often on both
  // sides.
  friend bool operator==(const StructuredValue& a, const StructuredValue& b);

 private:
  friend struct structured_internal::Access;
  explicit StructuredValue(const structured_internal::Node* node) noexcept : node_(node) {}

  // nullptr stands for null.
  const structured_internal::Node* node_ = nullptr;
};

// One member of an object.
class StructuredValue::Field {
 public:
  Field(std::string key, StructuredValue value);
  Field(const Field& other);
  Field(Field&& other) noexcept : key_(other.key_), value_(std::move(other.value_)) { other.key_ = 0; }
  Field& operator=(const Field& other);
  Field& operator=(Field&& other) noexcept;
  ~Field();

  const std::string& key() const noexcept {
    return key_ != 0 ? *reinterpret_cast<const std::string*>(key_ & ~kShared) : emptyKey();
  }
  const StructuredValue& value() const noexcept { return value_; }

  // Keys equal under canonical equivalence and values equal.
  friend bool operator==(const Field& a, const Field& b);
  // Feeds the key, then the value.
  std::size_t hashValue() const;

 private:
  friend struct structured_internal::Access;
  static constexpr std::uintptr_t kShared = 1;
  static const std::string& emptyKey() noexcept;
  struct SharedKey {};
  Field(SharedKey, const std::string* key, StructuredValue value) noexcept
      : key_(reinterpret_cast<std::uintptr_t>(key) | kShared), value_(std::move(value)) {}

  // The key: a text of the field's own on the heap, or (low bit set) one that the fields of a
  // parsed document share, kept by the document's storage; 0 once moved from. A field is two
  // words wide, as parsed documents hold millions of fields and few distinct keys.
  std::uintptr_t key_ = 0;
  StructuredValue value_;
};

// True exactly when both lists hold the same number of fields, the sequences of keys differ,
// and the fields paired by key occurrence (the k-th field with a key against the k-th field
// with that key) hold equal values. One level only.
bool sameFieldsReordered(std::span<const StructuredValue::Field> first,
                         std::span<const StructuredValue::Field> second);

}  // namespace drevalon

template <>
struct std::hash<drevalon::StructuredValue> {
  std::size_t operator()(const drevalon::StructuredValue& v) const { return v.hashValue(); }
};

template <>
struct std::hash<drevalon::StructuredValue::Field> {
  std::size_t operator()(const drevalon::StructuredValue::Field& f) const { return f.hashValue(); }
};
