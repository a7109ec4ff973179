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

std::string renderText(const Verdict& verdict) {
  std::vector<std::string> lines{drevalonLocalized(verdict.headline)};
  for (const auto& reason : verdict.reasoning) lines.push_back("  \u2022 " + drevalonLocalized(reason));
  const auto& changes = verdict.result.changes;
  if (!changes.empty()) {
    lines.emplace_back();
    for (const auto& change : changes) lines.push_back("  - " + drevalonLocalized(change.summary()));
  }
  return joinLines(lines);
}

// A bar in a summary would split its table cell.
std::string escapeTableCell(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string renderMarkdown(const Verdict& verdict) {
  const VerdictReport report(verdict);
  std::vector<std::string> lines{
      "# " + report.headline,
      "",
      "**" + report.itemA.name + "** \u2192 **" + report.itemB.name + "**  ",
      "Comparator: `" + report.comparator + "` \u00b7 Confidence: " + report.confidence,
  };
  if (!report.reasoning.empty()) {
    lines.emplace_back();
    lines.emplace_back("## Why");
    for (const auto& reason : report.reasoning) lines.push_back("- " + reason);
  }
  if (!report.changes.empty()) {
    lines.emplace_back();
    lines.push_back("## Changes (" + std::to_string(report.changes.size()) + ")");
    lines.emplace_back();
    lines.emplace_back("| Change | Category | Location |");
    lines.emplace_back("|---|---|---|");
    for (const auto& change : report.changes) {
      lines.push_back("| " + escapeTableCell(change.summary) + " | " + change.category + " | " + change.location.value_or("") +
                      " |");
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
