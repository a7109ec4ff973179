#include "pdf/pdf_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QRectF>
#include <QVariant>
#include <poppler-qt6.h>

#include "algorithms/perceptual_hash.h"
#include "algorithms/tokenizer.h"
#include "core/drevalon_error.h"
#include "core/file_hasher.h"
#include "pdf/internal/pdf_structure.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr const char* kUnreadable = "Not a readable PDF";
constexpr std::int64_t kExcerptLimit = 90;
// The page is drawn at this multiple of the 9 x 8 grid and averaged down, so that thin strokes
// and small text still darken the cells they fall in.
constexpr int kRenderOversampling = 4;
// The largest page count asked of poppler; a page count past it is a broken or hostile file.
constexpr int kMaximumPages = 1'000'000;

void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

// Poppler polls this while it interprets a page, on the thread that asked.
bool shouldAbort(const QVariant&) { return currentStopToken().stop_requested(); }

std::unique_ptr<Poppler::Document> openDocument(const QByteArray& data) {
  silencePoppler();
  std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
  if (!document) throw DrevalonError::unreadableItem(kUnreadable);
  document->setRenderHint(Poppler::Document::Antialiasing, true);
  document->setRenderHint(Poppler::Document::TextAntialiasing, true);
  document->setRenderHint(Poppler::Document::TextHinting, false);
  return document;
}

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
  checkCancellation();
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

// Splits at every scalar of the whitespace-and-newline set, drops empty pieces, joins with spaces.
std::string normalisedText(std::string_view raw, std::int64_t& words) {
  std::string out;
  words = 0;
  bool inWord = false;
  while (!raw.empty()) {
    const unicode::DecodedScalar d = unicode::decodeScalar(raw);
    if (unicode::isInWhitespacesAndNewlines(d.scalar)) {
      inWord = false;
    } else {
      if (!inWord) {
        if (!out.empty()) out += ' ';
        ++words;
        inWord = true;
      }
      out.append(raw.substr(0, d.length));
    }
    raw.remove_prefix(d.length);
  }
  return out;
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
  checkCancellation();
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

PDFPageModel modelPage(const Poppler::Page& page, std::int64_t index, const pdf_internal::PageStructure* structure) {
  PDFPageModel model;
  model.index = index;
  const std::string raw = pageText(page);
  std::int64_t words = 0;
  const std::string normalised = normalisedText(raw, words);

  if (structure && structure->width && structure->height) {
    model.width = *structure->width;
    model.height = *structure->height;
  } else {
    const QSizeF size = page.pageSizeF();
    model.width = size.width();
    model.height = size.height();
  }
  if (structure) {
    model.annotations = structure->annotations;
    std::sort(model.annotations.begin(), model.annotations.end());
  }
  model.text = unicode::trimmingWhitespacesAndNewlines(raw);
  const std::string_view n(normalised);
  model.textHash = FileHasher::hex(
      FileHasher::sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(n.data()), n.size())));
  // The picture hash keys and pairs textless pages only (a page with text is matched by its
  // words), so only those pages are drawn: drawing costs more than reading a page's text.
  const bool hasArea = model.width > 0 && model.height > 0;  // false for NaN as well
  if (hasArea && model.text.empty()) {
    const std::array<double, 72> grid = grayGrid(page);
    model.renderHash = PerceptualHash::dHash(grid);
  }
  model.synopsis.paragraphCount = static_cast<std::int64_t>(Tokenizer::paragraphs(model.text).size());
  model.synopsis.wordCount = words;
  model.synopsis.imageCount = structure ? structure->imageCount : 0;
  model.synopsis.excerpt = PDFPageSynopsis::excerptOf(model.text, kExcerptLimit);
  return model;
}

}  // namespace

