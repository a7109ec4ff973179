// The sizes of an icon's images as its bytes declare them, read before any is decoded, so that an
// icon is refused before its decoding costs what its pictures would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace drevalon::image_codecs {

struct DeclaredSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Where the image's data lies when it is a PNG (its length cut at the file's end); 0 otherwise.
  std::size_t pngOffset = 0;
  std::size_t pngLength = 0;
  std::int64_t pixels() const { return width * height; }
};

// Per directory entry of an ICO file, in order: the size in the IHDR of an image stored as a PNG,
// else the larger of the directory's (0 standing for 256) and that of a bitmap's header (whose
// height counts the mask rows too, so half of it). An entry whose data lies outside the file
// declares the directory's size. A directory cut short by the file's end gives the entries it
// holds: a count that promises more cannot spare those there from being charged.
inline std::vector<DeclaredSize> iconEntrySizes(std::span<const std::uint8_t> ico) {
  auto le16 = [&](std::size_t at) { return std::uint32_t{ico[at]} | (std::uint32_t{ico[at + 1]} << 8); };
  auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{ico[at]} << 24) | (std::uint32_t{ico[at + 1]} << 16) | (std::uint32_t{ico[at + 2]} << 8) |
           ico[at + 3];
  };
  std::vector<DeclaredSize> out;
  if (ico.size() < 6) return out;
  const std::size_t count = std::min<std::size_t>(le16(4), (ico.size() - 6) / 16);
  static constexpr std::uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    DeclaredSize size{ico[entry] == 0 ? 256 : ico[entry], ico[entry + 1] == 0 ? 256 : ico[entry + 1]};
    const std::size_t at = le32(entry + 12);
    if (at < ico.size() && ico.size() - at >= 24 && std::equal(kPNG, kPNG + 8, ico.begin() + static_cast<std::ptrdiff_t>(at))) {
      // Sides past 2^31 are cut there, so that products and sums stay within 64 bits.
      size = {std::min<std::int64_t>(be32(at + 16), 0x7FFFFFFF), std::min<std::int64_t>(be32(at + 20), 0x7FFFFFFF), at,
              std::min<std::size_t>(le32(entry + 8), ico.size() - at)};
    } else if (at < ico.size() && ico.size() - at >= 12) {
      const auto width = static_cast<std::int32_t>(le32(at + 4));
      const auto height = static_cast<std::int32_t>(le32(at + 8));
      const std::int64_t w = width < 0 ? -std::int64_t{width} : width;
      const std::int64_t h = (height < 0 ? -std::int64_t{height} : height) / 2;
      if (w * h > size.pixels()) size = {w, h};
    }
    out.push_back(size);
  }
  return out;
}

}  // namespace drevalon::image_codecs
