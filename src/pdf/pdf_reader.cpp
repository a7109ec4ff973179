#include "pdf/pdf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>

#include "algorithms/perceptual_hash.h"
#include "algorithms/tokenizer.h"
#include "core/comparison_item.h"
#include "core/drevalon_error.h"
#include "core/internal/file_reader.h"
#include "core/security_scoped_access.h"
#include "core/file_hasher.h"
#include "pdf/internal/pdf_backend.h"
#include "pdf/internal/pdf_session.h"
#include "pdf/internal/pdf_structure.h"
#include "pdf/internal/pdf_time_limits.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr const char* kUnreadable = PDFReader::kUnreadable;
constexpr std::int64_t kExcerptLimit = 90;
// The largest page count asked of the reader; a page count past it is a broken or hostile file.
constexpr int kMaximumPages = 1'000'000;

using pdf_internal::Session;

// The time by which a document opened now must be open and its structure read.
pdf_internal::Deadline openingDeadline() {
  return std::chrono::steady_clock::now() + pdf_internal::timeLimits().opening;
}

// Fails a document whose opening or structure read ended without an answer: out of time when the
// deadline has passed (a stopped read has ended with CancellationError before), else not a PDF
// that can be read.
[[noreturn]] void notOpened(const std::stop_token& stop, pdf_internal::Deadline openedBy) {
  checkCancellation(stop);
  if (std::chrono::steady_clock::now() >= openedBy) throw DrevalonError::unreadableItem(PDFReader::kOutOfTime);
  throw DrevalonError::unreadableItem(kUnreadable);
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

// The poppler work of one document so far, by kind, the limits it is held to, and the stop of its task.
struct WorkClock {
  std::stop_token stop;
  pdf_internal::TimeLimits limits = pdf_internal::timeLimits();
  std::chrono::steady_clock::duration reading{};
  std::chrono::steady_clock::duration drawing{};
};

enum class Outcome { done, missing, tooLong };

// Runs one poppler call under the page time limit and the document's limit for its kind of work:
// `call(stop, deadline)`, which the session holds to the deadline whatever poppler does. On
// `tooLong`, `why` is the limit that ended it; a call that failed before its deadline (its worker
// crashed) ran out of no time, and is `work`.
template <class Call>
Outcome timed(WorkClock& clock, bool drawing, PDFUnreadableReason& why, Call&& call) {
  using namespace std::chrono;
  steady_clock::duration& spent = drawing ? clock.drawing : clock.reading;
  const auto limit = drawing ? clock.limits.drawing : clock.limits.reading;
  const PDFUnreadableReason budget = drawing ? PDFUnreadableReason::drawingTime : PDFUnreadableReason::readingTime;
  const auto left = duration_cast<steady_clock::duration>(limit) - spent;
  if (left <= steady_clock::duration::zero()) {
    why = budget;
    return Outcome::tooLong;
  }
  const auto pageLimit = duration_cast<steady_clock::duration>(clock.limits.page);
  const bool pageBound = pageLimit <= left;  // else the document's time ends first
  const auto start = steady_clock::now();
  const pdf_internal::Deadline deadline = start + (pageBound ? pageLimit : left);
  const pdf_backend::Status status = call(clock.stop, deadline);
  const auto end = steady_clock::now();
  spent += end - start;
  if (status == pdf_backend::Status::missing) return Outcome::missing;
  if (status == pdf_backend::Status::cancelled) {
    checkCancellation(clock.stop);
    if (end < deadline) {
      why = PDFUnreadableReason::work;
    } else {
      why = pageBound ? PDFUnreadableReason::pageTime : budget;
    }
    return Outcome::tooLong;
  }
  return Outcome::done;
}

PDFPageModel unreadablePage(int index, const pdf_internal::PageStructure* structure, PDFUnreadableReason why) {
  PDFPageModel model;
  model.index = index;
  model.unreadable = true;
  model.unreadableReason = why;
  model.textHash = FileHasher::hex(FileHasher::sha256(std::span<const std::uint8_t>()));
  if (structure) {
    model.width = structure->width.value_or(0);
    model.height = structure->height.value_or(0);
    model.annotations = structure->annotations;
    std::sort(model.annotations.begin(), model.annotations.end());
    model.synopsis.imageCount = structure->imageCount;
  }
  model.synopsis.drawing = PDFPageSynopsis::Drawing::unknown;
  return model;
}

// Nothing when the document has no such page.
std::optional<PDFPageModel> modelPage(Session& session, int index,
                                      const pdf_internal::PageStructure* structure, WorkClock& clock) {
  const pdf_internal::PageWork* work = structure && structure->work ? &*structure->work : nullptr;
  if (work && work->overBudget) return unreadablePage(index, structure, PDFUnreadableReason::work);
  const bool sized = structure && structure->width && structure->height;

  pdf_backend::PageText page;
  PDFUnreadableReason why = PDFUnreadableReason::work;
  if (work && !work->showsText && sized) {
    // Nothing on the page shows text: poppler would find none.
  } else {
    const Outcome read = timed(clock, false, why, [&](const std::stop_token& stop, pdf_internal::Deadline deadline) {
      return session.pageText(index, stop, deadline, page);
    });
    if (read == Outcome::missing) return std::nullopt;
    if (read == Outcome::tooLong) return unreadablePage(index, structure, why);
  }
  PDFPageModel model;
  model.index = index;
  const std::string& raw = page.text;
  std::int64_t words = 0;
  const std::string normalised = normalisedText(raw, words);

  if (sized) {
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
    grid.fill(1.0);
    // A page on which nothing paints is white paper; it is not drawn.
    if (work && work->drawingOverBudget) return unreadablePage(index, structure, PDFUnreadableReason::work);
    if (!work || work->paints) {
      const Outcome drawn = timed(clock, true, why, [&](const std::stop_token& stop, pdf_internal::Deadline deadline) {
        return session.grayGrid(index, stop, deadline, grid);
      });
      if (drawn == Outcome::tooLong) return unreadablePage(index, structure, why);
      // A page that was there a moment ago is still there; if it were not, it would draw as white.
      if (drawn == Outcome::missing) grid.fill(1.0);
    }
    model.renderHash = PerceptualHash::dHash(grid);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      model.grayGrid[i] = static_cast<std::uint8_t>(std::lround(std::clamp(grid[i], 0.0, 1.0) * 255.0));
    }
    // Any cell darker than white shows something drawn on the page, which is then not blank paper
    // (a page filled evenly with black is drawn on too).
    const bool white = std::all_of(model.grayGrid.begin(), model.grayGrid.end(),
                                   [](std::uint8_t cell) { return cell == 255; });
    if (!white) model.synopsis.drawing = PDFPageSynopsis::Drawing::some;
  }
  model.synopsis.paragraphCount = static_cast<std::int64_t>(Tokenizer::paragraphs(model.text).size());
  model.synopsis.wordCount = words;
  model.synopsis.imageCount = structure ? structure->imageCount : 0;
  model.synopsis.excerpt = PDFPageSynopsis::excerptOf(model.text, kExcerptLimit);
  return model;
}

