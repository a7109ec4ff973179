// UUID: a random 128-bit identity (version 4) for comparison items and the like.
//
//   drevalon::UUID id = drevalon::UUID::random();
//   id.uuidString();   // "3F2504E0-4F89-41D3-9A0C-0305E82C3301" (upper case)
//   drevalon::UUID::fromString(id.uuidString()) == id;   // true
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drevalon {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  // A new random version-4 UUID from std::random_device.
  static UUID random();
  // Parses the 8-4-4-4-12 hexadecimal form (either case); nullopt for anything else.
  static std::optional<UUID> fromString(std::string_view text);

  // Upper-case 8-4-4-4-12 form.
  std::string uuidString() const;

  friend bool operator==(const UUID& a, const UUID& b) { return a.bytes == b.bytes; }
  friend bool operator!=(const UUID& a, const UUID& b) { return a.bytes != b.bytes; }
  friend bool operator<(const UUID& a, const UUID& b) { return a.bytes < b.bytes; }
};

}  // namespace drevalon

template <>
struct std::hash<drevalon::UUID> {
  std::size_t operator()(const drevalon::UUID& u) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : u.bytes) {
      h ^= b;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};
