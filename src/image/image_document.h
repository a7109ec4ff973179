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

// What is kept of one frame of an animation after the first (or of a TIFF's later page, an icon's
// later image): its size, its exact pixel hash (SHA-256, as ImageDocument::pixelHash, of its
// pixels as decoded) and a 32 x 32 thumbnail (bytes R, G, B, A per cell, colours premultiplied,
// rows top first), enough to tell a re-encoded frame from a changed one. The alpha tells shapes
// apart that have one colour over a transparent background. A frame that could not be decoded has
// none of them (an empty hash): it keeps its place and is never taken for an unchanged one.
struct ImageFrameFingerprint {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string pixelHash;
  std::vector<std::uint8_t> thumbnail;

  friend bool operator==(const ImageFrameFingerprint&, const ImageFrameFingerprint&) = default;
};

struct ImageDocument {
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::optional<std::int64_t> orientation;
  std::optional<double> dpi;
  std::string formatIdentifier = "unknown";
  // Whether the picture is stored without loss (PNG, GIF, BMP, ICO, lossless WebP, TIFF not
  // compressed as JPEG) or drawn (SVG): saving such a picture again cannot move a pixel.
  bool storedLossless = false;
  // How the stored colours are kept and read, besides an embedded profile: "palette" for colours
  // kept as indices into a palette of at most 256 (a GIF, an indexed PNG, BMP or TIFF), then a
  // PNG's gamma, chromaticity, sRGB and colour-coding chunks (their types and data); empty for
  // full colour without such chunks. The same stored colours read with other chunks are shown in
  // other colours, and a conversion to a palette moves colours to the nearest of its own.
  std::string colourForm;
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
  // The colour of the preview: blue-minus-luma and red-minus-luma per preview pixel (0...1, 0.5 for
  // any grey), in the order of grayPreview. A change of hue at equal brightness shows only here.
  std::vector<double> blueDifferencePreview;
  std::vector<double> redDifferencePreview;
  // The picture over a white background, for pictures with transparent pixels: the two hashes and
  // the grey preview. Black shapes on a transparent background look alike over black (the grey
  // renders above), not over white. For a picture without transparency the hashes equal dHash and
  // pHash and the preview is empty (it would equal grayPreview).
  std::uint64_t dHashOverWhite = 0;
  std::uint64_t pHashOverWhite = 0;
  std::vector<double> grayPreviewOverWhite;
  // Files of several pictures: the number of pictures, and the fingerprints of those after the
  // first, in order. An animation's frames (GIF, WebP, animated PNG) each as shown, on the full
  // canvas; a TIFF's pages and an icon's images each at its own size. A still picture has 1 frame
  // and none. A file beyond the reader's decoding bounds is refused, never compared in part.
  std::int64_t frameCount = 1;
  std::vector<ImageFrameFingerprint> laterFrames;
  // Whether the file's chain of pictures goes on past the last one read to what cannot be read (a
  // TIFF's link to a next page past its end, back to a page read already, or to one libtiff cannot
  // read): the pictures after the last may be more, and were not compared. They are not counted.
  bool chainCut = false;
};

}  // namespace drevalon
