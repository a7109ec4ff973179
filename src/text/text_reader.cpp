#include "text/text_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "text/internal/decoding.h"
#include "text/internal/paragraph_views.h"
#include "platform/unicode.h"
#include "platform/cancellation.h"
#include "text/internal/text_scan.h"

namespace drevalon {

namespace {

std::string lineNormalized(std::string_view text) {
  // CR LF and a lone CR both become LF; the stretches between CRs are copied in one piece each.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', from)) {
    out.append(text.substr(from, cr - from));
    out.push_back('\n');
    from = (cr + 1 < text.size() && text[cr + 1] == '\n') ? cr + 2 : cr + 1;
  }
  out.append(text.substr(from));
  return out;
}

enum class MarkedForm { utf32BigEndian, utf32LittleEndian, utf8, utf16BigEndian, utf16LittleEndian };

struct Mark {
  MarkedForm form;
  std::array<std::uint8_t, 4> bytes;
  std::size_t length;
};

// In the order they are tried.
constexpr std::array<Mark, 5> kMarks{{
    {MarkedForm::utf32BigEndian, {0x00, 0x00, 0xFE, 0xFF}, 4},
    {MarkedForm::utf32LittleEndian, {0xFF, 0xFE, 0x00, 0x00}, 4},
    {MarkedForm::utf8, {0xEF, 0xBB, 0xBF, 0}, 3},
    {MarkedForm::utf16BigEndian, {0xFE, 0xFF, 0, 0}, 2},
    {MarkedForm::utf16LittleEndian, {0xFF, 0xFE, 0, 0}, 2},
}};

std::optional<TextDocument> decodeMarked(const Mark& mark, std::span<const std::uint8_t> rest) {
  std::optional<std::string> text;
  TextEncoding encoding = TextEncoding::utf8();
  switch (mark.form) {
    case MarkedForm::utf32BigEndian:
      text = text_internal::decodeUTF32(rest, true);
      encoding = TextEncoding::utf32BigEndian();
      break;
    case MarkedForm::utf32LittleEndian:
      text = text_internal::decodeUTF32(rest, false);
      encoding = TextEncoding::utf32LittleEndian();
      break;
    case MarkedForm::utf8:
      text = text_internal::decodeUTF8(rest);
      break;
    case MarkedForm::utf16BigEndian:
      text = text_internal::decodeUTF16(rest, true);
      encoding = TextEncoding::utf16BigEndian();
      break;
    case MarkedForm::utf16LittleEndian:
      text = text_internal::decodeUTF16(rest, false);
      encoding = TextEncoding::utf16LittleEndian();
      break;
  }
  if (!text) return std::nullopt;
  return TextDocument(std::move(*text), std::move(encoding), true);
}

// Why a marked form's remainder did not decode, for the message when nothing else reads the data.
std::string markedFailure(const Mark& mark, std::size_t remainderSize) {
  switch (mark.form) {
    case MarkedForm::utf32BigEndian:
    case MarkedForm::utf32LittleEndian:
      return remainderSize % 4 != 0
                 ? "it starts with a UTF-32 byte-order mark, but its length is not a whole number of 4-byte units"
                 : "it starts with a UTF-32 byte-order mark, but holds a value that is no Unicode character";
    case MarkedForm::utf16BigEndian:
    case MarkedForm::utf16LittleEndian:
      return remainderSize % 2 != 0
                 ? "it starts with a UTF-16 byte-order mark, but holds an odd number of bytes"
                 : "it starts with a UTF-16 byte-order mark, but holds a surrogate without its other half";
    case MarkedForm::utf8: return "it starts with a UTF-8 byte-order mark, but is not valid UTF-8";
  }
  return {};
}

}  // namespace

TextDocument::TextDocument(std::string content, TextEncoding encoding, bool hadBOM)
    : TextDocument(
          [&] {
            auto storage = std::make_shared<Storage>();
            storage->decoded = std::move(content);
            storage->content = storage->decoded;
            return storage;
          }(),
          std::move(encoding), hadBOM) {}

TextDocument::TextDocument(std::shared_ptr<Storage> storage, TextEncoding encoding, bool hadBOM)
    : encoding_(std::move(encoding)), hadBOM_(hadBOM), lineEnding_(classifyLineEndings(storage->content)) {
  if (text_internal::containsCR(storage->content)) {
    storage->lineNormalized = lineNormalized(storage->content);
    storage->paragraphs = text_internal::paragraphViews(storage->lineNormalized);
  } else {
    storage->paragraphs = text_internal::paragraphViews(storage->content);
  }
  storage_ = std::move(storage);
}

TextDocument TextDocument::adoptingUTF8(std::vector<std::uint8_t> bytes, std::size_t offset, bool hadBOM) {
  auto storage = std::make_shared<Storage>();
  storage->adopted = std::move(bytes);
  storage->content = std::string_view(reinterpret_cast<const char*>(storage->adopted.data()), storage->adopted.size())
                         .substr(offset);
  return TextDocument(std::move(storage), TextEncoding::utf8(), hadBOM);
}

std::vector<SharedText> TextDocument::sharedParagraphs() const {
  std::vector<SharedText> out;
  out.reserve(storage_->paragraphs.size());
  const std::stop_token stop = currentStopToken();
  for (std::string_view p : storage_->paragraphs) {
    // Millions of paragraphs: a cancelled comparison stops between slices.
    if ((out.size() & 0xFFFF) == 0) checkCancellation(stop);
    out.emplace_back(storage_, p);
  }
  return out;
}

