// libFuzzer target for the JSON reader: any bytes either parse into a tree or fail with a
// ParseError whose offset lies inside the input; never a crash, hang or leak. A parsed tree
// must also compare equal to (and hash like) a second parse of the same bytes, read the same
// (or fail the same) when read a few bytes at a time from a source, and survive a
// full walk of previews and teardown. Read in parts on two threads (cut into a few small parts),
// a document that parses must come out the same, and one that fails must never be made whole
// from its parts. When both halves of the input parse as well, the
// structured diff runs on them: a tree against itself is formatting only, and the diff of the
// two halves must not fail.
//
//   build-fuzz/bin/json_parser_fuzz -max_total_time=600 corpus/
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/comparison_item.h"
#include "json/internal/json_parts.h"
#include "json/json_parser.h"
#include "structured/structured_diff.h"

namespace {

void walkPreviews(const drevalon::StructuredValue& root) {
  std::vector<const drevalon::StructuredValue*> stack{&root};
  while (!stack.empty()) {
    const drevalon::StructuredValue* v = stack.back();
    stack.pop_back();
    if (v->preview().empty()) __builtin_trap();
    if (auto items = v->items()) {
      for (const auto& item : *items) stack.push_back(&item);
    } else if (auto fields = v->fields()) {
      for (const auto& field : *fields) stack.push_back(&field.value());
    }
  }
}

// The same bytes read a few at a time from a source: the same tree, or the same error.
void checkReadInPieces(std::span<const std::uint8_t> bytes, const drevalon::StructuredValue* whole,
                       const drevalon::JSONParser::ParseError* wholeError) {
  const std::size_t piece = 1 + (bytes.empty() ? 0 : bytes.back() % 13);
  drevalon::MemoryByteSource source(bytes);
  try {
    const drevalon::StructuredValue inPieces = drevalon::JSONParser().parse(source, piece);
    if (!whole || !(inPieces == *whole) || inPieces.hashValue() != whole->hashValue()) __builtin_trap();
  } catch (const drevalon::JSONParser::ParseError& e) {
    if (!wholeError || e.offset != wholeError->offset || e.message != wholeError->message) __builtin_trap();
  }
}

// The same bytes as both sides of a comparison read in parts: the same tree when they parse
// (whenever they are cut, the parts join up), and never a tree when they do not.
void checkReadInParts(std::span<const std::uint8_t> bytes, const drevalon::StructuredValue* whole) {
  drevalon::json_internal::PartsSettings settings;
  settings.minimumBytes = 0;
  settings.partBytes = 1 + bytes.size() / 4;
  settings.maximumParts = 64;
  settings.searchBytes = 64;
  settings.pieceBytes = 1 + (bytes.empty() ? 0 : bytes.front() % 7);
  const drevalon::ComparisonItem item(
      drevalon::UUID::random(),
      drevalon::ComparisonItem::Source::inMemory(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "x.json"),
      drevalon::UTType::json(), "x.json");
  const auto sides =
      drevalon::json_internal::readBothSidesInParts(drevalon::ComparisonPair(item, item), drevalon::JSONParser(), settings);
  if (!sides) {
    if (whole && drevalon::json_internal::planParts(item, settings).starts.size() > 1) __builtin_trap();
    return;
  }
  if (!whole) __builtin_trap();
  for (const drevalon::StructuredValue* side : {&sides->old, &sides->new_})
    if (!(*side == *whole) || side->hashValue() != whole->hashValue()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const drevalon::JSONParser parser;
  try {
    const drevalon::StructuredValue first = parser.parse(bytes);
    const drevalon::StructuredValue second = parser.parse(bytes);
    if (!(first == second)) __builtin_trap();
    if (first.hashValue() != second.hashValue()) __builtin_trap();
    walkPreviews(first);
    checkReadInPieces(bytes, &first, nullptr);
    checkReadInParts(bytes, &first);
  } catch (const drevalon::JSONParser::ParseError& e) {
    if (e.offset > size) __builtin_trap();
    if (e.message.empty()) __builtin_trap();
    checkReadInPieces(bytes, nullptr, &e);
    checkReadInParts(bytes, nullptr);
  }
  try {
    const drevalon::StructuredValue before = parser.parse(bytes.first(size / 2));
    const drevalon::StructuredValue after = parser.parse(bytes.subspan(size / 2));
    const auto same = drevalon::StructuredDiff::changesDetectingFormatting(before, before);
    if (same.size() != 1 || !same[0].as<drevalon::FormattingOnlyChanged>()) __builtin_trap();
    for (const auto& change : drevalon::StructuredDiff::changesDetectingFormatting(before, after)) {
      if (change.kind().rawValue().rfind("structured.", 0) != 0) __builtin_trap();
      (void)change.location();
    }
  } catch (const drevalon::JSONParser::ParseError&) {
  }
  return 0;
}
