#include "structured/structured_diff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <future>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <variant>

#include "algorithms/diff.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"
#include "structured/internal/hasher.h"
#include "structured/internal/intern_items.h"
#include "structured/internal/node.h"
#include "structured/structured_key_path.h"

namespace drevalon {

namespace {

using Field = StructuredValue::Field;
using Kind = StructuredValue::Kind;
using structured_internal::canonicalText;
using structured_internal::textsCanonicallyEqual;

// The fields of an object by key occurrence: each field's canonical key and its number among
// the fields with that key (0 for the first), and the field holding the k-th occurrence of a
// key. Small objects are searched in a line.
class KeyIndex {
 public:
  explicit KeyIndex(std::span<const Field> fields) {
    keys_.reserve(fields.size());
    occurrences_.reserve(fields.size());
    std::string storage;
    for (const Field& field : fields) {
      std::string_view key = canonicalText(field.key(), storage);
      if (key.data() == storage.data()) key = owned_.emplace_back(std::move(storage));
      keys_.push_back(key);
    }
    if (fields.size() > kLinearLimit) {
      // The fields of each key side by side in `byKey_`, in field order, from the key's start:
      // the k-th occurrence is one step away however often a key repeats.
      groups_.reserve(fields.size());
      for (std::string_view key : keys_) occurrences_.push_back(groups_[key].count++);
      std::size_t start = 0;
      for (auto& [key, group] : groups_) {
        group.start = start;
        start += group.count;
      }
      byKey_.resize(fields.size());
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        const Group& group = groups_.find(keys_[i])->second;
        byKey_[group.start + occurrences_[i]] = i;
      }
    } else {
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        std::size_t earlier = 0;
        for (std::size_t j = 0; j < i; ++j) earlier += keys_[j] == keys_[i] ? 1 : 0;
        occurrences_.push_back(earlier);
      }
    }
  }

  // The canonical form of the key of field i.
  std::string_view key(std::size_t i) const { return keys_[i]; }
  // How many earlier fields have the key of field i.
  std::size_t occurrence(std::size_t i) const { return occurrences_[i]; }

  // The index of the field holding the occurrence-th occurrence of `canonicalKey`, or npos.
  std::size_t find(std::string_view canonicalKey, std::size_t occurrence) const {
    if (keys_.size() > kLinearLimit) {
      const auto it = groups_.find(canonicalKey);
      if (it == groups_.end() || occurrence >= it->second.count) return npos;
      return byKey_[it->second.start + occurrence];
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] != canonicalKey) continue;
      if (occurrence == 0) return i;
      --occurrence;
    }
    return npos;
  }

  // The field of the other side's index that stands against field i of this one.
  std::size_t partnerIn(const KeyIndex& other, std::size_t i) const { return other.find(keys_[i], occurrences_[i]); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct Group {
    std::size_t start = 0;
    std::size_t count = 0;
  };
  static constexpr std::size_t kLinearLimit = 8;
  std::deque<std::string> owned_;
  std::vector<std::string_view> keys_;
  std::vector<std::size_t> occurrences_;
  std::unordered_map<std::string_view, Group> groups_;
  std::vector<std::size_t> byKey_;
};

// The field that identifies an object in an array: the first field answering to "id", else to
// "uuid", "identifier", "key", "name", where a key answers when its lower-case form (the
// locale-independent full mapping) is that name.
const Field* identityField(const StructuredValue& value) {
  static constexpr std::array<std::string_view, 5> kNames = {"id", "uuid", "identifier", "key", "name"};
  const auto fields = value.fields();
  if (!fields) return nullptr;
  // Lower-case forms are computed once per field, and only for keys that could answer.
  std::vector<std::string> lowered(fields->size());
  std::vector<bool> done(fields->size(), false);
  for (std::string_view name : kNames) {
    for (std::size_t i = 0; i < fields->size(); ++i) {
      const std::string& key = (*fields)[i].key();
      if (structured_internal::isASCII(key)) {
        if (key.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < key.size() && same; ++k) {
          char c = key[k];
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          same = c == name[k];
        }
        if (same) return &(*fields)[i];
        continue;
      }
      if (!done[i]) {
        lowered[i] = unicode::lowercased(key);
        done[i] = true;
      }
      if (lowered[i] == name) return &(*fields)[i];
    }
  }
  return nullptr;
}

