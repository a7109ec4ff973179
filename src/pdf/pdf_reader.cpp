#include "pdf/pdf_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <optional>
#include <stop_token>

#include "algorithms/perceptual_hash.h"
#include "algorithms/tokenizer.h"
#include "core/drevalon_error.h"
#include "core/file_hasher.h"
#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_structure.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr const char* kUnreadable = "Not a readable PDF";
constexpr std::int64_t kExcerptLimit = 90;
// The largest page count asked of the reader; a page count past it is a broken or hostile file.
constexpr int kMaximumPages = 1'000'000;

struct DocumentCloser {
  const pdf_backend::Table* table;
  void operator()(pdf_backend::Document* document) const { table->close(document); }
};
using OpenDocument = std::unique_ptr<pdf_backend::Document, DocumentCloser>;

OpenDocument openDocument(const pdf_backend::Table& table, std::span<const std::uint8_t> bytes, bool keepCopy) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw DrevalonError::unreadableItem(kUnreadable);
  }
  OpenDocument document(table.open(bytes.data(), bytes.size(), keepCopy), DocumentCloser{&table});
  if (!document) throw DrevalonError::unreadableItem(kUnreadable);
  return document;
}

// Throws CancellationError for a backend call that stopped on request.
void checkStatus(pdf_backend::Status status, const std::stop_token& stop) {
  if (status != pdf_backend::Status::cancelled) return;
  checkCancellation(stop);
  throw CancellationError();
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

// Nothing when the document has no such page.
std::optional<PDFPageModel> modelPage(const pdf_backend::Table& table, const pdf_backend::Document& document, int index,
                                      const pdf_internal::PageStructure* structure, const std::stop_token& stop) {
  const pdf_backend::Hooks hooks = pdf_internal::backendHooks(stop);
  pdf_backend::PageText page;
  const pdf_backend::Status read = table.pageText(&document, index, hooks, page);
  if (read == pdf_backend::Status::missing) return std::nullopt;
  checkStatus(read, stop);
  PDFPageModel model;
  model.index = index;
  const std::string& raw = page.text;
  std::int64_t words = 0;
  const std::string normalised = normalisedText(raw, words);

  if (structure && structure->width && structure->height) {
    model.width = *structure->width;
    model.height = *structure->height;
  } else {
    model.width = page.width;
    model.height = page.height;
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
    std::array<double, 72> grid;
    const pdf_backend::Status drawn = table.grayGrid(&document, index, hooks, grid);
    checkStatus(drawn, stop);
    // A page that was there a moment ago is still there; if it were not, it would draw as white.
    if (drawn == pdf_backend::Status::missing) grid.fill(1.0);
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
  const pdf_backend::Table& table = pdf_internal::backend();
  const OpenDocument document = openDocument(table, bytes, false);
  const std::stop_token stop = currentStopToken();

  PDFDocumentModel model;
  if (table.isLocked(document.get())) {
    // Opened without its user password, the document shows nothing but the fact that it is encrypted.
    model.isEncrypted = true;
    return model;
  }
  model.isEncrypted = table.isEncrypted(document.get());
  const pdf_internal::DocumentStructure structure = pdf_internal::readStructure(bytes);
  model.attributes = structure.attributes;

  const int pageCount = std::clamp(table.pageCount(document.get()), 0, kMaximumPages);
  model.pages.reserve(static_cast<std::size_t>(std::min(pageCount, 4096)));
  for (int i = 0; i < pageCount; ++i) {
    checkCancellation(stop);
    const pdf_internal::PageStructure* pageStructure =
        structure.available && static_cast<std::size_t>(i) < structure.pages.size() ? &structure.pages[i] : nullptr;
    if (std::optional<PDFPageModel> page = modelPage(table, *document, i, pageStructure, stop)) {
      model.pages.push_back(std::move(*page));
    }
  }
  return model;
}

struct PDFPageRenderer::State {
  const pdf_backend::Table* table = nullptr;
  OpenDocument document{nullptr, DocumentCloser{nullptr}};
};

PDFPageRenderer::PDFPageRenderer(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>()) {
  state_->table = &pdf_internal::backend();
  state_->document = openDocument(*state_->table, bytes, true);
}

PDFPageRenderer::~PDFPageRenderer() = default;
PDFPageRenderer::PDFPageRenderer(PDFPageRenderer&&) noexcept = default;
PDFPageRenderer& PDFPageRenderer::operator=(PDFPageRenderer&&) noexcept = default;

int PDFPageRenderer::pageCount() const {
  if (!state_ || state_->table->isLocked(state_->document.get())) return 0;
  return std::max(0, state_->table->pageCount(state_->document.get()));
}

bool PDFPageRenderer::drawPage(int index, int boundsWidth, int boundsHeight, pdf_backend::Picture& out) const {
  if (index < 0 || index >= pageCount() || boundsWidth <= 0 || boundsHeight <= 0) return false;
  const std::stop_token stop = currentStopToken();
  return state_->table->render(state_->document.get(), index, boundsWidth, boundsHeight,
                               pdf_internal::backendHooks(stop), out) == pdf_backend::Status::ok;
}

}  // namespace drevalon
