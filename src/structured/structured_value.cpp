#include "structured/structured_value.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include "platform/formatters.h"
#include "platform/unicode.h"
#include "structured/internal/hasher.h"
#include "structured/internal/node.h"
#include "structured/structured_builder.h"

namespace drevalon {

namespace structured_internal {

namespace {

constinit BoolNode kTrue(true);
constinit BoolNode kFalse(false);

using Kind = StructuredValue::Kind;

// Hash discriminators of the alternatives.
std::uint64_t discriminator(Kind kind) {
  switch (kind) {
    case Kind::null: return 0;
    case Kind::boolean: return 1;
    case Kind::number: return 2;
    case Kind::string: return 3;
    case Kind::date: return 4;
    case Kind::data: return 5;
    case Kind::array: return 6;
    case Kind::object: return 7;
  }
  return 0;
}

std::uint64_t nonZero(std::uint64_t h) { return h == 0 ? 1 : h; }

std::uint64_t fieldHash(std::string_view canonicalKey, std::uint64_t valueHash) {
  Hasher h;
  h.combine(canonicalKey);
  h.combine(valueHash);
  return h.finalize();
}

// A later occurrence of a repeated key is told apart from the first by its number (1 for the
// second, ...), so that objects whose repeats hold other values, or sit in other places among
// themselves, hash apart; a first occurrence hashes as a field of its own.
std::uint64_t occurrenceHash(std::string_view canonicalKey, std::size_t occurrence, std::uint64_t valueHash) {
  if (occurrence == 0) return fieldHash(canonicalKey, valueHash);
  Hasher h;
  h.combine(canonicalKey);
  h.combine(static_cast<std::uint64_t>(occurrence));
  h.combine(valueHash);
  return h.finalize();
}

// The canonical parts of a number written plainly (an optional minus sign, digits, an optional
// full stop and digits, at least one digit in all), or nothing for any other text.
std::optional<NumberNode::Parts> plainParts(std::string_view raw) noexcept {
  const std::size_t n = raw.size();
  std::size_t i = 0;
  const bool minus = n > 0 && raw[0] == '-';
  if (minus) ++i;
  const std::size_t intStart = i;
  while (i < n && raw[i] >= '0' && raw[i] <= '9') ++i;
  const std::size_t intEnd = i;
  std::size_t fracStart = i, fracEnd = i;
  if (i < n && raw[i] == '.') {
    fracStart = ++i;
    while (i < n && raw[i] >= '0' && raw[i] <= '9') ++i;
    fracEnd = i;
  }
  if (i != n || (intEnd == intStart && fracEnd == fracStart)) return std::nullopt;
  NumberNode::Parts parts;
  // The significant digits run from the first to the last digit that is not 0, across the full
  // stop; what follows them and the fraction's length set the power of ten.
  std::size_t first = intStart;
  while (first < intEnd && raw[first] == '0') ++first;
  if (first == intEnd) {
    first = fracStart;
    while (first < fracEnd && raw[first] == '0') ++first;
    if (first == fracEnd) return parts;  // zero, whatever its sign
  }
  parts.negative = minus;
  std::size_t last = fracEnd;
  while (last > fracStart && raw[last - 1] == '0') --last;
  std::size_t trailingZeros = fracEnd - last;
  if (last == fracStart) {
    // The fraction is all zeros (or absent): they trail too.
    last = intEnd;
    while (raw[last - 1] == '0') --last;
    trailingZeros += intEnd - last;
  }
  parts.exponent = static_cast<std::int64_t>(trailingZeros) - static_cast<std::int64_t>(fracEnd - fracStart);
  if (first >= fracStart || last <= intEnd) {
    parts.digitsHead = raw.substr(first, last - first);
  } else {
    // The digits stand on both sides of the full stop.
    parts.digitsHead = raw.substr(first, intEnd - first);
    parts.digitsTail = raw.substr(fracStart, last - fracStart);
  }
  return parts;
}

// Feeds the significant digits as one run, as a number whose digits were stored whole feeds them.
void combineDigits(Hasher& h, const NumberNode::Parts& parts) {
  if (parts.digitsTail.empty()) {
    h.combine(parts.digitsHead);
    return;
  }
  const std::size_t size = parts.digitsHead.size() + parts.digitsTail.size();
  char small[64];
  std::string large;
  char* joined = small;
  if (size > sizeof small) {
    large.resize(size);
    joined = large.data();
  }
  std::memcpy(joined, parts.digitsHead.data(), parts.digitsHead.size());
  std::memcpy(joined + parts.digitsHead.size(), parts.digitsTail.data(), parts.digitsTail.size());
  h.combineBytes(joined, size);
}

bool sameDigits(const NumberNode::Parts& a, const NumberNode::Parts& b) noexcept {
  if (a.digitsHead.size() + a.digitsTail.size() != b.digitsHead.size() + b.digitsTail.size()) return false;
  // Compared as two runs each, without joining them.
  std::string_view x[2] = {a.digitsHead, a.digitsTail};
  std::string_view y[2] = {b.digitsHead, b.digitsTail};
  std::size_t i = 0, j = 0;
  while (i < 2 && j < 2) {
    if (x[i].empty()) {
      ++i;
      continue;
    }
    if (y[j].empty()) {
      ++j;
      continue;
    }
    const std::size_t k = std::min(x[i].size(), y[j].size());
    if (x[i].substr(0, k) != y[j].substr(0, k)) return false;
    x[i].remove_prefix(k);
    y[j].remove_prefix(k);
  }
  return true;
}

std::uint64_t leafHash(const Node* n) {
  Hasher h;
  const Kind kind = kindOf(n);
  h.combine(discriminator(kind));
  switch (kind) {
    case Kind::null: break;
    case Kind::boolean: h.combine(static_cast<const BoolNode*>(n)->value ? 1 : 0); break;
    case Kind::number: {
      const NumberNode::Parts parts = static_cast<const NumberNode*>(n)->parts();
      h.combine(parts.negative ? 1 : 0);
      h.combine(static_cast<std::uint64_t>(parts.exponent));
      combineDigits(h, parts);
      h.combine(parts.bigExponent);
      break;
    }
    case Kind::string: {
      const auto* string = static_cast<const StringNode*>(n);
      if (string->ascii) {
        h.combine(string->text());
      } else {
        std::string storage;
        h.combine(canonicalText(string->text(), storage));
      }
      break;
    }
    case Kind::date:
      h.combine(static_cast<std::uint64_t>(static_cast<const DateNode*>(n)->value.time_since_epoch().count()));
      break;
    case Kind::data: {
      const auto& bytes = static_cast<const DataNode*>(n)->bytes;
      h.combineBytes(bytes.data(), bytes.size());
      break;
    }
    case Kind::array:
    case Kind::object: break;  // not leaves
  }
  return nonZero(h.finalize());
}

// The hash of a value whose children (if any) already carry their hashes.
std::uint64_t childHash(const Node* c) {
  std::atomic<std::uint64_t>* slot = hashSlot(c);
  if (!slot) return leafHash(c);
  const std::uint64_t cached = slot->load(std::memory_order_relaxed);
  if (cached != 0) return cached;
  const std::uint64_t h = leafHash(c);
  slot->store(h, std::memory_order_relaxed);
  return h;
}

std::uint64_t containerHash(const Node* n) {
  Hasher h;
  h.combine(discriminator(n->kind));
  if (n->kind == Kind::array) {
    const auto items = static_cast<const ArrayNode*>(n)->items();
    h.combine(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The children of a large array are rarely all in the cache.
      if (i + 8 < items.size()) __builtin_prefetch(Access::node(items[i + 8]));
      h.combine(childHash(Access::node(items[i])));
    }
  } else {
    const auto* object = static_cast<const ObjectNode*>(n);
    const auto fields = object->fields();
    h.combine(fields.size());
    std::uint64_t combined = 0;
    std::string storage;
    if (!hasRepeatedKeys(object)) {
      for (const auto& field : fields) {
        const std::uint64_t valueHash = childHash(Access::node(field.value()));
        if (const KeyEntry* entry = Access::sharedKeyEntry(field)) {
          // The key's part of fieldHash was fed once, when the document first met the key.
          Hasher resumed = Hasher::resumed(entry->hashState);
          resumed.combine(valueHash);
          combined ^= resumed.finalize();
        } else {
          combined ^= fieldHash(canonicalText(field.key(), storage), valueHash);
        }
      }
    } else {
      // Each occurrence of a key counts with its number, as equality pairs occurrences by number.
      std::deque<std::string> owned;
      std::unordered_map<std::string_view, std::size_t> seen;
      for (const auto& field : fields) {
        std::string_view key = canonicalText(field.key(), storage);
        if (key.data() == storage.data()) key = owned.emplace_back(std::move(storage));
        const std::size_t occurrence = seen[key]++;
        combined ^= occurrenceHash(key, occurrence, childHash(Access::node(field.value())));
      }
    }
    h.combine(combined);
  }
  return nonZero(h.finalize());
}

template <class Visit>
void forEachChild(const Node* n, Visit&& visit) {
  if (n->kind == Kind::array) {
    for (const auto& item : static_cast<const ArrayNode*>(n)->items()) visit(Access::node(item));
  } else {
    for (const auto& field : static_cast<const ObjectNode*>(n)->fields()) visit(Access::node(field.value()));
  }
}

bool leafEqual(const Node* a, const Node* b) {
  switch (kindOf(a)) {
    case Kind::null: return true;
    case Kind::boolean: return static_cast<const BoolNode*>(a)->value == static_cast<const BoolNode*>(b)->value;
    case Kind::number: return static_cast<const NumberNode*>(a)->sameValue(*static_cast<const NumberNode*>(b));
    case Kind::string: {
      const auto* x = static_cast<const StringNode*>(a);
      const auto* y = static_cast<const StringNode*>(b);
      if (x->ascii && y->ascii) return x->text() == y->text();
      return textsCanonicallyEqual(x->text(), y->text());
    }
    case Kind::date: return static_cast<const DateNode*>(a)->value == static_cast<const DateNode*>(b)->value;
    case Kind::data: return static_cast<const DataNode*>(a)->bytes == static_cast<const DataNode*>(b)->bytes;
    case Kind::array:
    case Kind::object: break;
  }
  return false;
}

// Iterative structural equality. Cached hashes that differ prove inequality at once.
bool deepEqual(const Node* a, const Node* b) {
  // Arrays are confirmed equal item by item, hundreds of thousands of calls for a large document:
  // each thread keeps its lists from call to call (this function never calls itself), and lets
  // go of them when a very deep value made them large.
  thread_local std::vector<std::pair<const Node*, const Node*>> stack;
  thread_local std::vector<std::pair<std::size_t, std::size_t>> pairs;
  struct Trim {
    ~Trim() {
      constexpr std::size_t kKept = std::size_t{1} << 16;
      stack.clear();
      pairs.clear();
      if (stack.capacity() > kKept) std::vector<std::pair<const Node*, const Node*>>().swap(stack);
      if (pairs.capacity() > kKept) std::vector<std::pair<std::size_t, std::size_t>>().swap(pairs);
    }
  } trim;
  stack.emplace_back(a, b);
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    if (x == y) continue;
    if (kindOf(x) != kindOf(y)) return false;
    const std::atomic<std::uint64_t>* slotX = hashSlot(x);
    const std::atomic<std::uint64_t>* slotY = hashSlot(y);
    if (slotX && slotY) {
      const std::uint64_t hx = slotX->load(std::memory_order_relaxed);
      const std::uint64_t hy = slotY->load(std::memory_order_relaxed);
      if (hx != 0 && hy != 0 && hx != hy) return false;
    }
    if (!isContainer(x)) {
      if (!leafEqual(x, y)) return false;
      continue;
    }
    if (x->kind == Kind::array) {
      const auto xi = static_cast<const ArrayNode*>(x)->items();
      const auto yi = static_cast<const ArrayNode*>(y)->items();
      if (xi.size() != yi.size()) return false;
      for (std::size_t i = xi.size(); i-- > 0;) stack.emplace_back(Access::node(xi[i]), Access::node(yi[i]));
      continue;
    }
    const auto* xo = static_cast<const ObjectNode*>(x);
    const auto* yo = static_cast<const ObjectNode*>(y);
    const auto xf = xo->fields();
    const auto yf = yo->fields();
    if (xf.size() != yf.size()) return false;
    pairs.clear();
    if (!matchKeyOccurrences(xf, yf, pairs)) return false;
    for (std::size_t k = pairs.size(); k-- > 0;)
      stack.emplace_back(Access::node(xf[pairs[k].first].value()), Access::node(yf[pairs[k].second].value()));
  }
  return true;
}

void destroyNode(const Node* n) noexcept {
  switch (n->kind) {
    case Kind::number: NumberNode::destroy(static_cast<const NumberNode*>(n)); break;
    case Kind::string: StringNode::destroy(static_cast<const StringNode*>(n)); break;
    case Kind::date: delete static_cast<const DateNode*>(n); break;
    case Kind::data: delete static_cast<const DataNode*>(n); break;
    case Kind::array: ArrayNode::destroy(static_cast<const ArrayNode*>(n)); break;
    case Kind::object: ObjectNode::destroy(static_cast<const ObjectNode*>(n)); break;
    case Kind::boolean:
    case Kind::null: break;
  }
}

// True when this was the last reference to a heap node. A reference to an arena node is the
// arena's, which goes with its last one.
bool dropReference(const Node* n) noexcept {
  if (!n || n->immortal) return false;
  if (n->inArena) {
    n->arena()->release();
    return false;
  }
  if (n->refs.fetch_sub(1, std::memory_order_release) != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

// Frees a node whose last reference is gone, and every descendant that it held the last
// reference to, without recursion: a container's children are detached before it is freed.
void releaseDead(const Node* dead) noexcept {
  if (!isContainer(dead)) {
    destroyNode(dead);
    return;
  }
  std::vector<const Node*> work;
  work.push_back(dead);
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    auto detachChild = [&work](StructuredValue& child) {
      const Node* c = Access::detach(child);
      if (!dropReference(c)) return;
      if (isContainer(c)) {
        work.push_back(c);
      } else {
        destroyNode(c);
      }
    };
    if (n->kind == Kind::array) {
      for (auto& item : const_cast<ArrayNode*>(static_cast<const ArrayNode*>(n))->items()) detachChild(item);
    } else {
      for (auto& field : const_cast<ObjectNode*>(static_cast<const ObjectNode*>(n))->fields())
        detachChild(Access::value(field));
    }
    destroyNode(n);
  }
}

void release(const Node* n) noexcept {
  if (dropReference(n)) releaseDead(n);
}

void retain(const Node* n) noexcept {
  if (!n || n->immortal) return;
  if (n->inArena) {
    n->arena()->retain();
  } else {
    n->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

NumberNode* NumberNode::allocateWith(std::uint8_t numberFlags, std::string_view raw, std::size_t moreText,
                                     DocumentArena* arena) {
  // The lengths are kept in 32 bits: a number written with 4 GiB of text is refused as too large.
  constexpr std::size_t kLimit = static_cast<std::uint32_t>(-1);
  if (raw.size() > kLimit || moreText > kLimit) throw std::bad_alloc();
  const std::size_t slot = arena ? 0 : sizeof(void*);
  const std::size_t spelled = (numberFlags & kPlain) != 0 ? 0 : sizeof(Spelled);
  void* storage = allocate(slot + spelled + raw.size() + moreText, arena);
  auto* n = new (storage) NumberNode(arena, numberFlags, static_cast<std::uint32_t>(raw.size()));
  if (!arena) new (n->trailing()) std::atomic<const Decimal*>(nullptr);
  if (!raw.empty()) std::memcpy(n->texts(), raw.data(), raw.size());
  return n;
}

NumberNode* NumberNode::create(const Decimal& value, std::string_view raw, DocumentArena* arena) {
  const std::string& digits = value.significand();
  const std::optional<std::int64_t> exponent = value.exponent();
  const std::string bigExponent = exponent ? std::string() : value.exponentText();
  // The digits are kept apart only when the source text does not hold them as one run, starting
  // at its first significant digit.
  std::size_t digitsOffset = raw.size();
  if (!digits.empty()) {
    const std::size_t first = raw.find_first_of("123456789");
    if (first != std::string_view::npos && raw.substr(first).starts_with(digits)) digitsOffset = first;
  }
  constexpr std::size_t kLimit = static_cast<std::uint32_t>(-1);
  if (digits.size() > kLimit || bigExponent.size() > kLimit) throw std::bad_alloc();
  const std::size_t storedDigits = digitsOffset == raw.size() ? digits.size() : 0;
  const bool big = !bigExponent.empty();
  const auto numberFlags =
      static_cast<std::uint8_t>((value.isNegative() ? kNegative : 0) | (big ? kBigExponent : 0));
  NumberNode* n = allocateWith(numberFlags, raw, storedDigits + bigExponent.size(), arena);
  new (const_cast<Spelled*>(&n->spelled()))
      Spelled{big ? static_cast<std::int64_t>(bigExponent.size()) : *exponent, static_cast<std::uint32_t>(digitsOffset),
              static_cast<std::uint32_t>(digits.size())};
  char* out = n->texts() + raw.size();
  if (storedDigits != 0) std::memcpy(out, digits.data(), storedDigits);
  out += storedDigits;
  if (big) std::memcpy(out, bigExponent.data(), bigExponent.size());
  return n;
}

NumberNode* NumberNode::createPlain(std::string_view raw, DocumentArena* arena) {
  const std::optional<Parts> parts = plainParts(raw);
  if (!parts) return nullptr;
  return allocateWith(static_cast<std::uint8_t>(kPlain | (parts->negative ? kNegative : 0)), raw, 0, arena);
}

NumberNode::Parts NumberNode::parts() const noexcept {
  // A plain node's text was read as plain when it was made.
  if ((flags & kPlain) != 0) return *plainParts(raw());
  const Spelled& s = spelled();
  Parts parts;
  parts.negative = (flags & kNegative) != 0;
  const std::size_t digitsAt = s.digitsOffset;
  parts.digitsHead = std::string_view(texts() + digitsAt, s.digitsSize);
  if ((flags & kBigExponent) != 0) {
    const std::size_t at = digitsAt == rawSize ? std::size_t{rawSize} + s.digitsSize : std::size_t{rawSize};
    parts.bigExponent = std::string_view(texts() + at, static_cast<std::size_t>(s.exponentOrSize));
  } else {
    parts.exponent = s.exponentOrSize;
  }
  return parts;
}

bool NumberNode::sameValue(const NumberNode& other) const noexcept {
  // Equal plain texts read to equal parts; most equal numbers of two documents are written alike.
  if ((flags & other.flags & kPlain) != 0 && raw() == other.raw()) return true;
  const Parts a = parts();
  const Parts b = other.parts();
  return a.negative == b.negative && a.exponent == b.exponent && a.bigExponent == b.bigExponent && sameDigits(a, b);
}

const Decimal& NumberNode::decimal() const {
  if (!inArena) {
    const Decimal* known = decimalSlot()->load(std::memory_order_acquire);
    if (known) return *known;
  }
  // Rebuilt from the canonical parts, which read back to the same value.
  const Parts p = parts();
  std::string text;
  text.reserve(p.digitsHead.size() + p.digitsTail.size() + p.bigExponent.size() + 24);
  if (p.negative) text += '-';
  if (p.digitsHead.empty() && p.digitsTail.empty()) {
    text += '0';
  } else {
    text += p.digitsHead;
    text += p.digitsTail;
  }
  text += 'e';
  if (!p.bigExponent.empty()) {
    text += p.bigExponent;
  } else {
    text += std::to_string(p.exponent);
  }
  std::optional<Decimal> parsed = Decimal::parse(text);
  auto* fresh = new Decimal(parsed ? std::move(*parsed) : Decimal());
  if (inArena) return arena()->keepDecimal(this, fresh);
  const Decimal* known = nullptr;
  if (decimalSlot()->compare_exchange_strong(known, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return *fresh;
  delete fresh;
  return *known;
}

StringNode::StringNode(DocumentArena* arena, std::uint32_t n, bool isASCII) noexcept
    : Node(Kind::string, arena), ascii(isASCII), shortSize(n) {}

StringNode* StringNode::create(std::string_view text, DocumentArena* arena) {
  const std::size_t size = text.size();
  const bool isLong = size >= kLong;
  void* storage = allocate(isLong ? sizeof size + size : size, arena);
  auto* n = new (storage) StringNode(arena, isLong ? kLong : static_cast<std::uint32_t>(size), isASCII(text));
  char* out = n->trailing();
  if (isLong) {
    std::memcpy(out, &size, sizeof size);
    out += sizeof size;
  }
  if (size != 0) std::memcpy(out, text.data(), size);
  return n;
}

namespace {

// The children of an arena container must be nodes of its own arena or of one it keeps (their
// references are not counted), Booleans or null. How many references to its own arena they hold,
// or nothing when some are of an arena it keeps.
template <class Child, class NodeOf>
std::optional<std::size_t> checkArenaChildren(std::span<Child> children, const DocumentArena* arena, NodeOf nodeOf) {
  std::size_t own = 0;
  bool kept = false;
  for (const Child& child : children) {
    const Node* c = nodeOf(child);
    if (!c || c->immortal) continue;
    if (c->inArena && c->arena() == arena) {
      ++own;
    } else if (c->inArena && arena->keeps(c->arena())) {
      kept = true;
    } else {
      throw std::invalid_argument("an arena container holds only values of its own arena");
    }
  }
  if (kept) return std::nullopt;
  return own;
}

// Takes back the references to their arenas that the children of a new arena container held:
// `own` of its own arena, or (nothing) whatever arenas they are of.
template <class Child, class NodeOf>
void forgetChildren(std::span<Child> children, DocumentArena* arena, std::optional<std::size_t> own,
                    NodeOf nodeOf) noexcept {
  if (own) {
    if (*own != 0) arena->forget(*own);
    return;
  }
  DocumentArena* run = nullptr;
  std::size_t count = 0;
  for (const Child& child : children) {
    const Node* c = nodeOf(child);
    if (!c || c->immortal) continue;
    DocumentArena* arena = c->arena();
    if (arena != run) {
      if (count != 0) run->forget(count);
      run = arena;
      count = 0;
    }
    ++count;
  }
  if (count != 0) run->forget(count);
}

}  // namespace

ArrayNode::ArrayNode(DocumentArena* arena, std::uint32_t n) noexcept : Node(Kind::array, arena), count(n) {}

ArrayNode* ArrayNode::create(std::span<StructuredValue> items, DocumentArena* arena, bool childrenSettled) {
  // The count is kept in 32 bits (4 billion items would take 32 GiB for their references alone).
  if (items.size() > static_cast<std::uint32_t>(-1)) throw std::bad_alloc();
  const auto nodeOf = [](const StructuredValue& v) { return Access::node(v); };
  if (childrenSettled) {
    void* storage = allocate(items.size() * sizeof(StructuredValue), arena);
    auto* n = new (storage) ArrayNode(arena, static_cast<std::uint32_t>(items.size()));
    StructuredValue* out = n->items().data();
    for (std::size_t i = 0; i < items.size(); ++i) new (out + i) StructuredValue(std::move(items[i]));
    return n;
  }
  const std::optional<std::size_t> own = arena ? checkArenaChildren(items, arena, nodeOf) : std::nullopt;
  void* storage = allocate(items.size() * sizeof(StructuredValue), arena);
  auto* n = new (storage) ArrayNode(arena, static_cast<std::uint32_t>(items.size()));
  StructuredValue* out = n->items().data();
  for (std::size_t i = 0; i < items.size(); ++i) new (out + i) StructuredValue(std::move(items[i]));
  if (arena) forgetChildren(n->items(), arena, own, nodeOf);
  return n;
}

ObjectNode::ObjectNode(DocumentArena* arena, std::uint32_t n) noexcept : Node(Kind::object, arena), count(n) {}

ObjectNode* ObjectNode::create(std::span<StructuredValue::Field> fields, DocumentArena* arena) {
  using Field = StructuredValue::Field;
  if (fields.size() > static_cast<std::uint32_t>(-1)) throw std::bad_alloc();  // as for arrays
  const auto nodeOf = [](const Field& f) { return Access::node(f.value()); };
  const std::optional<std::size_t> own = arena ? checkArenaChildren(fields, arena, nodeOf) : std::nullopt;
  void* storage = allocate(fields.size() * sizeof(Field), arena);
  auto* n = new (storage) ObjectNode(arena, static_cast<std::uint32_t>(fields.size()));
  Field* out = n->fields().data();
  bool keysOnHeap = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Field* f = new (out + i) Field(std::move(fields[i]));
    keysOnHeap = keysOnHeap || Access::ownsKey(*f);
  }
  if (!arena) {
    // A heap object may outlive the document whose keys its fields share.
    try {
      for (Field& f : n->fields()) Access::ownKey(f);
    } catch (...) {
      ObjectNode::destroy(n);
      throw;
    }
  } else {
    if (keysOnHeap) {
      try {
        arena->keepKeysOf(n);
      } catch (...) {
        // The node is reachable from nowhere: its keys are freed here and its children, which
        // nothing will release, stop counting.
        for (Field& f : n->fields()) Access::freeKey(f);
        forgetChildren(n->fields(), arena, own, nodeOf);
        throw;
      }
    }
    forgetChildren(n->fields(), arena, own, nodeOf);
  }
  return n;
}

DocumentArena::DocumentArena(std::size_t sizeHint) {
  constexpr std::size_t kPage = 4096;
  chunkBytes_ = std::clamp((sizeHint + kPage - 1) / kPage * kPage, kSmallestChunk, kLargestChunk);
}

DocumentArena::~DocumentArena() {
  for (const auto& [number, d] : decimals_) delete d;
  for (ObjectNode* object : objectsWithKeys_)
    for (StructuredValue::Field& f : object->fields()) Access::freeKey(f);
  while (chunks_) {
    Chunk* c = chunks_;
    chunks_ = c->next;
    if (c->mapped) {
      ::munmap(c, c->bytes);
    } else {
      ::operator delete(c);
    }
  }
  for (DocumentArena* other : kept_) other->release();
}

void DocumentArena::keep(DocumentArena* other) {
  if (other == this || keeps(other)) return;
  kept_.reserve(kept_.size() + 1);
  other->retain();
  kept_.push_back(other);
}

bool DocumentArena::keeps(const DocumentArena* other) const noexcept {
  return std::find(kept_.begin(), kept_.end(), other) != kept_.end();
}

void DocumentArena::release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_release) != 1) return;
  std::atomic_thread_fence(std::memory_order_acquire);
  delete this;
}

const Decimal& DocumentArena::keepDecimal(const NumberNode* number, const Decimal* fresh) {
  std::unique_ptr<const Decimal> owned(fresh);
  const std::lock_guard<std::mutex> lock(keptMutex_);
  const auto [it, inserted] = decimals_.try_emplace(number, fresh);
  if (inserted) owned.release();
  return *it->second;
}

const std::string* DocumentArena::intern(std::string_view key) {
  // The recent keys are told apart by length and their first and last bytes.
  std::size_t slot = key.size() * 31;
  if (!key.empty()) slot += static_cast<unsigned char>(key.front()) * 7 + static_cast<unsigned char>(key.back());
  slot &= kRecentKeys - 1;
  if (const KeyEntry* recent = recentKeys_[slot]; recent && recent->text == key) return &recent->text;
  const KeyEntry* entry = nullptr;
  if (const auto found = keyIndex_.find(key); found != keyIndex_.end()) {
    entry = reinterpret_cast<const KeyEntry*>(found->second);
  } else {
    std::string storage;
    Hasher h;
    h.combine(canonicalText(key, storage));
    KeyEntry& kept = keys_.emplace_back(KeyEntry{std::string(key), h.state(), isASCII(key)});
    keyIndex_.emplace(kept.text, &kept.text);
    entry = &kept;
  }
  recentKeys_[slot] = entry;
  return &entry->text;
}

void DocumentArena::finishBuilding() noexcept {
  std::unordered_map<std::string_view, const std::string*>().swap(keyIndex_);
  std::vector<RecentText>().swap(recentTexts_);
}

std::pair<DocumentArena::RecentText*, bool> DocumentArena::recentSlot(std::string_view text, Kind kind) {
  if (recentTexts_.empty()) recentTexts_.assign(kRecentTexts, RecentText{{0, 0}, 0, nullptr});
  // The text, padded with zeros, its length and the kind are the whole of it.
  std::uint64_t words[2] = {0, 0};
  static_assert(kShortTextBytes <= sizeof words);
  std::memcpy(words, text.data(), std::min(text.size(), sizeof words));
  const std::size_t sizeAndKind = text.size() | (static_cast<std::size_t>(kind) << 8);
  std::uint64_t h = (words[0] ^ sizeAndKind) * 0x9E3779B97F4A7C15ULL;
  h = (h ^ (h >> 29) ^ words[1]) * 0xBF58476D1CE4E5B9ULL;
  RecentText& recent = recentTexts_[static_cast<std::size_t>(h >> 32) & (kRecentTexts - 1)];
  const bool found =
      recent.node && recent.sizeAndKind == sizeAndKind && recent.words[0] == words[0] && recent.words[1] == words[1];
  if (!found) recent = RecentText{{words[0], words[1]}, sizeAndKind, nullptr};
  return {&recent, found};
}

const StringNode* DocumentArena::shortText(std::string_view text) {
  const auto [recent, found] = recentSlot(text, Kind::string);
  if (!found) recent->node = StringNode::create(text, this);
  return static_cast<const StringNode*>(recent->node);
}

const NumberNode* DocumentArena::shortNumber(std::string_view raw) {
  const auto [recent, found] = recentSlot(raw, Kind::number);
  if (!found) recent->node = NumberNode::createPlain(raw, this);
  return static_cast<const NumberNode*>(recent->node);
}

void DocumentArena::keepKeysOf(ObjectNode* object) {
  const std::lock_guard<std::mutex> lock(keptMutex_);
  objectsWithKeys_.push_back(object);
}

DocumentArena::Chunk* DocumentArena::newChunk(std::size_t payloadBytes) {
  if (payloadBytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  const std::size_t bytes = kChunkHeader + payloadBytes;
  Chunk* chunk = nullptr;
  bool mapped = false;
  if (bytes >= kMappedChunk) {
    // Backed by huge pages where the system allows it: a fault then brings in 2 MiB at a time, and
    // walking a large tree misses the address cache far less often than over 4 KiB pages (which
    // is what a chunk faulted in whole with 4 KiB pages cost: about 1.7 times the processor time).
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages the chunk still works
    chunk = static_cast<Chunk*>(p);
    mapped = true;
  } else {
    chunk = static_cast<Chunk*>(::operator new(bytes));
  }
  chunk->next = chunks_;
  chunk->bytes = bytes;
  chunk->mapped = mapped;
  chunks_ = chunk;
  return chunk;
}

void* DocumentArena::allocateSlow(std::size_t bytes) {
  if (bytes > chunkBytes_ / 4) {
    // A large block (a long array, a long text) gets a chunk of its own; the current chunk's
    // room stays in use.
    return reinterpret_cast<char*>(newChunk(bytes)) + kChunkHeader;
  }
  Chunk* chunk = newChunk(chunkBytes_);
  next_ = reinterpret_cast<char*>(chunk) + kChunkHeader;
  end_ = next_ + chunkBytes_;
  chunkBytes_ = std::min(chunkBytes_ * 2, kLargestChunk);
  void* p = next_;
  next_ += bytes;
  return p;
}

bool isASCII(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
    ++p;
    --n;
  }
  return true;
}

std::string_view canonicalText(std::string_view text, std::string& storage) {
  if (isASCII(text)) return text;
  // Most non-ASCII text is already composed: ask ICU without copying it first.
  constexpr std::size_t kMaxQuickCheck = std::size_t{1} << 30;
  if (text.size() <= kMaxQuickCheck && unicode::isValidUTF8(text)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status) &&
        normalizer->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), status) &&
        U_SUCCESS(status))
      return text;
  }
  storage = unicode::nfc(text);
  if (storage == text) return text;
  return storage;
}