struct Walk {
  const StructuredValue* old;
  const StructuredValue* new_;
  StructuredKeyPath path;
  // Set when the two values were already found to differ.
  bool differ = false;
};
// Items one side alone has, reported in a run when their turn comes: a run of a million added
// items waits as a list of indexes, not as a million records.
struct ItemRun {
  StructuredKeyPath path;
  std::span<const StructuredValue> items;
  std::vector<std::size_t> indexes;
  bool added;
};
using Task = std::variant<Walk, ItemRun>;

}  // namespace

namespace structured_internal {

std::uint64_t itemHash(const StructuredValue& item) { return item.hashValue(); }

InternedItems internItems(std::span<const StructuredValue> oldItems, std::span<const StructuredValue> newItems,
                          ItemHash hashOfItem) {
  const std::size_t total = oldItems.size() + newItems.size();
  if (total >= std::size_t{0xFFFFFFF0u}) throw std::length_error("structured diff: too many items");
  auto itemAt = [&](std::size_t n) -> const StructuredValue& {
    return n < oldItems.size() ? oldItems[n] : newItems[n - oldItems.size()];
  };

  InternedItems out;
  out.oldIds.resize(oldItems.size());
  out.newIds.resize(newItems.size());
  auto setId = [&](std::size_t n, std::uint32_t id) {
    if (n < oldItems.size()) {
      out.oldIds[n] = id;
    } else {
      out.newIds[n - oldItems.size()] = id;
    }
  };

  // Open addressing over the hashes; a slot holds id + 1.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(16, total * 2));
  const std::size_t mask = capacity - 1;
  std::vector<std::uint32_t> slots(capacity, 0);
  std::vector<std::uint64_t> idHash;
  std::vector<std::uint32_t> idFirst;  // the item that first had the id
  // Items whose id came from an earlier item of the same hash: (item, that earlier item).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> toConfirm;
  // The items' nodes are spread over the two documents and out of the cache by now: each is
  // asked for a few steps before its turn, so that the fetches overlap.
  constexpr std::size_t kAhead = 16;
  auto prefetch = [&](std::size_t n) {
    if (n < total) {
      const char* node = reinterpret_cast<const char*>(Access::node(itemAt(n)));
      if (node) {
        __builtin_prefetch(node);
        __builtin_prefetch(node + 16);
      }
    }
  };
  for (std::size_t n = 0; n < total; ++n) {
    if ((n & 4095) == 4095) checkCancellation();
    prefetch(n + kAhead);
    const std::uint64_t h = hashOfItem(itemAt(n));
    std::size_t slot = static_cast<std::size_t>(h ^ (h >> 29)) & mask;
    for (;;) {
      const std::uint32_t s = slots[slot];
      if (s == 0) {
        const auto id = static_cast<std::uint32_t>(idHash.size());
        idHash.push_back(h);
        idFirst.push_back(static_cast<std::uint32_t>(n));
        slots[slot] = id + 1;
        setId(n, id);
        break;
      }
      if (idHash[s - 1] == h) {
        setId(n, s - 1);
        toConfirm.emplace_back(static_cast<std::uint32_t>(n), idFirst[s - 1]);
        break;
      }
      slot = (slot + 1) & mask;
    }
  }
  std::vector<std::uint64_t>().swap(idHash);
  std::vector<std::uint32_t>().swap(slots);

  auto confirm = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if ((k & 1023) == 1023) checkCancellation();
      if (k + kAhead < to) {
        prefetch(toConfirm[k + kAhead].first);
        prefetch(toConfirm[k + kAhead].second);
      }
      if (!(itemAt(toConfirm[k].first) == itemAt(toConfirm[k].second))) return false;
    }
    return true;
  };
  bool confirmed = true;
  constexpr std::size_t kAloneBelow = 4096;
  if (toConfirm.size() < kAloneBelow) {
    confirmed = confirm(0, toConfirm.size());
  } else {
    const std::size_t half = toConfirm.size() / 2;
    std::future<bool> other;
    try {
      other = std::async(std::launch::async, [&confirm, &toConfirm, half, token = currentStopToken()] {
        const StopTokenScope scope(token);
        return confirm(half, toConfirm.size());
      });
    } catch (const std::system_error&) {
      // No thread to be had: confirm all here.
    }
    // The other thread is waited for whatever happens here, as it reads the same lists.
    try {
      confirmed = confirm(0, other.valid() ? half : toConfirm.size());
    } catch (...) {
      if (other.valid()) other.wait();
      throw;
    }
    if (other.valid()) confirmed = other.get() && confirmed;
  }

  if (!confirmed) {
    // One by one: each item against every earlier item of the same hash.
    constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
    std::unordered_map<std::uint64_t, std::uint32_t> lastOfHash;
    std::vector<std::uint32_t> representative;
    std::vector<std::uint32_t> earlierOfSameHash;
    for (std::size_t n = 0; n < total; ++n) {
      if ((n & 4095) == 4095) checkCancellation();
      const StructuredValue& v = itemAt(n);
      const auto id = static_cast<std::uint32_t>(representative.size());
      const auto [it, inserted] = lastOfHash.try_emplace(hashOfItem(v), id);
      std::uint32_t found = kNone;
      if (!inserted) {
        for (std::uint32_t e = it->second; e != kNone && found == kNone; e = earlierOfSameHash[e])
          if (itemAt(representative[e]) == v) found = e;
      }
      if (found == kNone) {
        representative.push_back(static_cast<std::uint32_t>(n));
        earlierOfSameHash.push_back(inserted ? kNone : it->second);
        it->second = id;
        found = id;
      }
      setId(n, found);
    }
    idFirst = std::move(representative);
  }

  out.distinct = static_cast<std::uint32_t>(idFirst.size());
  std::vector<std::int64_t> balance(out.distinct, 0);  // occurrences in old minus occurrences in new
  for (std::uint32_t id : out.oldIds) ++balance[id];
  for (std::uint32_t id : out.newIds) --balance[id];
  for (std::int64_t b : balance) out.minimumEditDistance += b < 0 ? -b : b;
  return out;
}

}  // namespace structured_internal

