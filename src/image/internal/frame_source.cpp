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

#include <libheif/heif.h>

#include "core/drevalon_error.h"
#include "image/internal/container_facts.h"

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

void initialiseHEIF() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

struct HEIFContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HEIFHandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HEIFImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HEIFOptionsDeleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// Auxiliary image types that mark a depth or disparity layer, and an HDR gain map. The depth
// URNs are the HEVC and MPEG-B ones; Apple's photos name their layers in their own namespace.
bool isDepthType(std::string_view type) {
  return type == "urn:mpeg:hevc:2015:auxid:2" || type == "urn:mpeg:mpegB:cicp:systems:auxiliary:depth" ||
         type == "urn:com:apple:photo:2018:aux:depth" || type == "urn:com:apple:photo:2018:aux:disparity";
}
bool isGainMapType(std::string_view type) { return type == "urn:com:apple:photo:2020:aux:hdrgainmap"; }

void detectHEIFLayers(heif_image_handle* handle, DecodedFrame& frame) {
  frame.hasDepthData = heif_image_handle_has_depth_image(handle) != 0;
  const int count = heif_image_handle_get_number_of_auxiliary_images(handle, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA);
  if (count <= 0 || count > 1024) return;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  const int listed = heif_image_handle_get_list_of_auxiliary_image_IDs(handle, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA,
                                                                       ids.data(), count);
  for (int i = 0; i < listed && i < count; ++i) {
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_auxiliary_image_handle(handle, ids[static_cast<std::size_t>(i)], &raw).code !=
        heif_error_Ok) {
      continue;
    }
    std::unique_ptr<heif_image_handle, HEIFHandleDeleter> aux(raw);
    const char* type = nullptr;
    if (heif_image_handle_get_auxiliary_type(aux.get(), &type).code != heif_error_Ok || type == nullptr) continue;
    const std::string_view name(type);
    if (isDepthType(name)) frame.hasDepthData = true;
    if (isGainMapType(name)) frame.hasHDRGainMap = true;
    heif_image_handle_free_auxiliary_types(aux.get(), &type);
  }
}

// The first Exif block of the primary image, from its TIFF header on. The block starts with a
// 32-bit big-endian offset from its end to the TIFF header.
std::vector<std::uint8_t> heifExif(heif_image_handle* handle) {
  heif_item_id id = 0;
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
  const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
  if (size < 4 || size > (std::size_t{64} << 20)) return {};
  std::vector<std::uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
  const std::size_t offset = bigEndian32(block.data());
  if (offset > size - 4) return {};
  return std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(4 + offset), block.end());
}

std::vector<std::uint8_t> heifProfile(heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0 || size > (std::size_t{64} << 20)) return {};
  std::vector<std::uint8_t> profile(size);
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) return {};
  return profile;
}

DecodedFrame decodeWithHEIF(std::span<const std::uint8_t> bytes, std::int64_t cap) {
  initialiseHEIF();
  std::unique_ptr<heif_context, HEIFContextDeleter> context(heif_context_alloc());
  if (!context) throwNotDecodable();
  // Each side at most 2^16; the pixel cap below is the real bound.
  heif_context_set_maximum_image_size_limit(context.get(), 1 << 16);
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
      heif_error_Ok) {
    throwNotDecodable();
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) throwNotDecodable();
  std::unique_ptr<heif_image_handle, HEIFHandleDeleter> handle(rawHandle);
  checkSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), cap);

  DecodedFrame frame;
  detectHEIFLayers(handle.get(), frame);
  frame.exif = heifExif(handle.get());
  frame.iccProfile = heifProfile(handle.get());

  std::unique_ptr<heif_decoding_options, HEIFOptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) throwNotDecodable();
  // The stored pixels, as for every other container: rotation and mirroring are only flags.
  options->ignore_transformations = 1;
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get())
          .code != heif_error_Ok) {
    throwNotDecodable();
  }
  std::unique_ptr<heif_image, HEIFImageDeleter> image(rawImage);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  checkSize(width, height, cap);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (plane == nullptr || stride < width * 4) throwNotDecodable();

  QImage decoded(width, height, QImage::Format_RGBA8888);
  if (decoded.isNull()) throwTooLarge(width, height);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::memcpy(decoded.scanLine(y), plane + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
  }
  frame.image = std::move(decoded);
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
  return format.decoder == Decoder::heif ? decodeWithHEIF(bytes, maximumPixelCount)
                                         : decodeWithQt(bytes, format, maximumPixelCount);
}

}  // namespace drevalon::image_internal
