// Turning a text file's bytes into text: `TextReader` finds the encoding, decodes strictly and returns
// a `TextDocument` with the decoded text, its encoding, whether a byte-order mark was present, its
// line-ending convention and its paragraphs.
//
//   TextDocument doc = TextReader().read(std::move(bytes)); // throws TextReadError when undecodable
//   shortName(doc.encoding());                              // "UTF-8"
//   rawValue(doc.lineEnding());                             // "CRLF"
//   for (std::string_view p : doc.paragraphs()) { ... }     // valid while any copy of doc lives
//
// How the encoding is found, in this order:
//   1. Byte-order marks: UTF-32BE 00 00 FE FF, UTF-32LE FF FE 00 00, UTF-8 EF BB BF, UTF-16BE FE FF,
//      UTF-16LE FF FE. A matching mark whose remainder does not decode strictly does not end the
//      search: the next candidate is tried (FF FE 00 00 41 00 is UTF-16LE "\0A").
//   2. Strict UTF-8 over all bytes (pure ASCII included).
//   3. Encoding detection (ICU), limited to TextEncoding::legacyEncodings(), never lossy: the
//      detector's candidates are tried in its order of confidence and the first one that decodes
//      every byte wins. Data that holds a NUL byte is never handed to detection: without a
//      byte-order mark such data is binary, and a single-byte code page would "decode" anything.
//   4. Otherwise TextReadError (undecodable), whose text says why: the data is no text.
// Strict means no replacement characters: UTF-16 of odd length or with unpaired surrogates, UTF-32
// beyond U+10FFFF or with surrogates, overlong or surrogate UTF-8 all fail.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/shared_text.h"
#include "text/text_encoding.h"

namespace drevalon {

// The bytes could not be decoded by any of the reader's ways. `what()` is the reason shown to the user.
class TextReadError : public std::runtime_error {
 public:
  enum class Kind { undecodable };

  static TextReadError undecodable(const std::string& reason) { return TextReadError(Kind::undecodable, reason); }
  Kind kind() const { return kind_; }

 private:
  TextReadError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
  Kind kind_;
};

class TextDocument {
 public:
  // The line-ending convention of a text; `mixed` when two or three kinds occur, `none` when no
  // line break occurs (the empty text too). U+0085, U+2028, U+2029, FF and VT are not line breaks.
  enum class LineEnding { lf, crlf, cr, mixed, none };

  // Builds a document exactly as the reader does: line ending classified, paragraphs cut after
  // CR LF and then lone CR became LF.
  TextDocument(std::string content, TextEncoding encoding, bool hadBOM);

  // The decoded text without the byte-order mark, line endings untouched.
  std::string_view content() const { return storage_->content; }
  const TextEncoding& encoding() const { return encoding_; }
  bool hadBOM() const { return hadBOM_; }
  LineEnding lineEnding() const { return lineEnding_; }
  // The paragraphs of the line-normalised content (Tokenizer::paragraphs). The views point into
  // storage that every copy of this document shares.
  const std::vector<std::string_view>& paragraphs() const { return storage_->paragraphs; }
  // The same paragraphs as texts that keep this document's storage alive.
  std::vector<SharedText> sharedParagraphs() const;

  // The content cut at every whitespace character (White_Space of its first scalar, line breaks
  // included), empty pieces dropped, the rest joined with single spaces. Computed on each call.
  std::string normalizedContent() const;

  // The line-ending classification alone.
  static LineEnding classifyLineEndings(std::string_view text);

 private:
  friend class TextReader;

  struct Storage {
    std::string decoded;                 // the text, when decoding built it
    std::vector<std::uint8_t> adopted;   // or the file's own bytes, when they were valid UTF-8
    std::string_view content;            // into one of the two
    std::string lineNormalized;  // content with CR LF and lone CR as LF; empty when content has no CR
    std::vector<std::string_view> paragraphs;
  };

  // Takes over UTF-8 bytes that were checked valid, from `offset` on, without copying them.
  static TextDocument adoptingUTF8(std::vector<std::uint8_t> bytes, std::size_t offset, bool hadBOM);
  TextDocument(std::shared_ptr<Storage> storage, TextEncoding encoding, bool hadBOM);

  std::shared_ptr<const Storage> storage_;
  TextEncoding encoding_;
  bool hadBOM_;
  LineEnding lineEnding_;
};

// "LF", "CRLF", "CR", "mixed", "none".
const char* rawValue(TextDocument::LineEnding lineEnding);
// Exact, case-sensitive match of one of the five raw values.
std::optional<TextDocument::LineEnding> lineEndingFromRawValue(std::string_view rawValue);

class TextReader {
 public:
  TextReader() = default;

  // The document of the file's bytes; throws TextReadError when no way of decoding succeeds.
  // Valid UTF-8 (with or without its mark) is taken over as it is, without a copy.
  TextDocument read(std::vector<std::uint8_t>&& data) const;
  TextDocument read(std::span<const std::uint8_t> data) const;

  // Whether the first bytes of some data already show that read() refuses the whole: they begin
  // with no byte-order mark (nor a part of one), hold a NUL byte, and are no UTF-8 even when a
  // character cut at their end is set aside. A caller can then leave a large file unread. False
  // says nothing: the rest may still decide either way.
  static bool startShowsNoText(std::span<const std::uint8_t> start);
};

}  // namespace drevalon
