// The PDF reader: the bytes of one PDF file become a `PDFDocumentModel` with one `PDFPageModel`
// per page (its text, a hash of the text, a 64-bit hash of its rendered picture, its media box
// size, its annotations and a short synopsis), the document's Info entries as texts, and whether
// the document is encrypted.
//
//   std::vector<std::uint8_t> bytes = ...;                 // the whole file
//   PDFDocumentModel doc = PDFReader().read(bytes);        // throws DrevalonError("Not a readable PDF")
//   for (const PDFPageModel& page : doc.pages) {
//     page.paragraphs();      // the page text cut at blank lines (text blocks are kept apart)
//     page.fingerprint();     // "text:<sha256>" or "render:<dHash>", the page's matching key
//   }
//
// Pages are read by poppler (text in reading order, drawing); the exact structure (inherited media
// box, annotation rectangles, image XObjects, the Info dictionary) comes from qpdf. A document
// locked by a user password is not unlocked: it reads as `isLocked`, with no pages, no attributes
// and `isEncrypted` true. The read checks the current task's cancellation before each page, and
// while a page is drawn or its text extracted.
//
// Work is bounded. Before poppler runs a page, the page's content is walked (pdf_page_work.h): a
// page past the limits on operators, saved graphics states, decoded content, picture pixels,
// pattern tiles or nesting is `unreadable` and is not run at all. A page that draws nothing is not
// drawn, and one that shows no text is not searched for text. A page that poppler still works on
// after kPageTimeLimit is unreadable too, and so is every page left to draw once the document's
// pictures have taken kDocumentDrawingLimit, or left to read once its texts have taken
// kDocumentReadingLimit. Unreadable pages keep their place and size but hold no text and no picture,
// and say why they are unreadable (past the work, or out of which time). A document that is not
// open, with its structure read, after kOpeningLimit fails with kOutOfTime: whether it is a
// readable PDF is not known.
//
// These limits hold whatever poppler and qpdf do: they run in a worker process
// (pdf/internal/pdf_session.h) that is killed when a call outlives its time, or at once when the
// task is cancelled. A page whose worker had to be killed, or crashed, is unreadable; the next page
// is read by a new worker.
//
// `readFile` and `read(item)` read a file of up to kWholeFileLimit bytes whole, which is fastest;
// a larger one is left where it lies, poppler and qpdf reading the parts they need, so that it is
// never in memory as a whole (qpdf then does not rebuild a damaged cross-reference table, which
// would take minutes on such a file; the pages poppler finds are still read).
//
// `PDFPageRenderer` draws pages for the difference views:
//
//   PDFPageRenderer renderer(bytes);                       // throws like read()
//   QImage image = renderer.render(0, QSize(400, 400));    // page 1, fitted into 400 x 400
//
// `render` is built apart, in drevalon_pdf_render, the one part of the module that links Qt:
// the programs that show no pages start without loading Qt's libraries.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Forward declarations keep Qt's headers (and their keyword macros) out of every file that only
// reads models; callers of PDFPageRenderer include <QImage> and <QSize> themselves.
class QImage;
class QSize;

namespace drevalon {

class ComparisonItem;

namespace pdf_backend {
struct Picture;
}

// The short description of one page.
struct PDFPageSynopsis {
  // What the page's picture shows: nothing (its 9 x 8 grey cells are all white, as blank paper
  // is), some drawing (a cell is darker), or unknown (an unreadable page, whose picture was not had).
  // Only textless pages are drawn, so a page with text says nothing.
  enum class Drawing : std::uint8_t { nothing, some, unknown };

  std::int64_t paragraphCount = 0;
  std::int64_t wordCount = 0;
  std::int64_t imageCount = 0;
  std::string excerpt;
  Drawing drawing = Drawing::nothing;

  PDFPageSynopsis() = default;
  PDFPageSynopsis(std::int64_t paragraphCount, std::int64_t wordCount, std::int64_t imageCount, std::string excerpt,
                  Drawing drawing = Drawing::nothing)
      : paragraphCount(paragraphCount), wordCount(wordCount), imageCount(imageCount), excerpt(std::move(excerpt)),
        drawing(drawing) {}

  // No paragraph, no image and nothing drawn (words and excerpt are not consulted). An unreadable
  // page is not blank: what it holds is unknown.
  bool isBlank() const { return paragraphCount == 0 && imageCount == 0 && drawing == Drawing::nothing; }

  // The one-line description, resolved now under the comparison locale:
  // "3 paragraph(s), starting “Quarterly results”", "1 image(s)", "a blank page", "a page with no
  // text" (a drawing without paragraphs or images), "a page that could not be read".
  std::string phrase() const;

  // The opening of `text`: whitespace runs collapsed to single spaces; when longer than `limit`
  // characters (grapheme clusters), the first `limit` characters, cut before their last space when
  // that space lies past limit / 2, followed by "…". `limit` must not be negative.
  static std::string excerptOf(std::string_view text, std::int64_t limit);

