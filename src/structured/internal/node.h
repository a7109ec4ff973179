// The shared, immutable, reference-counted nodes behind StructuredValue, and the module's
// internal access to them (the diff reads node identity and cached hashes).
//
//   const Node* n = Access::node(value);
//   if (n && n->kind == StructuredValue::Kind::array) { ... static_cast<const ArrayNode*>(n) ... }
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "structured/structured_value.h"

namespace drevalon::structured_internal {

class DocumentArena;

// A key shared by the fields of one parsed document, with what hashing and comparing fields
// need of it, worked out once: whether it is ASCII, and the hasher's state after its canonical
// form. A shared field's key points at `text`, the entry's first member.
struct KeyEntry {
  std::string text;
  std::uint64_t hashState;
  bool ascii;
};
static_assert(std::is_standard_layout_v<KeyEntry>, "a shared key's text must lead to its entry");

struct Node {
  constexpr Node(StructuredValue::Kind k, bool isImmortal) noexcept : kind(k), immortal(isImmortal), inArena(false) {}
  // A node on the heap (arena nullptr), or a node of a parsed document kept in the document's
  // arena: the arena counts the references for all its nodes at once, so such a node's count
  // word holds the arena instead.
  Node(StructuredValue::Kind k, DocumentArena* arena) noexcept
      : refs(arena ? reinterpret_cast<std::uintptr_t>(arena) : 1), kind(k), immortal(false), inArena(arena != nullptr) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  DocumentArena* arena() const noexcept {
    return reinterpret_cast<DocumentArena*>(static_cast<std::uintptr_t>(refs.load(std::memory_order_relaxed)));
  }

  mutable std::atomic<std::uint64_t> refs{1};
  const StructuredValue::Kind kind;
  // The two Boolean nodes are static and never counted.
  const bool immortal;
  const bool inArena;
  // The five bytes after these hold the first fields of the derived nodes (the ABI places a
  // derived class's members in the tail padding of a base like this one): a parsed document has
  // millions of nodes, and these bytes are a good part of its memory.
};

struct BoolNode : Node {
  constexpr explicit BoolNode(bool v) noexcept : Node(StructuredValue::Kind::boolean, true), value(v) {}
  const bool value;
};

// Nodes that carry text or children keep them in the same allocation, right after the node,
// so a node costs one allocation of its exact size, from the heap or from a document's arena.
// Made by create(), freed by destroy() (heap nodes) or with their arena; never by new or delete.
template <class T>
class Trailing {
 protected:
  static void* allocate(std::size_t trailingBytes, DocumentArena* arena);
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
// Decimal that callers may ask for is rebuilt from the parts on first request and kept (in the
// node's first trailing word for a heap node, by the arena for an arena node).
//
// A number written plainly (an optional minus sign, digits, an optional full stop and digits)
// keeps only its text: its parts are read from it again when asked for. A parsed document holds
// millions of such numbers, and the 16 bytes of parts each would carry are a good share of its
// memory. Any other number (an exponent, or a value its parser worked out, as YAML's) keeps its
// parts after the node, then its texts: the source text, the significant digits unless they are
// already a run of the source text (as for most integers), then the long exponent if any.
struct NumberNode : Node, Trailing<NumberNode> {
  static NumberNode* create(const Decimal& value, std::string_view raw, DocumentArena* arena = nullptr);
  // The same for a number written plainly, its value read straight from the text; nullptr for
  // any other text.
  static NumberNode* createPlain(std::string_view raw, DocumentArena* arena);
  // An arena node is never destroyed: its arena frees the Decimal.
  ~NumberNode() {
    if (!inArena) delete decimalSlot()->load(std::memory_order_acquire);
  }

  // The canonical parts. The significant digits are `digitsHead` followed by `digitsTail` (which is
  // empty unless the digits stand on both sides of a full stop in the source text).
  struct Parts {
    bool negative = false;
    // 0 when bigExponent is not empty.
    std::int64_t exponent = 0;
    std::string_view digitsHead;
    std::string_view digitsTail;
    std::string_view bigExponent;
  };
  Parts parts() const noexcept;
  std::string_view raw() const noexcept { return {texts(), rawSize}; }
  bool sameValue(const NumberNode& other) const noexcept;
  const Decimal& decimal() const;

