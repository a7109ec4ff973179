// ImageDocument: what the image reader learns about one picture — the facts the comparator
// compares (canvas, format, orientation, resolution, colour profile, auxiliary layers, metadata)
// and the fingerprints of the pixels (an exact hash, two perceptual hashes, a grey preview).
//
//   ImageDocument d = ImageReader().read(bytes);
//   d.pixelWidth;                 // as stored: the orientation is not applied
//   d.metadata.at("EXIF.ExposureTime");
//   d.grayPreview.size() == d.grayWidth * d.grayHeight;   // at most 256 x 256 values
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace drevalon {

struct ImageDocument {
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::optional<std::int64_t> orientation;
  std::optional<double> dpi;
  std::string formatIdentifier = "unknown";
  // Keys "EXIF.<name>", "TIFF.<name>", "GPS.<name>", "IPTC.<name>"; ordered by key.
  std::map<std::string, std::string> metadata;
  std::optional<std::string> iccProfileName;
  std::optional<std::string> iccProfileHash;
  bool hasDepthData = false;
  bool hasHDRGainMap = false;
  // SHA-256 (lower-case hex) of the full-size sRGB RGBA rendering, premultiplied alpha.
  std::string pixelHash;
  std::uint64_t dHash = 0;
  std::uint64_t pHash = 0;
  std::array<std::int64_t, 64> histogram{};
  std::vector<double> grayPreview;
  std::int64_t grayWidth = 0;
  std::int64_t grayHeight = 0;
};

}  // namespace drevalon
