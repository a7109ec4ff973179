#include "text/internal/text_scan.h"

#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon::text_internal {

namespace {

using Kind = Tokenizer::CharacterKind;

bool isAsciiByte(unsigned char c) { return c < 0x80; }

// ICU takes int32_t offsets; a stretch never grows past this, and a text without any safe boundary
// over a whole gigabyte is cut at a scalar start (the only place where the walk may differ from a
// whole-text segmentation, and only inside such a pathological stretch).
constexpr std::size_t kMaxStretch = std::size_t{1} << 30;

// The scalar that ends just before `j` (j > 0).
char32_t scalarBefore(const unsigned char* s, std::size_t j) {
  std::size_t start = j - 1;
  while (start > 0 && j - start < 4 && (s[start] & 0xC0) == 0x80) --start;
  const unicode::DecodedScalar d =
      unicode::decodeScalar(std::string_view(reinterpret_cast<const char*>(s) + start, j - start));
  return (d.valid && d.length == j - start) ? d.scalar : 0xFFFD;
}

// Whether every segmentation breaks at j (0 < j < n) and no rule looks back across it:
//   - between two ASCII characters other than CR LF (no ASCII character extends, prepends, joins
//     or pairs);
//   - before or after a control character, except inside CR LF;
//   - before a space, unless a prepended concatenation mark precedes it.
bool safeBoundary(const unsigned char* s, std::size_t j) {
  const unsigned char a = s[j - 1];
  const unsigned char b = s[j];
  if (a == '\r' && b == '\n') return false;
  if (isAsciiByte(a) && isAsciiByte(b)) return true;
  if (b < 0x20 || a < 0x20) return true;
  if (b == ' ') {
    const char32_t previous = scalarBefore(s, j);
    return u_getIntPropertyValue(static_cast<UChar32>(previous), UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_PREPEND;
  }
  return false;
}

}  // namespace

// A break iterator over one long stretch, walked lazily.
struct ClusterCursor::Streaming {
  UText text = UTEXT_INITIALIZER;
  UBreakIterator* iterator = nullptr;
  std::int32_t last = 0;
  std::int32_t length = 0;

