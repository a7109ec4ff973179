/*
 * Keeps the cache's least-recently-used bookkeeping. entries_ maps each key to its value, its cost
 * and its position in order_, a list kept least recently used first. lookup and storeLocked expect
 * the caller to hold mutex_, while the other members here lock it themselves.
 */
#include "core/comparison_cache.h"

namespace drevalon {

std::size_t ComparisonCache::KeyHash::operator()(const Key& k) const noexcept {
  std::size_t seed = std::hash<std::string>()(k.namespace_);
  // Mixes the identity hash into the namespace hash, so swapping the two strings usually changes
  // the result.
  seed ^= std::hash<std::string>()(k.identity) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

std::shared_ptr<const std::any> ComparisonCache::lookup(const Key& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // A hit moves the key to the back of order_, the most recently used end. splice keeps the
  // iterator stored in the entry valid.
  order_.splice(order_.end(), order_, it->second.position);
  return it->second.value;
}

void ComparisonCache::storeLocked(std::shared_ptr<const std::any> value, const Key& key, std::int64_t cost) {
  // Storing under an existing key first takes off its old cost and list position, so no key is
  // counted twice.
  if (auto it = entries_.find(key); it != entries_.end()) {
    totalCost_ -= it->second.cost;
    order_.erase(it->second.position);
    entries_.erase(it);
  }
  order_.push_back(key);
  entries_.emplace(key, Entry{std::move(value), cost, std::prev(order_.end())});
  totalCost_ += cost;
  // Eviction runs from the front until the total fits. With a limit of 100, storing 60 and then 50
  // evicts the 60. An entry that costs more than the limit evicts everything, itself included.
  while (totalCost_ > costLimit_ && !order_.empty()) {
    auto it = entries_.find(order_.front());
    if (it != entries_.end()) {
      totalCost_ -= it->second.cost;
      entries_.erase(it);
    }
    order_.pop_front();
  }
}

void ComparisonCache::removeAll() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  order_.clear();
  totalCost_ = 0;
}

std::int64_t ComparisonCache::totalCost() const {
  std::lock_guard lock(mutex_);
  return totalCost_;
}

std::size_t ComparisonCache::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace drevalon
