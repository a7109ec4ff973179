// What Exiv2 tells about a picture: the flattened metadata entries, the orientation flag, the
// resolution written in its Exif/TIFF fields, and the embedded ICC profile.
//
//   MetadataFacts m = readMetadata(bytes);          // a whole JPEG, PNG, TIFF or WebP file
//   MetadataFacts h = readExifBlock(tiffBytes);     // an Exif block from its TIFF header (HEIF)
//   m.metadata["EXIF.ExposureTime"] == "0.008";
//
// Flattening: Exif.Photo.* become "EXIF.<tag>", Exif.Image.* (the first IFD) "TIFF.<tag>",
// Exif.GPSInfo.* "GPS.<tag without its GPS prefix>", Iptc.Application2.* "IPTC.<dataset>". Maker
// notes, the thumbnail IFD, sub-images, the tags that only point at other data (IFD pointers,
// strip and tile offsets, the embedded thumbnail, XMP, ICC and IPTC blobs) and the first IFD's
// tags of image structure (size, bit depth, compression, strip and tile layout, predictor, page
// number) are left out: they change on every re-save, or are reported elsewhere, and would hide a
// metadata-only change or make a re-save look like one.
// Values: text as it stands; a number as its shortest decimal text; several values "[a, b]";
// raw bytes "<N bytes>". A damaged metadata block gives no entries, never an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drevalon::image_internal {

struct MetadataFacts {
  std::map<std::string, std::string> metadata;
  std::optional<std::int64_t> orientation;     // TIFF Orientation, when an integer
  std::optional<double> exifDPI;               // XResolution in dots per inch (unit applied)
  std::vector<std::uint8_t> iccProfile;        // empty when none
};

MetadataFacts readMetadata(std::span<const std::uint8_t> file);
MetadataFacts readExifBlock(std::span<const std::uint8_t> tiff);

}  // namespace drevalon::image_internal