namespace {

using structured_internal::InternedItems;
using structured_internal::internItems;

// The alignment of two item lists, as bare script kinds. The common ends are equal steps in
// any case (Myers trims them first too), so only the middle is searched, and a middle of one
// item against one item, or with one side empty, needs no search at all.
std::vector<DiffOpKind> alignItems(std::span<const StructuredValue> oldItems,
                                   std::span<const StructuredValue> newItems) {
  std::size_t prefix = 0;
  while (prefix < oldItems.size() && prefix < newItems.size() && oldItems[prefix] == newItems[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < oldItems.size() - prefix && suffix < newItems.size() - prefix &&
         oldItems[oldItems.size() - 1 - suffix] == newItems[newItems.size() - 1 - suffix])
    ++suffix;
  const std::size_t oldMiddle = oldItems.size() - prefix - suffix;
  const std::size_t newMiddle = newItems.size() - prefix - suffix;

  std::vector<DiffOpKind> script(prefix, DiffOpKind::equal);
  auto oneBlock = [&] {
    script.insert(script.end(), oldMiddle, DiffOpKind::delete_);
    script.insert(script.end(), newMiddle, DiffOpKind::insert);
  };
  if (oldMiddle == 0 || newMiddle == 0 || (oldMiddle == 1 && newMiddle == 1)) {
    oneBlock();
  } else {
    const InternedItems ids = internItems(oldItems.subspan(prefix, oldMiddle), newItems.subspan(prefix, newMiddle));
    DiffOptions options;
    options.maxEditDistance = StructuredDiff::kMyersEditBudget;
    std::vector<DiffOpKind> middle;
    bool aligned = false;
    if (ids.minimumEditDistance <= StructuredDiff::kMyersEditBudget) {
      try {
        middle = Diff::myersScriptOfIds(ids.oldIds, ids.newIds, options);
        aligned = true;
      } catch (const DiffBudgetExceeded&) {
      }
    }
    if (!aligned) {
      try {
        middle = Diff::patienceScriptOfIds(ids.oldIds, ids.newIds, ids.distinct, options);
      } catch (const DiffBudgetExceeded&) {
        // Even a gap between anchors is too far apart: the middle is one block.
        oneBlock();
      }
    }
    script.insert(script.end(), middle.begin(), middle.end());
  }
  script.insert(script.end(), suffix, DiffOpKind::equal);
  return script;
}

// Past the collector's cap the walk goes on counting, so the numbers of keys and items added,
// removed and changed stay exact; it no longer builds the records it would drop.
class Walker {
 public:
  explicit Walker(ChangeCollector& out) : out_(out) {}

  void run(const StructuredValue& old, const StructuredValue& new_) {
    tasks_.push_back(Walk{&old, &new_, StructuredKeyPath::root()});
    std::size_t steps = 0;
    while (!tasks_.empty()) {
      if ((++steps & 1023) == 0) checkCancellation();
      Task task = std::move(tasks_.back());
      tasks_.pop_back();
      if (auto* run = std::get_if<ItemRun>(&task)) {
        report(*run);
      } else {
        walk(std::get<Walk>(task));
      }
    }
  }

 private:
  template <class Record, class... Arguments>
  void emit(Arguments&&... arguments) {
    if (out_.full()) {
      out_.drop<Record>();
    } else {
      out_.append(Record(std::forward<Arguments>(arguments)...));
    }
  }

  void report(const ItemRun& run) {
    std::size_t k = 0;
    for (; k < run.indexes.size() && !out_.full(); ++k) {
      if ((k & 4095) == 4095) checkCancellation();
      const std::size_t i = run.indexes[k];
      if (run.added) {
        out_.append(ItemAdded(run.path, static_cast<std::int64_t>(i), run.items[i]));
      } else {
        out_.append(ItemRemoved(run.path, static_cast<std::int64_t>(i), run.items[i]));
      }
    }
    const auto rest = static_cast<std::int64_t>(run.indexes.size() - k);
    if (run.added) {
      out_.drop<ItemAdded>(rest);
    } else {
      out_.drop<ItemRemoved>(rest);
    }
  }

  // The tasks of one node run before everything already waiting, in the given order.
  void schedule(std::vector<Task>& ordered) {
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) tasks_.push_back(std::move(*it));
  }

  void walk(const Walk& w) {
    const StructuredValue& a = *w.old;
    const StructuredValue& b = *w.new_;
    if (!w.differ && a == b) {
      // Nothing inside two equal values is looked at; only the order of a top level of fields.
      if (a.kind() == Kind::object && b.kind() == Kind::object && sameFieldsReordered(*a.fields(), *b.fields()))
        emit<KeysReordered>(w.path);
      return;
    }
    if (a.kind() == Kind::object && b.kind() == Kind::object) {
      walkObjects(*a.fields(), *b.fields(), w.path);
    } else if (a.kind() == Kind::array && b.kind() == Kind::array) {
      walkArrays(*a.items(), *b.items(), w.path);
    } else if (a.typeName() != b.typeName()) {
      emit<TypeChanged>(w.path, a, b);
    } else {
      emit<ValueChanged>(w.path, a, b);
    }
  }

  void walkObjects(std::span<const Field> oldFields, std::span<const Field> newFields, const StructuredKeyPath& path) {
    // Each old field's partner, kept so that the key indexes are gone before the walks of the
    // pairs are made: on a large object the two hold as much memory as those walks.
    std::vector<std::size_t> partners(oldFields.size());
    // The same keys in the same places (the usual case): the k-th occurrence of each key is in
    // the same place on both sides, so every field is its partner's and no key is removed or added.
    bool samePlaces = oldFields.size() == newFields.size();
    for (std::size_t i = 0; i < oldFields.size() && samePlaces; ++i) samePlaces = oldFields[i].key() == newFields[i].key();
    if (samePlaces) {
      for (std::size_t i = 0; i < partners.size(); ++i) partners[i] = i;
    } else {
      // A repeated key pairs by occurrence: the first field with the key against the other side's
      // first, the second against the second; occurrences one side lacks are removed or added.
      const KeyIndex oldIndex(oldFields);
      const KeyIndex newIndex(newFields);
      // Removed and added keys come before anything found inside the common keys.
      for (std::size_t i = 0; i < oldFields.size(); ++i) {
        partners[i] = oldIndex.partnerIn(newIndex, i);
        if (partners[i] == KeyIndex::npos) emitKey<KeyRemoved>(path, oldFields[i]);
      }
      for (std::size_t j = 0; j < newFields.size(); ++j)
        if (newIndex.partnerIn(oldIndex, j) == KeyIndex::npos)
          emitKey<KeyAdded>(path, newFields[j]);
    }
    // Pushed last first straight onto the stack (no list of them in between), so that the pairs
    // are walked in the old object's order.
    std::size_t pairs = 0;
    for (std::size_t j : partners) pairs += j != KeyIndex::npos ? 1 : 0;
    // Room made at once, but never less than doubled, so that many small objects do not move the
    // stack again and again.
    if (tasks_.capacity() - tasks_.size() < pairs) tasks_.reserve(std::max(tasks_.size() + pairs, 2 * tasks_.capacity()));
    for (std::size_t i = oldFields.size(); i-- > 0;) {
      const std::size_t j = partners[i];
      if (j == KeyIndex::npos) continue;
      const StructuredValue& a = oldFields[i].value();
      const StructuredValue& b = newFields[j].value();
      // Most pairs of a changed object are equal, and an equal pair reports nothing unless both are
      // objects (their fields may be reordered): it needs neither a task nor a path.
      const bool bothObjects = a.kind() == Kind::object && b.kind() == Kind::object;
      if (!bothObjects && a == b) continue;
      tasks_.emplace_back(Walk{&a, &b, path.member(oldFields[i].key()), !bothObjects});
    }
  }

  template <class Record>
  void emitKey(const StructuredKeyPath& path, const Field& field) {
    if (out_.full()) {
      out_.drop<Record>();
    } else {
      out_.append(Record(path.member(field.key()), field.value()));
    }
  }

  void walkArrays(std::span<const StructuredValue> oldItems, std::span<const StructuredValue> newItems,
                  const StructuredKeyPath& path) {
    const std::vector<DiffOpKind> script = alignItems(oldItems, newItems);

    std::vector<Task> ordered;
    std::vector<std::size_t> deleted, inserted;
    std::size_t i = 0, j = 0;
    for (DiffOpKind kind : script) {
      switch (kind) {
        case DiffOpKind::delete_: deleted.push_back(i++); break;
        case DiffOpKind::insert: inserted.push_back(j++); break;
        case DiffOpKind::equal:
          settle(oldItems, newItems, deleted, inserted, path, ordered);
          deleted.clear();
          inserted.clear();
          ++i;
          ++j;
          break;
      }
    }
    settle(oldItems, newItems, deleted, inserted, path, ordered);
    schedule(ordered);
  }

  // One block of deleted and inserted items: identity matches first, then positional pairs or
  // the removed and added items.
  static void settle(std::span<const StructuredValue> oldItems, std::span<const StructuredValue> newItems,
                     const std::vector<std::size_t>& deleted, const std::vector<std::size_t>& inserted,
                     const StructuredKeyPath& path, std::vector<Task>& ordered) {
    if (deleted.empty() && inserted.empty()) return;
    if (deleted.size() == 1 && inserted.size() == 1) {
      // Matched by identity or paired by position, the walk is the same.
      ordered.emplace_back(Walk{&oldItems[deleted[0]], &newItems[inserted[0]], path.item(deleted[0])});
      return;
    }
    std::vector<bool> matched(inserted.size(), false);
    std::vector<std::size_t> unmatchedDeleted;
    if (!deleted.empty() && !inserted.empty()) {
      IdentityIndex index(newItems, inserted);
      for (std::size_t d : deleted) {
        const Field* identity = identityField(oldItems[d]);
        const std::size_t k = identity ? index.takePartner(*identity, matched) : IdentityIndex::npos;
        if (k == IdentityIndex::npos) {
          unmatchedDeleted.push_back(d);
          continue;
        }
        ordered.emplace_back(Walk{&oldItems[d], &newItems[inserted[k]], path.item(static_cast<std::int64_t>(d))});
      }
    } else {
      unmatchedDeleted = deleted;
    }
    std::vector<std::size_t> unmatchedInserted;
    for (std::size_t k = 0; k < inserted.size(); ++k)
      if (!matched[k]) unmatchedInserted.push_back(inserted[k]);

    if (unmatchedDeleted.size() == unmatchedInserted.size()) {
      for (std::size_t k = 0; k < unmatchedDeleted.size(); ++k)
        ordered.emplace_back(Walk{&oldItems[unmatchedDeleted[k]], &newItems[unmatchedInserted[k]],
                                  path.item(static_cast<std::int64_t>(unmatchedDeleted[k]))});
      return;
    }
    if (!unmatchedDeleted.empty()) ordered.emplace_back(ItemRun{path, oldItems, std::move(unmatchedDeleted), false});
    if (!unmatchedInserted.empty()) ordered.emplace_back(ItemRun{path, newItems, std::move(unmatchedInserted), true});
  }

  // The inserted items of a block by identity (key text and value), so that each deleted item
  // finds its partner without scanning the whole block: the first unmatched inserted item, in
  // block order, whose identity field has the same key and an equal value.
  class IdentityIndex {
   public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    IdentityIndex(std::span<const StructuredValue> newItems, const std::vector<std::size_t>& inserted) {
      identities_.reserve(inserted.size());
      for (std::size_t k = 0; k < inserted.size(); ++k) {
        const Field* identity = identityField(newItems[inserted[k]]);
        identities_.push_back(identity);
        if (identity) buckets_[bucketOf(*identity)].positions.push_back(k);
      }
    }

    std::size_t takePartner(const Field& identity, std::vector<bool>& matched) {
      const auto it = buckets_.find(bucketOf(identity));
      if (it == buckets_.end()) return npos;
      Bucket& bucket = it->second;
      while (bucket.firstOpen < bucket.positions.size() && matched[bucket.positions[bucket.firstOpen]])
        ++bucket.firstOpen;
      for (std::size_t p = bucket.firstOpen; p < bucket.positions.size(); ++p) {
        const std::size_t k = bucket.positions[p];
        if (matched[k]) continue;
        const Field* candidate = identities_[k];
        if (textsCanonicallyEqual(candidate->key(), identity.key()) && candidate->value() == identity.value()) {
          matched[k] = true;
          return k;
        }
      }
      return npos;
    }

   private:
    struct Bucket {
      std::vector<std::size_t> positions;  // in block order
      std::size_t firstOpen = 0;           // positions before it are all matched
    };

    static std::uint64_t bucketOf(const Field& identity) {
      std::string storage;
      structured_internal::Hasher h;
      h.combine(canonicalText(identity.key(), storage));
      h.combine(static_cast<std::uint64_t>(identity.value().hashValue()));
      return h.finalize();
    }

    std::vector<const Field*> identities_;
    std::unordered_map<std::uint64_t, Bucket> buckets_;
  };

  ChangeCollector& out_;
  std::vector<Task> tasks_;
};

}  // namespace