bool textsCanonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isASCII(a) && isASCII(b)) return false;
  std::string storageA, storageB;
  return canonicalText(a, storageA) == canonicalText(b, storageB);
}

std::uint64_t hashOf(const Node* root) {
  if (!isContainer(root)) return childHash(root);
  const std::uint64_t cached = hashSlot(root)->load(std::memory_order_relaxed);
  if (cached != 0) return cached;
  // Post-order without recursion: a container is hashed once all its container children are.
  std::vector<const Node*> stack;
  stack.push_back(root);
  while (!stack.empty()) {
    const Node* top = stack.back();
    if (hashSlot(top)->load(std::memory_order_relaxed) != 0) {
      stack.pop_back();
      continue;
    }
    bool pending = false;
    forEachChild(top, [&](const Node* c) {
      if (isContainer(c) && hashSlot(c)->load(std::memory_order_relaxed) == 0) {
        stack.push_back(c);
        pending = true;
      }
    });
    if (pending) continue;
    hashSlot(top)->store(containerHash(top), std::memory_order_relaxed);
    stack.pop_back();
  }
  return hashSlot(root)->load(std::memory_order_relaxed);
}

bool hasRepeatedKeys(const ObjectNode* n) {
  const std::uint8_t known = n->repeatedKeys.load(std::memory_order_relaxed);
  if (known != 0) return known == 2;
  const auto fields = n->fields();
  bool repeated = false;
  // Keys a document shares are kept once each: two ASCII ones are the same text exactly when
  // they are the same entry.
  const bool allSharedASCII = fields.size() <= 32 && std::all_of(fields.begin(), fields.end(), [](const auto& f) {
                                const KeyEntry* entry = Access::sharedKeyEntry(f);
                                return entry && entry->ascii;
                              });
  if (allSharedASCII) {
    for (std::size_t i = 1; i < fields.size() && !repeated; ++i)
      for (std::size_t j = 0; j < i && !repeated; ++j)
        repeated = Access::sharedKeyEntry(fields[i]) == Access::sharedKeyEntry(fields[j]);
    n->repeatedKeys.store(repeated ? 2 : 1, std::memory_order_relaxed);
    return repeated;
  }
  const bool allASCII =
      std::all_of(fields.begin(), fields.end(), [](const StructuredValue::Field& f) { return isASCII(f.key()); });
  if (allASCII && fields.size() <= 32) {
    // ASCII keys are their own canonical form: plain comparisons decide.
    for (std::size_t i = 1; i < fields.size() && !repeated; ++i)
      for (std::size_t j = 0; j < i && !repeated; ++j) repeated = fields[i].key() == fields[j].key();
  } else if (fields.size() <= 8) {
    for (std::size_t i = 1; i < fields.size() && !repeated; ++i)
      for (std::size_t j = 0; j < i && !repeated; ++j)
        repeated = textsCanonicallyEqual(fields[i].key(), fields[j].key());
  } else {
    std::deque<std::string> owned;
    std::string storage;
    std::unordered_set<std::string_view> seen;
    seen.reserve(fields.size());
    for (const auto& field : fields) {
      std::string_view key = canonicalText(field.key(), storage);
      if (key.data() == storage.data()) key = owned.emplace_back(std::move(storage));
      if (!seen.insert(key).second) {
        repeated = true;
        break;
      }
    }
  }
  n->repeatedKeys.store(repeated ? 2 : 1, std::memory_order_relaxed);
  return repeated;
}

