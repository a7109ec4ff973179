// The table of format modules that DefaultEngine registers, in their fixed order. Internal: it
// exists so that tests can check the assembled registry against the modules that are built.
//
//   for (const auto& module : engine_internal::formatModules()) module.registerInto(registry, book);
#pragma once

#include <string_view>
#include <vector>

#include "core/comparator.h"
#include "core/explanation.h"

namespace drevalon::engine_internal {

struct FormatModuleEntry {
  std::string_view name;  // "Text", "JSON", ... as in the fixed order
  void (*registerInto)(ComparatorRegistry&, ExplanationRuleBook&);
};

// The modules that exist in this build, in the fixed order
// Text, JSON, Image, PDF, Folder, Table, XML, YAML, Markdown, Archive, SQLite, Bundle, AV, Document, DMG.
const std::vector<FormatModuleEntry>& formatModules();

}  // namespace drevalon::engine_internal