std::string PDFPageSynopsis::excerptOf(std::string_view text, std::int64_t limit) {
  std::string collapsed;
  bool pendingSpace = false;
  for (std::string_view character : unicode::graphemes(text)) {
    if (unicode::isWhitespace(character) || unicode::isNewline(character)) {
      pendingSpace = !collapsed.empty();
      continue;
    }
    if (pendingSpace) collapsed += ' ';
    pendingSpace = false;
    collapsed.append(character);
  }
  const std::vector<std::string_view> characters = unicode::graphemes(collapsed);
  const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(0, limit));
  if (characters.size() <= n) return collapsed;
  std::size_t cut = n;
  for (std::size_t i = n; i-- > 0;) {
    if (characters[i] == " ") {
      if (i > n / 2) cut = i;
      break;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < cut; ++i) out.append(characters[i]);
  return out + "\u2026";
}

std::vector<std::string> PDFPageModel::paragraphs() const { return Tokenizer::paragraphs(text); }

std::string PDFPageModel::fingerprint() const {
  if (!text.empty()) return "text:" + textHash;
  return "render:" + std::to_string(renderHash);
}

bool PDFDocumentModel::isTextless() const {
  return std::all_of(pages.begin(), pages.end(), [](const PDFPageModel& p) { return p.text.empty(); });
}

PDFDocumentModel PDFReader::read(std::span<const std::uint8_t> bytes) const {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw DrevalonError::unreadableItem(kUnreadable);
  }
  const QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  std::unique_ptr<Poppler::Document> document = openDocument(data);

  PDFDocumentModel model;
  if (document->isLocked()) {
    // Opened without its user password, the document shows nothing but the fact that it is encrypted.
    model.isEncrypted = true;
    return model;
  }
  model.isEncrypted = document->isEncrypted();
  const pdf_internal::DocumentStructure structure = pdf_internal::readStructure(bytes);
  model.attributes = structure.attributes;

  const int pageCount = std::clamp(document->numPages(), 0, kMaximumPages);
  model.pages.reserve(static_cast<std::size_t>(std::min(pageCount, 4096)));
  for (int i = 0; i < pageCount; ++i) {
    checkCancellation();
    std::unique_ptr<Poppler::Page> page = document->page(i);
    if (!page) continue;
    const pdf_internal::PageStructure* pageStructure =
        structure.available && static_cast<std::size_t>(i) < structure.pages.size() ? &structure.pages[i] : nullptr;
    model.pages.push_back(modelPage(*page, i, pageStructure));
  }
  return model;
}

struct PDFPageRenderer::State {
  QByteArray data;
  std::unique_ptr<Poppler::Document> document;
};

PDFPageRenderer::PDFPageRenderer(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>()) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw DrevalonError::unreadableItem(kUnreadable);
  }
  state_->data = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  state_->document = openDocument(state_->data);
}

PDFPageRenderer::~PDFPageRenderer() = default;
PDFPageRenderer::PDFPageRenderer(PDFPageRenderer&&) noexcept = default;
PDFPageRenderer& PDFPageRenderer::operator=(PDFPageRenderer&&) noexcept = default;

int PDFPageRenderer::pageCount() const {
  if (!state_ || state_->document->isLocked()) return 0;
  return std::max(0, state_->document->numPages());
}

QImage PDFPageRenderer::render(int index, QSize bounds) const {
  if (index < 0 || index >= pageCount() || bounds.width() <= 0 || bounds.height() <= 0) return {};
  std::unique_ptr<Poppler::Page> page = state_->document->page(index);
  if (!page) return {};
  const QSizeF size = page->pageSizeF();
  if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height())) {
    return {};
  }
  const double scale = std::min(bounds.width() / size.width(), bounds.height() / size.height());
  const double res = 72.0 * scale;
  if (!std::isfinite(res) || res <= 0) return {};
  const int w = std::clamp(static_cast<int>(std::lround(size.width() * scale)), 1, bounds.width());
  const int h = std::clamp(static_cast<int>(std::lround(size.height() * scale)), 1, bounds.height());
  return page->renderToImage(res, res, 0, 0, w, h, Poppler::Page::Rotate0, nullptr, nullptr, shouldAbort, QVariant());
}

}  // namespace drevalon
