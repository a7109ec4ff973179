// Streaming walks over a text's user-perceived characters, its whitespace-separated pieces and its
// word tokens, in memory independent of the text's length.
//
// The tokenizer of the algorithms module materialises every character of a text before it cuts
// tokens, which is fine for a paragraph but not for a file of a gigabyte on one line. These cursors
// give exactly the same characters and tokens (tests hold them to it) while keeping at most one
// stretch of complex characters at a time:
//   - a run of ASCII is split byte by byte (CR LF as one character);
//   - anything else is handed to the Unicode helpers one stretch at a time, each stretch ending at a
//     boundary that no grapheme rule can join across.
//
//   text_internal::TokenCursor tokens(paragraph);
//   while (auto t = tokens.next()) if (t->kind == Tokenizer::CharacterKind::word) use(t->text);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/tokenizer.h"

namespace drevalon::text_internal {

// Tuning of the stretch handling; tests shrink these to reach every path with small texts.
struct ScanLimits {
  // A stretch of complex characters ends at the first safe boundary after this many bytes (earlier
  // only where plain ASCII resumes).
  std::size_t minStretch = 4096;
  // Stretches longer than this are segmented by a streaming break iterator instead of a list.
  std::size_t listedStretchMax = std::size_t{1} << 20;
};

class ClusterCursor {
 public:
  explicit ClusterCursor(std::string_view text, ScanLimits limits = {});
  ~ClusterCursor();
  ClusterCursor(const ClusterCursor&) = delete;
  ClusterCursor& operator=(const ClusterCursor&) = delete;

  // The next character as [start, end) byte offsets; false at the end.
  bool next(std::size_t& start, std::size_t& end);
  std::string_view text() const { return text_; }

 private:
  void openStretch();

  std::string_view text_;
  ScanLimits limits_;
  std::size_t pos_ = 0;
  // The current stretch of complex characters: listed boundaries, or a live break iterator.
  std::size_t stretchEnd_ = 0;
  std::vector<std::uint32_t> listed_;  // ends of the characters, relative to stretchBase_
  std::size_t listedNext_ = 0;
  std::size_t stretchBase_ = 0;
  struct Streaming;
  std::unique_ptr<Streaming> streaming_;
};

// The pieces between whitespace characters (White_Space of a character's first scalar).
class WhitespacePieceCursor {
 public:
  explicit WhitespacePieceCursor(std::string_view text, ScanLimits limits = {});
  std::optional<std::string_view> next();

 private:
  std::string_view text_;
  ClusterCursor clusters_;
};

struct WordToken {
  std::string_view text;
  Tokenizer::CharacterKind kind;
};

// The tokens of Tokenizer::words: maximal runs of word characters, maximal runs of whitespace
// characters, each punctuation character alone.
class TokenCursor {
 public:
  explicit TokenCursor(std::string_view text, ScanLimits limits = {});
  std::optional<WordToken> next();

 private:
  std::string_view text_;
  ClusterCursor clusters_;
  bool havePending_ = false;
  std::size_t pendingStart_ = 0, pendingEnd_ = 0;
};

// The whitespace-normalised form: the pieces joined with single spaces.
std::string whitespaceNormalized(std::string_view text);
// Whether two texts have the same whitespace-normalised form, byte for byte, without building it.
// Checks the current task's cancellation as it goes.
bool sameWhitespaceNormalized(std::string_view a, std::string_view b);

// The NFC form of `text`: a view of the text itself when it is already NFC (always so for ASCII),
// else of `storage` after the form was written there.
std::string_view nfcView(std::string_view text, std::string& storage);

// Whether the text holds a CR byte; and the text with every CR LF turned into LF.
bool containsCR(std::string_view text);
std::string replacingCRLF(std::string_view text);
// Byte equality of the two texts with every CR LF read as LF, without building either.
bool equalWithCRLFAsLF(std::string_view a, std::string_view b);

}  // namespace drevalon::text_internal