void StructuredDiff::collect(const StructuredValue& old, const StructuredValue& new_, ChangeCollector& into) {
  // Every equality test of the walk starts from the cached hashes of both trees; the two trees
  // are hashed side by side (a tree hashed before returns at once).
  if (old.items() || old.fields()) {
    std::future<void> other;
    try {
      other = std::async(std::launch::async, [&new_] { new_.hashValue(); });
    } catch (const std::system_error&) {
      // No thread to be had: hash both here.
    }
    old.hashValue();
    if (other.valid()) other.get();
  }
  Walker(into).run(old, new_);
}

void StructuredDiff::collectDetectingFormatting(const StructuredValue& old, const StructuredValue& new_,
                                                ChangeCollector& into) {
  const std::size_t before = into.size();
  collect(old, new_, into);
  const auto& kept = into.changes();
  const bool allCosmetic =
      std::all_of(kept.begin() + static_cast<std::ptrdiff_t>(before), kept.end(),
                  [](const AnyChange& c) { return c.category() == ChangeCategory::cosmetic; }) &&
      std::all_of(into.dropped().begin(), into.dropped().end(),
                  [](const DroppedChanges& d) { return d.category == ChangeCategory::cosmetic; });
  if (allCosmetic && old == new_) into.append(FormattingOnlyChanged());
}

std::vector<AnyChange> StructuredDiff::changes(const StructuredValue& old, const StructuredValue& new_) {
  ChangeCollector into;
  collect(old, new_, into);
  return into.take();
}

std::vector<AnyChange> StructuredDiff::changesDetectingFormatting(const StructuredValue& old,
                                                                  const StructuredValue& new_) {
  ChangeCollector into;
  collectDetectingFormatting(old, new_, into);
  return into.take();
}

std::string StructuredDiff::childPath(std::string_view parent, std::string_view key) {
  return StructuredKeyPath(std::string(parent)).member(key).text();
}

}  // namespace drevalon
