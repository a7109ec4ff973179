#include "markdown/markdown_reader.h"

#include <algorithm>

#include "core/drevalon_error.h"
#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPathSeparator = " > ";
// Heading paths repeat their ancestors' titles in every section below them. They are held once,
// but matching sections compares whole paths, so their total length is allowed this much beyond
// the document's own size; past it the remaining sections are left out and the document is marked
// truncated, rather than multiplying the work. Real documents' paths add up to a small part of
// their text.
constexpr std::size_t kPathBytesAllowance = std::size_t{16} << 20;
constexpr std::size_t kPathBytesPerInputByte = 1;
constexpr std::size_t kLinesBetweenCancellationChecks = 1 << 14;

// Whether the user-perceived character holding byte `k - 1` of `line` ends at `k`. A "#", "`" or
// "~" followed by a combining mark is another character, so it starts no heading or fence.
bool characterEndsAt(std::string_view line, std::size_t k) {
  if (k >= line.size()) return true;
  // No ASCII character extends the one before it (CR LF aside, which never follows these marks).
  if (static_cast<unsigned char>(line[k]) < 0x80) return true;
  // The scalar after k takes at most 4 bytes, so this window settles the boundary.
  const std::vector<std::string_view> clusters = unicode::graphemes(line.substr(k - 1, 8));
  return !clusters.empty() && clusters.front().size() == 1;
}

bool isFenceLine(std::string_view line) {
  return (line.starts_with("```") || line.starts_with("~~~")) && characterEndsAt(line, 3);
}

bool isBlankLine(std::string_view line) {
  // Most lines start with a visible ASCII character; only the rest need the scalar walk.
  if (!line.empty() && static_cast<unsigned char>(line.front()) > 0x20 && static_cast<unsigned char>(line.front()) < 0x80) {
    return false;
  }
  while (!line.empty()) {
    const unicode::DecodedScalar s = unicode::decodeScalar(line);
    if (!unicode::isInWhitespaces(s.scalar)) return false;
    line.remove_prefix(s.length);
  }
  return true;
}

std::string joinLines(std::span<const std::string_view> lines) {
  std::size_t total = lines.empty() ? 0 : lines.size() - 1;
  for (std::string_view l : lines) total += l.size();
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append(lines[i]);
  }
  return out;
}

class SectionBuilder {
 public:
  explicit SectionBuilder(std::size_t inputSize)
      : pathBudget_(kPathBytesAllowance + kPathBytesPerInputByte * inputSize) {}

  void line(std::string_view line) {
    if (isFenceLine(line)) {
      if (fenceOpen_) {
        fence_.push_back(line);
        closeFence();
      } else {
        closeParagraph();
        fenceOpen_ = true;
        fence_.push_back(line);
      }
      return;
    }
    if (fenceOpen_) {
      fence_.push_back(line);
      return;
    }
    if (std::optional<MarkdownReader::Heading> heading = MarkdownReader::parseHeading(line)) {
      closeSection();
      while (!open_.empty() && open_.back().level >= heading->level) open_.pop_back();
      const std::size_t parent = open_.empty() ? MarkdownReader::Document::npos : open_.back().node;
      const std::size_t depthBytes = (open_.empty() ? 0 : open_.back().pathBytes + kPathSeparator.size());
      open_.push_back(OpenHeading{heading->level, document_.headings.size(), depthBytes + heading->title.size()});
      // The trimmed title is a run of the line after its "#"s: it is viewed there, not copied.
      const std::size_t at = line.find(heading->title, static_cast<std::size_t>(heading->level));
      const std::string_view title = at == std::string_view::npos
                                         ? std::string_view(document_.joined.emplace_back(std::move(heading->title)))
                                         : line.substr(at, heading->title.size());
      document_.headings.push_back({parent, title});
      return;
    }
    if (isBlankLine(line)) {
      closeParagraph();
      return;
    }
    paragraph_.push_back(line);
  }

  MarkdownReader::Document finish() {
    if (fenceOpen_) closeFence();
    closeSection();
    document_.truncated = truncated_;
    return std::move(document_);
  }

  // Past the path budget nothing more is kept.
  bool full() const { return truncated_; }

 private:
  // Consecutive lines of the text are one run of it when each ended in a bare LF; only lines that
  // ended in CR LF need a joined copy.
  std::string_view block(const std::vector<std::string_view>& lines) {
    std::size_t total = lines.size() - 1;
    for (std::string_view l : lines) total += l.size();
    const char* first = lines.front().data();
    if (static_cast<std::size_t>(lines.back().data() + lines.back().size() - first) == total) {
      return std::string_view(first, total);
    }
    return document_.joined.emplace_back(joinLines(lines));
  }

