// ByteSource: bytes read from the start, a piece at a time, so that a reader that goes through
// its input once (a parser) never needs the whole of a large file in memory.
//
//   std::vector<std::uint8_t> piece(1 << 20);
//   while (std::size_t got = source.fill(piece)) consume(std::span(piece).first(got));
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace drevalon {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads until `buffer` is full or the bytes end; returns how many were read (fewer than asked
  // only at the end). Errors are thrown as by the item's reader.
  virtual std::size_t fill(std::span<std::uint8_t> buffer) = 0;
  // About how many bytes there are (a file's size when it was opened).
  virtual std::size_t sizeHint() const = 0;
};

// Bytes already in memory.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t fill(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::size_t sizeHint() const override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace drevalon
