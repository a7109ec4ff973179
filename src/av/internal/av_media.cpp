/*
 * Maps container tag keys to the module's common metadata keys, and prepares small grey frame
 * pictures for fingerprinting. orient turns and mirrors a picture into its display orientation,
 * and gray9x8 averages a picture into the 72 values a fingerprint is made of. None of these
 * functions keeps state between calls.
 */
#include "av/internal/av_media.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace drevalon::av_internal {

std::optional<std::string> commonMetadataKey(const std::string& tagKey) {
  // Deliberately absent: major_brand, minor_version, compatible_brands, handler_name, encoder,
  // vendor_id, creation_time (the muxer's own timestamp) and the like. A remux rewrites them,
  // and they say nothing about the content.
  static const std::map<std::string, std::string> keys{
      {"title", "title"},
      {"artist", "artist"},
      {"author", "author"},
      {"album", "albumName"},
      {"composer", "creator"},
      {"comment", "description"},
      {"description", "description"},
      {"synopsis", "description"},
      {"copyright", "copyrights"},
      {"date", "creationDate"},
      {"publisher", "publisher"},
      {"genre", "type"},
      {"location", "location"},
      {"com.apple.quicktime.title", "title"},
      {"com.apple.quicktime.artist", "artist"},
      {"com.apple.quicktime.author", "author"},
      {"com.apple.quicktime.album", "albumName"},
      {"com.apple.quicktime.description", "description"},
      {"com.apple.quicktime.comment", "description"},
      {"com.apple.quicktime.copyright", "copyrights"},
      {"com.apple.quicktime.creationdate", "creationDate"},
      {"com.apple.quicktime.publisher", "publisher"},
      {"com.apple.quicktime.genre", "type"},
      {"com.apple.quicktime.location.iso6709", "location"},
      {"com.apple.quicktime.make", "make"},
      {"com.apple.quicktime.model", "model"},
      {"com.apple.quicktime.software", "software"},
  };
  // Only ASCII A–Z are lowered, so "Title" and "COM.APPLE.QUICKTIME.TITLE" find their entries;
  // every other byte is compared unchanged.
  std::string lower = tagKey;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto it = keys.find(lower);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> commonMetadata(const std::vector<std::pair<std::string, std::string>>& tags) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : tags) {
    // Several tag keys share one common key: "comment", "synopsis" and
    // "com.apple.quicktime.description" all land on "description", and assigning through out[]
    // keeps only the last of them.
    if (auto common = commonMetadataKey(key)) out[*common] = value;
  }
  return out;
}

GrayImage orient(const GrayImage& image, int quarterTurns, bool mirror) {
  // Reduces any count, negative included, to 0…3: -1 gives ((-1 % 4) + 4) % 4 = 3, and 5 gives 1.
  const int turns = ((quarterTurns % 4) + 4) % 4;
  const int w = image.width, h = image.height;
  GrayImage out;
  // An odd number of turns swaps the sides: a 64×36 picture turned once becomes 36×64.
  out.width = (turns % 2 == 0) ? w : h;
  out.height = (turns % 2 == 0) ? h : w;
  out.pixels.resize(image.pixels.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      switch (turns) {
        // Source (x, y) goes to column h−1−y, row x. In a 64×36 picture, pixel (0, 0) lands at
        // (35, 0), the top-right corner of the 36-wide result.
        case 1: ny = nx; nx = h - 1 - y; break;  // clockwise
        case 2: nx = w - 1 - nx; ny = h - 1 - y; break;
        case 3: ny = w - 1 - nx; nx = y; break;
        default: break;
      }
      // The mirror uses the turned width, so it flips the picture that has already been turned.
      if (mirror) nx = out.width - 1 - nx;
      out.pixels[static_cast<std::size_t>(ny) * out.width + nx] = image.pixels[static_cast<std::size_t>(y) * w + x];
    }
  }
  return out;
}

std::optional<std::array<double, 72>> gray9x8(const GrayImage& image) {
  const int w = image.width, h = image.height;
  // A pixel buffer whose size is not width × height is also refused, so later indexing stays
  // inside the buffer.
  if (w <= 0 || h <= 0 || image.pixels.size() != static_cast<std::size_t>(w) * h) return std::nullopt;
  std::array<double, 72> grid{};
  // Each cell covers [cx·w/9, (cx+1)·w/9) × [cy·h/8, (cy+1)·h/8) of the source; a pixel counts by
  // the fraction of it inside the cell.
  for (int cy = 0; cy < 8; ++cy) {
    const double y0 = cy * static_cast<double>(h) / 8, y1 = (cy + 1) * static_cast<double>(h) / 8;
    for (int cx = 0; cx < 9; ++cx) {
      const double x0 = cx * static_cast<double>(w) / 9, x1 = (cx + 1) * static_cast<double>(w) / 9;
      double sum = 0, area = 0;
      // Rows run from the floor of y0 to below y1. With h = 36, cell row 0 spans 0…4.5, so rows
      // 0–3 count fully and row 4 counts half.
      for (int y = static_cast<int>(y0); y < h && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        if (wy <= 0) continue;
        for (int x = static_cast<int>(x0); x < w && x < x1; ++x) {
          const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          if (wx <= 0) continue;
          sum += wx * wy * image.pixels[static_cast<std::size_t>(y) * w + x];
          area += wx * wy;
        }
      }
      // The area-weighted mean is divided by 255, which gives the value in 0…1.
      grid[static_cast<std::size_t>(cy) * 9 + cx] = area > 0 ? sum / area / 255.0 : 0.0;
    }
  }
  return grid;
}

}  // namespace drevalon::av_internal
