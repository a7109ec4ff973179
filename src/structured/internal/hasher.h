// A small streaming hasher seeded once per process.
//
// Equality-consistent hashing of structured values feeds booleans, texts, digits and child
// hashes through one of these. The seed changes from run to run, so hash values must never
// be stored or shown; they only speed up comparison inside one process.
//
//   structured_internal::Hasher h;
//   h.combine(7);
//   h.combineBytes(text.data(), text.size());
//   std::uint64_t value = h.finalize();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace drevalon::structured_internal {

std::uint64_t processHashSeed();

class Hasher {
 public:
  Hasher() : state_(processHashSeed()) {}
  // Goes on from a state taken earlier with state(): the same as having fed the same values again.
  static Hasher resumed(std::uint64_t state) {
    Hasher h;
    h.state_ = state;
    return h;
  }
  std::uint64_t state() const { return state_; }

  void combine(std::uint64_t value) { state_ = mum(state_ ^ value ^ kK0, kK1); }

  void combineBytes(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    combine(size);
    while (size >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      combine(word);
      p += 8;
      size -= 8;
    }
    if (size > 0) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, size);
      combine(word);
    }
  }

  void combine(std::string_view text) { combineBytes(text.data(), text.size()); }

  std::uint64_t finalize() const {
    std::uint64_t h = state_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
  }

 private:
  static constexpr std::uint64_t kK0 = 0xa0761d6478bd642fULL;
  static constexpr std::uint64_t kK1 = 0xe7037ed1a0b428dbULL;

  static std::uint64_t mum(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  }

  std::uint64_t state_;
};

}  // namespace drevalon::structured_internal
