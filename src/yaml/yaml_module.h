// YAMLModule: registers the YAML comparator with the engine, with the structured rules and then
// the text rules (the latter explain the plain-text fallback); and the module's resource bundle,
// which holds its progress and change texts.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   YAMLModule::registerInto(registry, rules);
//   // registry: YAMLComparator ("yaml");
//   // pack "yaml": StructuredRules::all(), then TextRules::all()
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/comparator.h"
#include "core/explanation.h"
#include "core/localization.h"
#include "platform/localized_string.h"

namespace drevalon {

struct YAMLModule {
  YAMLModule() = delete;

  // Appends one YAMLComparator to `registry`, then adds StructuredRules::all() and after them
  // TextRules::all() to the pack of "yaml".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

// The module's bundle "DrevalonKit_DrevalonYAML.bundle" (located on first use) and
// `yaml_bundle::resource(key, default[, arguments])`, which builds a resource of it now.
namespace drevalon::yaml_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::yaml_bundle
