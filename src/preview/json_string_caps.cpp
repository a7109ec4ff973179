#include "preview/json_string_caps.h"

#include <algorithm>

namespace drevalon::preview {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

unsigned hexValue(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return 0;
}

}  // namespace

void JsonStringCaps::startUnit(std::string& out, unsigned char byte) {
  // The place before a byte that begins a character is a place to cut, unless the byte begins the
  // second half of a surrogate pair.
  if (!isContinuation(byte) && !(byte == '\\' && highSurrogatePending_)) safeCut_ = out.size();
  if (!isContinuation(byte) && byte != '\\') highSurrogatePending_ = false;
}

void JsonStringCaps::feed(const char* data, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    switch (state_) {
      case State::outside:
        if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
          if (!lastWasSpace_) out += ' ';
          lastWasSpace_ = true;
          continue;
        }
        lastWasSpace_ = false;
        if (byte != '"') {
          // Numbers, literals and punctuation pass as they are, in one piece.
          std::size_t run = 1;
          while (i + run < size) {
            const char c = data[i + run];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"') break;
            ++run;
          }
          out.append(data + i, run);
          i += run - 1;
          continue;
        }
        out += static_cast<char>(byte);
        if (byte == '"') {
          state_ = State::inString;
          stringStart_ = safeCut_ = out.size();
          highSurrogatePending_ = false;
        }
        continue;
      case State::inString: {
        // A run of plain printable ASCII that stays within the cap: every byte of it begins a
        // character, so the last place to cut is before its last byte.
        std::size_t run = 0;
        const std::size_t room = cap_ - std::min(cap_, out.size() - stringStart_);
        while (run < room && i + run < size) {
          const auto c = static_cast<unsigned char>(data[i + run]);
          if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
          ++run;
        }
        if (run > 0) {
          out.append(data + i, run);
          safeCut_ = out.size() - 1;
          highSurrogatePending_ = false;
          i += run - 1;
          continue;
        }
      }
        if (byte == '"') {
          out += '"';
          state_ = State::outside;
          continue;
        }
        startUnit(out, byte);
        out += static_cast<char>(byte);
        if (byte == '\\') state_ = State::afterBackslash;
        break;
      case State::afterBackslash:
        out += static_cast<char>(byte);
        if (byte == 'u') {
          state_ = State::inUnicodeEscape;
          unicodeDigits_ = 0;
          unicodeValue_ = 0;
        } else {
          highSurrogatePending_ = false;
          state_ = State::inString;
        }
        break;
      case State::inUnicodeEscape:
        out += static_cast<char>(byte);
        unicodeValue_ = unicodeValue_ * 16 + hexValue(byte);
        if (++unicodeDigits_ == 4) {
          highSurrogatePending_ = unicodeValue_ >= 0xD800 && unicodeValue_ <= 0xDBFF;
          state_ = State::inString;
        }
        break;
      case State::skipping:
        if (byte == '\\') {
          state_ = State::skippingEscape;
        } else if (byte == '"') {
          out += '"';
          state_ = State::outside;
        } else if (byte < 0x20) {
          // A raw control character is no part of a JSON string: keep it, so the text stays invalid.
          out += static_cast<char>(byte);
        }
        continue;
      case State::skippingEscape:
        state_ = State::skipping;
        continue;
    }
    if (out.size() - stringStart_ > cap_) {
      const bool midEscape = state_ == State::afterBackslash;
      out.resize(safeCut_);
      out += "\xE2\x80\xA6";
      shortened_ = true;
      state_ = midEscape ? State::skippingEscape : State::skipping;
    }
  }
}

void JsonStringCaps::release(std::string& out, std::string& settled) {
  const bool open = state_ == State::inString || state_ == State::afterBackslash || state_ == State::inUnicodeEscape;
  const std::size_t final = open ? stringStart_ : out.size();
  settled.append(out, 0, final);
  out.erase(0, final);
  if (open) {
    stringStart_ -= final;
    safeCut_ -= final;
  }
}

}  // namespace drevalon::preview
