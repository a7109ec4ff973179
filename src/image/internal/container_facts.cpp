#include "image/internal/container_facts.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string_view>

namespace drevalon::image_internal {

namespace {

std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The first image directory of a TIFF structure (a TIFF file, or the one inside an MPF
// segment), read in its own byte order. `u16` and `u32` read at an offset from the structure's
// start; the caller keeps them inside it.
class TiffDirectory {
 public:
  explicit TiffDirectory(std::span<const std::uint8_t> tiff) : tiff_(tiff) {
    if (tiff.size() < 8) return;
    little_ = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little_ && !(tiff[0] == 'M' && tiff[1] == 'M')) return;
    const std::size_t at = u32(4);
    if (at > tiff.size() || tiff.size() - at < 2) return;
    const std::size_t entries = u16(at);
    if (entries > (tiff.size() - at - 2) / 12) return;
    at_ = at;
    entries_ = entries;
  }

  // Whether the header and the directory's entries lie within the structure.
  bool readable() const { return at_.has_value(); }
  // The offset of the 12-byte entry of `tag`; none when it is not there or the directory cannot be
  // read.
  std::optional<std::size_t> entry(std::uint32_t tag) const {
    for (std::size_t e = 0; at_ && e < entries_; ++e) {
      const std::size_t entry = *at_ + 2 + e * 12;
      if (u16(entry) == tag) return entry;
    }
    return std::nullopt;
  }
  std::uint32_t u16(std::size_t at) const { return little_ ? le16(&tiff_[at]) : be16(&tiff_[at]); }
  std::uint32_t u32(std::size_t at) const { return little_ ? le32(&tiff_[at]) : be32(&tiff_[at]); }

 private:
  std::span<const std::uint8_t> tiff_;
  bool little_ = false;
  std::optional<std::size_t> at_;
  std::size_t entries_ = 0;
};

// Calls `visit(marker, payload)` for each marker segment of the JPEG stream at the start of
// `jpeg`, up to the start of the scan. Stops early when `visit` returns false. Every length is
// checked against the bytes left, and every step moves forward, so the walk ends.
void forEachSegment(std::span<const std::uint8_t> jpeg,
                    const std::function<bool(std::uint8_t, std::span<const std::uint8_t>)>& visit) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) return;
    const std::uint8_t marker = jpeg[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return;  // start of scan, end of image
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // segments without a length
      pos += 2;
      continue;
    }
    const std::size_t length = be16(&jpeg[pos + 2]);
    if (length < 2 || pos + 2 + length > jpeg.size()) return;
    if (!visit(marker, jpeg.subspan(pos + 4, length - 2))) return;
    pos += 2 + length;
  }
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
  const std::string_view haystack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return haystack.find(needle) != std::string_view::npos;
}

void scanXMP(std::span<const std::uint8_t> packet, AuxiliaryLayers& layers) {
  if (contains(packet, "http://ns.google.com/photos/1.0/depthmap/") ||
      contains(packet, "urn:com:apple:photo:2018:aux:depth") ||
      contains(packet, "urn:com:apple:photo:2018:aux:disparity") || contains(packet, "Item:Semantic=\"Depth\"")) {
    layers.depth = true;
  }
  if (contains(packet, "http://ns.adobe.com/hdr-gain-map/1.0/") ||
      contains(packet, "urn:com:apple:photo:2020:aux:hdrgainmap") ||
      contains(packet, "Item:Semantic=\"GainMap\"")) {
    layers.hdrGainMap = true;
  }
}

constexpr std::string_view kXMPSignature("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kExtendedXMPSignature("http://ns.adobe.com/xmp/extension/\0", 35);
constexpr std::string_view kMPFSignature("MPF\0", 4);
constexpr std::size_t kMaximumMPFImages = 16;

void scanImageXMP(std::span<const std::uint8_t> jpeg, AuxiliaryLayers& layers) {
  forEachSegment(jpeg, [&](std::uint8_t marker, std::span<const std::uint8_t> payload) {
    if (marker == 0xE1 && (startsWith(payload, kXMPSignature) || startsWith(payload, kExtendedXMPSignature))) {
      scanXMP(payload, layers);
    }
    return true;
  });
}

// The offsets of the images an MPF index lists (other than the first, which is this image),
// made absolute. `tiffStart` is the position of the MPF TIFF header in `file`.
std::vector<std::size_t> mpfImageOffsets(std::span<const std::uint8_t> file, std::size_t tiffStart,
                                         std::size_t tiffLength) {
  std::vector<std::size_t> offsets;
  const TiffDirectory directory(file.subspan(tiffStart, tiffLength));
  const std::optional<std::size_t> entry = directory.entry(0xB002);  // MPEntry: 16 bytes per image
  if (!entry) return offsets;
  const std::size_t count = directory.u32(*entry + 4);
  const std::size_t listAt = directory.u32(*entry + 8);
  if (count < 16 || listAt > tiffLength || count > tiffLength - listAt) return offsets;
  const std::size_t images = std::min(count / 16, kMaximumMPFImages);
  for (std::size_t i = 1; i < images; ++i) {
    const std::size_t offset = directory.u32(listAt + i * 16 + 8);
    if (offset == 0 || offset > file.size() - tiffStart) continue;
    offsets.push_back(tiffStart + offset);
  }
  return offsets;
}

}  // namespace