bool matchKeyOccurrences(std::span<const StructuredValue::Field> a, std::span<const StructuredValue::Field> b,
                         std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
  if (a.size() != b.size()) return false;
  const std::size_t firstPair = pairs.size();
  // Same keys in the same places: the k-th occurrence of each key is in the same place on both
  // sides, so the fields pair up position by position.
  bool samePlaces = true;
  for (std::size_t i = 0; i < a.size() && samePlaces; ++i) samePlaces = a[i].key() == b[i].key();
  if (samePlaces) {
    for (std::size_t i = 0; i < a.size(); ++i) pairs.emplace_back(i, i);
    return true;
  }
  std::deque<std::string> owned;
  std::string storage;
  auto canonical = [&](const std::string& key) {
    std::string_view view = canonicalText(key, storage);
    if (view.data() == storage.data()) view = owned.emplace_back(std::move(storage));
    return view;
  };
  // For each key of b, its next unpaired occurrence, and after each field of b the next
  // occurrence of the same key: a's fields take b's occurrences in order, one lookup each.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::string_view, std::size_t> nextInB;
  nextInB.reserve(b.size());
  std::vector<std::size_t> laterInB(b.size(), kNone);
  for (std::size_t j = b.size(); j-- > 0;) {
    auto [it, inserted] = nextInB.try_emplace(canonical(b[j].key()), j);
    if (!inserted) {
      laterInB[j] = it->second;
      it->second = j;
    }
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto it = nextInB.find(canonical(a[i].key()));
    if (it == nextInB.end() || it->second == kNone) {
      pairs.resize(firstPair);
      return false;
    }
    pairs.emplace_back(i, it->second);
    it->second = laterInB[it->second];
  }
  // Equal sizes and every field of a paired: every field of b is paired too.
  return true;
}

}  // namespace structured_internal