  void closeFence() {
    document_.blocks.push_back(block(fence_));
    fence_.clear();
    fenceOpen_ = false;
  }

  void closeParagraph() {
    if (paragraph_.empty()) return;
    document_.blocks.push_back(block(paragraph_));
    paragraph_.clear();
  }

  void closeSection() {
    closeParagraph();
    if (document_.blocks.size() == sectionStart_ && open_.empty()) return;
    pathBytes_ += open_.empty() ? 0 : open_.back().pathBytes;
    if (pathBytes_ > pathBudget_) {
      truncated_ = true;
      document_.blocks.resize(sectionStart_);
      return;
    }
    document_.sections.push_back({open_.empty() ? MarkdownReader::Document::npos : open_.back().node, sectionStart_});
    sectionStart_ = document_.blocks.size();
  }

  struct OpenHeading {
    std::int64_t level;
    std::size_t node;       // index into the document's headings
    std::size_t pathBytes;  // length of the joined path ending at this heading
  };

  MarkdownReader::Document document_;
  std::size_t sectionStart_ = 0;  // the open section's first block
  std::vector<std::string_view> paragraph_;
  std::vector<std::string_view> fence_;
  bool fenceOpen_ = false;
  // Levels strictly rise from the outermost entry, so the stack never holds more than six.
  std::vector<OpenHeading> open_;
  std::size_t pathBytes_ = 0;
  std::size_t pathBudget_;
  bool truncated_ = false;
};

}  // namespace

std::optional<MarkdownReader::Heading> MarkdownReader::parseHeading(std::string_view line) {
  std::size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  // Only the last "#" can be followed by a combining mark, which makes it another character.
  if (level > 0 && !characterEndsAt(line, level)) --level;
  if (level == 0 || level > 6) return std::nullopt;
  std::string title = unicode::trimmingWhitespaces(line.substr(level));
  if (title.empty()) return std::nullopt;
  return Heading{static_cast<std::int64_t>(level), std::move(title)};
}

std::vector<std::string_view> MarkdownReader::Document::titles(std::size_t node) const {
  std::vector<std::string_view> out;
  for (; node != npos; node = headings[node].parent) out.push_back(headings[node].title);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string MarkdownReader::Document::headingPath(std::size_t i, std::size_t maxBytes) const {
  std::string path;
  for (std::string_view title : titles(sections[i].heading)) {
    if (path.size() >= maxBytes) break;
    if (!path.empty()) path.append(kPathSeparator);
    path.append(title.substr(0, std::min(title.size(), maxBytes - std::min(maxBytes, path.size()))));
  }
  if (path.size() > maxBytes) path.resize(maxBytes);
  return path;
}

std::span<const std::string_view> MarkdownReader::Document::blocksOf(std::size_t i) const {
  const std::size_t end = i + 1 < sections.size() ? sections[i + 1].firstBlock : blocks.size();
  return std::span<const std::string_view>(blocks).subspan(sections[i].firstBlock, end - sections[i].firstBlock);
}

std::vector<MarkdownSection> MarkdownReader::Document::expanded() const {
  std::vector<MarkdownSection> out;
  out.reserve(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::span<const std::string_view> own = blocksOf(i);
    out.emplace_back(headingPath(i), std::vector<std::string>(own.begin(), own.end()));
  }
  return out;
}

std::vector<MarkdownSection> MarkdownReader::read(std::span<const std::uint8_t> bytes) const {
  return readDocument(bytes).expanded();
}

std::vector<MarkdownSection> MarkdownReader::read(std::string_view text) const { return readDocument(text).expanded(); }

MarkdownReader::Document MarkdownReader::readDocument(std::span<const std::uint8_t> bytes) const {
  return readDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

MarkdownReader::Document MarkdownReader::readDocument(std::string_view text) const {
  if (!unicode::isValidUTF8(text)) throw DrevalonError::unreadableItem("Not UTF-8 Markdown");
  // A kept mark would turn a heading on the first line into paragraph text.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  SectionBuilder builder(text.size());
  std::size_t position = 0, lines = 0;
  while (true) {
    if (++lines % kLinesBetweenCancellationChecks == 0) checkCancellation();
    const std::size_t lineFeed = text.find('\n', position);
    std::string_view line = text.substr(position, lineFeed == std::string_view::npos ? std::string_view::npos
                                                                                     : lineFeed - position);
    // CR LF ends a line like LF; a carriage return elsewhere is an ordinary character.
    if (lineFeed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    builder.line(line);
    if (lineFeed == std::string_view::npos || builder.full()) break;
    position = lineFeed + 1;
  }
  return builder.finish();
}

}  // namespace drevalon