std::optional<double> jfifDPI(std::span<const std::uint8_t> jpeg) {
  std::optional<double> dpi;
  forEachSegment(jpeg, [&](std::uint8_t marker, std::span<const std::uint8_t> payload) {
    if (marker != 0xE0 || payload.size() < 12 || !startsWith(payload, std::string_view("JFIF\0", 5))) return true;
    const std::uint8_t units = payload[7];
    const double density = be16(&payload[8]);
    if (density > 0 && units == 1) dpi = density;
    if (density > 0 && units == 2) dpi = density * 2.54;
    return false;
  });
  return dpi;
}

std::optional<double> pngDPI(std::span<const std::uint8_t> png) {
  std::size_t pos = 8;  // after the signature
  while (pos + 12 <= png.size()) {
    const std::size_t length = be32(&png[pos]);
    const std::string_view type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    if (length > png.size() - pos - 12) return std::nullopt;
    if (type == "pHYs") {
      if (length < 9) return std::nullopt;
      const double perMetre = be32(&png[pos + 8]);
      if (png[pos + 16] != 1 || perMetre <= 0) return std::nullopt;
      return perMetre * 0.0254;
    }
    if (type == "IDAT" || type == "IEND") return std::nullopt;  // pHYs comes before the image data
    pos += 12 + length;
  }
  return std::nullopt;
}

bool pngChunksFit(std::span<const std::uint8_t> png) {
  std::size_t pos = 8;  // after the signature
  while (pos + 8 <= png.size()) {
    const std::size_t length = be32(&png[pos]);
    const std::string_view type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    if (png.size() - pos < 12 || length > png.size() - pos - 12) return false;
    if (type == "IEND") return true;
    pos += 12 + length;
  }
  // The bytes ended before the end-of-image chunk: the file was cut short.
  return false;
}

bool gifBlocksComplete(std::span<const std::uint8_t> gif) {
  // Header (6), logical screen (7), then the global colour table when its flag is set.
  if (gif.size() < 13) return false;
  std::size_t pos = 13;
  auto colourTable = [](std::uint8_t flags) -> std::size_t {
    return (flags & 0x80) != 0 ? 3u * (std::size_t{1} << ((flags & 0x07) + 1)) : 0u;
  };
  pos += colourTable(gif[10]);
  // A chain of sub-blocks ends with an empty one; false when the data stops before it.
  auto skipSubBlocks = [&]() {
    while (pos < gif.size()) {
      const std::size_t n = gif[pos];
      ++pos;
      if (n == 0) return true;
      if (n > gif.size() - pos) return false;
      pos += n;
    }
    return false;
  };
  while (pos < gif.size()) {
    const std::uint8_t introducer = gif[pos];
    if (introducer == 0x3B) return true;  // trailer
    if (introducer == 0x21) {             // extension: label, then sub-blocks
      pos += 2;
      if (pos > gif.size() || !skipSubBlocks()) return false;
    } else if (introducer == 0x2C) {  // image: descriptor (10), local table, code size, sub-blocks
      if (gif.size() - pos < 10) return false;
      const std::size_t table = colourTable(gif[pos + 9]);
      pos += 10;
      if (table > gif.size() - pos || gif.size() - pos - table < 1) return false;
      pos += table + 1;
      if (!skipSubBlocks()) return false;
    } else {
      return true;  // not a block: left to the decoder, which reads what came before
    }
  }
  return true;
}

bool bmpRowsPresent(std::span<const std::uint8_t> bmp) {
  if (bmp.size() < 30) return false;
  const std::uint32_t pixelsAt = le32(&bmp[10]);
  const std::uint32_t header = le32(&bmp[14]);
  if (header < 40 || bmp.size() < 34) return true;  // an old OS/2 header: left to the decoder
  const auto width = static_cast<std::int32_t>(le32(&bmp[18]));
  const auto height = static_cast<std::int32_t>(le32(&bmp[22]));
  const std::uint32_t bits = le16(&bmp[28]);
  const std::uint32_t compression = le32(&bmp[30]);
  // Only plain rows (uncompressed, or with bit fields) have a size known from the header.
  if (compression != 0 && compression != 3) return true;
  if (width <= 0 || height == 0 || bits == 0 || bits > 32) return true;
  const std::uint64_t rowBytes = ((std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32) * 4;
  const std::uint64_t rows = height < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{height})
                                        : static_cast<std::uint64_t>(height);
  return std::uint64_t{pixelsAt} + rowBytes * rows <= bmp.size();
}