  static constexpr std::uint8_t kNegative = 1;
  static constexpr std::uint8_t kBigExponent = 2;
  static constexpr std::uint8_t kPlain = 4;
  const std::uint8_t flags;
  const std::uint32_t rawSize;

 private:
  // What a number not written plainly keeps after the node.
  struct Spelled {
    // The power of ten, or the length of the long exponent's text when there is one.
    std::int64_t exponentOrSize;
    // Where the digits start among the texts: inside the source text, or right after it.
    std::uint32_t digitsOffset;
    std::uint32_t digitsSize;
  };
  NumberNode(DocumentArena* arena, std::uint8_t numberFlags, std::uint32_t raw) noexcept
      : Node(StructuredValue::Kind::number, arena), flags(numberFlags), rawSize(raw) {}
  // A heap node's kept Decimal; an arena node has no such word.
  std::atomic<const Decimal*>* decimalSlot() const noexcept {
    return reinterpret_cast<std::atomic<const Decimal*>*>(const_cast<char*>(trailing()));
  }
  std::size_t slotBytes() const noexcept { return inArena ? 0 : sizeof(void*); }
  const Spelled& spelled() const noexcept { return *reinterpret_cast<const Spelled*>(trailing() + slotBytes()); }
  std::size_t spelledBytes() const noexcept { return (flags & kPlain) != 0 ? 0 : sizeof(Spelled); }
  const char* texts() const noexcept { return trailing() + slotBytes() + spelledBytes(); }
  char* texts() noexcept { return trailing() + slotBytes() + spelledBytes(); }
  // A node of `flags` with room for its texts; the caller writes them (and the spelled parts).
  static NumberNode* allocateWith(std::uint8_t flags, std::string_view raw, std::size_t moreText,
                                  DocumentArena* arena);
};

// A text of 4 GiB or more keeps its length in the first trailing word, the text after it.
struct StringNode : Node, Trailing<StringNode> {
  static StringNode* create(std::string_view text, DocumentArena* arena = nullptr);

  // ASCII text is its own canonical form: hashing and comparing it need no normalisation.
  const bool ascii;
  std::string_view text() const noexcept {
    if (shortSize != kLong) return {trailing(), shortSize};
    std::size_t size;
    std::memcpy(&size, trailing(), sizeof size);
    return {trailing() + sizeof size, size};
  }

  static constexpr std::uint32_t kLong = static_cast<std::uint32_t>(-1);
  const std::uint32_t shortSize;

 private:
  StringNode(DocumentArena* arena, std::uint32_t n, bool isASCII) noexcept;
};

struct DateNode : Node {
  explicit DateNode(StructuredValue::Date d) : Node(StructuredValue::Kind::date, false), value(d) {}
  const StructuredValue::Date value;
};

struct DataNode : Node {
  explicit DataNode(std::vector<std::uint8_t> b) : Node(StructuredValue::Kind::data, false), bytes(std::move(b)) {}
  const std::vector<std::uint8_t> bytes;
  // Its hash once computed (0: not yet), as hashing the bytes again may be long.
  mutable std::atomic<std::uint64_t> hash{0};
};

// Containers hold their children in line. A heap container owns its children; an arena
// container's children are nodes of the same arena (or Booleans or null) and are not counted.
struct ArrayNode : Node, Trailing<ArrayNode> {
  // Moves the items in. `childrenSettled`: the caller has checked that an arena container may
  // hold them and takes back their references itself.
  static ArrayNode* create(std::span<StructuredValue> items, DocumentArena* arena = nullptr,
                           bool childrenSettled = false);
  ~ArrayNode() { std::destroy_n(items().data(), count); }

  std::span<const StructuredValue> items() const noexcept {
    return {reinterpret_cast<const StructuredValue*>(trailing()), count};
  }
  // Mutable for the iterative teardown, which detaches the children before the node is freed.
  std::span<StructuredValue> items() noexcept { return {reinterpret_cast<StructuredValue*>(trailing()), count}; }

  const std::uint32_t count;
  // The equality-consistent hash once computed; 0 means not yet (a computed 0 is stored as 1).
  // Only containers (and data) keep theirs: a number's or a text's is quicker made again than
  // kept in millions of copies.
  mutable std::atomic<std::uint64_t> hash{0};

