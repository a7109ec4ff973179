/*
 * Recognises an image container from its leading bytes and builds the localized errors that
 * decoding raises. sniffContainer tests fixed signatures in turn (JPEG, PNG, GIF, TIFF, WebP, BMP,
 * ICO), then the ISO-BMFF 'ftyp' box through sniffHEIF and heifIdentifier, and last the text test
 * looksLikeSVG; the first match fixes the identifier, the decoder and Qt's format name. Each throw
 * function wraps its reason builder in DrevalonError::unreadableItem, and throwAnimationTooLarge
 * passes an empty identifier so that pagesTooLargeReason falls through to the animation wording.
 */
#include "image/internal/frame_source.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <algorithm>

#include "core/drevalon_error.h"
#include "core/localization.h"
#include "image/internal/image_bundle.h"

namespace drevalon::image_internal {

namespace {

// The size test comes before memcmp, so a buffer too short for the prefix at `offset` gives false
// instead of a read past its end.
bool startsWithAt(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t offset = 0) {
  if (bytes.size() < offset + prefix.size()) return false;
  return std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

// Most significant byte first, the order ISO-BMFF stores box sizes in: 00 00 00 18 gives 24. The
// caller must make sure four bytes are there.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The HEIF family member named by a brand, or nullptr.
const char* heifIdentifier(std::string_view brand) {
  if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
      brand == "hevx") {
    return "public.heic";
  }
  if (brand == "avif" || brand == "avis") return "public.avif";
  // "public.heif" is the generic answer; sniffHEIF lets a more specific brand found later replace
  // it.
  if (brand == "mif1" || brand == "msf1" || brand == "heif") return "public.heif";
  return nullptr;
}

// An ISO-BMFF file starts with an 'ftyp' box: size, "ftyp", major brand, minor version, then
// compatible brands up to the box's end. The major brand decides; a generic major brand
// (mif1) is refined by a more specific compatible brand.
std::optional<std::string> sniffHEIF(std::span<const std::uint8_t> bytes) {
  // Sixteen bytes hold the size, "ftyp", the major brand and the minor version; the compatible
  // brands start at offset 16.
  if (bytes.size() < 16 || !startsWithAt(bytes, "ftyp", 4)) return std::nullopt;
  const std::size_t boxSize = bigEndian32(bytes.data());
  // The box must lie whole within the data, and the 4096 cap bounds the brand loop below.
  if (boxSize < 16 || boxSize > bytes.size() || boxSize > 4096) return std::nullopt;
  const std::string_view major(reinterpret_cast<const char*>(bytes.data() + 8), 4);
  const char* found = heifIdentifier(major);
  // A specific major brand settles it at once; a generic or unknown one leaves the decision to the
  // compatible brands.
  if (found != nullptr && std::string_view(found) != "public.heif") return std::string(found);
  // A trailing run shorter than four bytes is skipped. With major "mif1" and compatibles "mif1",
  // "heic": found is already public.heif, the first compatible changes nothing, and "heic" at
  // offset 20 returns public.heic.
  for (std::size_t offset = 16; offset + 4 <= boxSize; offset += 4) {
    const char* compatible = heifIdentifier(std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), 4));
    if (compatible == nullptr) continue;
    if (std::string_view(compatible) != "public.heif") return std::string(compatible);
    if (found == nullptr) found = compatible;
  }
  if (found != nullptr) return std::string(found);
  return std::nullopt;
}

// An SVG document: text (no NUL byte) that, after an optional byte-order mark and white space,
// opens with markup, and whose first 4 KiB hold an <svg> element (with or without a prefix)
// after any XML declaration, comments and document type.
bool looksLikeSVG(std::span<const std::uint8_t> bytes) {
  // Only the first 4096 bytes are looked at, so an <svg> element that starts later is not
  // recognised.
  const std::size_t head = std::min<std::size_t>(bytes.size(), 4096);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), head);
  if (text.find('\0') != std::string_view::npos) return false;
  // A UTF-8 byte-order mark is dropped before the test for leading white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '<') return false;
  // The first tag that is neither a declaration nor a comment nor a DOCTYPE decides; the loop
  // returns on it either way.
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::string_view tag = text.substr(at + 1);
    if (tag.substr(0, 1) == "?" || tag.substr(0, 1) == "!") continue;  // declaration, comment, DOCTYPE
    const std::size_t colon = tag.find(':');
    const std::size_t end = tag.find_first_of(" \t\r\n/>");
    // A prefix is dropped only when its colon comes before the end of the name: "<svg:svg>"
    // becomes "svg>", while in "<svg xmlns:x=" the colon lies past the name and nothing is
    // dropped.
    if (colon != std::string_view::npos && colon < end) tag.remove_prefix(colon + 1);
    // The name must be exactly "svg" followed by white space, '/' or '>': "<svgx" fails, and so
    // does an "<svg" that ends the examined text.
    return tag.substr(0, 3) == "svg" && tag.size() > 3 && std::string_view(" \t\r\n/>").find(tag[3]) != std::string_view::npos;
  }
  return false;
}

}  // namespace

