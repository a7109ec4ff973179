// The poppler half of the PDF reader and the entry of the backend drevalon_pdf_poppler.so: opens
// documents, extracts page text in reading order, draws pages, and hands the qpdf structure read
// through. Plain values only leave it (pdf_backend.h); the models are built in pdf_reader.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QRectF>
#include <QSize>
#include <QVariant>
#include <poppler-qt6.h>

#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_qpdf_structure.h"

namespace drevalon {

namespace {

using pdf_backend::Hooks;
using pdf_backend::Status;

// The page is drawn at this multiple of the 9 x 8 grid and averaged down, so that thin strokes
// and small text still darken the cells they fall in.
constexpr int kRenderOversampling = 4;

// The hooks of the call running on this thread, for the callbacks poppler and qpdf make.
thread_local const Hooks* currentHooks = nullptr;

class HooksScope {
 public:
  explicit HooksScope(const Hooks& hooks) : previous_(currentHooks) { currentHooks = &hooks; }
  ~HooksScope() { currentHooks = previous_; }
  HooksScope(const HooksScope&) = delete;
  HooksScope& operator=(const HooksScope&) = delete;

 private:
  const Hooks* previous_;
};

bool cancelled() {
  return currentHooks != nullptr && currentHooks->cancelled != nullptr && currentHooks->cancelled(currentHooks->context);
}

void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

// Poppler polls this while it interprets a page, on the thread that asked.
bool shouldAbort(const QVariant&) { return cancelled(); }

struct Line {
  std::string text;
  QRectF box;
};

// A new text block starts when the next line does not continue the previous one: it begins more
// than half a line below it, lies above it (a new column or a jump back up), or sits beside it
// without overlapping it horizontally.
bool startsBlock(const Line& previous, const Line& next) {
  const double lineHeight = std::max(previous.box.height(), next.box.height());
  const double gap = next.box.top() - previous.box.bottom();
  if (gap > 0.5 * lineHeight) return true;
  if (next.box.bottom() <= previous.box.top()) return true;
  if (next.box.left() > previous.box.right() || next.box.right() < previous.box.left()) return true;
  return false;
}

// The page's words in reading order, lines joined by a line feed and text blocks by a blank line.
std::string pageText(const Poppler::Page& page) {
  std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList(Poppler::Page::Rotate0, shouldAbort, QVariant());
  std::vector<Line> lines;
  bool lineOpen = false;
  for (const std::unique_ptr<Poppler::TextBox>& word : words) {
    if (!lineOpen) {
      lines.push_back(Line{{}, word->boundingBox()});
      lineOpen = true;
    } else {
      lines.back().box = lines.back().box.united(word->boundingBox());
    }
    lines.back().text += word->text().toStdString();
    if (word->nextWord() == nullptr) {
      lineOpen = false;
    } else if (word->hasSpaceAfter()) {
      lines.back().text += ' ';
    }
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += startsBlock(lines[i - 1], lines[i]) ? "\n\n" : "\n";
    text += lines[i].text;
  }
  return text;
}

// The page drawn into 9 x 8 grey cells (255 white), as poppler shows it.
std::array<double, 72> grayGrid(const Poppler::Page& page) {
  std::array<double, 72> grid;
  grid.fill(1.0);
  const QSizeF size = page.pageSizeF();
  const double w = size.width(), h = size.height();
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return grid;
  const double xres = 72.0 * (9 * kRenderOversampling) / w;
  const double yres = 72.0 * (8 * kRenderOversampling) / h;
  if (!std::isfinite(xres) || !std::isfinite(yres)) return grid;
  const QImage image = page.renderToImage(xres, yres, 0, 0, 9 * kRenderOversampling, 8 * kRenderOversampling,
                                          Poppler::Page::Rotate0, nullptr, nullptr, shouldAbort, QVariant());
  if (cancelled()) return grid;
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return grid;
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  std::array<double, 72> sums{};
  std::array<int, 72> counts{};
  for (int y = 0; y < gray.height(); ++y) {
    const uchar* row = gray.constScanLine(y);
    const int cy = std::min(7, y * 8 / gray.height());
    for (int x = 0; x < gray.width(); ++x) {
      const int cx = std::min(8, x * 9 / gray.width());
      sums[cy * 9 + cx] += row[x];
      ++counts[cy * 9 + cx];
    }
  }
  for (int i = 0; i < 72; ++i) {
    // Averages are rounded to whole grey levels, like an 8-bit bitmap would hold them.
    if (counts[i] > 0) grid[i] = std::round(sums[i] / counts[i]) / 255.0;
  }
  return grid;
}

}  // namespace

namespace pdf_internal {

bool structureReadCancelled() { return cancelled(); }

std::optional<std::string> renderedInfoDate(const std::string& text) {
  if (currentHooks == nullptr || currentHooks->infoDate == nullptr) return std::nullopt;
  return currentHooks->infoDate(text);
}

}  // namespace pdf_internal

struct pdf_backend::Document {
  QByteArray data;
  std::unique_ptr<Poppler::Document> document;
};

namespace {

pdf_backend::Document* openDocument(const std::uint8_t* data, std::size_t size, bool keepCopy) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return nullptr;
  silencePoppler();
  auto opened = std::make_unique<pdf_backend::Document>();
  opened->data = keepCopy ? QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
                          : QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  opened->document = Poppler::Document::loadFromData(opened->data);
  if (!opened->document) return nullptr;
  opened->document->setRenderHint(Poppler::Document::Antialiasing, true);
  opened->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
  opened->document->setRenderHint(Poppler::Document::TextHinting, false);
  return opened.release();
}

pdf_backend::Document* openDocumentFile(const char* path) {
  silencePoppler();
  auto opened = std::make_unique<pdf_backend::Document>();
  opened->document = Poppler::Document::load(QString::fromLocal8Bit(path));
  if (!opened->document) return nullptr;
  opened->document->setRenderHint(Poppler::Document::Antialiasing, true);
  opened->document->setRenderHint(Poppler::Document::TextAntialiasing, true);
  opened->document->setRenderHint(Poppler::Document::TextHinting, false);
  return opened.release();
}

void closeDocument(pdf_backend::Document* document) { delete document; }

bool isLocked(const pdf_backend::Document* document) { return document->document->isLocked(); }
bool isEncrypted(const pdf_backend::Document* document) { return document->document->isEncrypted(); }
int pageCount(const pdf_backend::Document* document) { return document->document->numPages(); }

Status readPageText(const pdf_backend::Document* document, int index, const Hooks& hooks, pdf_backend::PageText& out) {
  HooksScope scope(hooks);
  std::unique_ptr<Poppler::Page> page = document->document->page(index);
  if (!page) return Status::missing;
  out.text = pageText(*page);
  if (cancelled()) return Status::cancelled;
  const QSizeF size = page->pageSizeF();
  out.width = size.width();
  out.height = size.height();
  return Status::ok;
}

Status readGrayGrid(const pdf_backend::Document* document, int index, const Hooks& hooks, std::array<double, 72>& out) {
  HooksScope scope(hooks);
  std::unique_ptr<Poppler::Page> page = document->document->page(index);
  if (!page) return Status::missing;
  out = grayGrid(*page);
  return cancelled() ? Status::cancelled : Status::ok;
}

Status renderPage(const pdf_backend::Document* document, int index, int boundsWidth, int boundsHeight,
                  const Hooks& hooks, pdf_backend::Picture& out) {
  HooksScope scope(hooks);
  std::unique_ptr<Poppler::Page> page = document->document->page(index);
  if (!page) return Status::missing;
  const QSizeF size = page->pageSizeF();
  if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height())) {
    return Status::missing;
  }
  const double scale = std::min(boundsWidth / size.width(), boundsHeight / size.height());
  const double res = 72.0 * scale;
  if (!std::isfinite(res) || res <= 0) return Status::missing;
  const int w = std::clamp(static_cast<int>(std::lround(size.width() * scale)), 1, boundsWidth);
  const int h = std::clamp(static_cast<int>(std::lround(size.height() * scale)), 1, boundsHeight);
  const QImage image =
      page->renderToImage(res, res, 0, 0, w, h, Poppler::Page::Rotate0, nullptr, nullptr, shouldAbort, QVariant());
  if (image.isNull()) return Status::missing;
  out.width = image.width();
  out.height = image.height();
  out.format = static_cast<int>(image.format());
  out.bytesPerLine = image.bytesPerLine();
  out.pixels.assign(image.constBits(), image.constBits() + image.sizeInBytes());
  return Status::ok;
}

bool readStructure(const std::uint8_t* data, std::size_t size, const Hooks& hooks, pdf_internal::DocumentStructure& out) {
  HooksScope scope(hooks);
  return pdf_internal::readQpdfStructure(data, size, out);
}

bool readStructureFile(const char* path, const Hooks& hooks, pdf_internal::DocumentStructure& out) {
  HooksScope scope(hooks);
  return pdf_internal::readQpdfStructureFile(path, out);
}

constexpr pdf_backend::Table kTable{pdf_backend::kInterfaceVersion,
                                    sizeof(pdf_backend::Table),
                                    openDocument,
                                    openDocumentFile,
                                    closeDocument,
                                    isLocked,
                                    isEncrypted,
                                    pageCount,
                                    readPageText,
                                    readGrayGrid,
                                    renderPage,
                                    readStructure,
                                    readStructureFile};

}  // namespace

}  // namespace drevalon

extern "C" __attribute__((visibility("default"))) const drevalon::pdf_backend::Table* drevalon_pdf_poppler_backend(
    std::uint32_t version) {
  return version == drevalon::pdf_backend::kInterfaceVersion ? &drevalon::kTable : nullptr;
}
