// libFuzzer target for the YAML reader: any bytes either read into a tree, stop at an unsupported
// feature with a line inside the document and one of the four reasons, or fail as "Not UTF-8 YAML"
// exactly when they are not UTF-8; never a crash, hang or leak. A tree equals a second read of the
// same bytes, survives a walk of previews, and a comment line appended to the document changes
// nothing. The entire read (the comparator's) agrees with the plain read: the same tree, the same
// failure, or the refusal of lines left after the root block. When both halves of the input read,
// the structured diff runs on them.
//
//   build-yamlfuzz/bin/yaml_parser_fuzz -dict=fuzz/yaml.dict -max_total_time=600 corpus-yaml/ fuzz/seeds/yaml_parser/
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/drevalon_error.h"
#include "platform/unicode.h"
#include "structured/structured_diff.h"
#include "yaml/yaml_parser.h"

namespace {

using drevalon::StructuredValue;
using drevalon::YAMLParser;

void walkPreviews(const StructuredValue& root) {
  std::vector<const StructuredValue*> stack{&root};
  while (!stack.empty()) {
    const StructuredValue* v = stack.back();
    stack.pop_back();
    if (v->preview().empty()) __builtin_trap();
    if (v->kind() == StructuredValue::Kind::date || v->kind() == StructuredValue::Kind::data) __builtin_trap();
    if (auto items = v->items()) {
      for (const auto& item : *items) stack.push_back(&item);
    } else if (auto fields = v->fields()) {
      for (const auto& field : *fields) stack.push_back(&field.value());
    }
  }
}

// "tree", "unsupported <line> <reason>" or "unreadable"; the tree itself in `tree`.
std::string readOutcome(std::string_view text, StructuredValue& tree) {
  try {
    tree = YAMLParser().parse(text);
    return "tree";
  } catch (const YAMLParser::Unsupported& e) {
    return "unsupported " + std::to_string(e.line) + " " + e.reason;
  } catch (const drevalon::DrevalonError& e) {
    if (e.reason() != "Not UTF-8 YAML") __builtin_trap();
    return "unreadable";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lineCount = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;

  StructuredValue first;
  const std::string outcome = readOutcome(text, first);
  if (outcome == "unreadable") {
    if (drevalon::unicode::isValidUTF8(text)) __builtin_trap();
    return 0;
  }
  if (!drevalon::unicode::isValidUTF8(text)) __builtin_trap();
  if (outcome == "tree") {
    const StructuredValue second = YAMLParser().parse(text);
    if (!(first == second) || first.hashValue() != second.hashValue()) __builtin_trap();
    walkPreviews(first);
  } else {
    try {
      YAMLParser().parse(text);
      __builtin_trap();
    } catch (const YAMLParser::Unsupported& e) {
      if (e.line < 1 || e.line > lineCount) __builtin_trap();
      if (e.reason != "multi-document YAML" && e.reason != "anchors" && e.reason != "aliases" &&
          e.reason != "plain scalar outside mapping") {
        __builtin_trap();
      }
    }
  }

  // The entire read differs only by refusing unread lines after the root block.
  try {
    const StructuredValue entire = YAMLParser().parseEntire(text);
    if (outcome != "tree" || !(entire == first)) __builtin_trap();
  } catch (const YAMLParser::Unsupported& e) {
    const bool unread = e.reason == YAMLParser::kUnreadLinesReason;
    if (outcome == "tree" ? !unread : outcome != "unsupported " + std::to_string(e.line) + " " + e.reason) {
      __builtin_trap();
    }
    if (e.line < 1 || e.line > lineCount) __builtin_trap();
  }

  // A trailing comment line is not significant (a final CR would join the new line end).
  if (text.empty() || text.back() != '\r') {
    StructuredValue commented;
    const std::string withComment = std::string(text) + "\n# fuzz\n";
    if (readOutcome(withComment, commented) != outcome) __builtin_trap();
    if (outcome == "tree" && !(commented == first)) __builtin_trap();
  }

  if (outcome == "tree") {
    StructuredValue before, after;
    if (readOutcome(text.substr(0, size / 2), before) == "tree" && readOutcome(text.substr(size / 2), after) == "tree") {
      const auto same = drevalon::StructuredDiff::changesDetectingFormatting(before, before);
      if (same.size() != 1 || !same[0].as<drevalon::FormattingOnlyChanged>()) __builtin_trap();
      for (const auto& change : drevalon::StructuredDiff::changesDetectingFormatting(before, after)) {
        if (change.kind().rawValue().rfind("structured.", 0) != 0) __builtin_trap();
        (void)change.summary();
      }
    }
  }
  return 0;
}
