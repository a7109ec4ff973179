// The backend's decoding road: Qt's image readers for JPEG, PNG, GIF, TIFF, BMP, WebP and ICO,
// libheif (heif_decoder.cpp) for the HEIF family, then the metadata, the profile and the
// conversion to sRGB; and the backend's table.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "image/backend/decoded_image.h"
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
// libtiff's RGBA reader reads it whole, with the alpha associated; it is looked up in the library
// Qt's plugin loaded (this program does not link libtiff), as for the messages above.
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
using CloseFile = void (*)(void*);

constexpr std::uint32_t kImageWidth = 256, kImageLength = 257, kPhotometric = 262, kSamplesPerPixel = 277;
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

// The picture of a grey TIFF with an alpha sample (two samples per pixel, photometric 0 or 1),
// premultiplied; a null image for any other TIFF, or when libtiff cannot read it.
QImage greyWithAlpha(std::span<const std::uint8_t> bytes, std::int64_t cap) {
  void* library = nullptr;
  for (const char* name : {"libtiff.so.6", "libtiff.so.5"}) {
    library = ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) break;
  }
  if (library == nullptr) return {};
  const auto clientOpen = symbol<ClientOpen>(library, "TIFFClientOpen");
  const auto getField = symbol<GetField>(library, "TIFFGetField");
  const auto readRGBA = symbol<ReadRGBA>(library, "TIFFReadRGBAImageOriented");
  const auto closeFile = symbol<CloseFile>(library, "TIFFClose");
  QImage out;
  if (clientOpen != nullptr && getField != nullptr && readRGBA != nullptr && closeFile != nullptr) {
    Memory memory{bytes, 0};
    if (void* file = clientOpen("memory", "rm", &memory, read, write, seek, close, size, map, unmap)) {
      std::uint16_t samples = 0, photometric = 99;
      std::uint32_t width = 0, height = 0;
      const bool grey = getField(file, kSamplesPerPixel, &samples) == 1 && samples == 2 &&
                        getField(file, kPhotometric, &photometric) == 1 && photometric <= 1 &&
                        getField(file, kImageWidth, &width) == 1 && getField(file, kImageLength, &height) == 1;
      if (grey && width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
          std::int64_t{width} * height <= cap) {
        out = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888_Premultiplied);
        // libtiff's raster holds A, B, G, R from the high byte down: bytes R, G, B, A in memory on
        // this little-endian machine, the layout of the Qt format.
        if (!out.isNull() && out.bytesPerLine() == static_cast<qsizetype>(width) * 4 &&
            readRGBA(file, width, height, reinterpret_cast<std::uint32_t*>(out.bits()), kOrientationTopLeft, 1) != 1) {
          out = QImage();
        }
      }
      closeFile(file);
    }
  }
  ::dlclose(library);  // only the reference NOLOAD took
  return out;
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

ImageFrameFingerprint fingerprint(const QImage& frame) {
  const QImage pixels = frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ImageFrameFingerprint out;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const auto rowBytes = static_cast<qsizetype>(pixels.width()) * 4;
  for (int y = 0; y < pixels.height(); ++y) {
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), rowBytes));
  }
  out.pixelHash = hash.result().toHex().toStdString();
  // Premultiplied colours with their alpha: the colours as over black, and the alpha for the
  // shape of what lies over a light background.
  const QImage thumbnail = pixels.scaled(kThumbnailEdge, kThumbnailEdge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  out.thumbnail.reserve(kThumbnailEdge * kThumbnailEdge * 4);
  for (int y = 0; y < kThumbnailEdge; ++y) {
    const uchar* row = thumbnail.constScanLine(y);
    out.thumbnail.insert(out.thumbnail.end(), row, row + kThumbnailEdge * 4);
  }
  return out;
}

// Whether an animation of `frames` frames on `canvas` is within the bounds above.
bool animationFits(std::int64_t frames, QSize canvas) {
  const std::int64_t canvasPixels = std::int64_t{canvas.width()} * canvas.height();
  if (frames <= 1) return true;
  return frames <= kMaximumAnimationFrames && canvasPixels <= kMaximumAnimationCanvas &&
         frames * canvasPixels <= kAnimationPixelBudget;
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
    out.laterFrames.push_back(fingerprint(frame));
  }
  out.frameCount = std::max<std::int64_t>(frames, reader.imageCount());
  return true;
}