  friend bool operator==(const PDFPageSynopsis&, const PDFPageSynopsis&) = default;
};

// Why a page is unreadable.
enum class PDFUnreadableReason : std::uint8_t {
  work,         // past the work limits, or its reading failed (its worker crashed)
  pageTime,     // still at work when kPageTimeLimit had passed
  drawingTime,  // left to draw, or still drawn, when the document's pictures had taken kDocumentDrawingLimit
  readingTime,  // left to read, or still read, when the document's texts had taken kDocumentReadingLimit
};

struct PDFPageModel {
  std::int64_t index = 0;        // 0-based position in the document
  std::string text;              // trimmed page text; text blocks are separated by a blank line
  std::string textHash;          // SHA-256 (hex) of the whitespace-normalised text
  // Difference hash of the page drawn into 9 x 8 grey pixels. Only textless pages are matched by
  // their picture, so only they are drawn; a page with text, or whose media box has no area, has 0.
  std::uint64_t renderHash = 0;
  // The 9 x 8 grey cells the hash was taken from, 0 black to 255 white, row by row. The hash only
  // says which neighbour is darker, so a page that turned from white to black keeps it: the matcher
  // compares these values too. All white where the page was not drawn (see renderHash).
  std::array<std::uint8_t, 72> grayGrid = whiteGrid();
  double width = 0;              // media box, in points
  double height = 0;
  std::vector<std::string> annotations;  // "type@x,y:contents", sorted ascending
  PDFPageSynopsis synopsis;
  // Past the work or the time a page may take (see above): its text and picture are unknown, not
  // empty. `unreadableReason` says which, on an unreadable page.
  bool unreadable = false;
  PDFUnreadableReason unreadableReason = PDFUnreadableReason::work;

  static constexpr std::array<std::uint8_t, 72> whiteGrid() {
    std::array<std::uint8_t, 72> grid{};
    for (std::uint8_t& cell : grid) cell = 255;
    return grid;
  }

  std::vector<std::string> paragraphs() const;
  // "text:" + textHash when the page has text, else "render:" + the decimal renderHash; an
  // unreadable page has "unreadable:" + its index, which no other page of either side shares.
  std::string fingerprint() const;
};

struct PDFDocumentModel {
  std::vector<PDFPageModel> pages;
  std::map<std::string, std::string> attributes;  // Info entries ("Title", "Producer", ...) as texts
  bool isEncrypted = false;
  // Opened without the user password it needs: its pages and attributes are unknown, not absent.
  bool isLocked = false;

  std::int64_t pageCount() const { return static_cast<std::int64_t>(pages.size()); }
  bool isTextless() const;
  std::int64_t unreadablePageCount() const;
};

class PDFReader {
 public:
  PDFReader() = default;

  // Throws DrevalonError::unreadableItem("Not a readable PDF") for bytes that are not a PDF
  // document, DrevalonError::unreadableItem(kOutOfTime) for one not open with its structure read
  // after kOpeningLimit, CancellationError when the current task is cancelled.
  PDFDocumentModel read(std::span<const std::uint8_t> bytes) const;
  // The same for a regular file, read where it lies. Throws std::filesystem::filesystem_error
  // naming the path when it cannot be opened, DrevalonError for what is not a regular file.
  PDFDocumentModel readFile(const std::filesystem::path& path) const;
  // A file item through readFile (inside its security-scoped access), an in-memory item through
  // read(bytes).
  PDFDocumentModel read(const ComparisonItem& item) const;

  // The largest file readFile reads into memory whole.
  static constexpr std::uint64_t kWholeFileLimit = std::uint64_t{256} << 20;
  // The reason of DrevalonError::unreadableItem for what is not a PDF document.
  static constexpr const char* kUnreadable = "Not a readable PDF";
  // The reason of DrevalonError::unreadableItem for a document not open, with its structure read,
  // when kOpeningLimit had passed (never for a cancelled read).
  static constexpr const char* kOutOfTime = "The PDF could not be opened in the time it may take";
  // Past these a page is unreadable (see above). A sanitized build runs many times slower, and its
  // tests run on busy machines: its limits are wider, so that what a test reads never depends on the
  // machine's speed (the work limits, which do not, stay the same).
#if defined(__SANITIZE_ADDRESS__)
  static constexpr int kTimeScale = 20;
#else
  static constexpr int kTimeScale = 1;
#endif
  static constexpr std::chrono::milliseconds kPageTimeLimit{3000 * kTimeScale};
  static constexpr std::chrono::milliseconds kDocumentDrawingLimit{30'000 * kTimeScale};
  static constexpr std::chrono::milliseconds kDocumentReadingLimit{600'000 * kTimeScale};
  // Opening and the structure read together (a damaged cross-reference table is rebuilt then).
  static constexpr std::chrono::milliseconds kOpeningLimit{30'000 * kTimeScale};
  // A limit in whole seconds, rounded up, as the texts that name it give it.
  static constexpr std::int64_t wholeSeconds(std::chrono::milliseconds limit) {
    return std::chrono::ceil<std::chrono::seconds>(limit).count();
  }
};

// Draws the pages of one document. Keeps its own copy of the bytes.
class PDFPageRenderer {
 public:
  // Throws DrevalonError::unreadableItem("Not a readable PDF") or (kOutOfTime) like PDFReader::read.
  explicit PDFPageRenderer(std::span<const std::uint8_t> bytes);
  ~PDFPageRenderer();
  PDFPageRenderer(PDFPageRenderer&&) noexcept;
  PDFPageRenderer& operator=(PDFPageRenderer&&) noexcept;

  // 0 for a locked document.
  int pageCount() const;
  // Page `index` (0-based) drawn on white, scaled to fit `bounds` with its aspect ratio kept; a
  // null image when the page does not exist or cannot be drawn.
  QImage render(int index, QSize bounds) const;

 private:
  // The backend's drawing for render(): false when the page does not exist or cannot be drawn.
  bool drawPage(int index, int boundsWidth, int boundsHeight, pdf_backend::Picture& out) const;

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace drevalon
