// Comparison keys of texts under Unicode canonical equivalence, shared by the diff, the tokenizer and
// the similarity measure.
//
// Two texts are canonically equivalent exactly when their keys are byte-equal. The key is the NFC form
// of the text; text that is already in NFC (always so for ASCII) is its own key and is not copied.
// Text that is not valid UTF-8 is also its own key: no valid text can equal it, and two different
// invalid byte strings stay different instead of both collapsing to U+FFFD.
//
//   std::string storage;
//   std::string_view key = canonicalKey(text, storage);  // valid while text and storage live
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon::diff_internal {

bool isASCII(std::string_view text) noexcept;

// The key of `text`: a view of `text` itself, or of `storage` after the NFC form was written there.
std::string_view canonicalKey(std::string_view text, std::string& storage);

// Owning form of the key.
std::string canonicalKeyString(std::string_view text);

// Keys of many texts, kept alive together; views stay valid while this object and the texts live.
class CanonicalKeys {
 public:
  void reserve(std::size_t n) { keys_.reserve(n); }
  void add(std::string_view text);
  std::string_view operator[](std::size_t i) const { return keys_[i]; }
  std::size_t size() const noexcept { return keys_.size(); }
  const std::vector<std::string_view>& keys() const noexcept { return keys_; }

 private:
  std::vector<std::string_view> keys_;
  std::deque<std::string> normalized_;  // deque: elements never move, so views into them stay valid
};

}  // namespace drevalon::diff_internal
