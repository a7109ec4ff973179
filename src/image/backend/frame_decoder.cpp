// The backend's decoding road: Qt's image readers for JPEG, PNG, GIF, TIFF, BMP, WebP and ICO,
// libheif (heif_decoder.cpp) for the HEIF family, then the metadata, the profile and the
// conversion to sRGB; and the backend's table.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include "image/backend/decoded_image.h"
#include "image/backend/icon_entries.h"
#include "image/backend/svg_cleaning.h"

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

// The pixels of `image` as a buffer that borrows them: valid while the image lives unchanged.
image_internal::PixelBuffer viewOf(const QImage& image) {
  image_internal::PixelBuffer view;
  view.width = image.width();
  view.height = image.height();
  view.bytesPerRow = image.bytesPerLine();
  view.hasAlpha = image.hasAlphaChannel();
  view.pixels = image.constBits();
  return view;
}

// Prepares `image` for a PNG reader's next picture: at the size and format it announces, with every
// byte zero. Qt's PNG reader decodes into the picture it is handed when that is its size and
// format, and for a 16-bit RGB picture with a transparent colour it writes only three channels of
// each pixel, a quarter of every row left as the memory held it: read into a fresh picture, the
// same file gave other pixels, and other verdicts, from run to run.
void prepareDefinedPNG(QImageReader& reader, QImage& image) {
  const QSize size = reader.size();
  const QImage::Format format = reader.imageFormat();
  if (!size.isValid() || format == QImage::Format_Invalid) return;
  image = QImage(size, format);
  if (!image.isNull()) std::memset(image.bits(), 0, static_cast<std::size_t>(image.sizeInBytes()));
}

// The PNG at `png` decoded into a picture prepared as above, as Qt leaves it; a null image when it
// cannot be decoded.
QImage readPreparedPNG(std::span<const std::uint8_t> png, std::int64_t cap) {
  if (png.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(static_cast<int>(std::max<std::int64_t>(1, cap * 8 / (1024 * 1024))));
  QImage image;
  prepareDefinedPNG(reader, image);
  if (!reader.read(&image)) return {};
  return image;
}

std::uint32_t pngWord32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t pngWord16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// The transparent colour of a 16-bit RGB PNG, interlaced or not, from its header and the tRNS chunk
// before its first IDAT; none for any other PNG or for bytes that do not hold one whole.
std::optional<std::array<std::uint16_t, 3>> transparentRGB16(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature, then IHDR: length, type, 13 bytes of data and a CRC.
  constexpr std::size_t kAfterHeader = 8 + 8 + 13 + 4;
  if (png.size() < kAfterHeader || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) return std::nullopt;
  const std::uint8_t* header = png.data() + 8;
  if (pngWord32(header) != 13 || std::memcmp(header + 4, "IHDR", 4) != 0) return std::nullopt;
  const std::uint8_t* fields = header + 8;
  if (fields[8] != 16 || fields[9] != 2) return std::nullopt;
  std::size_t at = kAfterHeader;
  while (png.size() - at >= 12) {
    const std::uint32_t length = pngWord32(png.data() + at);
    const std::uint8_t* type = png.data() + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) return std::nullopt;
    if (length > png.size() - at - 12) return std::nullopt;
    if (std::memcmp(type, "tRNS", 4) == 0) {
      if (length != 6) return std::nullopt;
      const std::uint8_t* c = type + 4;
      return std::array<std::uint16_t, 3>{pngWord16(c), pngWord16(c + 2), pngWord16(c + 4)};
    }
    at += 12 + std::size_t{length};
  }
  return std::nullopt;
}

// Whether this Qt decodes a 16-bit RGB PNG with a transparent colour into an RGBA64 picture but
// writes each row as three samples a pixel, packed at its start: asked once, of a single pixel
// whose colour is not the transparent one, read into cleared memory; any other answer leaves
// pictures as Qt gives them.
bool qtPacksTransparentRGB16() {
  static const bool packs = [] {
    static constexpr std::uint8_t kProbe[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0xc0, 0xe7, 0x8f, 0x9d, 0x00, 0x00, 0x00,
        0x06, 0x74, 0x52, 0x4e, 0x53, 0x00, 0x09, 0x00, 0x09, 0x00, 0x09, 0x15, 0xbb, 0xe6, 0xcb, 0x00, 0x00, 0x00,
        0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x64, 0x62, 0x66, 0x61, 0x65, 0x03, 0x00, 0x00, 0x3f,
        0x00, 0x16, 0x21, 0xba, 0xd4, 0x54, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const QImage image = readPreparedPNG(kProbe, 1);
    if (image.format() != QImage::Format_RGBA64 || image.width() != 1 || image.height() != 1) return false;
    std::array<std::uint16_t, 4> pixel{};
    std::memcpy(pixel.data(), image.constScanLine(0), sizeof pixel);
    return pixel == std::array<std::uint16_t, 4>{0x0102, 0x0304, 0x0506, 0};
  }();
  return packs;
}

// Qt 6.4 decodes a 16-bit RGB PNG with a transparent colour into an RGBA64 picture, but libpng
// writes its rows as three 16-bit samples a pixel with no alpha: the pixels packed into the first
// three quarters of each row, the rest as prepared. Each row is laid out again here as four samples
// a pixel, from its right end, where no pixel still to be read lies under one written; the alpha is
// zero where the three samples are the file's transparent colour, full elsewhere.
void mendTransparentRGB16(std::span<const std::uint8_t> png, QImage& image) {
  if (image.format() != QImage::Format_RGBA64 || image.isNull()) return;
  const std::optional<std::array<std::uint16_t, 3>> transparent = transparentRGB16(png);
  if (!transparent || !qtPacksTransparentRGB16()) return;
  const std::size_t width = static_cast<std::size_t>(image.width());
  for (int y = 0; y < image.height(); ++y) {
    std::uint8_t* row = image.scanLine(y);
    for (std::size_t x = width; x-- > 0;) {
      std::array<std::uint16_t, 4> pixel{};
      std::memcpy(pixel.data(), row + 6 * x, 6);
      pixel[3] = pixel[0] == (*transparent)[0] && pixel[1] == (*transparent)[1] && pixel[2] == (*transparent)[2] ? 0 : 0xFFFF;
      std::memcpy(row + 8 * x, pixel.data(), 8);
    }
  }
}

// The PNG at `png` decoded into a picture prepared as above and mended as above; a null image when
// it cannot be decoded. An icon's images stored as PNGs are read so rather than through Qt's icon
// reader, which decodes them into pictures of its own.
QImage readDefinedPNG(std::span<const std::uint8_t> png, std::int64_t cap) {
  QImage image = readPreparedPNG(png, cap);
  mendTransparentRGB16(png, image);
  return image;
}

// ---- What the decoders say ------------------------------------------------------------------------
//
// Qt's image readers report libjpeg's, libpng's and libtiff's warnings through Qt's message
// handler, which prints them on standard error. While a decode runs on a thread, what is said on
// that thread is kept for the decode instead (the module writes it to the log); messages of other
// threads and of other times go wherever they went before.
thread_local std::vector<std::string>* currentMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void keepDecoderMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (currentMessages != nullptr && type != QtFatalMsg) {
    if (currentMessages->size() < 64) currentMessages->push_back(message.toStdString());
    return;
  }
  if (previousHandler != nullptr) previousHandler(type, context, message);
}

