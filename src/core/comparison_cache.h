// ComparisonCache: a cost-limited, least-recently-used cache of values that comparators may share
// between comparisons. Thread-safe.
//
//   ComparisonCache cache(64 << 20);
//   auto page = cache.artifact<std::string>({"pdf.text", digest}, 4096, [] { return extract(); });
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace drevalon {

class ComparisonCache {
 public:
  struct Key {
    std::string namespace_;
    std::string identity;
    friend bool operator==(const Key&, const Key&) = default;
  };

  explicit ComparisonCache(std::int64_t costLimit) : costLimit_(costLimit) {}

  // The value under `key` as T, or nullopt; a hit refreshes the key even when T does not match.
  template <class T>
  std::optional<T> value(const Key& key) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<const std::any> stored = lookup(key);
    if (!stored) return std::nullopt;
    if (const T* typed = std::any_cast<T>(stored.get())) return *typed;
    return std::nullopt;
  }

  template <class T>
  void store(T value, const Key& key, std::int64_t cost) {
    auto boxed = std::make_shared<const std::any>(std::move(value));
    std::lock_guard lock(mutex_);
    storeLocked(std::move(boxed), key, cost);
  }

  // The cached value, or the one `compute` makes (stored with `cost`). `compute` runs without
  // holding the cache; its exception reaches the caller and nothing is stored.
  template <class T>
  T artifact(const Key& key, std::int64_t cost, const std::function<T()>& compute) {
    if (auto cached = value<T>(key)) return *cached;
    T produced = compute();
    store<T>(produced, key, cost);
    return produced;
  }

  void removeAll();

  std::int64_t totalCost() const;
  std::int64_t costLimit() const { return costLimit_; }
  std::size_t count() const;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Entry {
    std::shared_ptr<const std::any> value;
    std::int64_t cost;
    std::list<Key>::iterator position;
  };

  std::shared_ptr<const std::any> lookup(const Key& key);
  void storeLocked(std::shared_ptr<const std::any> value, const Key& key, std::int64_t cost);

  mutable std::mutex mutex_;
  std::unordered_map<Key, Entry, KeyHash> entries_;
  std::list<Key> order_;  // least recently used first
  std::int64_t totalCost_ = 0;
  const std::int64_t costLimit_;
};

}  // namespace drevalon
