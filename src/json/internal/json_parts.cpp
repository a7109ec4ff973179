#include "json/internal/json_parts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

#include "core/item_inspector.h"
#include "platform/cancellation.h"
#include "platform/task_group.h"
#include "structured/structured_builder.h"

namespace drevalon::json_internal {

namespace {

// Up to `size` bytes of the item from byte `offset` on.
std::vector<std::uint8_t> bytesAt(const ComparisonItem& item, std::uint64_t offset, std::size_t size,
                                  std::uint64_t* itemSize = nullptr) {
  std::vector<std::uint8_t> bytes(size);
  ItemInspector::readFrom(item, offset, [&](ByteSource& source) {
    if (itemSize) *itemSize = source.sizeHint();
    bytes.resize(source.fill(bytes));
  });
  return bytes;
}

// What follows the first comma of the top level in `head` (the document's first bytes): the comma,
// its white space and the beginning of the next item (an object's opening brace and its first key,
// or the first byte of anything else), with the length of the part before the item (or key)
// itself. Empty when the head holds no such comma, or when the text found would tell the top level
// from deeper levels too poorly: a key or a plain value after a comma without a line break is
// found as often inside items as between them.
std::pair<std::string, std::size_t> itemSignature(std::span<const std::uint8_t> head, std::size_t open,
                                                  bool topIsObject) {
  std::size_t depth = 0;
  bool inString = false;
  std::size_t comma = head.size();
  for (std::size_t i = open; i < head.size(); ++i) {
    const std::uint8_t c = head[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (depth-- <= 1) return {};
    } else if (c == ',' && depth == 1) {
      comma = i;
      break;
    }
  }
  if (comma == head.size()) return {};
  std::size_t item = comma + 1;
  while (item < head.size() && JSONParser::isWhitespace(head[item])) ++item;
  if (item >= head.size()) return {};
  const bool lineBreak = std::find(head.begin() + static_cast<std::ptrdiff_t>(comma),
                                   head.begin() + static_cast<std::ptrdiff_t>(item), '\n') !=
                         head.begin() + static_cast<std::ptrdiff_t>(item);
  std::size_t end = item + 1;
  if (!topIsObject && head[item] == '{') {
    // An object's first key names what the top level holds.
    std::size_t key = end;
    while (key < head.size() && JSONParser::isWhitespace(head[key])) ++key;
    if (key < head.size() && head[key] == '"') {
      const std::size_t limit = std::min(head.size(), key + 64);
      std::size_t close = key + 1;
      while (close < limit && head[close] != '"' && head[close] != '\\') ++close;
      if (close < limit && head[close] == '"') end = close + 1;
    }
  }
  if (end == item + 1 && !lineBreak) return {};
  const auto* text = reinterpret_cast<const char*>(head.data());
  return {std::string(text + comma, end - comma), item - comma};
}

// Reports the size of its part, so that the part's storage is sized for it, not for the document.
class PartSource final : public ByteSource {
 public:
  PartSource(ByteSource& source, std::size_t size) : source_(source), size_(size) {}
  std::size_t fill(std::span<std::uint8_t> buffer) override { return source_.fill(buffer); }
  std::size_t sizeHint() const override { return size_; }