using namespace structured_internal;

StructuredValue::StructuredValue(const StructuredValue& other) noexcept : node_(other.node_) { retain(node_); }

StructuredValue& StructuredValue::operator=(const StructuredValue& other) noexcept {
  retain(other.node_);
  release(node_);
  node_ = other.node_;
  return *this;
}

StructuredValue& StructuredValue::operator=(StructuredValue&& other) noexcept {
  if (this != &other) {
    release(node_);
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

StructuredValue::~StructuredValue() { release(node_); }

StructuredValue StructuredValue::boolean(bool value) { return StructuredValue(value ? &kTrue : &kFalse); }

StructuredValue StructuredValue::number(Decimal value, std::string raw) {
  return StructuredValue(NumberNode::create(value, raw));
}

StructuredValue StructuredValue::number(const Decimal& value) { return number(value, value.text()); }

StructuredValue StructuredValue::string(std::string text) { return StructuredValue(StringNode::create(text)); }

StructuredValue StructuredValue::date(Date instant) { return StructuredValue(new DateNode(instant)); }

StructuredValue StructuredValue::data(std::vector<std::uint8_t> bytes) {
  return StructuredValue(new DataNode(std::move(bytes)));
}

StructuredValue StructuredValue::array(std::vector<StructuredValue> items) {
  return StructuredValue(ArrayNode::create(items));
}

StructuredValue StructuredValue::object(std::vector<Field> fields) {
  return StructuredValue(ObjectNode::create(fields));
}

StructuredValue::Kind StructuredValue::kind() const noexcept { return kindOf(node_); }

std::optional<bool> StructuredValue::boolValue() const noexcept {
  if (kind() != Kind::boolean) return std::nullopt;
  return static_cast<const BoolNode*>(node_)->value;
}

const Decimal* StructuredValue::decimalValue() const noexcept {
  if (kind() != Kind::number) return nullptr;
  // Built on first request; running out of memory here ends the process, as in any noexcept path.
  return &static_cast<const NumberNode*>(node_)->decimal();
}

std::optional<std::string_view> StructuredValue::raw() const noexcept {
  if (kind() != Kind::number) return std::nullopt;
  return static_cast<const NumberNode*>(node_)->raw();
}

std::optional<std::string_view> StructuredValue::stringValue() const noexcept {
  if (kind() != Kind::string) return std::nullopt;
  return static_cast<const StringNode*>(node_)->text();
}

std::optional<StructuredValue::Date> StructuredValue::dateValue() const noexcept {
  if (kind() != Kind::date) return std::nullopt;
  return static_cast<const DateNode*>(node_)->value;
}

std::optional<std::span<const std::uint8_t>> StructuredValue::dataValue() const noexcept {
  if (kind() != Kind::data) return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const DataNode*>(node_)->bytes);
}

std::optional<std::span<const StructuredValue>> StructuredValue::items() const noexcept {
  if (kind() != Kind::array) return std::nullopt;
  return static_cast<const ArrayNode*>(node_)->items();
}

std::optional<std::span<const StructuredValue::Field>> StructuredValue::fields() const noexcept {
  if (kind() != Kind::object) return std::nullopt;
  return static_cast<const ObjectNode*>(node_)->fields();
}

std::string_view StructuredValue::typeName() const noexcept {
  switch (kind()) {
    case Kind::boolean: return "boolean";
    case Kind::number: return "number";
    case Kind::string: return "string";
    case Kind::date: return "date";
    case Kind::data: return "data";
    case Kind::array: return "array";
    case Kind::object: return "object";
    case Kind::null: return "null";
  }
  return "null";
}

namespace {

std::string countText(std::string_view open, std::size_t count, std::string_view close) {
  std::string out(open);
  out += std::to_string(count);
  out += close;
  return out;
}

}  // namespace

std::string StructuredValue::preview() const {
  constexpr std::size_t kPreviewCharacters = 40;
  switch (kind()) {
    case Kind::boolean: return static_cast<const BoolNode*>(node_)->value ? "true" : "false";
    case Kind::number: return std::string(static_cast<const NumberNode*>(node_)->raw());
    case Kind::string: {
      const std::string_view text = static_cast<const StringNode*>(node_)->text();
      std::string head = unicode::prefixGraphemes(text, kPreviewCharacters);
      const bool cut = head.size() < text.size();
      std::string out = "\"";
      out += head;
      if (cut) out += "\u2026";
      out += '"';
      return out;
    }
    case Kind::date: return formatDateAbbreviatedShortTime(static_cast<const DateNode*>(node_)->value);
    case Kind::data: return countText("<", static_cast<const DataNode*>(node_)->bytes.size(), " bytes>");
    case Kind::array: return countText("[", static_cast<const ArrayNode*>(node_)->count, " item(s)]");
    case Kind::object: return countText("{", static_cast<const ObjectNode*>(node_)->count, " key(s)}");
    case Kind::null: return "null";
  }
  return "null";
}

std::size_t StructuredValue::hashValue() const { return static_cast<std::size_t>(hashOf(node_)); }

bool operator==(const StructuredValue& a, const StructuredValue& b) {
  const Node* x = Access::node(a);
  const Node* y = Access::node(b);
  if (x == y) return true;
  if (kindOf(x) != kindOf(y)) return false;
  if (!isContainer(x)) return leafEqual(x, y);
  // Hashing both trees first makes every unequal pair of subtrees cheap to reject, here and in
  // later comparisons of the same nodes.
  if (hashOf(x) != hashOf(y)) return false;
  return deepEqual(x, y);
}

bool operator==(const StructuredValue::Field& a, const StructuredValue::Field& b) {
  return textsCanonicallyEqual(a.key(), b.key()) && a.value() == b.value();
}

std::size_t StructuredValue::Field::hashValue() const {
  std::string storage;
  return static_cast<std::size_t>(fieldHash(canonicalText(key(), storage), hashOf(Access::node(value_))));
}

StructuredValue::Field::Field(std::string key, StructuredValue value)
    : key_(reinterpret_cast<std::uintptr_t>(new std::string(std::move(key)))), value_(std::move(value)) {}

// A copy owns its key, as it may outlive the document whose key it copies.
StructuredValue::Field::Field(const Field& other)
    : key_(other.key_ != 0 ? reinterpret_cast<std::uintptr_t>(new std::string(other.key())) : 0),
      value_(other.value_) {}

StructuredValue::Field& StructuredValue::Field::operator=(const Field& other) {
  if (this != &other) *this = Field(other);
  return *this;
}

StructuredValue::Field& StructuredValue::Field::operator=(Field&& other) noexcept {
  if (this != &other) {
    Access::freeKey(*this);
    key_ = other.key_;
    other.key_ = 0;
    value_ = std::move(other.value_);
  }
  return *this;
}

StructuredValue::Field::~Field() { Access::freeKey(*this); }

const std::string& StructuredValue::Field::emptyKey() noexcept {
  static const std::string empty;
  return empty;
}

bool sameFieldsReordered(std::span<const StructuredValue::Field> first,
                         std::span<const StructuredValue::Field> second) {
  if (first.size() != second.size()) return false;
  bool sameKeySequence = true;
  for (std::size_t i = 0; i < first.size() && sameKeySequence; ++i)
    sameKeySequence = textsCanonicallyEqual(first[i].key(), second[i].key());
  if (sameKeySequence) return false;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (!matchKeyOccurrences(first, second, pairs)) return false;
  for (const auto& [i, j] : pairs)
    if (!(first[i].value() == second[j].value())) return false;
  return true;
}

}  // namespace drevalon

