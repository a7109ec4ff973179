// The backend's decoding road: Qt's image readers for JPEG, PNG, GIF, TIFF, BMP, WebP and ICO,
// libheif (heif_decoder.cpp) for the HEIF family, then the metadata, the profile and the
// conversion to sRGB; and the backend's table.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>

#include "image/backend/decoded_image.h"

namespace drevalon::image_codecs {

namespace {

using image_internal::ContainerFormat;

std::int64_t pixelCount(std::int64_t width, std::int64_t height) {
  // Sides come from 32-bit fields, so the product fits in 64 bits.
  return width * height;
}

// ok, or why a frame of this size is refused.
DecodeOutcome checkSize(std::int64_t width, std::int64_t height, std::int64_t cap) {
  if (width < 1 || height < 1) return {DecodeStatus::notDecodable, 0, 0};
  if (pixelCount(width, height) > cap) return {DecodeStatus::tooLarge, width, height};
  return {DecodeStatus::ok, 0, 0};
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

// Exiv2 reads metadata from these containers; GIF, BMP and ICO carry none it knows.
bool carriesMetadata(const std::string& identifier) {
  return identifier == "public.jpeg" || identifier == "public.png" || identifier == "public.tiff" ||
         identifier == "org.webmproject.webp";
}

}  // namespace

DecodeOutcome decodeQtImage(std::span<const std::uint8_t> bytes, const ContainerFormat& format, std::int64_t cap,
                            DecodedImage& out) {
  const DecodeOutcome notDecodable{DecodeStatus::notDecodable, 0, 0};
  if (format.qtFormat == nullptr) return notDecodable;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return notDecodable;
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return notDecodable;
  QImageReader reader(&buffer, QByteArray(format.qtFormat));
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  // Qt refuses allocations past this many MiB; room for a capped frame at 16 bits per channel.
  reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(1, cap * 8 / (1024 * 1024))));
  const QSize announced = reader.size();
  if (announced.isValid()) {
    const DecodeOutcome fits = checkSize(announced.width(), announced.height(), cap);
    if (fits.status != DecodeStatus::ok) return fits;
  }

  // The JPEG decoder writes every row of the picture it is handed when its size and format are
  // the announced ones, so a large JPEG is decoded into a picture prepared here on huge pages.
  if (format.identifier == "public.jpeg" && announced.isValid() &&
      pixelCount(announced.width(), announced.height()) * 4 >= kHugePageWorthy) {
    const QImage::Format announcedFormat = reader.imageFormat();
    if (announcedFormat != QImage::Format_Invalid) {
      out.image = QImage(announced, announcedFormat);
      if (!out.image.isNull()) preferHugePages(out.image);
    }
  }
  if (!reader.read(&out.image) || out.image.isNull()) return notDecodable;
  return checkSize(out.image.width(), out.image.height(), cap);
}

image_internal::PixelBuffer shareImage(QImage image) {
  auto held = std::make_shared<const QImage>(std::move(image));
  image_internal::PixelBuffer buffer;
  if (held->isNull() || held->depth() != 32) return buffer;
  buffer.width = held->width();
  buffer.height = held->height();
  buffer.bytesPerRow = held->bytesPerLine();
  buffer.hasAlpha = held->hasAlphaChannel();
  buffer.pixels = held->constBits();
  buffer.owner = std::move(held);
  return buffer;
}

DecodeOutcome decodeHEIF(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount,
                         image_internal::DecodedFrame& out) {
  DecodedImage decoded;
  const DecodeOutcome outcome = decodeHEIFImage(bytes, maximumPixelCount, decoded);
  if (outcome.status != DecodeStatus::ok) return outcome;
  out.image = shareImage(std::move(decoded.image));
  out.iccProfile = std::move(decoded.iccProfile);
  out.exif = std::move(decoded.exif);
  out.hasDepthData = decoded.hasDepthData;
  out.hasHDRGainMap = decoded.hasHDRGainMap;
  return outcome;
}

DecodeOutcome decodeToSRGB(std::span<const std::uint8_t> bytes, const ContainerFormat& format,
                           std::int64_t maximumPixelCount, image_internal::SRGBFrame& out) {
  DecodedImage frame;
  const DecodeOutcome outcome = format.decoder == image_internal::Decoder::heif
                                    ? decodeHEIFImage(bytes, maximumPixelCount, frame)
                                    : decodeQtImage(bytes, format, maximumPixelCount, frame);
  if (outcome.status != DecodeStatus::ok) return outcome;

  out.hasDepthData = frame.hasDepthData;
  out.hasHDRGainMap = frame.hasHDRGainMap;
  if (format.decoder == image_internal::Decoder::heif) {
    out.metadata = readExifBlock(frame.exif);
    out.iccProfile = std::move(frame.iccProfile);
  } else if (carriesMetadata(format.identifier)) {
    out.metadata = readMetadata(bytes);
    out.iccProfile = std::move(out.metadata.iccProfile);
  }
  if (out.iccProfile.empty() && frame.image.colorSpace().isValid()) {
    // A profile only the decoder found (a PNG's sRGB or gamma chunks, for one).
    const QByteArray icc = frame.image.colorSpace().iccProfile();
    out.iccProfile.assign(icc.begin(), icc.end());
  }
  const std::int64_t width = frame.image.width();
  const std::int64_t height = frame.image.height();
  out.image = shareImage(convertImageToSRGB(std::move(frame.image), out.iccProfile));
  if (out.image.isNull()) return {DecodeStatus::tooLarge, width, height};
  return outcome;
}

namespace {

constexpr Table kTable{kInterfaceVersion, sizeof(Table), decodeHEIF, decodeToSRGB, profileName, readMetadata,
                       readExifBlock};

}  // namespace

}  // namespace drevalon::image_codecs

extern "C" __attribute__((visibility("default"))) const drevalon::image_codecs::Table* drevalon_image_codecs_backend(
    std::uint32_t version) {
  return version == drevalon::image_codecs::kInterfaceVersion ? &drevalon::image_codecs::kTable : nullptr;
}