// libtiff prints its warnings and errors on standard error through handlers of its own, which Qt
// leaves in place. They are replaced with one that keeps them like Qt's messages. libtiff comes
// with Qt's TIFF plugin; this program does not link it, so its two setters are looked up in the
// library the plugin loaded.
using TIFFHandler = void (*)(const char* module, const char* format, va_list arguments);
using TIFFSetHandler = TIFFHandler (*)(TIFFHandler);
TIFFHandler previousTIFFWarning = nullptr;
TIFFHandler previousTIFFError = nullptr;

void keepTIFFMessage(const char* module, const char* format, va_list arguments, TIFFHandler previous) {
  if (currentMessages == nullptr) {
    if (previous != nullptr) previous(module, format, arguments);
    return;
  }
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  if (currentMessages->size() < 64) currentMessages->push_back(std::string(module != nullptr ? module : "libtiff") + ": " + text);
}
void keepTIFFWarning(const char* module, const char* format, va_list arguments) {
  keepTIFFMessage(module, format, arguments, previousTIFFWarning);
}
void keepTIFFError(const char* module, const char* format, va_list arguments) {
  keepTIFFMessage(module, format, arguments, previousTIFFError);
}

void routeTIFFMessages() {
  // Asking for a TIFF reader loads Qt's plugin, and with it libtiff.
  QByteArray nothing;
  QBuffer empty(&nothing);
  empty.open(QIODevice::ReadOnly);
  QImageReader(&empty, "tiff").canRead();
  for (const char* name : {"libtiff.so.6", "libtiff.so.5"}) {
    void* library = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) continue;
    auto setWarning = reinterpret_cast<TIFFSetHandler>(::dlsym(library, "TIFFSetWarningHandler"));
    auto setError = reinterpret_cast<TIFFSetHandler>(::dlsym(library, "TIFFSetErrorHandler"));
    if (setWarning != nullptr) previousTIFFWarning = setWarning(keepTIFFWarning);
    if (setError != nullptr) previousTIFFError = setError(keepTIFFError);
    ::dlclose(library);  // only the reference NOLOAD took; the plugin keeps the library
    return;
  }
}

class MessageScope {
 public:
  explicit MessageScope(std::vector<std::string>& messages) {
    static std::once_flag installed;
    std::call_once(installed, [] {
      previousHandler = qInstallMessageHandler(keepDecoderMessage);
      routeTIFFMessages();
    });
    previous_ = currentMessages;
    currentMessages = &messages;
  }
  ~MessageScope() { currentMessages = previous_; }
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

 private:
  std::vector<std::string>* previous_ = nullptr;
};

