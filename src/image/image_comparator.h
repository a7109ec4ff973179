// ImageComparator: compares two pictures by what the files say and by what a person sees.
//
// The two files are read and decoded one after the other (Before first) with ImageReader, so that
// only one file is in memory at a time; a file above 1 GiB is refused by name before it is read,
// and every failure names the file and its side ("Not a decodable image: logo.png (After)"). The
// facts are compared in a fixed order — canvas, format, orientation (an absent flag counts as 1),
// DPI (beyond 0.5), colour profile data, depth layer, HDR gain map, then every metadata key in
// ascending order — and handed over as the one partial report; then the pixel story adds exactly
// one change: identical pixels, a re-encoding that looks the same, or changed content with the
// share of its pixels that changed. Pictures with transparency are seen over a dark and over a
// light background. Between two pictures of one size stored without loss (PNG, GIF, BMP, ICO,
// lossless WebP, TIFF not compressed as JPEG, SVG drawings) whose colours are kept and read alike
// (the same profile, gamma chunks and palette or none), what a person can see decides, at full
// size: a pixel whose colour moved by more than 5 units of CIE76 (over black, and over white where
// it lets the background through) or whose opacity moved by more than a tenth is an edit, the share
// is that of such pixels, and where none moved so far the pair looks unchanged, whatever the hashes
// say. Of such a pair, the Before's frame is not kept while the After is read: a PNG Before is
// read again a few rows at a time beside the After's frame (image_internal::PNGRows, each row
// checked against a digest of the row first read), another kept compact (image_internal::CompactFrame).
// Otherwise a re-encoding needs both hashes close (over both backgrounds) and no window of the
// change map that differs clearly (in brightness, colour or structure); where windows cannot see a
// pixel's change (a picture smaller than the hash grid, one stored exactly whose preview is the
// picture itself, or a large photo whose preview pixels each average many of its pixels), no
// preview pixel may move clearly either. The view's map is drawn from the changed pixels. Last,
// a file of several pictures (an animation's frames, a TIFF's pages, an icon's images) whose later
// pictures differ in number or in picture adds AnimationFramesChanged, another when some of them
// could not be decoded and were not compared, and the first picture's story then speaks of it only.
// Every result carries an ImageDiffPayload.
//
//   ImageComparator image;                  // id "image", types [public.image], priority 0
//   CompareResult r = image.compare(pair, context);
//   r.payloadAs<ImageDiffPayload>()->hasChangeMap();
//
// Progress: "image.progress.decoding" before reading, "image.progress.pixels" before the pixel
// story. A side that is no decodable image fails the comparison with the reader's error, before
// any partial report.
#pragma once

#include <string>

#include "core/comparator.h"
#include "image/image_document.h"

namespace drevalon {

class ImageComparator final : public FormatComparator {
 public:
  // "image".
  static const ComparatorID& id();

  ImageComparator();

  const ComparatorDescriptor& descriptor() const override { return descriptor_; }
  CompareResult compare(const ComparisonPair& pair, const ComparisonContext& context) const override;

  // The display name of a format identifier: its preferred filename extension in upper case
  // ("JPEG", "PNG", "HEIC"), or the identifier itself when no type or extension is known.
  static std::string formatDisplayName(const std::string& identifier);

 private:
  ComparatorDescriptor descriptor_;
};

}  // namespace drevalon