// The model of an opened document, whose structure is to be read by `openedBy`.
PDFDocumentModel modelDocument(Session& session, const std::stop_token& stop, pdf_internal::Deadline openedBy) {
  WorkClock clock{stop};
  PDFDocumentModel model;
  if (session.isLocked()) {
    // Opened without its user password, the document shows nothing but the fact that it is encrypted.
    model.isEncrypted = true;
    model.isLocked = true;
    return model;
  }
  model.isEncrypted = session.isEncrypted();
  pdf_internal::DocumentStructure structure;
  if (session.readStructure(clock.stop, openedBy, structure) != pdf_backend::Status::ok) {
    // Out of time, or the reader failed on it: its attributes and pages are unknown.
    notOpened(clock.stop, openedBy);
  }
  model.attributes = structure.attributes;

  const int pageCount = std::clamp(session.pageCount(), 0, kMaximumPages);
  model.pages.reserve(static_cast<std::size_t>(std::min(pageCount, 4096)));
  for (int i = 0; i < pageCount; ++i) {
    checkCancellation(clock.stop);
    const pdf_internal::PageStructure* pageStructure =
        structure.available && static_cast<std::size_t>(i) < structure.pages.size() ? &structure.pages[i] : nullptr;
    if (std::optional<PDFPageModel> page = modelPage(session, i, pageStructure, clock)) {
      model.pages.push_back(std::move(*page));
    }
  }
  return model;
}