// libjpeg's warnings that the compressed data ended before the picture did; the reader then fills
// the rest with grey, and the picture it returns is not the file's.
bool saysDataEndedEarly(const std::vector<std::string>& messages) {
  for (const std::string& m : messages) {
    if (m.find("Premature end of JPEG file") != std::string::npos ||
        m.find("premature end of data segment") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// ---- Grey TIFF with alpha -------------------------------------------------------------------------
//
// Qt's TIFF reader loses the alpha of a grey picture with an alpha sample (what ImageMagick and
// others write for black shapes on transparency): every such picture comes out as its grey alone.
// libtiff's RGBA reader reads it whole at 8 bits a sample, with the alpha associated; at 16 bits, or
// with a further sample after the alpha, it too gives the grey alone, so such a picture's samples
// are read row by row here. libtiff is looked up in the library Qt's plugin loaded (this program
// does not link it), as for the messages above.
namespace tiff {

using Handle = void*;
using ReadWrite = std::ptrdiff_t (*)(Handle, void*, std::ptrdiff_t);
using Seek = std::uint64_t (*)(Handle, std::uint64_t, int);
using Close = int (*)(Handle);
using Size = std::uint64_t (*)(Handle);
using Map = int (*)(Handle, void**, std::uint64_t*);
using Unmap = void (*)(Handle, void*, std::uint64_t);
using ClientOpen = void* (*)(const char*, const char*, Handle, ReadWrite, ReadWrite, Seek, Close, Size, Map, Unmap);
using GetField = int (*)(void*, std::uint32_t, ...);
using ReadRGBA = int (*)(void*, std::uint32_t, std::uint32_t, std::uint32_t*, int, int);
using ReadDirectory = int (*)(void*);
using CloseFile = void (*)(void*);
using IsTiled = int (*)(void*);
using PartSize = std::ptrdiff_t (*)(void*);
using ReadScanline = int (*)(void*, void*, std::uint32_t, std::uint16_t);
using ReadTile = std::ptrdiff_t (*)(void*, void*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t);

constexpr std::uint32_t kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kPhotometric = 262;
constexpr std::uint32_t kSamplesPerPixel = 277, kPlanarConfig = 284, kTileWidth = 322, kTileLength = 323;
constexpr std::uint32_t kExtraSamples = 338, kSampleFormat = 339;
constexpr std::uint16_t kAssociatedAlpha = 1, kUnassociatedAlpha = 2;
constexpr std::uint16_t kMinIsWhite = 0, kRGB = 2, kPlanesSeparate = 2, kUnsignedSamples = 1;
constexpr int kOrientationTopLeft = 1;

struct Memory {
  std::span<const std::uint8_t> bytes;
  std::uint64_t at = 0;
};

std::ptrdiff_t read(Handle h, void* buffer, std::ptrdiff_t size) {
  auto* m = static_cast<Memory*>(h);
  if (size <= 0 || m->at >= m->bytes.size()) return 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->bytes.size() - m->at);
  std::memcpy(buffer, m->bytes.data() + m->at, n);
  m->at += n;
  return static_cast<std::ptrdiff_t>(n);
}
std::ptrdiff_t write(Handle, void*, std::ptrdiff_t) { return 0; }
std::uint64_t seek(Handle h, std::uint64_t offset, int whence) {
  auto* m = static_cast<Memory*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0;
  m->at = base + offset;
  return m->at;
}
int close(Handle) { return 0; }
std::uint64_t size(Handle h) { return static_cast<Memory*>(h)->bytes.size(); }
int map(Handle, void**, std::uint64_t*) { return 0; }
void unmap(Handle, void*, std::uint64_t) {}

template <class F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(::dlsym(library, name));
}

// The functions of the libtiff Qt's plugin loaded; `complete()` is false when it is not loaded or
// lacks one of them.
struct Library {
  void* handle = nullptr;
  ClientOpen clientOpen = nullptr;
  GetField getField = nullptr;
  ReadRGBA readRGBA = nullptr;
  ReadDirectory readDirectory = nullptr;
  CloseFile closeFile = nullptr;
  IsTiled isTiled = nullptr;
  PartSize scanlineSize = nullptr, tileSize = nullptr;
  ReadScanline readScanline = nullptr;
  ReadTile readTile = nullptr;

  Library() {
    for (const char* name : {"libtiff.so.6", "libtiff.so.5"}) {
      handle = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
      if (handle != nullptr) break;
    }
    if (handle == nullptr) return;
    clientOpen = symbol<ClientOpen>(handle, "TIFFClientOpen");
    getField = symbol<GetField>(handle, "TIFFGetField");
    readRGBA = symbol<ReadRGBA>(handle, "TIFFReadRGBAImageOriented");
    readDirectory = symbol<ReadDirectory>(handle, "TIFFReadDirectory");
    closeFile = symbol<CloseFile>(handle, "TIFFClose");
    isTiled = symbol<IsTiled>(handle, "TIFFIsTiled");
    scanlineSize = symbol<PartSize>(handle, "TIFFScanlineSize");
    tileSize = symbol<PartSize>(handle, "TIFFTileSize");
    readScanline = symbol<ReadScanline>(handle, "TIFFReadScanline");
    readTile = symbol<ReadTile>(handle, "TIFFReadTile");
  }
  ~Library() {
    if (handle != nullptr) ::dlclose(handle);  // only the reference NOLOAD took
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool complete() const {
    return clientOpen != nullptr && getField != nullptr && readRGBA != nullptr && readDirectory != nullptr &&
           closeFile != nullptr && isTiled != nullptr && scanlineSize != nullptr && tileSize != nullptr &&
           readScanline != nullptr && readTile != nullptr;
  }
};

// The kind of the alpha sample of libtiff's current directory when it is grey with an alpha sample
// (photometric 0 or 1, one grey sample, then extra samples of which the first is the alpha, as
// libtiff's RGBA reader takes it) that is associated or unassociated; 0 otherwise.
std::uint16_t greyAlpha(void* file, GetField getField) {
  std::uint16_t samples = 0, photometric = 99, extras = 0;
  const std::uint16_t* kinds = nullptr;
  if (getField(file, kSamplesPerPixel, &samples) != 1 || samples < 2 || getField(file, kPhotometric, &photometric) != 1 ||
      photometric > 1 || getField(file, kExtraSamples, &extras, &kinds) != 1 || extras < 1 || samples - extras > 1 ||
      kinds == nullptr) {
    return 0;
  }
  return kinds[0] == kAssociatedAlpha || kinds[0] == kUnassociatedAlpha ? kinds[0] : 0;
}

// Multiplies the colours of a raster (bytes R, G, B, A) stored unassociated by their alpha.
void premultiply(QImage& raster) {
  for (int y = 0; y < raster.height(); ++y) {
    uchar* p = raster.scanLine(y);
    for (int x = 0; x < raster.width(); ++x, p += 4) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>((p[c] * unsigned{p[3]} + 127) / 255);
    }
  }
}

// A 16-bit sample as the nearest 8-bit level (a level times 257 gives that level).
std::uint8_t narrowed(std::uint16_t v) { return static_cast<std::uint8_t>((unsigned{v} + 128) / 257); }

// Reads the samples of grey with alpha, 16 bits or 8 a sample, into `page` (of the directory's
// size, bytes R, G, B, A): the grey into its three colours, inverted when white is 0, and the alpha,
// both narrowed to 8 bits as the RGBA reader gives the 8-bit picture; the samples after the alpha
// (`samples` in all) are left out. Strips are read row by row, each plane of separate planes whole
// before the next (libtiff decodes a strip again from its start when rows of another plane come
// between); tiles one at a time, each no larger than the picture or 2^20 pixels. False when libtiff
// cannot read a part.
bool readGreyAlphaSamples(const Library& tiff, void* file, bool whiteIsZero, std::uint16_t bits, std::uint16_t samples,
                          QImage& page) {
  const auto width = static_cast<std::uint32_t>(page.width());
  const auto height = static_cast<std::uint32_t>(page.height());
  std::uint16_t planar = 1;
  if (tiff.getField(file, kPlanarConfig, &planar) != 1) planar = 1;
  const bool separate = planar == kPlanesSeparate;
  // The grey's plane and the alpha's; the planes after them are not read.
  const std::uint16_t planes = separate ? 2 : 1;
  const std::uint64_t samplesPerPixel = separate ? 1 : samples;
  const std::uint64_t sampleBytes = bits == 16 ? 2 : 1;
  const std::uint64_t pixelBytes = samplesPerPixel * sampleBytes;
  auto level = [&](const std::uint8_t* at) -> std::uint8_t {
    if (sampleBytes == 1) return *at;
    std::uint16_t v = 0;
    std::memcpy(&v, at, 2);  // libtiff hands samples over in the machine's order
    return narrowed(v);
  };
  // Lays out `n` pixels of a row of samples from column `x0` of row `y`: their grey and alpha (one
  // plane), or their grey (plane 0) or alpha (plane 1) of separate planes.
  auto put = [&](std::uint16_t plane, const std::uint8_t* row, std::uint32_t x0, std::uint32_t y, std::uint32_t n) {
    uchar* out = page.scanLine(static_cast<int>(y)) + std::size_t{x0} * 4;
    for (std::uint32_t i = 0; i < n; ++i, out += 4, row += pixelBytes) {
      if (plane == 0) {
        const std::uint8_t grey = level(row);
        out[0] = out[1] = out[2] = whiteIsZero ? static_cast<std::uint8_t>(255 - grey) : grey;
      }
      if (!separate || plane == 1) out[3] = level(row + (separate ? 0 : sampleBytes));
    }
  };
  if (tiff.isTiled(file) != 0) {
    std::uint32_t tileWidth = 0, tileLength = 0;
    if (tiff.getField(file, kTileWidth, &tileWidth) != 1 || tiff.getField(file, kTileLength, &tileLength) != 1 ||
        tileWidth == 0 || tileLength == 0 ||
        std::uint64_t{tileWidth} * tileLength > std::max<std::uint64_t>(std::uint64_t{width} * height, 1u << 20)) {
      return false;
    }
    const std::ptrdiff_t tileBytes = tiff.tileSize(file);
    if (tileBytes <= 0 || static_cast<std::uint64_t>(tileBytes) < std::uint64_t{tileWidth} * tileLength * pixelBytes) {
      return false;
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
      for (std::uint32_t y0 = 0; y0 < height; y0 += std::min(tileLength, height - y0)) {
        for (std::uint32_t x0 = 0; x0 < width; x0 += std::min(tileWidth, width - x0)) {
          if (tiff.readTile(file, tile.data(), x0, y0, 0, plane) < 0) return false;
          const std::uint32_t columns = std::min(tileWidth, width - x0), rows = std::min(tileLength, height - y0);
          for (std::uint32_t r = 0; r < rows; ++r) {
            put(plane, tile.data() + std::size_t{r} * tileWidth * pixelBytes, x0, y0 + r, columns);
          }
        }
      }
    }
    return true;
  }
  const std::ptrdiff_t lineBytes = tiff.scanlineSize(file);
  if (lineBytes <= 0 || static_cast<std::uint64_t>(lineBytes) < std::uint64_t{width} * pixelBytes) return false;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
  for (std::uint16_t plane = 0; plane < planes; ++plane) {
    for (std::uint32_t y = 0; y < height; ++y) {
      if (tiff.readScanline(file, line.data(), y, plane) != 1) return false;
      put(plane, line.data(), 0, y, width);
    }
  }
  return true;
}

// The picture of libtiff's current directory, of `width` x `height` pixels as it declares, with
// its colours associated with their alpha (bytes R, G, B, A premultiplied); a null image when it
// cannot be read. Grey with alpha that libtiff's RGBA reader gives as its grey alone (16 bits a
// sample, or more samples than the grey and its alpha) is read sample by sample, as unsigned
// integers: of signed or floating-point samples it is not read at all, as no reading of its alpha
// can be told right.
QImage readPage(const Library& tiff, void* file, std::uint32_t width, std::uint32_t height) {
  QImage page(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
  if (page.isNull() || page.bytesPerLine() != static_cast<qsizetype>(width) * 4) return {};
  const std::uint16_t alpha = greyAlpha(file, tiff.getField);
  std::uint16_t bits = 0, samples = 0, format = kUnsignedSamples, photometric = 99;
  if (alpha != 0 && tiff.getField(file, kBitsPerSample, &bits) == 1 && tiff.getField(file, kSamplesPerPixel, &samples) == 1 &&
      (bits == 16 || (bits == 8 && samples > 2))) {
    if (tiff.getField(file, kSampleFormat, &format) == 1 && format != kUnsignedSamples) return {};
    if (tiff.getField(file, kPhotometric, &photometric) != 1 ||
        !readGreyAlphaSamples(tiff, file, photometric == kMinIsWhite, bits, samples, page)) {
      return {};
    }
  } else {
    // libtiff's raster holds A, B, G, R from the high byte down: bytes R, G, B, A in memory on this
    // little-endian machine, the layout of the Qt format. Its RGBA reader gives grey with an
    // unassociated alpha as stored, not multiplied by its alpha as it does the colours of RGB.
    if (tiff.readRGBA(file, width, height, reinterpret_cast<std::uint32_t*>(page.bits()), kOrientationTopLeft, 1) != 1) {
      return {};
    }
  }
  if (alpha == kUnassociatedAlpha) premultiply(page);
  return page;
}

// What `read(tiff, file, width, height)` gives of libtiff's first directory of `bytes` when its
// width and height are within `cap`; nothing when libtiff is not loaded or cannot open the file.
template <class Read>
std::optional<QImage> readFirstDirectory(std::span<const std::uint8_t> bytes, std::int64_t cap, const Read& readFirst) {
  const Library tiff;
  if (!tiff.complete()) return std::nullopt;
  std::optional<QImage> out;
  Memory memory{bytes, 0};
  if (void* file = tiff.clientOpen("memory", "rm", &memory, read, write, seek, close, size, map, unmap)) {
    std::uint32_t width = 0, height = 0;
    if (tiff.getField(file, kImageWidth, &width) == 1 && tiff.getField(file, kImageLength, &height) == 1 && width > 0 &&
        height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF && std::int64_t{width} * height <= cap) {
      out = readFirst(tiff, file, width, height);
    }
    tiff.closeFile(file);
  }
  return out;
}

// The first page of a grey TIFF with extra samples (two samples per pixel or more, photometric 0 or
// 1), premultiplied; nothing for any other TIFF, or when libtiff cannot read it, unless an extra
// sample is its alpha: then a null image, as its grey alone is not its picture. With `alphaOnly`
// (Qt's reader gave the page an alpha channel), nothing either for a grey page whose first extra
// sample is no alpha: that page is left as Qt read it.
std::optional<QImage> greyWithAlpha(std::span<const std::uint8_t> bytes, std::int64_t cap, bool alphaOnly) {
  return readFirstDirectory(bytes, cap, [&](const Library& tiff, void* file, std::uint32_t width, std::uint32_t height) {
    std::optional<QImage> out;
    std::uint16_t samples = 0, photometric = 99;
    const bool grey = tiff.getField(file, kSamplesPerPixel, &samples) == 1 && samples >= 2 &&
                      tiff.getField(file, kPhotometric, &photometric) == 1 && photometric <= 1;
    if (grey && (!alphaOnly || greyAlpha(file, tiff.getField) != 0)) {
      QImage page = readPage(tiff, file, width, height);
      if (!page.isNull() || greyAlpha(file, tiff.getField) != 0) out = std::move(page);
    }
    return out;
  });
}

// The first page of an RGB TIFF with an alpha (associated or not) and further samples after it, as
// libtiff reads such a later page; nothing for any other TIFF or when libtiff cannot read it. Qt's
// reader reads no such page at 16 bits a sample.
std::optional<QImage> rgbWithFurtherSamples(std::span<const std::uint8_t> bytes, std::int64_t cap) {
  return readFirstDirectory(bytes, cap, [](const Library& tiff, void* file, std::uint32_t width, std::uint32_t height) {
    std::optional<QImage> out;
    std::uint16_t samples = 0, photometric = 99, extras = 0;
    const std::uint16_t* kinds = nullptr;
    if (tiff.getField(file, kSamplesPerPixel, &samples) == 1 && samples > 4 &&
        tiff.getField(file, kPhotometric, &photometric) == 1 && photometric == kRGB &&
        tiff.getField(file, kExtraSamples, &extras, &kinds) == 1 && extras >= 2 && samples - extras == 3 &&
        kinds != nullptr && (kinds[0] == kAssociatedAlpha || kinds[0] == kUnassociatedAlpha)) {
      QImage page = readPage(tiff, file, width, height);
      if (!page.isNull()) out = std::move(page);
    }
    return out;
  });
}

}  // namespace tiff

// ---- Later frames -----------------------------------------------------------------------------------

// The frames of an animation after the first are fingerprinted within these bounds. Qt's readers
// hand every frame over on the whole canvas, so each frame costs the canvas, however small the
// part it changes: an animation is compared frame by frame only when its canvas is at most
// kMaximumAnimationCanvas pixels, it has at most kMaximumAnimationFrames frames and all of them
// together cost at most kAnimationPixelBudget canvas pixels. Frames are read one at a time, so the
// memory stays at a canvas or two. A larger animation is refused with a reason rather than
// compared by its first frame alone: frames left unread could hide any change. Real animations
// (a thousand frames of 1000 x 1000) stay well inside.
constexpr std::int64_t kMaximumAnimationFrames = 10000;
constexpr std::int64_t kMaximumAnimationCanvas = std::int64_t{1} << 24;
constexpr std::int64_t kAnimationPixelBudget = std::int64_t{1} << 30;
constexpr int kThumbnailEdge = 32;

// Adds the fingerprint of the next later picture to `out`: its size and thumbnail here, its exact
// hash by the module (out.laterPicture), which digests every picture of a file alike, the first
// included.
void fingerprint(const QImage& frame, image_internal::SRGBFrame& out) {
  const QImage pixels = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ImageFrameFingerprint print;
  print.width = pixels.width();
  print.height = pixels.height();
  // Premultiplied colours with their alpha: the colours as over black, and the alpha for the
  // shape of what lies over a light background.
  const QImage thumbnail = pixels.scaled(kThumbnailEdge, kThumbnailEdge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  print.thumbnail.reserve(kThumbnailEdge * kThumbnailEdge * 4);
  for (int y = 0; y < kThumbnailEdge; ++y) {
    const uchar* row = thumbnail.constScanLine(y);
    print.thumbnail.insert(print.thumbnail.end(), row, row + kThumbnailEdge * 4);
  }
  if (out.laterPicture) {
    out.laterPicture(out.laterFrames.size(), viewOf(pixels), print);
  }
  out.laterFrames.push_back(std::move(print));
}

// Whether an animation of `frames` frames on `canvas` is within the bounds above.
bool animationFits(std::int64_t frames, QSize canvas) {
  const std::int64_t canvasPixels = std::int64_t{canvas.width()} * canvas.height();
  if (frames <= 1) return true;
  return frames <= kMaximumAnimationFrames && canvasPixels <= kMaximumAnimationCanvas &&
         frames * canvasPixels <= kAnimationPixelBudget;
}

// The mark of a later frame that could not be decoded: no hash, no thumbnail. It keeps its place,
// so that the frames after it are still paired with their counterparts, and it is never taken for
// an unchanged frame.
ImageFrameFingerprint notDecoded() { return {}; }

// Marks the frames that the container announced and that were not decoded (`out.frameCount` in
// all, the first included) as not decoded.
void markFramesNotDecoded(image_internal::SRGBFrame& out) {
  while (static_cast<std::int64_t>(out.laterFrames.size()) + 1 < out.frameCount) out.laterFrames.push_back(notDecoded());
}

// Reads the frames after the first from `reader`, which has just read the first (of `canvas`).
// False when the frames turn out to be more than the container announced and past the bounds.
bool readLaterFrames(QImageReader& reader, QSize canvas, std::int64_t cap, image_internal::SRGBFrame& out) {
  std::int64_t frames = 1;
  while (reader.canRead()) {
    if (!animationFits(frames + 1, canvas)) return false;
    QImage frame;
    if (!reader.read(&frame) || frame.isNull()) break;
    const std::int64_t pixels = std::int64_t{frame.width()} * frame.height();
    if (pixels > cap || !animationFits(frames + 1, frame.size())) return false;
    ++frames;
    fingerprint(frame, out);
  }
  out.frameCount = std::max<std::int64_t>(frames, reader.imageCount());
  markFramesNotDecoded(out);
  return true;
}

// The pictures of a file that are not an animation's frames (a TIFF's pages, an icon's images)
// each have their own size and are decoded one at a time at that size: each may be as large as a
// single picture may be, and all of them together, the first included, at most
// kAnimationPixelBudget pixels, in at most kMaximumAnimationFrames pictures.
struct PictureBudget {
  std::int64_t cap;
  std::int64_t pixels = 0;
  std::int64_t pictures = 0;
  // Counts a picture of `width` x `height`; false when it is past the bounds.
  bool take(std::int64_t width, std::int64_t height) {
    pixels += width * height;
    ++pictures;
    return width * height <= cap && pixels <= kAnimationPixelBudget && pictures <= kMaximumAnimationFrames;
  }
  // Adds `more` pixels to what a picture counted already took; false when that is past the bounds.
  bool charge(std::int64_t more) {
    pixels += std::max<std::int64_t>(0, more);
    return pixels <= kAnimationPixelBudget;
  }
};

// An icon's images after the first, from `reader`, which has just read the first. False when they
// are past the bounds; an image that cannot be decoded is marked so. Each image is charged the size
// its entry declares before it is decoded, so that one that decodes in full and then fails costs
// its place in the budget too; an image the directory does not hold (its count promises more
// entries than the file has) is not decoded at all.
bool readIconImages(QImageReader& reader, std::span<const std::uint8_t> bytes, QSize first, std::int64_t count,
                    std::int64_t cap, image_internal::SRGBFrame& out) {
  PictureBudget budget{cap};
  if (count > kMaximumAnimationFrames || !budget.take(first.width(), first.height())) return false;
  out.frameCount = std::max<std::int64_t>(count, 1);
  const std::vector<DeclaredSize> declared = iconEntrySizes(bytes);
  for (std::int64_t i = 1; i < out.frameCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at >= declared.size()) {
      out.laterFrames.push_back(notDecoded());
      continue;
    }
    if (!budget.take(declared[at].width, declared[at].height)) return false;
    QImage image;
    if (declared[at].pngLength > 0) {
      image = readDefinedPNG(bytes.subspan(declared[at].pngOffset, declared[at].pngLength), cap);
    } else if (!reader.jumpToImage(static_cast<int>(i)) || !reader.read(&image)) {
      image = QImage();
    }
    if (image.isNull()) {
      out.laterFrames.push_back(notDecoded());
      continue;
    }
    // A picture larger than its entry declared is charged the rest of its size.
    const std::int64_t pixels = std::int64_t{image.width()} * image.height();
    if (pixels > cap || !budget.charge(pixels - declared[at].pixels())) return false;
    fingerprint(image, out);
  }
  return true;
}

// A TIFF's chain of directories, walked once in its bytes before libtiff reads any page after the
// first: where each directory lies and the size it declares. A directory claims up to 65 535
// entries while the next may begin 12 bytes on, so that directories overlapping one another make
// libtiff read each byte many times over: the walk ends where the entries read would pass
// kChainEntryBytesPerFileByte times the file's bytes, as it ends at a directory that is not wholly
// within the file and at one met before. The directories of a sound file share no bytes, so that
// their entries take at most the file's bytes: twice that leaves room. A chain ended so (`cut`)
// goes on past what was walked to what cannot be read: the pages walked are the pages the file
// holds, and what may follow them is said to be not read, never counted as a page.
namespace tiff {

constexpr std::uint64_t kChainEntryBytesPerFileByte = 2;

struct Directory {
  std::uint64_t offset = 0;
  // As the directory declares them; 0 when it does not (a tag missing or of another type).
  std::uint64_t width = 0, height = 0;
};

struct Chain {
  std::vector<Directory> directories;
  bool cut = false;
};

// At most kMaximumAnimationFrames + 1 directories: one past the bound tells a file past it.
Chain chainOf(std::span<const std::uint8_t> bytes) {
  Chain chain;
  const std::uint64_t size = bytes.size();
  if (size < 8) return chain;
  const bool little = bytes[0] == 'I' && bytes[1] == 'I';
  if (!little && !(bytes[0] == 'M' && bytes[1] == 'M')) return chain;
  auto number = [&](std::uint64_t at, int length) {
    std::uint64_t v = 0;
    for (int i = 0; i < length; ++i) {
      const std::uint64_t b = bytes[static_cast<std::size_t>(at) + static_cast<std::size_t>(little ? length - 1 - i : i)];
      v = (v << 8) | b;
    }
    return v;
  };
  const std::uint64_t version = number(2, 2);
  if (version != 42 && !(version == 43 && size >= 16)) return chain;
  const bool big = version == 43;
  // The bytes of a directory's count of entries, of an entry, and of an entry's count and value (and
  // of the link to the next directory).
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueBytes = big ? 8 : 4;
  std::uint64_t offset = big ? number(8, 8) : number(4, 4);
  std::uint64_t entryBytesRead = 0;
  std::unordered_set<std::uint64_t> seen;
  while (offset != 0) {
    if (static_cast<std::int64_t>(chain.directories.size()) > kMaximumAnimationFrames) return chain;
    if (offset >= size || size - offset < static_cast<std::uint64_t>(countBytes) ||
        seen.contains(offset)) {
      chain.cut = true;
      return chain;
    }
    const std::uint64_t entries = number(offset, countBytes);
    const std::uint64_t first = offset + static_cast<std::uint64_t>(countBytes);
    if (entries > (size - first) / static_cast<std::uint64_t>(entryBytes) ||
        (size - first) - entries * static_cast<std::uint64_t>(entryBytes) < static_cast<std::uint64_t>(valueBytes) ||
        entryBytesRead + entries * static_cast<std::uint64_t>(entryBytes) > kChainEntryBytesPerFileByte * size) {
      chain.cut = true;
      return chain;
    }
    entryBytesRead += entries * static_cast<std::uint64_t>(entryBytes);
    seen.insert(offset);
    Directory directory{offset};
    for (std::uint64_t i = 0; i < entries; ++i) {
      const std::uint64_t at = first + i * static_cast<std::uint64_t>(entryBytes);
      const std::uint64_t tag = number(at, 2), type = number(at + 2, 2), count = number(at + 4, valueBytes);
      if ((tag != kImageWidth && tag != kImageLength) || count != 1) continue;
      const std::uint64_t value = at + 4 + static_cast<std::uint64_t>(valueBytes);
      // SHORT, LONG and (in a BigTIFF) LONG8, held in the entry; a SHORT and a LONG lie at its start.
      const std::uint64_t side = type == 3 ? number(value, 2) : type == 4 ? number(value, 4) : type == 16 && big ? number(value, 8) : 0;
      (tag == kImageWidth ? directory.width : directory.height) = side;
    }
    chain.directories.push_back(directory);
    offset = number(first + entries * static_cast<std::uint64_t>(entryBytes), valueBytes);
  }
  return chain;
}

}  // namespace tiff

// A TIFF's pages after the first. Qt's TIFF reader cannot be trusted to step through them (once it
// has read the first page it reopens the file where the buffer stands), so they are read with
// libtiff, one directory after the other along the chain walked above, as whole RGBA rasters
// (colours associated with their alpha); both sides of a comparison are read so. A page that
// cannot be decoded is marked so. A directory libtiff cannot read (one of no entries, or without a
// width and height) is no page: the pages read end before it and, as for a chain cut short, what
// may follow was not read (`out.chainCut`): no page is counted that was not found.
namespace tiff {

enum class Pages { read, pastBounds, unavailable };

Pages laterPages(std::span<const std::uint8_t> bytes, const Chain& chain, QSize first, std::int64_t cap,
                 image_internal::SRGBFrame& out) {
  const Library tiff;
  if (!tiff.complete()) return Pages::unavailable;
  Memory memory{bytes, 0};
  void* file = tiff.clientOpen("memory", "rm", &memory, read, write, seek, close, size, map, unmap);
  if (file == nullptr) return Pages::unavailable;
  Pages result = Pages::read;
  PictureBudget budget{cap};
  if (!budget.take(first.width(), first.height())) result = Pages::pastBounds;
  std::int64_t pages = 1;
  const auto walked = static_cast<std::int64_t>(chain.directories.size());
  bool ended = false;
  for (std::int64_t i = 1; result == Pages::read && i < walked; ++i) {
    if (++pages > kMaximumAnimationFrames) {
      result = Pages::pastBounds;
      break;
    }
    if (tiff.readDirectory(file) != 1) {
      --pages;
      ended = true;
      break;
    }
    std::uint32_t width = 0, height = 0;
    if (tiff.getField(file, kImageWidth, &width) != 1 || tiff.getField(file, kImageLength, &height) != 1 || width == 0 ||
        height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
      out.laterFrames.push_back(notDecoded());
      continue;
    }
    if (!budget.take(width, height)) {
      result = Pages::pastBounds;
      break;
    }
    const QImage page = readPage(tiff, file, width, height);
    if (page.isNull()) {
      out.laterFrames.push_back(notDecoded());
      continue;
    }
    fingerprint(page, out);
  }
  out.frameCount = pages;
  out.chainCut = result == Pages::read && (chain.cut || ended);
  tiff.closeFile(file);
  return result;
}

// Whether the pages of a TIFF's chain are within the bounds, from its directories alone, before any
// page is decoded: every page is charged its size, whether or not it will decode. `pages` counts
// the directories walked (at most one past the bounds).
bool pagesFit(const Chain& chain, std::int64_t cap, std::int64_t& pages) {
  pages = 0;
  PictureBudget budget{cap};
  for (const Directory& directory : chain.directories) {
    ++pages;
    if (pages > kMaximumAnimationFrames) return false;
    if (directory.width > 0x7FFFFFFF || directory.height > 0x7FFFFFFF) return false;
    if (directory.width > 0 && directory.height > 0 &&
        !budget.take(static_cast<std::int64_t>(directory.width), static_cast<std::int64_t>(directory.height))) {
      return false;
    }
  }
  return true;
}

}  // namespace tiff

// An animated PNG: an acTL chunk before the image data announces the frames, each an fcTL chunk
// (its place on the canvas, how it is drawn over what is there and how it is cleared after) with
// its data, the first frame's in IDAT when its fcTL comes before the image data, the others' in
// fdAT chunks (a sequence number, then data as in IDAT). Qt's PNG reader gives the default image
// alone. Each frame is decoded on its own, as a PNG of the frame's size made of the file's header
// and palette and the frame's data, and drawn over the canvas as a viewer does; the canvas after each
// frame is fingerprinted. A default image that is not a frame of the animation counts as the
// first picture, before the animation's frames. Once a frame cannot be decoded or does not fit on
// the canvas, what follows it cannot be drawn either: it and the frames after it are marked not
// decoded.
namespace apng {

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void putBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t crc32(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::span<const std::uint8_t> part : {a, b}) {
    for (const std::uint8_t byte : part) c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

void putChunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
  putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const auto* typeBytes = reinterpret_cast<const std::uint8_t*>(type.data());
  out.insert(out.end(), typeBytes, typeBytes + 4);
  out.insert(out.end(), data.begin(), data.end());
  putBigEndian32(out, crc32(std::span<const std::uint8_t>(typeBytes, 4), data));
}

struct Frame {
  std::span<const std::uint8_t> control;                // the fcTL's data
  std::vector<std::span<const std::uint8_t>> data;      // its image data, in order
};

struct Animation {
  std::span<const std::uint8_t> header;                 // IHDR's data
  std::vector<std::span<const std::uint8_t>> chunks;    // the palette and transparency chunks, whole
  std::int64_t announced = 0;                           // acTL's number of frames
  std::vector<Frame> frames;
  bool defaultIsFrame = false;                          // the IDAT data is the first frame's
  // The pictures of the file: the animation's frames, and a default image that is none of them.
  std::int64_t pictures() const {
    return std::max<std::int64_t>(announced, static_cast<std::int64_t>(frames.size())) + (defaultIsFrame ? 0 : 1);
  }
};

// What a frame needs of the header besides IHDR to be decoded alone is its palette (PLTE, at most
// 256 colours) and transparency (tRNS, at most as long); the colour chunks (gamma, profile) do not
// move a decoded value, and both sides are read alike. Only these small chunks are copied into
// every frame, so that a large chunk in the header is not copied once per frame.
constexpr std::uint32_t kMaximumPaletteChunk = 768;

// The animation of a PNG whose chunks fit in the file (checked before any decoder sees it), or
// nothing for a still PNG. At most `maximumFrames` + 1 frames are kept.
std::optional<Animation> parse(std::span<const std::uint8_t> png, std::int64_t maximumFrames) {
  Animation a;
  bool animated = false, seenData = false;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian32(png.data() + at);
    if (length > png.size() - at - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    const std::span<const std::uint8_t> data = png.subspan(at + 8, length);
    const std::span<const std::uint8_t> whole = png.subspan(at, std::size_t{length} + 12);
    at += std::size_t{length} + 12;
    if (type == "IEND") break;
    if (type == "IHDR") {
      a.header = data;
    } else if (type == "acTL") {
      if (!seenData && data.size() >= 8) {
        animated = true;
        a.announced = bigEndian32(data.data());
      }
    } else if (type == "fcTL") {
      if (static_cast<std::int64_t>(a.frames.size()) > maximumFrames) continue;
      if (!seenData) a.defaultIsFrame = true;
      a.frames.push_back(Frame{data, {}});
    } else if (type == "IDAT") {
      seenData = true;
      if (a.defaultIsFrame && a.frames.size() == 1) a.frames.front().data.push_back(data);
    } else if (type == "fdAT") {
      if (!a.frames.empty() && data.size() > 4 && (!a.defaultIsFrame || a.frames.size() > 1)) {
        a.frames.back().data.push_back(data.subspan(4));
      }
    } else if (!seenData && (type == "PLTE" || type == "tRNS") && length <= kMaximumPaletteChunk) {
      a.chunks.push_back(whole);
    }
  }
  if (!animated || a.header.size() != 13) return std::nullopt;
  return a;
}

constexpr int kDisposeBackground = 1, kDisposePrevious = 2;
constexpr int kBlendOver = 1;

// One frame alone, as a PNG of its own size; a null image when it cannot be decoded.
QImage decodeFrame(const Animation& a, const Frame& frame, std::uint32_t width, std::uint32_t height, std::int64_t cap) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header(a.header.begin(), a.header.end());
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  putChunk(png, "IHDR", header);
  for (const std::span<const std::uint8_t> chunk : a.chunks) png.insert(png.end(), chunk.begin(), chunk.end());
  for (const std::span<const std::uint8_t> data : frame.data) putChunk(png, "IDAT", data);
  putChunk(png, "IEND", {});
  const QImage image = readDefinedPNG(png, cap);
  if (image.isNull() || image.width() != static_cast<int>(width) || image.height() != static_cast<int>(height)) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The frames of `a` after the first picture, drawn over a canvas of `canvas`, fingerprinted into
// `out`, with their number.
void readLaterFrames(const Animation& a, QSize canvas, std::int64_t cap, image_internal::SRGBFrame& out) {
  out.frameCount = a.pictures();
  QImage shown(canvas, QImage::Format_ARGB32_Premultiplied);
  bool broken = shown.isNull();
  if (!broken) shown.fill(Qt::transparent);
  for (std::size_t i = 0; i < a.frames.size() && !broken; ++i) {
    const Frame& frame = a.frames[i];
    if (frame.control.size() < 26 || frame.data.empty()) {
      broken = true;
      break;
    }
    const std::uint8_t* c = frame.control.data();
    const std::uint32_t width = bigEndian32(c + 4), height = bigEndian32(c + 8);
    const std::uint32_t x = bigEndian32(c + 12), y = bigEndian32(c + 16);
    const int dispose = c[24], blend = c[25];
    if (width == 0 || height == 0 || std::uint64_t{x} + width > static_cast<std::uint64_t>(canvas.width()) ||
        std::uint64_t{y} + height > static_cast<std::uint64_t>(canvas.height())) {
      broken = true;
      break;
    }
    const QImage picture = decodeFrame(a, frame, width, height, cap);
    if (picture.isNull()) {
      broken = true;
      break;
    }
    const QRect area(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
    const QImage before = dispose == kDisposePrevious && i > 0 ? shown.copy(area) : QImage();
    {
      QPainter painter(&shown);
      painter.setCompositionMode(blend == kBlendOver ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
      painter.drawImage(area.topLeft(), picture);
    }
    if (i > 0 || !a.defaultIsFrame) fingerprint(shown, out);
    if (dispose == kDisposeBackground || (dispose == kDisposePrevious && i == 0)) {
      QPainter painter(&shown);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(area, Qt::transparent);
    } else if (dispose == kDisposePrevious) {
      QPainter painter(&shown);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(area.topLeft(), before);
    }
  }
  markFramesNotDecoded(out);
}

}  // namespace apng

// ---- SVG ----------------------------------------------------------------------------------------------

// An SVG is drawn by librsvg in the module's worker process (image/internal/svg_drawing.h); the
// backend only makes it self-contained first, with Qt's XML and image readers.

}  // namespace

DecodeOutcome cleanSVG(std::span<const std::uint8_t> bytes, std::int64_t maximumPixelCount, std::string& document) {
  const DecodeOutcome notDecodable{DecodeStatus::notDecodable, 0, 0};
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return notDecodable;
  std::optional<SelfContainedSVG> svg = selfContainedSVG(bytes, maximumPixelCount);
  if (!svg) return notDecodable;
  if (svg->picturePixels > maximumPixelCount) return {DecodeStatus::picturesTooLarge, 0, 0};
  document = std::move(svg->document);
  return {DecodeStatus::ok, 0, 0};
}

namespace {

// Exiv2 reads metadata from these containers; GIF, BMP and ICO carry none it knows.
bool carriesMetadata(const std::string& identifier) {
  return identifier == "public.jpeg" || identifier == "public.png" || identifier == "public.tiff" ||
         identifier == "org.webmproject.webp";
}

}  // namespace

namespace {

DecodeOutcome decodeQtFrames(std::span<const std::uint8_t> bytes, const ContainerFormat& format, std::int64_t cap,
                             DecodedImage& out, image_internal::SRGBFrame* laterFrames) {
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
  QSize announced = reader.size();
  // Qt announces a GIF's first image, but decodes every frame onto the logical screen, which can
  // be far larger: the screen is what a frame costs.
  if (format.identifier == "com.compuserve.gif" && bytes.size() >= 10 && announced.isValid()) {
    const int screenWidth = bytes[6] | (bytes[7] << 8);
    const int screenHeight = bytes[8] | (bytes[9] << 8);
    announced = announced.expandedTo(QSize(screenWidth, screenHeight));
  }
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
  // An animation beyond the bounds is refused before its first frame is decoded, from what the
  // container says of its canvas and its frames.
  const bool animated =
      laterFrames != nullptr && (format.identifier == "com.compuserve.gif" || format.identifier == "org.webmproject.webp");
  if (animated && announced.isValid() && !animationFits(reader.imageCount(), announced)) {
    return {DecodeStatus::animationTooLarge, announced.width(), announced.height(), reader.imageCount()};
  }
  std::optional<apng::Animation> animatedPNG;
  if (laterFrames != nullptr && format.identifier == "public.png") {
    animatedPNG = apng::parse(bytes, kMaximumAnimationFrames);
    if (animatedPNG && announced.isValid() && !animationFits(animatedPNG->pictures(), announced)) {
      return {DecodeStatus::animationTooLarge, announced.width(), announced.height(), animatedPNG->pictures()};
    }
  }
  // Asked before the first image is read: Qt's icon reader counts the images in the directory.
  const std::int64_t iconImages = laterFrames != nullptr && format.identifier == "com.microsoft.ico" ? reader.imageCount() : 1;
  // An icon's directory announces its images at most 256 pixels a side, whatever they hold: each
  // is charged the size its own data declares before any is decoded, also when the directory is
  // cut short.
  if (format.identifier == "com.microsoft.ico") {
    const std::vector<DeclaredSize> declared = iconEntrySizes(bytes);
    if (!declared.empty()) {
      const DecodeOutcome first = checkSize(declared.front().width, declared.front().height, cap);
      if (first.status != DecodeStatus::ok) return first;
    }
    if (laterFrames != nullptr) {
      PictureBudget budget{cap};
      for (const DeclaredSize& size : declared) {
        if (!budget.take(size.width, size.height)) {
          return {DecodeStatus::animationTooLarge, declared.front().width, declared.front().height,
                  std::max(iconImages, static_cast<std::int64_t>(declared.size()))};
        }
      }
    }
  }
  // A TIFF's pages are charged the sizes their directories declare before the first is decoded.
  const tiff::Chain chain = laterFrames != nullptr && format.identifier == "public.tiff" ? tiff::chainOf(bytes) : tiff::Chain();
  if (laterFrames != nullptr && format.identifier == "public.tiff" && announced.isValid()) {
    std::int64_t pages = 0;
    if (!tiff::pagesFit(chain, cap, pages)) {
      return {DecodeStatus::animationTooLarge, announced.width(), announced.height(), pages};
    }
  }
  if (format.identifier == "public.png") prepareDefinedPNG(reader, out.image);
  const std::vector<DeclaredSize> iconEntries =
      format.identifier == "com.microsoft.ico" ? iconEntrySizes(bytes) : std::vector<DeclaredSize>();
  if (!iconEntries.empty() && iconEntries.front().pngLength > 0) {
    out.image = readDefinedPNG(bytes.subspan(iconEntries.front().pngOffset, iconEntries.front().pngLength), cap);
    if (out.image.isNull()) return notDecodable;
  } else if (!reader.read(&out.image) || out.image.isNull()) {
    std::optional<QImage> page = format.identifier == "public.tiff" ? tiff::rgbWithFurtherSamples(bytes, cap) : std::nullopt;
    if (!page) return notDecodable;
    out.image = std::move(*page);
  } else if (format.identifier == "public.png") {
    mendTransparentRGB16(bytes, out.image);
  }
  // Qt's TIFF reader loses the alpha of grey: it gives such a page as grey without an alpha, or,
  // with four samples a pixel or more, as a picture whose alpha channel is opaque. Its first page
  // is then read as the later ones are.
  if (format.identifier == "public.tiff") {
    std::optional<QImage> withAlpha = tiff::greyWithAlpha(bytes, cap, out.image.hasAlphaChannel());
    if (withAlpha && withAlpha->isNull()) return notDecodable;
    if (withAlpha && withAlpha->size() == out.image.size()) out.image = std::move(*withAlpha);
  }
  const DecodeOutcome fits = checkSize(out.image.width(), out.image.height(), cap);
  if (fits.status != DecodeStatus::ok || laterFrames == nullptr) return fits;
  if (animatedPNG) {
    apng::readLaterFrames(*animatedPNG, out.image.size(), cap, *laterFrames);
    return fits;
  }
  if (format.identifier == "public.tiff") {
    const tiff::Pages pages = tiff::laterPages(bytes, chain, out.image.size(), cap, *laterFrames);
    if (pages == tiff::Pages::pastBounds) {
      return {DecodeStatus::animationTooLarge, out.image.width(), out.image.height(),
              std::max<std::int64_t>(laterFrames->frameCount, static_cast<std::int64_t>(laterFrames->laterFrames.size()) + 2)};
    }
    // Without libtiff the later pages, if any, cannot be read: the file is not compared in part.
    if (pages == tiff::Pages::unavailable) return notDecodable;
    return fits;
  }
  if (format.identifier == "com.microsoft.ico") {
    if (!readIconImages(reader, bytes, out.image.size(), iconImages, cap, *laterFrames)) {
      return {DecodeStatus::animationTooLarge, out.image.width(), out.image.height(), iconImages};
    }
    return fits;
  }
  if (!animated) return fits;
  if (!readLaterFrames(reader, out.image.size(), cap, *laterFrames)) {
    return {DecodeStatus::animationTooLarge, out.image.width(), out.image.height(),
            std::max<std::int64_t>(reader.imageCount(), static_cast<std::int64_t>(laterFrames->laterFrames.size()) + 2)};
  }
  return fits;
}

}  // namespace

DecodeOutcome decodeQtImage(std::span<const std::uint8_t> bytes, const ContainerFormat& format, std::int64_t cap,
                            DecodedImage& out) {
  return decodeQtFrames(bytes, format, cap, out, nullptr);
}

image_internal::PixelBuffer shareImage(QImage image) {
  auto held = std::make_shared<const QImage>(std::move(image));
  image_internal::PixelBuffer buffer;
  if (held->isNull() || held->depth() != 32) return buffer;
  buffer = viewOf(*held);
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
                           std::int64_t maximumPixelCount, bool laterFrames, image_internal::SRGBFrame& out) {
  DecodedImage frame;
  DecodeOutcome outcome{DecodeStatus::notDecodable, 0, 0};
  {
    MessageScope messages(out.decoderMessages);
    switch (format.decoder) {
      case image_internal::Decoder::heif: outcome = decodeHEIFImage(bytes, maximumPixelCount, frame); break;
      case image_internal::Decoder::svg: break;  // drawn by the module (cleanSVG)
      case image_internal::Decoder::qt:
        outcome = decodeQtFrames(bytes, format, maximumPixelCount, frame, laterFrames ? &out : nullptr);
        break;
    }
  }
  // A picture whose data ended early is not the file's picture, whatever the decoder returned.
  if (outcome.status == DecodeStatus::ok && saysDataEndedEarly(out.decoderMessages)) {
    return {DecodeStatus::notDecodable, 0, 0};
  }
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
  // The colours are converted with the profile the file embeds, else with what the decoder made of
  // the file's colour facts (a PNG's sRGB, gamma and chromaticity chunks, for one). Only an
  // embedded profile is reported as the picture's profile: those facts are not one.
  std::vector<std::uint8_t> conversionProfile = out.iccProfile;
  if (conversionProfile.empty() && frame.image.colorSpace().isValid()) {
    const QByteArray icc = frame.image.colorSpace().iccProfile();
    conversionProfile.assign(icc.begin(), icc.end());
  }
  const std::int64_t width = frame.image.width();
  const std::int64_t height = frame.image.height();
  out.image = shareImage(convertImageToSRGB(std::move(frame.image), conversionProfile));
  if (out.image.isNull()) return {DecodeStatus::tooLarge, width, height};
  return outcome;
}

namespace {

constexpr Table kTable{kInterfaceVersion, sizeof(Table), decodeHEIF, decodeToSRGB, cleanSVG, profileName, readMetadata,
                       readExifBlock};

}  // namespace

}  // namespace drevalon::image_codecs

extern "C" __attribute__((visibility("default"))) const drevalon::image_codecs::Table* drevalon_image_codecs_backend(
    std::uint32_t version) {
  return version == drevalon::image_codecs::kInterfaceVersion ? &drevalon::image_codecs::kTable : nullptr;
}
