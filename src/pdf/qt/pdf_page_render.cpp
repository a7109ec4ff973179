// PDFPageRenderer::render lives in a library of its own (drevalon_pdf_render), the only part of
// the PDF module that links Qt, so that the programs that show no pages start without loading
// Qt's libraries.
#include <cstring>

#include <QImage>
#include <QSize>

#include "pdf/internal/pdf_backend.h"
#include "pdf/pdf_reader.h"

namespace drevalon {

QImage PDFPageRenderer::render(int index, QSize bounds) const {
  pdf_backend::Picture picture;
  if (!drawPage(index, bounds.width(), bounds.height(), picture)) return {};
  const auto format = static_cast<QImage::Format>(picture.format);
  if (picture.width <= 0 || picture.height <= 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats) {
    return {};
  }
  QImage image(picture.width, picture.height, format);
  if (image.isNull() || image.bytesPerLine() != picture.bytesPerLine ||
      static_cast<std::size_t>(image.sizeInBytes()) != picture.pixels.size()) {
    return {};
  }
  std::memcpy(image.bits(), picture.pixels.data(), picture.pixels.size());
  return image;
}

}  // namespace drevalon