// A read-only descriptor of a regular file, checked before and after opening as the core's own
// reader does, so that a FIFO or a device is never opened for reading.
class RegularFile {
 public:
  explicit RegularFile(const std::filesystem::path& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) fail("cannot open file", path, errno);
    if (!S_ISREG(before.st_mode)) {
      throw DrevalonError::unreadableItem(internal::notRegularFileReason(path, before.st_mode));
    }
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail("cannot open file", path, errno);
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
      const int error = errno;
      ::close(fd_);
      fail("cannot examine file", path, error);
    }
    if (!S_ISREG(opened.st_mode)) {
      ::close(fd_);
      throw DrevalonError::unreadableItem(internal::notRegularFileReason(path, opened.st_mode));
    }
  }
  ~RegularFile() { ::close(fd_); }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  int descriptor() const { return fd_; }

 private:
  [[noreturn]] static void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
  }
  int fd_ = -1;
};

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

namespace pdf_internal {

namespace {

std::mutex timeLimitsMutex;
TimeLimits timeLimitsInForce;

}  // namespace

TimeLimits timeLimits() {
  const std::lock_guard<std::mutex> lock(timeLimitsMutex);
  return timeLimitsInForce;
}

ScopedTimeLimitsForTesting::ScopedTimeLimitsForTesting(const TimeLimits& limits) {
  const std::lock_guard<std::mutex> lock(timeLimitsMutex);
  previous_ = timeLimitsInForce;
  timeLimitsInForce = limits;
}

ScopedTimeLimitsForTesting::~ScopedTimeLimitsForTesting() {
  const std::lock_guard<std::mutex> lock(timeLimitsMutex);
  timeLimitsInForce = previous_;
}

}  // namespace pdf_internal

std::vector<std::string> PDFPageModel::paragraphs() const { return Tokenizer::paragraphs(text); }

std::string PDFPageModel::fingerprint() const {
  if (unreadable) return "unreadable:" + std::to_string(index);
  if (!text.empty()) return "text:" + textHash;
  return "render:" + std::to_string(renderHash);
}

bool PDFDocumentModel::isTextless() const {
  return std::all_of(pages.begin(), pages.end(), [](const PDFPageModel& p) { return p.text.empty(); });
}

std::int64_t PDFDocumentModel::unreadablePageCount() const {
  return std::count_if(pages.begin(), pages.end(), [](const PDFPageModel& p) { return p.unreadable; });
}

PDFDocumentModel PDFReader::read(std::span<const std::uint8_t> bytes) const {
  const std::stop_token stop = currentStopToken();
  const pdf_internal::Deadline openedBy = openingDeadline();
  const std::unique_ptr<Session> session = Session::openBytes(bytes, openedBy, stop);
  return modelDocument(*session, stop, openedBy);
}

PDFDocumentModel PDFReader::readFile(const std::filesystem::path& path) const {
  const RegularFile file(path);
  const std::stop_token stop = currentStopToken();
  const pdf_internal::Deadline openedBy = openingDeadline();
  const std::unique_ptr<Session> session = Session::openFile(file.descriptor(), kWholeFileLimit, openedBy, stop);
  return modelDocument(*session, stop, openedBy);
}

PDFDocumentModel PDFReader::read(const ComparisonItem& item) const {
  if (const auto* memory = item.source().asInMemory()) return read(std::span<const std::uint8_t>(memory->data));
  return withSecurityScopedAccess(item, [this](const std::filesystem::path& url) { return readFile(url); });
}

struct PDFPageRenderer::State {
  std::mutex mutex;  // one drawing at a time: the session is one conversation with its worker
  std::unique_ptr<Session> session;
};

PDFPageRenderer::PDFPageRenderer(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>()) {
  state_->session = Session::openBytes(bytes, openingDeadline(), currentStopToken());
}

PDFPageRenderer::~PDFPageRenderer() = default;
PDFPageRenderer::PDFPageRenderer(PDFPageRenderer&&) noexcept = default;
PDFPageRenderer& PDFPageRenderer::operator=(PDFPageRenderer&&) noexcept = default;

int PDFPageRenderer::pageCount() const {
  if (!state_ || state_->session->isLocked()) return 0;
  return std::max(0, state_->session->pageCount());
}

bool PDFPageRenderer::drawPage(int index, int boundsWidth, int boundsHeight, pdf_backend::Picture& out) const {
  if (index < 0 || index >= pageCount() || boundsWidth <= 0 || boundsHeight <= 0) return false;
  // A page that cannot be drawn in the time a page may take is shown as one that cannot be drawn.
  const std::stop_token stop = currentStopToken();
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->session->render(index, boundsWidth, boundsHeight, stop,
                                 std::chrono::steady_clock::now() + PDFReader::kPageTimeLimit,
                                 out) == pdf_backend::Status::ok;
}

}  // namespace drevalon
