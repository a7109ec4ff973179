#include "engine/report/report_writer.h"

#include <vector>

#include "core/localization.h"
#include "engine/report/verdict_report.h"

namespace drevalon {

namespace {

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Control characters from the comparison (a file name can hold a terminal's escape sequence) are
// written as \u escapes, as the JSON rendering writes them: a report read in a terminal or an
// editor shows them and never obeys them. C0 controls (tab and line feed aside), DEL and the C1
// controls (U+0080 to U+009F, UTF-8 C2 80 to C2 9F). Returns false, touching nothing, for any
// other character; otherwise appends the escape and moves `i` to the character's last byte.
bool appendEscapedControl(std::string& out, const std::string& text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  unsigned code = 0;
  std::size_t length = 1;
  if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
    code = byte;
  } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
    code = static_cast<unsigned char>(text[i + 1]);
    length = 2;
  } else {
    return false;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u00";
  out += kHex[code >> 4];
  out += kHex[code & 0xF];
  i += length - 1;
  return true;
}

std::string escapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!appendEscapedControl(out, text, i)) out += text[i];
  }
  return out;
}

std::string renderText(const Verdict& verdict) {
  std::vector<std::string> lines{escapeControls(drevalonLocalized(verdict.headline))};
  for (const auto& reason : verdict.reasoning) lines.push_back("  \u2022 " + escapeControls(drevalonLocalized(reason)));
  const auto& changes = verdict.result.changes;
  if (!changes.empty()) {
    lines.emplace_back();
    for (const auto& change : changes) lines.push_back("  - " + escapeControls(drevalonLocalized(change.summary())));
  }
  return joinLines(lines);
}

// Text from the comparison (file names, summaries, values quoted in them) is shown as it is, never
// read as HTML: the HTML specials become entities and line breaks become <br>, so a value can end
// neither its heading, list item nor table row.
void appendPlain(std::string& out, const std::string& text, std::size_t& i) {
  const char c = text[i];
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '\r':
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "<br>";
      break;
    case '\n': out += "<br>"; break;
    default:
      if (!appendEscapedControl(out, text, i)) out += c;
  }
}

std::string escapeHTML(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) appendPlain(out, text, i);
  return out;
}

// A table cell also escapes the bar that would split it and the characters that start inline
// Markdown (a backslash first, so a value ending in one cannot escape the closing bar).
std::string escapeTableCell(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '|':
      case '~':
        out += '\\';
        out += text[i];
        break;
      default: appendPlain(out, text, i);
    }
  }
  return out;
}

std::string renderMarkdown(const Verdict& verdict) {
  const VerdictReport report(verdict);
  std::vector<std::string> lines{
      "# " + escapeHTML(report.headline),
      "",
      "**" + escapeHTML(report.itemA.name) + "** \u2192 **" + escapeHTML(report.itemB.name) + "**  ",
      "Comparator: `" + report.comparator + "` \u00b7 Confidence: " + report.confidence,
  };
  if (!report.reasoning.empty()) {
    lines.emplace_back();
    lines.emplace_back("## Why");
    for (const auto& reason : report.reasoning) lines.push_back("- " + escapeHTML(reason));
  }
  if (!report.changes.empty()) {
    lines.emplace_back();
    lines.push_back("## Changes (" + std::to_string(report.changes.size()) + ")");
    lines.emplace_back();
    lines.emplace_back("| Change | Category | Location |");
    lines.emplace_back("|---|---|---|");
    for (const auto& change : report.changes) {
      lines.push_back("| " + escapeTableCell(change.summary) + " | " + escapeTableCell(change.category) + " | " +
                      escapeTableCell(change.location.value_or("")) + " |");
    }
  }
  return joinLines(lines);
}

}  // namespace

const char* ReportWriter::rawValue(Format format) {
  switch (format) {
    case Format::text: return "text";
    case Format::markdown: return "markdown";
    case Format::json: return "json";
  }
  return "text";
}

std::optional<ReportWriter::Format> ReportWriter::formatFromRawValue(std::string_view raw) {
  for (Format format : allCases) {
    if (raw == rawValue(format)) return format;
  }
  return std::nullopt;
}

std::string ReportWriter::render(const Verdict& verdict, Format format) {
  switch (format) {
    case Format::text: return renderText(verdict);
    case Format::markdown: return renderMarkdown(verdict);
    case Format::json: return VerdictReport(verdict).encoded();
  }
  return renderText(verdict);
}

}  // namespace drevalon
