#include "text/internal/paragraph_views.h"

#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon::text_internal {

namespace {

// Blank: nothing but whole scalars of general category Zs and TAB.
bool isBlank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      if (c != ' ' && c != '\t') return false;
      ++i;
      continue;
    }
    const unicode::DecodedScalar d = unicode::decodeScalar(line.substr(i));
    if (!d.valid || !unicode::isInWhitespaces(d.scalar)) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

std::vector<std::string_view> paragraphViews(std::string_view text) {
  std::vector<std::string_view> result;
  bool pending = false;
  std::size_t pendingStart = 0, pendingEnd = 0;
  std::size_t lineStart = 0;
  auto takeLine = [&](std::size_t lineEnd) {
    if (isBlank(text.substr(lineStart, lineEnd - lineStart))) {
      if (pending) result.push_back(text.substr(pendingStart, pendingEnd - pendingStart));
      pending = false;
    } else {
      if (!pending) pendingStart = lineStart;
      pending = true;
      pendingEnd = lineEnd;
    }
  };
  // A text of hundreds of megabytes has millions of lines, and the list's growth faults in fresh
  // pages all along: a cancelled comparison stops between slices of lines.
  const std::stop_token stop = currentStopToken();
  std::size_t lines = 0;
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', from)) {
    if ((++lines & 0x3FFF) == 0) checkCancellation(stop);
    from = at + 1;
    if (at > 0 && text[at - 1] == '\r') continue;  // CR LF is one character, not a lone LF
    takeLine(at);
    lineStart = at + 1;
  }
  takeLine(text.size());
  if (pending) result.push_back(text.substr(pendingStart, pendingEnd - pendingStart));
  return result;
}

}  // namespace drevalon::text_internal
