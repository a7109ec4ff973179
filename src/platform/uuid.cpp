/*
 * Makes random version-4 UUIDs and converts them to and from the 36-character 8-4-4-4-12 text
 * form. Both conversions put a hyphen before bytes 4, 6, 8 and 10, so uuidString output parses
 * back to the same bytes.
 */
#include "platform/uuid.h"

#include <random>

namespace drevalon {

UUID UUID::random() {
  // random_device draws from the kernel's generator; one per thread because its call
  // operator is not guaranteed to be safe from several threads at once.
  thread_local std::random_device device;
  UUID id;
  for (std::size_t i = 0; i < id.bytes.size(); i += 4) {
    const std::uint32_t word = device();
    // Each 32-bit draw fills four bytes, lowest byte first, so four draws cover all 16.
    for (std::size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // Keeping the low nibble and setting the high one to 4 makes the third group start with 4, e.g.
  // 0xA7 becomes 0x47.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return id;
}

std::string UUID::uuidString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  // 32 hex digits and 4 hyphens; with the length fixed and each hyphen position checked, pos + 1
  // never passes the end of the text.
  if (text.size() != 36) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  UUID id;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (text[pos] != '-') return std::nullopt;
      ++pos;
    }
    const int high = nibble(text[pos]);
    const int low = nibble(text[pos + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id.bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
    pos += 2;
  }
  return id;
}

}  // namespace drevalon
