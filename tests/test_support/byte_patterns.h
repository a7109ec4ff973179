// Byte fixtures made in code: the bytes of a text, a reproducible pseudo-random run of bytes, and
// the CRC-32 that PNG chunks and gzip members carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon::test_support {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// `count` bytes from a linear congruential generator started at `seed`: the same for a seed on
// every run, different between seeds, and with no repetition a comparator could align on.
inline std::vector<std::uint8_t> pattern(std::size_t count, std::uint32_t seed = 7) {
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// The CRC-32 (ISO-HDLC, as zlib computes it) of a run of bytes: a vector of bytes or a string.
template <class Bytes>
std::uint32_t crc32(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const auto byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace drevalon::test_support
