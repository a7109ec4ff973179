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
#include "platform/localized_string.h"

namespace drevalon {

struct YAMLModule {
  YAMLModule() = delete;

  // Appends one YAMLComparator to `registry`, then adds StructuredRules::all() and after them
  // TextRules::all() to the pack of "yaml".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

// The bundle "DrevalonKit_DrevalonYAML.bundle", located on first use.
const std::filesystem::path& yamlModuleBundleURL();

// A resource of the module, built now under the current locale.
LocalizedStringResource yamlModuleResource(std::string key, std::string defaultValue,
                                           std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon
