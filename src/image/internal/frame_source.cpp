#include "image/internal/frame_source.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "core/drevalon_error.h"
#include "image/internal/container_facts.h"
#include "image/internal/image_codecs.h"

namespace drevalon::image_internal {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t offset = 0) {
  if (bytes.size() < offset + prefix.size()) return false;
  return std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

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
  if (brand == "mif1" || brand == "msf1" || brand == "heif") return "public.heif";
  return nullptr;
}

// An ISO-BMFF file starts with an 'ftyp' box: size, "ftyp", major brand, minor version, then
// compatible brands up to the box's end. The major brand decides; a generic major brand
// (mif1) is refined by a more specific compatible brand.
std::optional<std::string> sniffHEIF(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 16 || !startsWith(bytes, "ftyp", 4)) return std::nullopt;
  const std::size_t boxSize = bigEndian32(bytes.data());
  if (boxSize < 16 || boxSize > bytes.size() || boxSize > 4096) return std::nullopt;
  const std::string_view major(reinterpret_cast<const char*>(bytes.data() + 8), 4);
  const char* found = heifIdentifier(major);
  if (found != nullptr && std::string_view(found) != "public.heif") return std::string(found);
  for (std::size_t offset = 16; offset + 4 <= boxSize; offset += 4) {
    const char* compatible = heifIdentifier(std::string_view(reinterpret_cast<const char*>(bytes.data() + offset), 4));
    if (compatible == nullptr) continue;
    if (std::string_view(compatible) != "public.heif") return std::string(compatible);
    if (found == nullptr) found = compatible;
  }
  if (found != nullptr) return std::string(found);
  return std::nullopt;
}

std::int64_t pixelCount(std::int64_t width, std::int64_t height) {
  // Sides come from 32-bit fields, so the product fits in 64 bits.
  return width * height;
}

void checkSize(std::int64_t width, std::int64_t height, std::int64_t cap) {
  if (width < 1 || height < 1) throwNotDecodable();
  if (pixelCount(width, height) > cap) throwTooLarge(width, height);
}

// Pictures at least this large (in bytes) are worth huge pages.
constexpr std::int64_t kHugePageWorthy = std::int64_t{8} << 20;

// Asks for the picture's pixels to be backed by 2 MiB pages where the system offers them (advice
// only; nothing changes where it does not). A fresh picture of 24 megapixels is otherwise filled
// one 4 KiB page fault at a time, some 24 000 of them, which costs more than decoding it.
void preferHugePages(QImage& image) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(image.bits());
  const std::uintptr_t end = begin + static_cast<std::uintptr_t>(image.sizeInBytes());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = end & ~(kHugePage - 1);
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

DecodedFrame decodeWithQt(std::span<const std::uint8_t> bytes, const ContainerFormat& format, std::int64_t cap) {
  if (format.identifier == "public.png" && !pngChunksFit(bytes)) throwNotDecodable();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throwNotDecodable();
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) throwNotDecodable();
  QImageReader reader(&buffer, QByteArray(format.qtFormat));
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  // Qt refuses allocations past this many MiB; room for a capped frame at 16 bits per channel.
  reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(1, cap * 8 / (1024 * 1024))));
  const QSize announced = reader.size();
  if (announced.isValid()) checkSize(announced.width(), announced.height(), cap);

  DecodedFrame frame;
  // The JPEG decoder writes every row of the picture it is handed when its size and format are
  // the announced ones, so a large JPEG is decoded into a picture prepared here on huge pages.
  if (format.identifier == "public.jpeg" && announced.isValid() &&
      pixelCount(announced.width(), announced.height()) * 4 >= kHugePageWorthy) {
    const QImage::Format announcedFormat = reader.imageFormat();
    if (announcedFormat != QImage::Format_Invalid) {
      frame.image = QImage(announced, announcedFormat);
      if (!frame.image.isNull()) preferHugePages(frame.image);
    }
  }
  if (!reader.read(&frame.image) || frame.image.isNull()) throwNotDecodable();
  checkSize(frame.image.width(), frame.image.height(), cap);
  return frame;
}

}  // namespace

void throwNotDecodable() { throw DrevalonError::unreadableItem("Not a decodable image"); }

void throwTooLarge(std::int64_t width, std::int64_t height) {
  throw DrevalonError::unreadableItem("The image is too large to compare (" + std::to_string(width) + "\u00D7" +
                                      std::to_string(height) + " pixels)");
}

std::optional<ContainerFormat> sniffContainer(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, "\xFF\xD8\xFF")) return ContainerFormat{"public.jpeg", Decoder::qt, "jpeg"};
  if (startsWith(bytes, "\x89PNG\r\n\x1A\n")) return ContainerFormat{"public.png", Decoder::qt, "png"};
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) {
    return ContainerFormat{"com.compuserve.gif", Decoder::qt, "gif"};
  }
  if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4))) {
    return ContainerFormat{"public.tiff", Decoder::qt, "tiff"};
  }
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) {
    return ContainerFormat{"org.webmproject.webp", Decoder::qt, "webp"};
  }
  if (startsWith(bytes, "BM") && bytes.size() >= 26) return ContainerFormat{"com.microsoft.bmp", Decoder::qt, "bmp"};
  if (startsWith(bytes, std::string_view("\0\0\1\0", 4)) && bytes.size() >= 22) {
    return ContainerFormat{"com.microsoft.ico", Decoder::qt, "ico"};
  }
  if (auto heif = sniffHEIF(bytes)) return ContainerFormat{*heif, Decoder::heif, nullptr};
  return std::nullopt;
}

DecodedFrame decodeFirstFrame(std::span<const std::uint8_t> bytes, const ContainerFormat& format,
                              std::int64_t maximumPixelCount) {
  if (format.decoder != Decoder::heif) return decodeWithQt(bytes, format, maximumPixelCount);
  DecodedFrame frame;
  const image_codecs::HEIFOutcome outcome = image_codecs::table().decodeHEIF(bytes, maximumPixelCount, frame);
  switch (outcome.status) {
    case image_codecs::DecodeStatus::ok: return frame;
    case image_codecs::DecodeStatus::tooLarge: throwTooLarge(outcome.width, outcome.height);
    case image_codecs::DecodeStatus::notDecodable: break;
  }
  throwNotDecodable();
}

}  // namespace drevalon::image_internal