LocalizedStringResource notDecodableReason() {
  return image_bundle::resource("image.error.notDecodable", "Not a decodable image");
}

LocalizedStringResource tooLargeReason(std::int64_t width, std::int64_t height) {
  return image_bundle::resource("image.error.tooLarge", "The image is too large to compare (%lld\u00D7%lld pixels)",
                                {width, height});
}

LocalizedStringResource pagesTooLargeReason(std::string_view identifier, std::int64_t pictures, std::int64_t width,
                                            std::int64_t height) {
  // TIFF and ICO each get their own wording; any other identifier, the empty one included, gets
  // the animation text.
  if (identifier == "public.tiff") {
    return image_bundle::resource(
        "image.error.documentTooLarge",
        "The document is too large to compare (at least %lld pages, the first of %lld\u00D7%lld pixels)",
        {pictures, width, height});
  }
  if (identifier == "com.microsoft.ico") {
    return image_bundle::resource("image.error.iconTooLarge",
                                  "The icon is too large to compare (%lld images, the first of %lld\u00D7%lld pixels)",
                                  {pictures, width, height});
  }
  return image_bundle::resource(
      "image.error.animationTooLarge",
      "The animation is too large to compare (%lld frames on a canvas of %lld\u00D7%lld pixels)",
      {pictures, width, height});
}

void throwNotDecodable() { throw DrevalonError::unreadableItem(drevalonLocalized(notDecodableReason())); }

void throwTooLarge(std::int64_t width, std::int64_t height) {
  throw DrevalonError::unreadableItem(drevalonLocalized(tooLargeReason(width, height)));
}

void throwAnimationTooLarge(std::int64_t frames, std::int64_t width, std::int64_t height) {
  throwPagesTooLarge("", frames, width, height);
}

void throwPagesTooLarge(std::string_view identifier, std::int64_t pictures, std::int64_t width, std::int64_t height) {
  throw DrevalonError::unreadableItem(drevalonLocalized(pagesTooLargeReason(identifier, pictures, width, height)));
}

std::optional<ContainerFormat> sniffContainer(std::span<const std::uint8_t> bytes) {
  if (startsWithAt(bytes, "\xFF\xD8\xFF")) return ContainerFormat{"public.jpeg", Decoder::qt, "jpeg"};
  if (startsWithAt(bytes, "\x89PNG\r\n\x1A\n")) return ContainerFormat{"public.png", Decoder::qt, "png"};
  if (startsWithAt(bytes, "GIF87a") || startsWithAt(bytes, "GIF89a")) {
    return ContainerFormat{"com.compuserve.gif", Decoder::qt, "gif"};
  }
  if (startsWithAt(bytes, std::string_view("II*\0", 4)) || startsWithAt(bytes, std::string_view("MM\0*", 4))) {
    return ContainerFormat{"public.tiff", Decoder::qt, "tiff"};
  }
  if (startsWithAt(bytes, "RIFF") && startsWithAt(bytes, "WEBP", 8)) {
    return ContainerFormat{"org.webmproject.webp", Decoder::qt, "webp"};
  }
  // Data with a BMP or ICO signature but shorter than 26 or 22 bytes is not recognised.
  if (startsWithAt(bytes, "BM") && bytes.size() >= 26) return ContainerFormat{"com.microsoft.bmp", Decoder::qt, "bmp"};
  if (startsWithAt(bytes, std::string_view("\0\0\1\0", 4)) && bytes.size() >= 22) {
    return ContainerFormat{"com.microsoft.ico", Decoder::qt, "ico"};
  }
  // HEIF and SVG carry no Qt format name; they go to the heif and svg decoders instead.
  if (auto heif = sniffHEIF(bytes)) return ContainerFormat{*heif, Decoder::heif, nullptr};
  if (looksLikeSVG(bytes)) return ContainerFormat{"public.svg-image", Decoder::svg, nullptr};
  return std::nullopt;
}

}  // namespace drevalon::image_internal