 private:
  ArrayNode(DocumentArena* arena, std::uint32_t n) noexcept;
};

struct ObjectNode : Node, Trailing<ObjectNode> {
  // Moves the fields in.
  static ObjectNode* create(std::span<StructuredValue::Field> fields, DocumentArena* arena = nullptr);
  ~ObjectNode() { std::destroy_n(fields().data(), count); }

  std::span<const StructuredValue::Field> fields() const noexcept {
    return {reinterpret_cast<const StructuredValue::Field*>(trailing()), count};
  }
  std::span<StructuredValue::Field> fields() noexcept {
    return {reinterpret_cast<StructuredValue::Field*>(trailing()), count};
  }

  // Whether two fields share a key (canonical equivalence): 0 not yet known, 1 no, 2 yes.
  mutable std::atomic<std::uint8_t> repeatedKeys{0};
  const std::uint32_t count;
  // As ArrayNode::hash.
  mutable std::atomic<std::uint64_t> hash{0};

 private:
  ObjectNode(DocumentArena* arena, std::uint32_t n) noexcept;
};

inline StructuredValue::Kind kindOf(const Node* n) noexcept {
  return n ? n->kind : StructuredValue::Kind::null;
}

inline bool isContainer(const Node* n) noexcept {
  return n && (n->kind == StructuredValue::Kind::array || n->kind == StructuredValue::Kind::object);
}

// Where a node keeps its hash once computed, or nullptr for a node that keeps none.
inline std::atomic<std::uint64_t>* hashSlot(const Node* n) noexcept {
  if (!n) return nullptr;
  switch (n->kind) {
    case StructuredValue::Kind::array: return &static_cast<const ArrayNode*>(n)->hash;
    case StructuredValue::Kind::object: return &static_cast<const ObjectNode*>(n)->hash;
    case StructuredValue::Kind::data: return &static_cast<const DataNode*>(n)->hash;
    default: return nullptr;
  }
}

// The sizes a parsed document's memory follows from.
static_assert(sizeof(Node) == 16);
static_assert(sizeof(NumberNode) == 16);
static_assert(sizeof(StringNode) == 16);
static_assert(offsetof(KeyEntry, text) == 0);
static_assert(sizeof(ArrayNode) == 24);
static_assert(sizeof(ObjectNode) == 24);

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
  // A field whose key is shared by a document's fields and kept by its storage.
  static StructuredValue::Field sharedKeyField(const std::string* key, StructuredValue value) noexcept {
    return StructuredValue::Field(StructuredValue::Field::SharedKey{}, key, std::move(value));
  }
  // The entry of a field's key when the field shares it with its document, else nullptr.
  static const KeyEntry* sharedKeyEntry(const StructuredValue::Field& f) noexcept {
    if ((f.key_ & StructuredValue::Field::kShared) == 0) return nullptr;
    return reinterpret_cast<const KeyEntry*>(f.key_ & ~StructuredValue::Field::kShared);
  }
  static bool ownsKey(const StructuredValue::Field& f) noexcept {
    return f.key_ != 0 && (f.key_ & StructuredValue::Field::kShared) == 0;
  }
  // Gives the field a copy of a shared key, for a field that may outlive the key's document.
  static void ownKey(StructuredValue::Field& f) {
    if (f.key_ == 0 || ownsKey(f)) return;
    f.key_ = reinterpret_cast<std::uintptr_t>(new std::string(f.key()));
  }
  // Frees a key the field owns; the field is left with no key.
  static void freeKey(StructuredValue::Field& f) noexcept {
    if (ownsKey(f)) delete reinterpret_cast<std::string*>(f.key_);
    f.key_ = 0;
  }
};

// The storage of one parsed document's nodes: allocated in large chunks one after the other and
// freed all at once when the last value that refers to any of its nodes is gone. A parse makes
// millions of small nodes; taking them from a few large, pre-faulted blocks costs far less than
// one heap allocation (and page faults) each, and the whole tree is freed without visiting it.
// Allocation is for the one thread that builds the document; counting and keep() are for any.
class DocumentArena {
 public:
  explicit DocumentArena(std::size_t sizeHint);
  DocumentArena(const DocumentArena&) = delete;
  DocumentArena& operator=(const DocumentArena&) = delete;

