// JsonStringCaps: shortens every string of a JSON text to a fixed length while the text is read,
// so that a preview never holds, decodes or lays out a huge string. A file manager runs the
// thumbnailer on its own while a person browses; one 50 MB reason must not cost seconds and
// gigabytes.
//
// The text stays valid JSON with the same structure: a string longer than the cap keeps its first
// `cap` bytes, cut only between whole characters (never inside a UTF-8 sequence, an escape or a
// surrogate pair), followed by "…". Runs of white space between tokens become one space. What is
// cut away is not checked: a string whose only fault lies past the cap is read as valid.
//
//   JsonStringCaps caps(4096);
//   std::string out;
//   caps.feed(chunk.data(), chunk.size(), out);   // as often as there are chunks
//   caps.release(out, settled);                    // optionally: take what is final so far
#pragma once

#include <cstddef>
#include <string>

namespace drevalon::preview {

class JsonStringCaps {
 public:
  explicit JsonStringCaps(std::size_t cap) : cap_(cap) {}

  // Appends the capped form of `data` to `out`; chunks may end anywhere.
  void feed(const char* data, std::size_t size, std::string& out);
  // Moves the front of `out` that no later feed can change (all of it but a string still being
  // read, which may yet be cut) to the end of `settled`, so text can be handed on piece by piece
  // while `out` holds no more than one string's cap.
  void release(std::string& out, std::string& settled);
  // Whether any string was shortened so far.
  bool shortened() const { return shortened_; }

 private:
  enum class State { outside, inString, afterBackslash, inUnicodeEscape, skipping, skippingEscape };

  void startUnit(std::string& out, unsigned char byte);

  std::size_t cap_;
  State state_ = State::outside;
  bool lastWasSpace_ = false;
  bool shortened_ = false;
  // Where the current string's contents start in `out`, and the last place it may be cut.
  std::size_t stringStart_ = 0;
  std::size_t safeCut_ = 0;
  // A \u escape being read: its digits so far and their value; whether the last whole escape was
  // the first half of a surrogate pair, which must not be parted from its second half.
  int unicodeDigits_ = 0;
  unsigned unicodeValue_ = 0;
  bool highSurrogatePending_ = false;
};

}  // namespace drevalon::preview