 private:
  ByteSource& source_;
  std::size_t size_;
};

struct Task {
  int side;
  std::size_t part;
};

struct Outcome {
  std::optional<JSONParser::Part> part;
  std::optional<StructuredValue> whole;
  bool failed = false;
};

// A side's document from its parts, or nothing when they do not join up.
std::optional<StructuredValue> join(const PartPlan& plan, std::vector<Outcome>& outcomes) {
  if (outcomes.empty() || outcomes[0].failed) return std::nullopt;
  if (outcomes[0].whole) return std::move(*outcomes[0].whole);
  JSONParser::Part& first = *outcomes[0].part;
  if (first.whole) return std::move(*first.whole);
  std::vector<StructuredValue> items = std::move(first.items);
  std::vector<StructuredValue::Field> fields = std::move(first.fields);
  std::optional<std::uint64_t> at = first.endedAt;
  while (at) {
    const auto next = std::lower_bound(plan.starts.begin(), plan.starts.end(), *at);
    if (next == plan.starts.end() || *next != *at) return std::nullopt;
    Outcome& outcome = outcomes[static_cast<std::size_t>(next - plan.starts.begin())];
    if (outcome.failed || !outcome.part) return std::nullopt;
    JSONParser::Part& part = *outcome.part;
    std::move(part.items.begin(), part.items.end(), std::back_inserter(items));
    std::move(part.fields.begin(), part.fields.end(), std::back_inserter(fields));
    at = part.endedAt;
  }
  // The top level holds values of every part's storage, which its own keeps.
  StructuredDocumentBuilder top(items.size() * sizeof(StructuredValue) + fields.size() * sizeof(StructuredValue::Field));
  if (plan.topIsObject) return top.objectOfParts(fields);
  return top.arrayOfParts(items);
}

}  // namespace

constexpr int kPlacesPerCut = 4;

PartPlan planParts(const ComparisonItem& item, const PartsSettings& settings) {
  PartPlan plan;
  try {
    std::uint64_t size = 0;
    // The first item must end within the head for the text between items to be known.
    constexpr std::size_t kHeadBytes = std::size_t{64} << 10;
    const std::vector<std::uint8_t> head = bytesAt(item, 0, kHeadBytes, &size);
    plan.size = size;
    if (size < settings.minimumBytes || settings.partBytes == 0) return plan;
    // A byte order mark shifts every offset the parser reports: such a document is read whole.
    std::size_t open = 0;
    while (open < head.size() && JSONParser::isWhitespace(head[open])) ++open;
    if (open >= head.size() || (head[open] != '[' && head[open] != '{')) return plan;
    const bool topIsObject = head[open] == '{';
    const auto [signature, itemOffset] = itemSignature(head, open, topIsObject);
    if (signature.empty()) return plan;
    const std::uint64_t parts = std::clamp<std::uint64_t>(size / settings.partBytes, 1, settings.maximumParts);
    // Each part a fifth smaller than the one before: the threads take the parts in order, and
    // small last parts leave little for one thread to finish while the other waits.
    std::vector<double> ends(parts);
    double weight = 1;
    double total = 0;
    for (std::uint64_t k = 0; k < parts; ++k, weight *= 0.8) ends[k] = total += weight;
    for (std::uint64_t k = 1; k < parts; ++k) {
      checkCancellation();
      const auto cut = static_cast<std::uint64_t>(static_cast<double>(size) * ends[k - 1] / total);
      if (cut <= plan.starts.back()) continue;
      const std::vector<std::uint8_t> around = bytesAt(item, cut, settings.searchBytes);
      const std::string_view text(reinterpret_cast<const char*>(around.data()), around.size());
      // The same text may begin items of deeper levels too: a few places are tried, and a part
      // that starts at a deeper level fails within the container it is in.
      std::size_t found = text.find(signature);
      for (int tried = 0; tried < kPlacesPerCut && found != std::string_view::npos; ++tried) {
        plan.starts.push_back(cut + found + itemOffset);
        found = text.find(signature, found + 1);
      }
    }
    plan.topIsObject = topIsObject;
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    return PartPlan{};
  }
  return plan;
}

std::optional<Sides<StructuredValue>> readBothSidesInParts(const ComparisonPair& pair, const JSONParser& parser,
                                                           const PartsSettings& settings) {
  const PartPlan plans[2] = {planParts(pair.a, settings), planParts(pair.b, settings)};
  if (plans[0].starts.size() == 1 && plans[1].starts.size() == 1) return std::nullopt;
  const ComparisonItem* items[2] = {&pair.a, &pair.b};

  // The parts in the order they are taken: the first of each side, then the second of each, ...
  std::vector<Task> tasks;
  for (std::size_t k = 0; k < std::max(plans[0].starts.size(), plans[1].starts.size()); ++k)
    for (int side = 0; side < 2; ++side)
      if (k < plans[side].starts.size()) tasks.push_back(Task{side, k});
  std::vector<Outcome> outcomes[2] = {std::vector<Outcome>(plans[0].starts.size()),
                                      std::vector<Outcome>(plans[1].starts.size())};

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < tasks.size();) {
      const Task task = tasks[t];
      const PartPlan& plan = plans[task.side];
      Outcome& outcome = outcomes[task.side][task.part];
      const std::uint64_t start = plan.starts[task.part];
      try {
        ItemInspector::readFrom(*items[task.side], start, [&](ByteSource& source) {
          if (plan.starts.size() == 1) {
            outcome.whole = parser.parse(source, settings.pieceBytes);
            return;
          }
          const std::uint64_t end = task.part + 1 < plan.starts.size() ? plan.starts[task.part + 1] : plan.size;
          const std::uint64_t size = end > start ? end - start : 0;
          PartSource part(source, static_cast<std::size_t>(size));
          // A small part (one of a few guesses at one cut) needs no large window.
          constexpr std::uint64_t kSlack = std::uint64_t{64} << 10;
          const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(settings.pieceBytes, size + kSlack));
          outcome.part = parser.parsePart(part, start, plan.topIsObject,
                                          std::span<const std::uint64_t>(plan.starts).subspan(task.part + 1), window);
        });
      } catch (const CancellationError&) {
        throw;
      } catch (...) {
        // Whether it matters is known once the parts are joined; reading the sides whole then
        // reports it as it always does.
        outcome.failed = true;
      }
    }
  };

  std::optional<ItemSummary> summaryA, summaryB;
  try {
    TaskGroup<void> group;
    const std::size_t helper = group.add([&](std::stop_token) { work(); });
    work();
    group.await(helper);
    summaryA = ItemInspector::summary(pair.a);
    summaryB = ItemInspector::summary(pair.b);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
  checkCancellation();
  std::optional<StructuredValue> old = join(plans[0], outcomes[0]);
  if (!old) return std::nullopt;
  std::optional<StructuredValue> new_ = join(plans[1], outcomes[1]);
  if (!new_) return std::nullopt;
  return Sides<StructuredValue>{std::move(*old), std::move(*new_), ItemPairSummary{std::move(*summaryA), std::move(*summaryB)}};
}

}  // namespace drevalon::json_internal
