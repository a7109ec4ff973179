// ReportWriter: renders a verdict as one text, in plain text, Markdown or the saved report's JSON.
//
// Lines are joined with "\n" and the text has no line feed at the end. Texts are resolved under
// the comparison locale current while rendering.
//
//   std::string md = ReportWriter::render(verdict, ReportWriter::Format::markdown);
//   if (auto f = ReportWriter::formatFromRawValue("json")) std::cout << ReportWriter::render(verdict, *f);
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/explanation.h"

namespace drevalon {

class ReportWriter {
 public:
  enum class Format { text, markdown, json };
  static constexpr std::array<Format, 3> allCases{Format::text, Format::markdown, Format::json};

  // "text", "markdown", "json".
  static const char* rawValue(Format format);
  // Exactly one of the three raw values, letter case included; nullopt for anything else.
  static std::optional<Format> formatFromRawValue(std::string_view rawValue);

  // text: the headline, "  • " and each reason, then (when there are changes) an empty line and
  //   "  - " and each change's summary.
  // markdown: heading, item names, comparator and confidence, a "## Why" list when there are
  //   reasons and a table of changes when there are changes; "|" in summaries is escaped.
  // json: the VerdictReport of the verdict, pretty-printed with sorted keys.
  // Stateless and safe on any thread; none of the formats fails with the values a verdict holds.
  static std::string render(const Verdict& verdict, Format format);

  ReportWriter() = delete;
};

}  // namespace drevalon
