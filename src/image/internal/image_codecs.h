// The boundary between the image module and its backend (drevalon_image_codecs.so: Qt's image
// readers, libheif, Exiv2 and lcms2), which is loaded only when an image is first read. Both sides are built
// together from this header; the table's version and size guard against a stale backend left
// beside a newer program.
//
// Only plain values cross it: pictures as PixelBuffers whose memory the backend keeps until the
// module lets go of them, so that Qt's image classes, which the decoders and the colour
// conversion work on, are loaded with the backend and never by the programs themselves. The
// backend reaches nothing of the module's state and throws none of its errors (a failed decode
// is a status).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/internal/decoding.h"
#include "image/internal/frame_source.h"
#include "image/internal/metadata.h"

namespace drevalon::image_codecs {

inline constexpr std::uint32_t kInterfaceVersion = 7;

// `picturesTooLarge`: a drawing whose inline pictures hold more pixels together than the cap.
enum class DecodeStatus { ok, notDecodable, tooLarge, animationTooLarge, picturesTooLarge };

// The outcome of a decode; `width` and `height` name the size refused for `tooLarge`, and the
// canvas of an animation refused for `animationTooLarge`, whose frames `frames` counts (for a
// TIFF's pages or an icon's images, the first one's size and the pictures counted).
struct DecodeOutcome {
  DecodeStatus status = DecodeStatus::notDecodable;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t frames = 0;
};

struct Table {
  std::uint32_t version = kInterfaceVersion;
  std::uint32_t size = sizeof(Table);
  // Frame 0 of a HEIF/HEIC/AVIF file with its profile, Exif block and layers (frame_source.h).
  DecodeOutcome (*decodeHEIF)(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                              image_internal::DecodedFrame& out) = nullptr;
  // Frame 0 of a file of `format` decoded and converted to sRGB, with its metadata and profile
  // (decoding.h): everything of SRGBFrame but `format`, which the caller has set. With
  // `laterFrames`, the frames after the first (an animation's frames, a TIFF's pages, an icon's
  // images) are counted and fingerprinted too. What the
  // decoders say meanwhile goes to `out.decoderMessages`, never to standard error.
  DecodeOutcome (*decodeToSRGB)(std::span<const std::uint8_t> bytes, const image_internal::ContainerFormat& format,
                                std::int64_t maximumPixelCount, bool laterFrames, image_internal::SRGBFrame& out) = nullptr;
  // An SVG drawing made self-contained (`document`, UTF-8 XML) for librsvg, which draws it in a
  // worker process (svg_drawing.h): ok, notDecodable when it is not well-formed XML, or
  // picturesTooLarge when its inline pictures hold more than `maximumPixelCount` pixels together.
  DecodeOutcome (*cleanSVG)(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                            std::string& document) = nullptr;
  // See color.h.
  std::optional<std::string> (*profileName)(std::span<const std::uint8_t> icc) = nullptr;
  // See metadata.h.
  image_internal::MetadataFacts (*readMetadata)(std::span<const std::uint8_t> file) = nullptr;
  image_internal::MetadataFacts (*readExifBlock)(std::span<const std::uint8_t> tiff) = nullptr;
};

inline constexpr const char* kLibraryName = "drevalon_image_codecs";
inline constexpr const char* kEntrySymbol = "drevalon_image_codecs_backend";

// The table in use: the backend's code linked into the program (the fuzz target), else the
// library, opened once per process on first use. Throws DrevalonError::unreadableItem when
// neither can be had (the reason is logged once).
const Table& table();

// Opens the library itself, whether or not the code is linked in; null with `error` set when it
// is missing, broken or of another version.
const Table* loadedTable(std::string& error);

// The backend's own implementations (its sources only).
DecodeOutcome decodeHEIF(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                         image_internal::DecodedFrame& out);
DecodeOutcome decodeToSRGB(std::span<const std::uint8_t> bytes, const image_internal::ContainerFormat& format,
                           std::int64_t maximumPixelCount, bool laterFrames, image_internal::SRGBFrame& out);
DecodeOutcome cleanSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, std::string& document);
std::optional<std::string> profileName(std::span<const std::uint8_t> icc);
image_internal::MetadataFacts readMetadata(std::span<const std::uint8_t> file);
image_internal::MetadataFacts readExifBlock(std::span<const std::uint8_t> tiff);

}  // namespace drevalon::image_codecs

// The backend's only exported symbol: its table when it speaks `version`, else null. Weak, so that
// a program which does not link the backend's code sees a null address and opens the library.
extern "C" __attribute__((weak)) const drevalon::image_codecs::Table* drevalon_image_codecs_backend(std::uint32_t version);
