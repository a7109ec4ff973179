// Facts read straight from the container's own structures, where the decoders do not report them.
//
// Resolution: the reader takes the Exif/TIFF XResolution first (with its ResolutionUnit), then a
// JPEG's JFIF density, then a PNG's pHYs chunk; a density without a physical unit is no DPI.
//
// Auxiliary layers of a JPEG: the XMP packets of the primary image and of every image that its
// MPF index lists (at most 16) are searched for these markers:
//   depth:        the GDepth namespace "http://ns.google.com/photos/1.0/depthmap/",
//                 "urn:com:apple:photo:2018:aux:depth", "urn:com:apple:photo:2018:aux:disparity",
//                 a container item with Item:Semantic="Depth";
//   HDR gain map: the namespace "http://ns.adobe.com/hdr-gain-map/1.0/",
//                 "urn:com:apple:photo:2020:aux:hdrgainmap", a container item with
//                 Item:Semantic="GainMap".
// HEIF files report their layers through libheif (see frame_source.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drevalon::image_internal {

// JFIF APP0 density in dots per inch (units 1 = inch, 2 = centimetre), when present.
std::optional<double> jfifDPI(std::span<const std::uint8_t> jpeg);
// PNG pHYs horizontal density in dots per inch (unit 1 = metre), when present.
std::optional<double> pngDPI(std::span<const std::uint8_t> png);

// Whether every chunk up to IEND fits in the file, and IEND is there. libpng allocates and clears
// a chunk's declared length before it finds the data missing, so a few hundred bytes claiming a
// 300 MB text chunk would cost that much memory and time; and a file that ends before IEND was
// cut short (libpng would also print its complaint on standard error).
bool pngChunksFit(std::span<const std::uint8_t> png);

// Whether a GIF's blocks run to their end: the data may stop after a complete block (some writers
// leave out the trailer), never inside one.
bool gifBlocksComplete(std::span<const std::uint8_t> gif);
// Whether an uncompressed BMP holds all the rows its header declares.
bool bmpRowsPresent(std::span<const std::uint8_t> bmp);

// Whether the first frame of a file of content type `identifier` is stored without loss, so that
// two files of the same picture decode to the same pixels: PNG, GIF, BMP, ICO and SVG always; a
// WebP whose first image is VP8L (its lossless coding, not VP8); a TIFF whose first image's
// Compression is one of the lossless schemes (none, the fax and run-length codings, LZW, Deflate,
// PackBits, LZMA, Zstandard; JPEG, 6 and 7, and anything unknown are not). JPEG and the HEIF family
// count as lossy.
bool storedLossless(std::string_view identifier, std::span<const std::uint8_t> file);
// How the stored colours are kept and read, besides an embedded ICC profile (see
// ImageDocument::colourForm): "palette" when they are indices into a palette (a PNG of colour type
// 3, every GIF, a BMP of at most 8 bits a pixel, a TIFF of palette colour), then for a PNG its
// gAMA, cHRM, sRGB, iCCP and cICP chunks, each as its type and data, in file order.
std::string colourForm(std::string_view identifier, std::span<const std::uint8_t> file);

struct AuxiliaryLayers {
  bool depth = false;
  bool hdrGainMap = false;
};
AuxiliaryLayers jpegAuxiliaryLayers(std::span<const std::uint8_t> jpeg);

}  // namespace drevalon::image_internal