std::string TextDocument::normalizedContent() const { return text_internal::whitespaceNormalized(content()); }

TextDocument::LineEnding TextDocument::classifyLineEndings(std::string_view text) {
  // CR and LF bytes are always the scalars themselves in UTF-8, so bytes can be walked directly.
  if (!text_internal::containsCR(text)) {
    return text.find('\n') == std::string_view::npos ? LineEnding::none : LineEnding::lf;
  }
  bool lf = false, crlf = false, loneCR = false;
  bool previousCR = false;
  for (char c : text) {
    if (c == '\n') {
      (previousCR ? crlf : lf) = true;
    } else if (previousCR) {
      loneCR = true;
    }
    previousCR = (c == '\r');
  }
  if (previousCR) loneCR = true;
  const int kinds = int{lf} + int{crlf} + int{loneCR};
  if (kinds == 0) return LineEnding::none;
  if (kinds > 1) return LineEnding::mixed;
  return lf ? LineEnding::lf : crlf ? LineEnding::crlf : LineEnding::cr;
}

const char* rawValue(TextDocument::LineEnding lineEnding) {
  switch (lineEnding) {
    case TextDocument::LineEnding::lf: return "LF";
    case TextDocument::LineEnding::crlf: return "CRLF";
    case TextDocument::LineEnding::cr: return "CR";
    case TextDocument::LineEnding::mixed: return "mixed";
    case TextDocument::LineEnding::none: return "none";
  }
  return "none";
}

std::optional<TextDocument::LineEnding> lineEndingFromRawValue(std::string_view raw) {
  using L = TextDocument::LineEnding;
  for (L value : {L::lf, L::crlf, L::cr, L::mixed, L::none}) {
    if (raw == rawValue(value)) return value;
  }
  return std::nullopt;
}

TextDocument TextReader::read(std::span<const std::uint8_t> data) const {
  return read(std::vector<std::uint8_t>(data.begin(), data.end()));
}

TextDocument TextReader::read(std::vector<std::uint8_t>&& data) const {
  auto isUTF8 = [](std::span<const std::uint8_t> bytes) {
    return unicode::isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  // The first mark that matched but whose remainder did not decode: with NUL bytes in the data
  // nothing else reads it, and the message then says what is wrong with the marked form.
  std::optional<std::string> markFailure;
  for (const Mark& mark : kMarks) {
    if (data.size() < mark.length || std::memcmp(data.data(), mark.bytes.data(), mark.length) != 0) continue;
    if (mark.form == MarkedForm::utf8) {
      if (isUTF8(std::span<const std::uint8_t>(data).subspan(mark.length))) {
        return TextDocument::adoptingUTF8(std::move(data), mark.length, true);
      }
      if (!markFailure) markFailure = markedFailure(mark, data.size() - mark.length);
      continue;
    }
    if (auto document = decodeMarked(mark, std::span<const std::uint8_t>(data).subspan(mark.length))) {
      return std::move(*document);
    }
    if (!markFailure) markFailure = markedFailure(mark, data.size() - mark.length);
  }
  if (isUTF8(data)) return TextDocument::adoptingUTF8(std::move(data), 0, false);
  if (std::memchr(data.data(), 0, data.size()) != nullptr) {
    if (markFailure) throw TextReadError::undecodable("Not a decodable text file: " + *markFailure);
    throw TextReadError::undecodable("Not a decodable text file: it holds NUL bytes and has no byte-order mark");
  }
  if (std::optional<text_internal::LegacyReading> reading = text_internal::readLegacy(data)) {
    return TextDocument(std::move(reading->text), TextEncoding::named(reading->encoding), false);
  }
  throw TextReadError::undecodable(
      "Not a decodable text file: it is not valid UTF-8 and none of the supported encodings decodes it");
}

bool TextReader::startShowsNoText(std::span<const std::uint8_t> start) {
  if (start.empty()) return false;  // no bytes, no pointer to compare
  // A mark, or the beginning of one, lets a marked form decode NUL bytes.
  for (const Mark& mark : kMarks) {
    const std::size_t n = std::min(mark.length, start.size());
    if (std::memcmp(start.data(), mark.bytes.data(), n) == 0) return false;
  }
  if (std::memchr(start.data(), 0, start.size()) == nullptr) return false;
  // The last character may continue past the start: up to three bytes that begin a sequence
  // longer than what is left of them are set aside.
  std::size_t end = start.size();
  for (std::size_t back = 1; back <= 3 && back <= start.size(); ++back) {
    const std::uint8_t byte = start[start.size() - back];
    if (byte >= 0x80 && byte <= 0xBF) continue;  // a continuation byte: look further back
    // The length a lead byte announces; a byte that leads nothing (ASCII, C0, C1, F5 to FF) is
    // no beginning of a longer character.
    const std::size_t length = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
    if (length > back) end = start.size() - back;
    break;
  }
  const std::span<const std::uint8_t> whole = start.first(end);
  return !unicode::isValidUTF8(std::string_view(reinterpret_cast<const char*>(whole.data()), whole.size()));
}

}  // namespace drevalon