  Streaming(const char* data, std::size_t size) : length(static_cast<std::int32_t>(size)) {
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&text, data, static_cast<int64_t>(size), &status);
    iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(iterator, &text, &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU grapheme break rules are not available");
    last = ubrk_first(iterator);
  }
  ~Streaming() {
    if (iterator != nullptr) ubrk_close(iterator);
    utext_close(&text);
  }
  // The end of the next character, relative to the stretch.
  std::int32_t next() {
    const std::int32_t b = ubrk_next(iterator);
    // Never skip or repeat bytes, whatever the iterator reports.
    last = (b == UBRK_DONE || b <= last || b > length) ? length : b;
    return last;
  }
};

ClusterCursor::ClusterCursor(std::string_view text, ScanLimits limits) : text_(text), limits_(limits) {}
ClusterCursor::~ClusterCursor() = default;

void ClusterCursor::openStretch() {
  const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  std::size_t j = pos_ + 1;
  while (j < n) {
    if (j - pos_ >= kMaxStretch) {
      while (j > pos_ + 1 && (s[j] & 0xC0) == 0x80) --j;
      break;
    }
    if (safeBoundary(s, j) && (j - pos_ >= limits_.minStretch || (isAsciiByte(s[j - 1]) && isAsciiByte(s[j])))) break;
    ++j;
  }
  stretchBase_ = pos_;
  stretchEnd_ = j;
  listed_.clear();
  listedNext_ = 0;
  streaming_.reset();
  const std::string_view stretch = text_.substr(pos_, j - pos_);
  if (stretch.size() <= limits_.listedStretchMax) {
    for (std::string_view c : unicode::graphemes(stretch)) {
      listed_.push_back(static_cast<std::uint32_t>(c.data() + c.size() - stretch.data()));
    }
  } else {
    streaming_ = std::make_unique<Streaming>(stretch.data(), stretch.size());
  }
}

bool ClusterCursor::next(std::size_t& start, std::size_t& end) {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  if (pos_ >= stretchEnd_) {
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    const unsigned char c = s[pos_];
    if (isAsciiByte(c) && (pos_ + 1 == n || isAsciiByte(s[pos_ + 1]))) {
      start = pos_;
      end = (c == '\r' && pos_ + 1 < n && s[pos_ + 1] == '\n') ? pos_ + 2 : pos_ + 1;
      pos_ = end;
      return true;
    }
    openStretch();
  }
  start = pos_;
  if (streaming_) {
    end = stretchBase_ + static_cast<std::size_t>(streaming_->next());
  } else if (listedNext_ < listed_.size()) {
    end = stretchBase_ + listed_[listedNext_++];
  } else {
    end = stretchEnd_;
  }
  if (end <= start) end = stretchEnd_;
  pos_ = end;
  return true;
}

namespace {

// ASCII whitespace: TAB, LF, VT, FF, CR and space.
bool isAsciiWhitespace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool isWhitespaceCharacter(std::string_view text, std::size_t start, std::size_t end) {
  const auto c = static_cast<unsigned char>(text[start]);
  if (isAsciiByte(c)) return isAsciiWhitespace(c);
  return unicode::isWhitespace(text.substr(start, end - start));
}

Kind kindOf(std::string_view text, std::size_t start, std::size_t end) {
  return Tokenizer::characterKind(text.substr(start, end - start));
}

}  // namespace

WhitespacePieceCursor::WhitespacePieceCursor(std::string_view text, ScanLimits limits)
    : text_(text), clusters_(text, limits) {}

std::optional<std::string_view> WhitespacePieceCursor::next() {
  std::size_t start = 0, end = 0;
  do {
    if (!clusters_.next(start, end)) return std::nullopt;
  } while (isWhitespaceCharacter(text_, start, end));
  const std::size_t pieceStart = start;
  std::size_t pieceEnd = end;
  while (clusters_.next(start, end) && !isWhitespaceCharacter(text_, start, end)) pieceEnd = end;
  return text_.substr(pieceStart, pieceEnd - pieceStart);
}

TokenCursor::TokenCursor(std::string_view text, ScanLimits limits) : text_(text), clusters_(text, limits) {}

std::optional<WordToken> TokenCursor::next() {
  std::size_t start = 0, end = 0;
  if (havePending_) {
    start = pendingStart_;
    end = pendingEnd_;
    havePending_ = false;
  } else if (!clusters_.next(start, end)) {
    return std::nullopt;
  }
  const Kind kind = kindOf(text_, start, end);
  const std::size_t tokenStart = start;
  std::size_t tokenEnd = end;
  if (kind != Kind::punctuation) {
    while (clusters_.next(start, end)) {
      if (kindOf(text_, start, end) != kind) {
        havePending_ = true;
        pendingStart_ = start;
        pendingEnd_ = end;
        break;
      }
      tokenEnd = end;
    }
  }
  return WordToken{text_.substr(tokenStart, tokenEnd - tokenStart), kind};
}

std::string whitespaceNormalized(std::string_view text) {
  std::string out;
  WhitespacePieceCursor pieces(text);
  while (auto piece = pieces.next()) {
    if (!out.empty()) out.push_back(' ');
    out.append(*piece);
  }
  return out;
}

namespace {

// The whitespace-normalised form of a text as a stream of byte chunks: the pieces, with one space
// before every piece but the first of the whole text.
class JoinedPieces {
 public:
  JoinedPieces(std::string_view text, bool piecesBefore) : pieces_(text), piecesBefore_(piecesBefore) {}

  // The next non-empty chunk, or an empty view at the end.
  std::string_view next() {
    if (!pendingPiece_.empty()) {
      const std::string_view piece = pendingPiece_;
      pendingPiece_ = {};
      return piece;
    }
    std::optional<std::string_view> piece = pieces_.next();
    if (!piece) return {};
    if (piecesBefore_) {
      pendingPiece_ = *piece;
      return " ";
    }
    piecesBefore_ = true;
    return *piece;
  }