namespace drevalon {

StructuredDocumentBuilder::StructuredDocumentBuilder(std::size_t sizeHint)
    : arena_(new DocumentArena(sizeHint)) {}

StructuredDocumentBuilder::~StructuredDocumentBuilder() {
  arena_->finishBuilding();
  arena_->release();
}

StructuredValue::Field StructuredDocumentBuilder::field(std::string_view key, StructuredValue value) {
  return Access::sharedKeyField(arena_->intern(key), std::move(value));
}

StructuredDocumentBuilder::Key StructuredDocumentBuilder::key(std::string_view text) {
  return Key(arena_->intern(text));
}

StructuredValue::Field StructuredDocumentBuilder::field(Key key, StructuredValue value) {
  if (!key.text_) return Access::sharedKeyField(arena_->intern({}), std::move(value));
  return Access::sharedKeyField(key.text_, std::move(value));
}

StructuredValue StructuredDocumentBuilder::adopt(const Node* n) {
  arena_->retain();
  return Access::adopt(n);
}

StructuredValue StructuredDocumentBuilder::string(std::string_view text) {
  if (text.size() <= DocumentArena::kShortTextBytes) return adopt(arena_->shortText(text));
  return adopt(StringNode::create(text, arena_));
}

StructuredValue StructuredDocumentBuilder::number(const Decimal& value, std::string_view raw) {
  return adopt(NumberNode::create(value, raw, arena_));
}

std::optional<StructuredValue> StructuredDocumentBuilder::number(std::string_view raw) {
  const NumberNode* plain = raw.size() <= DocumentArena::kShortTextBytes ? arena_->shortNumber(raw)
                                                                          : NumberNode::createPlain(raw, arena_);
  if (plain) return adopt(plain);
  std::optional<Decimal> value = Decimal::parse(raw);
  if (!value) return std::nullopt;
  return adopt(NumberNode::create(*value, raw, arena_));
}

// A container is hashed as it is made, while its children are still in the cache: every
// comparison of a parsed document starts by hashing it, and a walk over the finished tree
// would bring all of it back from memory.
StructuredValue StructuredDocumentBuilder::array(std::span<StructuredValue> items) {
  const ArrayNode* n = ArrayNode::create(items, arena_);
  n->hash.store(containerHash(n), std::memory_order_relaxed);
  return adopt(n);
}

namespace {

// The documents the children of a top level joined from parts belong to, with how many references
// to each they hold, in runs (a part's children are one run); nothing when a child is a value of no
// document at all, which an arena container cannot hold. One pass: the children were made long
// before and are far from the cache.
template <class Child, class NodeOf>
std::optional<std::vector<std::pair<DocumentArena*, std::size_t>>> documentRuns(std::span<Child> children,
                                                                               NodeOf nodeOf) {
  std::vector<std::pair<DocumentArena*, std::size_t>> runs;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (i + 16 < children.size()) __builtin_prefetch(nodeOf(children[i + 16]));
    const Node* c = nodeOf(children[i]);
    if (!c || c->immortal) continue;
    if (!c->inArena) return std::nullopt;
    if (runs.empty() || runs.back().first != c->arena()) runs.emplace_back(c->arena(), 0);
    ++runs.back().second;
  }
  return runs;
}

}  // namespace

