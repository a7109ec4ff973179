// The libheif decoder of decoded_image.h, built into the backend drevalon_image_codecs.so.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

#include <libheif/heif.h>

#include "image/backend/decoded_image.h"

namespace drevalon::image_codecs {

namespace {

// How a decode ends early; turned into the outcome at the entry.
struct NotDecodable {};
// Carries the sides that were refused, so the entry point can report them with the tooLarge
// outcome.
struct TooLarge {
  std::int64_t width;
  std::int64_t height;
};

// Reads four bytes with the most significant first, so the bytes 00 00 01 02 give 258; the caller
// must make sure four bytes are there.
std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// A side of zero or less means nothing can be decoded, while a large product means the picture is
// too big. For example, 5000 × 5000 is 25,000,000, which is over a cap of 16,777,216, so this
// throws TooLarge{5000, 5000}.
void requireDecodableSize(std::int64_t width, std::int64_t height, std::int64_t cap) {
  if (width < 1 || height < 1) throw NotDecodable{};
  // Sides come from 32-bit fields, so the product fits in 64 bits.
  if (width * height > cap) throw TooLarge{width, height};
}

// call_once runs heif_init a single time per process, and threads that decode at the same moment
// wait until it has finished.
void initialiseHEIF() {
  static std::once_flag once;
  std::call_once(once, [] { heif_init(nullptr); });
}

// These deleters let unique_ptr release each libheif object on every way out of decodeWithHEIF,
// including the exceptions thrown part way through.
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

// The depth flag starts from libheif's own check, and each auxiliary type can only set a flag to
// true. Alpha layers are filtered out, and a count outside 1..1024 leaves just that first check.
void detectHEIFLayers(heif_image_handle* handle, DecodedImage& frame) {
  frame.hasDepthData = heif_image_handle_has_depth_image(handle) != 0;
  const int count = heif_image_handle_get_number_of_auxiliary_images(handle, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA);
  if (count <= 0 || count > 1024) return;
  std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
  const int listed = heif_image_handle_get_list_of_auxiliary_image_IDs(handle, LIBHEIF_AUX_IMAGE_FILTER_OMIT_ALPHA,
                                                                       ids.data(), count);
  // Both bounds are kept because the listing call may return fewer IDs than it was asked for.
  for (int i = 0; i < listed && i < count; ++i) {
    heif_image_handle* raw = nullptr;
    if (heif_image_handle_get_auxiliary_image_handle(handle, ids[static_cast<std::size_t>(i)], &raw).code !=
        heif_error_Ok) {
      continue;
    }
    // Taking ownership here releases the auxiliary handle on each continue below and at the end of
    // every pass.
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
  // The ID array holds only one entry, so only the first Exif block is read.
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return {};
  const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
  // A block shorter than 4 bytes cannot hold its offset, and the 64 MiB cap bounds the allocation
  // below.
  if (size < 4 || size > (std::size_t{64} << 20)) return {};
  std::vector<std::uint8_t> block(size);
  if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return {};
  const std::size_t offset = bigEndian32(block.data());
  // With a size of 100 and an offset of 6, the copy starts at byte 10 and keeps 90 bytes. An
  // offset of exactly size − 4 gives an empty vector.
  if (offset > size - 4) return {};
  return std::vector<std::uint8_t>(block.begin() + static_cast<std::ptrdiff_t>(4 + offset), block.end());
}

std::vector<std::uint8_t> heifProfile(heif_image_handle* handle) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
  // Only the raw ICC kinds are returned; any other profile type gives an empty profile.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0 || size > (std::size_t{64} << 20)) return {};
  std::vector<std::uint8_t> profile(size);
  if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) return {};
  return profile;
}

DecodedImage decodeWithHEIF(std::span<const std::uint8_t> bytes, std::int64_t cap) {
  initialiseHEIF();
  std::unique_ptr<heif_context, HEIFContextDeleter> context(heif_context_alloc());
  if (!context) throw NotDecodable{};
  // Each side at most 2^16; the pixel cap below is the real bound.
  heif_context_set_maximum_image_size_limit(context.get(), 1 << 16);
  // The context reads the caller's bytes in place, so `bytes` must stay alive until the context is
  // freed when this function returns.
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
      heif_error_Ok) {
    throw NotDecodable{};
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) throw NotDecodable{};
  std::unique_ptr<heif_image_handle, HEIFHandleDeleter> handle(rawHandle);
  // The declared size is checked before any metadata is read or any pixel is decoded, so an
  // oversized file is refused cheaply.
  requireDecodableSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()), cap);

  DecodedImage frame;
  detectHEIFLayers(handle.get(), frame);
  frame.exif = heifExif(handle.get());
  frame.iccProfile = heifProfile(handle.get());

  std::unique_ptr<heif_decoding_options, HEIFOptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) throw NotDecodable{};
  // The stored pixels, as for every other container: rotation and mirroring are only flags.
  options->ignore_transformations = 1;
  // Converting to 8 bits keeps every sample one byte, so an interleaved RGBA pixel is 4 bytes,
  // which the stride check and the row copy rely on.
  options->convert_hdr_to_8bit = 1;
  heif_image* rawImage = nullptr;
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get())
          .code != heif_error_Ok) {
    throw NotDecodable{};
  }
  std::unique_ptr<heif_image, HEIFImageDeleter> image(rawImage);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  // The decoded plane's own sides are checked again, because the plane is what gets copied.
  requireDecodableSize(width, height, cap);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // Rows may be padded, but a stride shorter than a row would read past the row's end. For
  // example, width 100 needs 400 bytes per row, and with a stride of 416 the loop copies 400 bytes
  // from each 416-byte row.
  if (plane == nullptr || stride < width * 4) throw NotDecodable{};

  QImage decoded(width, height, QImage::Format_RGBA8888);
  // A null QImage means its allocation failed, and that is reported as too large.
  if (decoded.isNull()) throw TooLarge{width, height};
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::memcpy(decoded.scanLine(y), plane + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
  }
  frame.image = std::move(decoded);
  return frame;
}

}  // namespace

// `out` is assigned only on success. Exceptions of any other type than the two caught here
// propagate to the caller, and the reported sides are zero unless the outcome is tooLarge.
DecodeOutcome decodeHEIFImage(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, DecodedImage& out) {
  try {
    out = decodeWithHEIF(bytes, maximumPixelCount);
    return DecodeOutcome{DecodeStatus::ok, 0, 0};
  } catch (const NotDecodable&) {
    return DecodeOutcome{DecodeStatus::notDecodable, 0, 0};
  } catch (const TooLarge& large) {
    return DecodeOutcome{DecodeStatus::tooLarge, large.width, large.height};
  }
}

}  // namespace drevalon::image_codecs