  // `bytes` of storage aligned for any node, children or text.
  void* allocate(std::size_t bytes) {
    bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (static_cast<std::size_t>(end_ - next_) >= bytes) {
      void* p = next_;
      next_ += bytes;
      return p;
    }
    return allocateSlow(bytes);
  }
  // Takes back `count` references that values moved into an arena container held: the
  // container's children are not counted.
  void forget(std::size_t count) noexcept { refs_.fetch_sub(count, std::memory_order_relaxed); }

  static constexpr std::size_t kAlignment = 8;

  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Frees the arena with its last reference.
  void release() noexcept;
  // The Decimal kept for an arena number: the one kept before, else `fresh` (taken over; freed
  // with the arena), which is deleted when another thread kept one first.
  const Decimal& keepDecimal(const NumberNode* number, const Decimal* fresh);
  // Keeps another document's storage for as long as this one lives: containers of this one may
  // then hold (uncounted) values of that one (builder thread only).
  void keep(DocumentArena* other);
  bool keeps(const DocumentArena* other) const noexcept;
  // An object whose keys hold heap storage of their own, which the arena frees.
  void keepKeysOf(ObjectNode* object);
  // The document's one copy of a key (builder thread only): the text of a KeyEntry.
  const std::string* intern(std::string_view key);
  // Drops the index of keys once the document is built.
  void finishBuilding() noexcept;
  // A text node for a short text (builder thread only): one met lately with the same text, else
  // a new one. A document repeats its short texts (words, codes, tags) countless times, and one
  // node each saves their memory; nodes are immutable, so sharing them changes nothing else.
  const StringNode* shortText(std::string_view text);
  // The same for numbers written without an exponent in at most kShortTextBytes (counts, codes,
  // small amounts); nullptr for any other text.
  const NumberNode* shortNumber(std::string_view raw);
  static constexpr std::size_t kShortTextBytes = 16;

 private:
  struct Chunk {
    Chunk* next;
    std::size_t bytes;
    bool mapped;
  };
  static constexpr std::size_t kSmallestChunk = std::size_t{4} << 10;
  static constexpr std::size_t kLargestChunk = std::size_t{16} << 20;
  static constexpr std::size_t kMappedChunk = std::size_t{1} << 20;
  static constexpr std::size_t kChunkHeader = 32;
  ~DocumentArena();
  void* allocateSlow(std::size_t bytes);
  Chunk* newChunk(std::size_t bytes);

  std::atomic<std::uint64_t> refs_{1};
  Chunk* chunks_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t chunkBytes_;
  std::mutex keptMutex_;
  std::unordered_map<const NumberNode*, const Decimal*> decimals_;
  std::vector<ObjectNode*> objectsWithKeys_;
  std::vector<DocumentArena*> kept_;
  std::deque<KeyEntry> keys_;
  std::unordered_map<std::string_view, const std::string*> keyIndex_;
  // The keys met last, by a few bytes of their text: a document repeats a handful of keys
  // millions of times, and most are found here without hashing the whole key.
  static constexpr std::size_t kRecentKeys = 256;
  std::array<const KeyEntry*, kRecentKeys> recentKeys_{};
  // Short texts met lately, by a hash of their bytes, with the bytes themselves so that finding
  // one never visits its node; made on first use.
  struct RecentText {
    std::uint64_t words[2];
    std::size_t sizeAndKind;  // the text's length, and the node's kind above it
    const Node* node;
  };
  // The slot of a short text of the given kind, and whether it holds that text already.
  std::pair<RecentText*, bool> recentSlot(std::string_view text, StructuredValue::Kind kind);
  static constexpr std::size_t kRecentTexts = std::size_t{1} << 12;
  std::vector<RecentText> recentTexts_;
};

template <class T>
void* Trailing<T>::allocate(std::size_t trailingBytes, DocumentArena* arena) {
  if (trailingBytes > static_cast<std::size_t>(-1) / 2 - sizeof(T)) throw std::bad_alloc();
  if (arena) return arena->allocate(sizeof(T) + trailingBytes);
  return ::operator new(sizeof(T) + trailingBytes);
}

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