// ---- SVG ----------------------------------------------------------------------------------------------

// An SVG is drawn at the size its root element gives (width and height, else the view box), scaled
// down to fit this many pixels when it asks for more: it has no pixels of its own, and its nominal
// size says nothing about the work of drawing it.
constexpr std::int64_t kMaximumSVGPixels = std::int64_t{4096} * 4096;

// Text in an SVG is drawn with Qt's font database, which exists only in a QGuiApplication: without
// one, Qt ends the program. The application has one; a program that shows no window (the
// measuring harness, a command-line run) gets one here, once, on the offscreen platform, so that
// its SVGs are drawn with the same fonts as the application's. It lives as long as the program.
void ensureFontDatabase() {
  static std::once_flag created;
  std::call_once(created, [] {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 3;
    static char name[] = "drevalon";
    static char option[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, option, platform, nullptr};
    new QGuiApplication(argc, argv);  // NOLINT: deliberately never deleted
  });
}

// Whether the font database can be used: a program whose Qt application has no GUI part cannot.
bool fontsAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

DecodeOutcome decodeSVG(std::span<const std::uint8_t> bytes, DecodedImage& out) {
  const DecodeOutcome notDecodable{DecodeStatus::notDecodable, 0, 0};
  ensureFontDatabase();
  if (!fontsAvailable()) return notDecodable;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return notDecodable;
  std::optional<SelfContainedSVG> svg = selfContainedSVG(bytes);
  if (!svg) return notDecodable;
  QSvgRenderer renderer;
  {
    // Qt reads the inline pictures while it loads the drawing, and keeps only their pixels.
    const MountedPictures mounted(*svg);
    if (!mounted.ok() || !renderer.load(svg->document)) return notDecodable;
  }
  svg.reset();
  if (!renderer.isValid()) return notDecodable;
  QSizeF size = renderer.defaultSize();
  if (size.isEmpty()) size = renderer.viewBoxF().size();
  if (!(size.width() >= 0.5 && size.height() >= 0.5) || size.width() > 1e9 || size.height() > 1e9) return notDecodable;
  const double area = size.width() * size.height();
  if (area > static_cast<double>(kMaximumSVGPixels)) size *= std::sqrt(static_cast<double>(kMaximumSVGPixels) / area);
  const int width = std::max(1, static_cast<int>(std::lround(size.width())));
  const int height = std::max(1, static_cast<int>(std::lround(size.height())));
  out.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  if (out.image.isNull()) return {DecodeStatus::tooLarge, width, height};
  out.image.fill(Qt::transparent);
  QPainter painter(&out.image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, width, height));
  painter.end();
  return {DecodeStatus::ok, 0, 0};
}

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
  if (!reader.read(&out.image) || out.image.isNull()) return notDecodable;
  if (format.identifier == "public.tiff" && !out.image.hasAlphaChannel()) {
    QImage withAlpha = tiff::greyWithAlpha(bytes, cap);
    if (!withAlpha.isNull() && withAlpha.size() == out.image.size()) out.image = std::move(withAlpha);
  }
  const DecodeOutcome fits = checkSize(out.image.width(), out.image.height(), cap);
  if (fits.status != DecodeStatus::ok || !animated) return fits;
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
                           std::int64_t maximumPixelCount, bool laterFrames, image_internal::SRGBFrame& out) {
  DecodedImage frame;
  DecodeOutcome outcome{DecodeStatus::notDecodable, 0, 0};
  {
    MessageScope messages(out.decoderMessages);
    switch (format.decoder) {
      case image_internal::Decoder::heif: outcome = decodeHEIFImage(bytes, maximumPixelCount, frame); break;
      case image_internal::Decoder::svg: outcome = decodeSVG(bytes, frame); break;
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

constexpr Table kTable{kInterfaceVersion, sizeof(Table), decodeHEIF, decodeToSRGB, profileName, readMetadata,
                       readExifBlock};

}  // namespace

}  // namespace drevalon::image_codecs

extern "C" __attribute__((visibility("default"))) const drevalon::image_codecs::Table* drevalon_image_codecs_backend(
    std::uint32_t version) {
  return version == drevalon::image_codecs::kInterfaceVersion ? &drevalon::image_codecs::kTable : nullptr;
}
