#include "ui/diff/preview_image.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <system_error>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include "core/item_inspector.h"
#include "image/image_frame_decoder.h"
#include "platform/cancellation.h"

namespace drevalon {
namespace {

QImage scaledForDisplay(QImage image) {
  if (image.width() > kMaximumDisplaySide || image.height() > kMaximumDisplaySide) {
    image = image.scaled(kMaximumDisplaySide, kMaximumDisplaySide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

// Qt's reader over the bytes, without copying them, for the format their content shows, but
// never Qt's SVG reader: that one opens every file a drawing names (and waits for good on a pipe
// named there). A drawing is decoded by the engine instead, which draws it without them; one the
// engine does not read is not shown. The reader has no device, and reads nothing, when the bytes
// are a drawing or no picture Qt knows.
class RasterReader {
 public:
  explicit RasterReader(std::span<const std::uint8_t> bytes)
      : data_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))),
        buffer_(&data_) {
    buffer_.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer_).toLower();
    if (format.isEmpty() || format == "svg" || format == "svgz") return;
    reader_.setDevice(&buffer_);
    reader_.setFormat(format);
    reader_.setAutoDetectImageFormat(false);  // that format's reader alone
  }
  RasterReader(const RasterReader&) = delete;
  RasterReader& operator=(const RasterReader&) = delete;

  QImageReader& reader() { return reader_; }

 private:
  QByteArray data_;
  QBuffer buffer_;
  QImageReader reader_;
};

// The first picture, as stored, read by Qt.
std::optional<PreviewImage> readWithQt(std::span<const std::uint8_t> bytes, QSize scaledSize) {
  RasterReader raster(bytes);
  QImageReader& reader = raster.reader();
  reader.setAutoTransform(false);
  reader.setAllocationLimit(1024);
  const QSize size = reader.size();
  if (scaledSize.isValid()) reader.setScaledSize(scaledSize);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  const QSize pixelSize = size.isValid() ? size : image.size();
  return PreviewImage{scaledForDisplay(std::move(image)), pixelSize};
}

}  // namespace

std::optional<PreviewImage> decodePreviewImage(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  // The header tells the size of a picture Qt knows; a huge one is read scaled, never whole.
  const QSize header = RasterReader(bytes).reader().size();
  if (header.isValid() && std::int64_t{header.width()} * header.height() > kFullDecodePixelLimit) {
    const QSize target = header.scaled(kMaximumDisplaySide, kMaximumDisplaySide, Qt::KeepAspectRatio);
    std::optional<PreviewImage> scaled = readWithQt(bytes, target.expandedTo(QSize(1, 1)));
    if (scaled) scaled->pixelSize = header;
    return scaled;
  }
  try {
    QImage frame = ImageFrameDecoder::decode(bytes);
    if (!frame.isNull()) {
      const QSize size = frame.size();
      return PreviewImage{scaledForDisplay(std::move(frame)), size};
    }
  } catch (const std::exception&) {
    // Not a picture the engine reads; Qt may still know it.
  }
  return readWithQt(bytes, QSize());
}

std::optional<PreviewImage> loadPreviewImage(const std::optional<ComparisonItem>& item,
                                             const std::function<bool(const ComparisonItem&)>& accept) {
  if (!item) return std::nullopt;
  if (accept && !accept(*item)) return std::nullopt;
  try {
    if (std::optional<std::filesystem::path> path = item->url()) {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(*path, error);
      if (error || size > kMaximumPreviewFileSize) return std::nullopt;
    }
    const std::vector<std::uint8_t> bytes = ItemInspector::data(*item);
    return decodePreviewImage(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void loadImagePair(QObject* receiver, std::optional<ComparisonItem> before, std::optional<ComparisonItem> after,
                   std::function<bool(const ComparisonItem&)> accept,
                   std::function<void(ImageSide, std::optional<PreviewImage>)> deliver) {
  QPointer<QObject> guard(receiver);
  auto shared = std::make_shared<std::function<void(ImageSide, std::optional<PreviewImage>)>>(std::move(deliver));
  auto post = [guard, shared](ImageSide side, std::optional<PreviewImage> image) {
    QObject* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [guard, shared, side, image = std::move(image)]() mutable {
          if (guard) (*shared)(side, std::move(image));
        },
        Qt::QueuedConnection);
  };
  // The pictures are for the receiver alone: once it is gone (the view left, the comparison
  // cancelled), their reading stops at once, and a drawing that would take long is killed now
  // rather than at its time limit.
  std::stop_source stop;
  if (receiver != nullptr) QObject::connect(receiver, &QObject::destroyed, [stop]() mutable { stop.request_stop(); });
  QThreadPool::globalInstance()->start(
      [before = std::move(before), after = std::move(after), accept = std::move(accept), post, token = stop.get_token()]() {
        const StopTokenScope scope(token);
        if (!token.stop_requested()) post(ImageSide::before, loadPreviewImage(before, accept));
        if (!token.stop_requested()) post(ImageSide::after, loadPreviewImage(after, accept));
        post(ImageSide::finished, std::nullopt);
      });
}

}  // namespace drevalon
