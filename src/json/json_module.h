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
#include "core/localization.h"
#include "platform/localized_string.h"

namespace drevalon {

struct JSONModule {
  JSONModule() = delete;

  // Appends JSONComparator then PlistComparator to `registry`, and adds a separately obtained
  // StructuredRules::all() to the pack of "json" and to the pack of "plist".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

// The module's bundle "DrevalonKit_DrevalonJSON.bundle" (located on first use) and
// `json_bundle::resource(key, default[, arguments])`, which builds a resource of it now.
namespace drevalon::json_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::json_bundle
