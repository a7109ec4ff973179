// JSONModule: registers the JSON and property-list comparators with the engine, each with the
// structured explanation rules; and the module's resource bundle, which holds its progress texts.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   JSONModule::registerInto(registry, rules);
//   // registry: JSONComparator ("json"), then PlistComparator ("plist");
//   // packs "json" and "plist": StructuredRules::all() each
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/comparator.h"
#include "core/explanation.h"
#include "platform/localized_string.h"

namespace drevalon {

struct JSONModule {
  JSONModule() = delete;

  // Appends JSONComparator then PlistComparator to `registry`, and adds a separately obtained
  // StructuredRules::all() to the pack of "json" and to the pack of "plist".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

// The bundle "DrevalonKit_DrevalonJSON.bundle", located on first use.
const std::filesystem::path& jsonModuleBundleURL();

// A resource of the module, built now under the current locale.
LocalizedStringResource jsonModuleResource(std::string key, std::string defaultValue,
                                           std::vector<LocalizedArgument> arguments = {});

}  // namespace drevalon