StructuredValue StructuredDocumentBuilder::arrayOfParts(std::span<StructuredValue> items) {
  const auto runs = documentRuns(items, [](const StructuredValue& v) { return Access::node(v); });
  if (!runs)
    return StructuredValue::array(std::vector<StructuredValue>(std::make_move_iterator(items.begin()),
                                                               std::make_move_iterator(items.end())));
  for (const auto& [arena, count] : *runs) arena_->keep(arena);
  const ArrayNode* n = ArrayNode::create(items, arena_, /*childrenSettled=*/true);
  // The container holds its children uncounted; this document keeps theirs.
  for (const auto& [arena, count] : *runs) arena->forget(count);
  n->hash.store(containerHash(n), std::memory_order_relaxed);
  return adopt(n);
}

StructuredValue StructuredDocumentBuilder::objectOfParts(std::span<StructuredValue::Field> fields) {
  // Keys shared within one document are told apart by their entries; keys shared by other
  // documents would not be, so the fields take copies of their own.
  for (StructuredValue::Field& f : fields) Access::ownKey(f);
  const auto runs = documentRuns(fields, [](const StructuredValue::Field& f) { return Access::node(f.value()); });
  if (!runs)
    return StructuredValue::object(std::vector<StructuredValue::Field>(std::make_move_iterator(fields.begin()),
                                                                       std::make_move_iterator(fields.end())));
  for (const auto& [arena, count] : *runs) arena_->keep(arena);
  return object(fields);
}

StructuredValue StructuredDocumentBuilder::object(std::span<StructuredValue::Field> fields) {
  const ObjectNode* n = ObjectNode::create(fields, arena_);
  n->hash.store(containerHash(n), std::memory_order_relaxed);
  return adopt(n);
}

}  // namespace drevalon
