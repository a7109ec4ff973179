#include "image/internal/png_rows.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string_view>

#include "core/drevalon_error.h"
#include "image/internal/frame_source.h"

namespace drevalon::image_internal {

namespace {

std::uint32_t pngBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// libpng reports an error by jumping back to the last setjmp of its read struct: each call that
// may fail is made from a function of its own that holds nothing a jump could skip.
void pngRowsError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngRowsWarning(png_structp, png_const_charp) {}

bool guardedReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

bool guardedUpdateInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_update_info(png, info);
  return true;
}

bool guardedReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

}  // namespace

struct PNGRows::State {
  ByteSource& source;
  std::exception_ptr sourceError;  // what the source threw, to be thrown again once out of libpng
  png_structp png = nullptr;
  png_infop info = nullptr;

  explicit State(ByteSource& s) : source(s) {}
  ~State() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Fills `out` from the source; false when the bytes end first or the source fails.
  bool fill(png_bytep out, std::size_t length) noexcept {
    try {
      return source.fill(std::span<std::uint8_t>(out, length)) == length;
    } catch (...) {
      sourceError = std::current_exception();
      return false;
    }
  }

  static void pull(png_structp png, png_bytep out, png_size_t length) {
    auto* self = static_cast<State*>(png_get_io_ptr(png));
    if (!self->fill(out, length)) png_error(png, "the data ended or could not be read");
  }

  // Throws what the source threw, else that the file is not a decodable picture.
  [[noreturn]] void fail() const {
    if (sourceError) std::rethrow_exception(sourceError);
    throwNotDecodable();
  }
};

bool PNGRows::readsAlike(std::span<const std::uint8_t> file) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1A\n", 8);
  if (file.size() < 8 + 25 || std::memcmp(file.data(), kSignature.data(), 8) != 0) return false;
  const std::uint8_t* ihdr = file.data() + 8;
  if (pngBigEndian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return false;
  const std::uint8_t depth = ihdr[16], colourType = ihdr[17], interlace = ihdr[20];
  if (depth != 8 || interlace != 0 || ihdr[18] != 0 || ihdr[19] != 0) return false;
  if (colourType != 0 && colourType != 2 && colourType != 3 && colourType != 4 && colourType != 6) return false;
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::size_t length = pngBigEndian32(file.data() + pos);
    if (length > file.size() - pos - 12) return false;
    const std::string_view type(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
    if (type == "IDAT") return true;
    if (type == "IEND" || type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP" || type == "cICP") return false;
    if (type == "tRNS" && colourType != 3) return false;
    pos += 12 + length;
  }
  return false;
}

PNGRows::PNGRows(ByteSource& source, std::int64_t maximumPixelCount) : state_(std::make_unique<State>(source)) {
  State& s = *state_;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, pngRowsError, pngRowsWarning);
  if (s.png == nullptr) throwNotDecodable();
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) throwNotDecodable();
  png_set_read_fn(s.png, &s, State::pull);
  // The sides are bounded by the pixel cap below, not by libpng's default of a million each.
  png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);
  if (!guardedReadInfo(s.png, s.info)) s.fail();

  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(s.png, s.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0) throwNotDecodable();
  if (std::int64_t{width} * std::int64_t{height} > maximumPixelCount) throwTooLarge(width, height);
  const bool hasTransparentColour = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  if (depth != 8 || interlace != PNG_INTERLACE_NONE ||
      png_get_valid(s.png, s.info, PNG_INFO_gAMA | PNG_INFO_cHRM | PNG_INFO_sRGB | PNG_INFO_iCCP) != 0 ||
      (hasTransparentColour && colourType != PNG_COLOR_TYPE_PALETTE)) {
    throwNotDecodable();
  }
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
      png_set_gray_to_rgb(s.png);
      png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(s.png);
      premultiply_ = true;
      break;
    case PNG_COLOR_TYPE_RGB: png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER); break;
    case PNG_COLOR_TYPE_RGB_ALPHA: premultiply_ = true; break;
    case PNG_COLOR_TYPE_PALETTE:
      png_set_palette_to_rgb(s.png);
      if (hasTransparentColour) {
        png_set_tRNS_to_alpha(s.png);
        premultiply_ = true;
      } else {
        png_set_filler(s.png, 0xFF, PNG_FILLER_AFTER);
      }
      break;
    default: throwNotDecodable();
  }
  if (!guardedUpdateInfo(s.png, s.info)) s.fail();
  if (png_get_rowbytes(s.png, s.info) != static_cast<std::size_t>(width) * 4) throwNotDecodable();
  width_ = width;
  height_ = height;
}

PNGRows::~PNGRows() = default;

void PNGRows::read(std::int64_t first, std::int64_t last, std::uint8_t* out) {
  if (first != next_ || last < first || last > height_) throwNotDecodable();
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
  for (std::int64_t y = first; y < last; ++y, out += rowBytes) {
    if (!guardedReadRow(state_->png, out)) state_->fail();
    ++next_;
    if (!premultiply_) continue;
    // As the reader's decoder premultiplies: c * a / 255, rounded, in integers.
    for (std::uint8_t* p = out; p != out + rowBytes; p += 4) {
      const unsigned a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        const unsigned t = p[c] * a;
        p[c] = static_cast<std::uint8_t>((t + (t >> 8) + 0x80) >> 8);
      }
    }
  }
}

}  // namespace drevalon::image_internal