namespace {

// The coding of a WebP's first image: the first VP8L or VP8 chunk at the top level or inside the
// first animation frame (whose payload holds a 16-byte frame header, then chunks of its own).
// Every size is checked against the bytes left, and every step moves forward.
bool webpLossless(std::span<const std::uint8_t> webp) {
  std::span<const std::uint8_t> chunks = webp.size() >= 12 ? webp.subspan(12) : std::span<const std::uint8_t>();
  for (std::size_t pos = 0; pos + 8 <= chunks.size();) {
    const std::string_view type(reinterpret_cast<const char*>(&chunks[pos]), 4);
    const std::size_t length = le32(&chunks[pos + 4]);
    if (length > chunks.size() - pos - 8) return false;
    if (type == "VP8L") return true;
    if (type == "VP8 ") return false;
    if (type == "ANMF") {
      if (length < 16) return false;
      chunks = chunks.subspan(pos + 8 + 16, length - 16);
      pos = 0;
      continue;
    }
    pos += 8 + length + (length & 1);
  }
  return false;
}

// The first value of a SHORT or LONG tag of a TIFF's first image directory: `absent` when the tag
// is not there, nullopt when the directory cannot be read or the tag is of another type.
std::optional<std::uint32_t> tiffTag(std::span<const std::uint8_t> tiff, std::uint32_t tag, std::uint32_t absent) {
  const TiffDirectory directory(tiff);
  if (!directory.readable()) return std::nullopt;
  const std::optional<std::size_t> entry = directory.entry(tag);
  if (!entry) return absent;
  const std::uint32_t type = directory.u16(*entry + 2);
  if (type == 3) return directory.u16(*entry + 8);  // SHORT, in the first half of the value field
  if (type == 4) return directory.u32(*entry + 8);  // LONG
  return std::nullopt;
}

// Whether the colours are kept as indices into a palette: a PNG of colour type 3, every GIF, a
// BMP of 8 bits a pixel or fewer, a TIFF of palette colour (PhotometricInterpretation 3).
bool storedWithPalette(std::string_view identifier, std::span<const std::uint8_t> file) {
  if (identifier == "com.compuserve.gif") return true;
  if (identifier == "public.png") return file.size() > 25 && file[25] == 3;  // IHDR's colour type
  if (identifier == "com.microsoft.bmp" && file.size() >= 30) {
    const std::uint32_t header = le32(&file[14]);
    const std::size_t bitsAt = header == 12 ? 24 : 28;  // OS/2's short header, or the later ones
    return le16(&file[bitsAt]) <= 8;
  }
  if (identifier == "public.tiff") return tiffTag(file, 262, 0) == 3u;
  return false;
}

}  // namespace

bool storedLossless(std::string_view identifier, std::span<const std::uint8_t> file) {
  if (identifier == "public.png" || identifier == "com.compuserve.gif" || identifier == "com.microsoft.bmp" ||
      identifier == "com.microsoft.ico" || identifier == "public.svg-image") {
    return true;
  }
  if (identifier == "org.webmproject.webp") return webpLossless(file);
  if (identifier == "public.tiff") {
    const std::optional<std::uint32_t> compression = tiffTag(file, 259, 1);
    // None, CCITT RLE, Group 3 and 4 fax, LZW, Deflate (both codes), PackBits, LZMA, Zstandard.
    constexpr std::uint32_t kLossless[] = {1, 2, 3, 4, 5, 8, 32946, 32773, 34925, 50000};
    return compression && std::find(std::begin(kLossless), std::end(kLossless), *compression) != std::end(kLossless);
  }
  return false;
}

std::string colourForm(std::string_view identifier, std::span<const std::uint8_t> file) {
  std::string form = storedWithPalette(identifier, file) ? "palette" : "";
  if (identifier != "public.png") return form;
  std::size_t pos = 8;  // after the signature
  while (pos + 12 <= file.size()) {
    const std::size_t length = be32(&file[pos]);
    const std::string_view type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    if (length > file.size() - pos - 12) break;
    if (type == "IDAT" || type == "IEND") break;  // the colour chunks come before the image data
    if (type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP" || type == "cICP") {
      form.append(reinterpret_cast<const char*>(&file[pos + 4]), 4 + length);
    }
    pos += 12 + length;
  }
  return form;
}

AuxiliaryLayers jpegAuxiliaryLayers(std::span<const std::uint8_t> jpeg) {
  AuxiliaryLayers layers;
  std::vector<std::size_t> others;
  const std::uint8_t* base = jpeg.data();
  forEachSegment(jpeg, [&](std::uint8_t marker, std::span<const std::uint8_t> payload) {
    if (marker == 0xE1 && (startsWith(payload, kXMPSignature) || startsWith(payload, kExtendedXMPSignature))) {
      scanXMP(payload, layers);
    }
    if (marker == 0xE2 && startsWith(payload, kMPFSignature) && others.empty()) {
      const std::size_t tiffStart = static_cast<std::size_t>(payload.data() - base) + kMPFSignature.size();
      others = mpfImageOffsets(jpeg, tiffStart, payload.size() - kMPFSignature.size());
    }
    return true;
  });
  for (std::size_t offset : others) scanImageXMP(jpeg.subspan(offset), layers);
  return layers;
}

}  // namespace drevalon::image_internal