 private:
  WhitespacePieceCursor pieces_;
  bool piecesBefore_;
  std::string_view pendingPiece_;
};

bool isAsciiControlWhitespace(unsigned char c) { return c >= 0x09 && c <= 0x0D; }

// A place up to which two texts with the same bytes before it have the same normalised start, and
// after which both continue between pieces: right after an ASCII whitespace character that
// nothing joins with, before an ASCII character (or the end) on both sides.
bool settledBetweenPieces(std::string_view a, std::string_view b, std::size_t p) {
  if (p == 0) return true;
  const auto c = static_cast<unsigned char>(a[p - 1]);
  if (!isAsciiWhitespace(c)) return false;
  const bool aEnds = p == a.size(), bEnds = p == b.size();
  if ((!aEnds && !isAsciiByte(static_cast<unsigned char>(a[p]))) ||
      (!bEnds && !isAsciiByte(static_cast<unsigned char>(b[p]))))
    return false;
  if (c == '\r' && ((!aEnds && a[p] == '\n') || (!bEnds && b[p] == '\n'))) return false;
  // A space right after a prepended concatenation mark belongs to that mark's character.
  if (!isAsciiControlWhitespace(c) && p >= 2 && !isAsciiByte(static_cast<unsigned char>(a[p - 2]))) return false;
  return true;
}

constexpr std::size_t kSettleSearch = 4096;

}  // namespace

bool sameWhitespaceNormalized(std::string_view a, std::string_view b) {
  // The common start needs no walk: back off to a settled place and compare from there on.
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t common = 0;
  while (common < limit && a[common] == b[common]) ++common;
  std::size_t p = common;
  const std::size_t floor = common > kSettleSearch ? common - kSettleSearch : 0;
  while (p > floor && !settledBetweenPieces(a, b, p)) --p;
  if (!settledBetweenPieces(a, b, p)) p = 0;
  const bool piecesBefore = p > 0 && WhitespacePieceCursor(a.substr(0, p)).next().has_value();

  JoinedPieces streamA(a.substr(p), piecesBefore), streamB(b.substr(p), piecesBefore);
  std::string_view chunkA = streamA.next(), chunkB = streamB.next();
  for (std::size_t steps = 1;; ++steps) {
    if ((steps & 0xFFFF) == 0) checkCancellation();
    if (chunkA.empty() || chunkB.empty()) return chunkA.empty() && chunkB.empty();
    const std::size_t n = std::min(chunkA.size(), chunkB.size());
    if (chunkA.substr(0, n) != chunkB.substr(0, n)) return false;
    chunkA.remove_prefix(n);
    chunkB.remove_prefix(n);
    if (chunkA.empty()) chunkA = streamA.next();
    if (chunkB.empty()) chunkB = streamB.next();
  }
}

namespace {

const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC data is not available");
    return n;
  }();
  return *instance;
}

bool isAsciiText(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p) & 0x80) return false;
  }
  return true;
}

// ICU answers in int32_t lengths; longer texts are checked in pieces cut before an ASCII space or
// control character, which neither composes with what precedes it nor reorders with what follows.
bool isNFC(std::string_view text) {
  const icu::Normalizer2& nfc = nfcNormalizer();
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > kPiece) {
      cut = kPiece;
      while (cut > 0 && static_cast<unsigned char>(text[cut]) > 0x20) --cut;
      if (cut == 0) return false;  // no safe cut: let the caller normalise
    }
    UErrorCode status = U_ZERO_ERROR;
    const UBool yes = nfc.isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(cut)), status);
    if (U_FAILURE(status) || !yes) return false;
    text.remove_prefix(cut);
  }
  return true;
}

}  // namespace

std::string_view nfcView(std::string_view text, std::string& storage) {
  if (isAsciiText(text)) return text;
  if (unicode::isValidUTF8(text) && isNFC(text)) return text;
  storage = unicode::nfc(text);
  return storage;
}

bool containsCR(std::string_view text) { return text.find('\r') != std::string_view::npos; }

std::string replacingCRLF(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", from)) {
    out.append(text.substr(from, at - from));
    out.push_back('\n');
    from = at + 2;
  }
  out.append(text.substr(from));
  return out;
}

bool equalWithCRLFAsLF(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  const std::size_t n = a.size(), m = b.size();
  // The next CR of each side is searched for again only once the walk has passed it, so each side
  // is scanned once in all: searching from every stop would rescan a side without CR to its end for
  // every CR of the other side, quadratic in the number of lines.
  std::size_t crA = std::min(a.find('\r'), n);
  std::size_t crB = std::min(b.find('\r'), m);
  for (;;) {
    // Equal stretches up to the next CR of either side are compared in one go.
    if (crA < i) crA = std::min(a.find('\r', i), n);
    if (crB < j) crB = std::min(b.find('\r', j), m);
    const std::size_t run = std::min(crA - i, crB - j);
    if (a.compare(i, run, b, j, run) != 0) return false;
    i += run;
    j += run;
    if (i == n || j == m) break;
    // One side stands at a CR; read CR LF as LF on both sides.
    const char ca = (a[i] == '\r' && i + 1 < n && a[i + 1] == '\n') ? '\n' : a[i];
    const char cb = (b[j] == '\r' && j + 1 < m && b[j + 1] == '\n') ? '\n' : b[j];
    if (ca != cb) return false;
    i += (a[i] == '\r' && ca == '\n') ? 2 : 1;
    j += (b[j] == '\r' && cb == '\n') ? 2 : 1;
  }
  return i == n && j == m;
}

}  // namespace drevalon::text_internal
