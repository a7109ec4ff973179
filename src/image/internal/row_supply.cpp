#include "image/internal/row_supply.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

namespace drevalon::image_internal {

namespace {

std::uint64_t digestKey() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device() ^ 0x9E3779B97F4A7C15u;
  }();
  return key;
}

// One word folded into a lane: a multiplication by an odd number and a shift of the high half
// down, each undone by no other word, so that rows that differ anywhere end elsewhere.
inline std::uint64_t fold(std::uint64_t lane, std::uint64_t word) {
  lane = (lane ^ word) * 0xFF51AFD7ED558CCDu;
  return lane ^ (lane >> 32);
}

}  // namespace

void FrameRows::read(std::int64_t first, std::int64_t last, std::uint8_t* out) {
  const std::size_t rowBytes = static_cast<std::size_t>(frame_.width) * 4;
  for (std::int64_t y = first; y < last; ++y, out += rowBytes) std::memcpy(out, frame_.row(y), rowBytes);
}

std::uint64_t rowDigest(const std::uint8_t* row, std::int64_t width) {
  const std::uint64_t key = digestKey();
  // Two lanes, so that the multiplications of one word need not wait for the last's.
  std::uint64_t a = key, b = ~key;
  const std::size_t bytes = static_cast<std::size_t>(width) * 4;
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    std::uint64_t w0, w1;
    std::memcpy(&w0, row + i, 8);
    std::memcpy(&w1, row + i + 8, 8);
    a = fold(a, w0);
    b = fold(b, w1);
  }
  // A row is whole pixels, so what the pairs of words leave is 0, 4, 8 or 12 bytes: a last whole
  // word and then at most one pixel, which alone fits the tail word.
  if (i + 8 <= bytes) {
    std::uint64_t w;
    std::memcpy(&w, row + i, 8);
    a = fold(a, w);
    i += 8;
  }
  std::uint64_t tail = 0;
  if (i < bytes) std::memcpy(&tail, row + i, bytes - i);
  a = fold(a, tail ^ (static_cast<std::uint64_t>(bytes) << 1));
  return fold(fold(a, b), key);
}

std::vector<std::uint64_t> rowDigests(const PixelBuffer& frame) {
  std::vector<std::uint64_t> digests(static_cast<std::size_t>(frame.height));
  auto run = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t y = first; y < last; ++y) digests[static_cast<std::size_t>(y)] = rowDigest(frame.row(y), frame.width);
  };
  const int bands = frame.width * frame.height < (1 << 20)
                        ? 1
                        : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  const std::int64_t step = (frame.height + bands - 1) / bands;
  {
    std::vector<std::jthread> workers;
    for (int b = 1; b < bands; ++b) {
      const std::int64_t first = std::min(frame.height, b * step);
      workers.emplace_back(run, first, std::min(frame.height, first + step));
    }
    run(0, std::min(frame.height, step));
  }
  return digests;
}

void CheckedRows::read(std::int64_t first, std::int64_t last, std::uint8_t* out) {
  source_.read(first, last, out);
  const std::size_t rowBytes = static_cast<std::size_t>(width()) * 4;
  for (std::int64_t y = first; y < last; ++y, out += rowBytes) {
    if (y < checkedFrom_) continue;
    if (static_cast<std::size_t>(y) >= digests_.size() || rowDigest(out, width()) != digests_[static_cast<std::size_t>(y)]) {
      throw RowsDiffer{y};
    }
  }
}

}  // namespace drevalon::image_internal
