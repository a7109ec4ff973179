// The shared, immutable, reference-counted nodes behind StructuredValue, and the module's
// internal access to them (the diff reads node identity and cached hashes).
//
//   const Node* n = Access::node(value);
//   if (n && n->kind == StructuredValue::Kind::array) { ... static_cast<const ArrayNode*>(n) ... }
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "structured/structured_value.h"

namespace drevalon::structured_internal {

struct Node {
  constexpr Node(StructuredValue::Kind k, bool isImmortal) noexcept : kind(k), immortal(isImmortal) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  mutable std::atomic<std::uint64_t> refs{1};
  // The equality-consistent hash once computed; 0 means not yet (a computed 0 is stored as 1).
  mutable std::atomic<std::uint64_t> hash{0};
  const StructuredValue::Kind kind;
  // The two Boolean nodes are static and never counted.
  const bool immortal;
};

struct BoolNode : Node {
  constexpr explicit BoolNode(bool v) noexcept : Node(StructuredValue::Kind::boolean, true), value(v) {}
  const bool value;
};

// Leaf nodes that carry text keep it in the same allocation, right after the node, so a
// string or a number costs one allocation of its exact size. Made by create(), freed by
// destroy(); never by new or delete.
template <class T>
class TrailingText {
 protected:
  static void* allocate(std::size_t textBytes) {
    if (textBytes > static_cast<std::size_t>(-1) / 2 - sizeof(T)) throw std::bad_alloc();
    return ::operator new(sizeof(T) + textBytes);
  }
  const char* trailing() const noexcept { return reinterpret_cast<const char*>(static_cast<const T*>(this)) + sizeof(T); }
  char* trailing() noexcept { return reinterpret_cast<char*>(static_cast<T*>(this)) + sizeof(T); }

 public:
  static void destroy(const T* n) noexcept {
    n->~T();
    ::operator delete(const_cast<T*>(n));
  }
};

// A number: the text the source wrote, and its exact value in canonical form (sign,
// significant digits without leading or trailing zeros, power of ten; an exponent of more than
// 18 digits as canonical text). Two numbers are equal exactly when these parts are. The
// Decimal that callers may ask for is rebuilt from the parts on first request and kept.
struct NumberNode : Node, TrailingText<NumberNode> {
  static NumberNode* create(const Decimal& value, std::string_view raw);
  ~NumberNode() { delete cachedDecimal.load(std::memory_order_acquire); }

  std::string_view raw() const noexcept { return {trailing(), rawSize}; }
  std::string_view digits() const noexcept { return {trailing() + rawSize, digitsSize}; }
  std::string_view bigExponent() const noexcept { return {trailing() + rawSize + digitsSize, bigExponentSize}; }
  bool sameValue(const NumberNode& other) const noexcept {
    return negative == other.negative && exponent == other.exponent && digits() == other.digits() &&
           bigExponent() == other.bigExponent();
  }
  const Decimal& decimal() const;

  const bool negative;
  const std::int64_t exponent;  // 0 when bigExponent is not empty
  const std::size_t rawSize;
  const std::size_t digitsSize;
  const std::size_t bigExponentSize;
  mutable std::atomic<const Decimal*> cachedDecimal{nullptr};

 private:
  NumberNode(bool isNegative, std::int64_t exp, std::size_t raw, std::size_t digits, std::size_t big) noexcept
      : Node(StructuredValue::Kind::number, false),
        negative(isNegative),
        exponent(exp),
        rawSize(raw),
        digitsSize(digits),
        bigExponentSize(big) {}
};

struct StringNode : Node, TrailingText<StringNode> {
  static StringNode* create(std::string_view text);

  std::string_view text() const noexcept { return {trailing(), size}; }

  const std::size_t size;

 private:
  explicit StringNode(std::size_t n) noexcept : Node(StructuredValue::Kind::string, false), size(n) {}
};

struct DateNode : Node {
  explicit DateNode(StructuredValue::Date d) : Node(StructuredValue::Kind::date, false), value(d) {}
  const StructuredValue::Date value;
};

struct DataNode : Node {
  explicit DataNode(std::vector<std::uint8_t> b) : Node(StructuredValue::Kind::data, false), bytes(std::move(b)) {}
  const std::vector<std::uint8_t> bytes;
};

struct ArrayNode : Node {
  explicit ArrayNode(std::vector<StructuredValue> i) : Node(StructuredValue::Kind::array, false), items(std::move(i)) {}
  // Not const: the iterative teardown detaches the children before the node is freed.
  std::vector<StructuredValue> items;
};

struct ObjectNode : Node {
  explicit ObjectNode(std::vector<StructuredValue::Field> f)
      : Node(StructuredValue::Kind::object, false), fields(std::move(f)) {}
  std::vector<StructuredValue::Field> fields;
  // Whether two fields share a key (canonical equivalence): 0 not yet known, 1 no, 2 yes.
  mutable std::atomic<std::uint8_t> repeatedKeys{0};
};

inline StructuredValue::Kind kindOf(const Node* n) noexcept {
  return n ? n->kind : StructuredValue::Kind::null;
}

inline bool isContainer(const Node* n) noexcept {
  return n && (n->kind == StructuredValue::Kind::array || n->kind == StructuredValue::Kind::object);
}

struct Access {
  static const Node* node(const StructuredValue& v) noexcept { return v.node_; }
  // Takes over one reference that the caller owns.
  static StructuredValue adopt(const Node* n) noexcept { return StructuredValue(n); }
  // Leaves the value null and hands its reference to the caller.
  static const Node* detach(StructuredValue& v) noexcept {
    const Node* n = v.node_;
    v.node_ = nullptr;
    return n;
  }
  static StructuredValue& value(StructuredValue::Field& f) noexcept { return f.value_; }
};

// The canonical (NFC) form of a text: the text itself when it is ASCII, else its NFC form
// kept in `storage`.
std::string_view canonicalText(std::string_view text, std::string& storage);
bool isASCII(std::string_view text) noexcept;
bool textsCanonicallyEqual(std::string_view a, std::string_view b);

// The equality-consistent hash of a value, computed for the whole subtree without recursion
// and cached in every container node it visits.
std::uint64_t hashOf(const Node* n);

// Whether two fields of the object share a key; cached in the node.
bool hasRepeatedKeys(const ObjectNode* n);

// Pairs the fields of two lists by key occurrence: the k-th field with a key in `a` with the
// k-th field with that key (canonical equivalence) in `b`. When both lists hold the same keys
// the same number of times each, appends every index pair, in the order of `a`, and returns
// true; otherwise appends nothing and returns false.
bool matchKeyOccurrences(std::span<const StructuredValue::Field> a, std::span<const StructuredValue::Field> b,
                         std::vector<std::pair<std::size_t, std::size_t>>& pairs);

}  // namespace drevalon::structured_internal
