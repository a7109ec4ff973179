// XMLModule: registers the XML comparator and its story rule with the engine; and the module's
// resource bundle, which holds its progress, change and verdict texts.
//
//   ComparatorRegistry registry;
//   ExplanationRuleBook rules = ExplanationRuleBook::core();
//   XMLModule::registerInto(registry, rules);
//   // registry: XMLComparator ("xml", public.xml, priority 5); pack "xml": [XMLStoryRule]
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/comparator.h"
#include "core/explanation.h"
#include "core/localization.h"
#include "platform/localized_string.h"

namespace drevalon {

struct XMLModule {
  XMLModule() = delete;

  // Appends a new XMLComparator to `registry` and adds [XMLStoryRule] to the pack of "xml".
  static void registerInto(ComparatorRegistry& registry, ExplanationRuleBook& rules);
};

}  // namespace drevalon

// The module's bundle "DrevalonKit_DrevalonXML.bundle" (located on first use) and
// `xml_bundle::resource(key, default[, arguments])`, which builds a resource of it now.
namespace drevalon::xml_bundle {
DREVALON_DECLARE_MODULE_BUNDLE()
}  // namespace drevalon::xml_bundle
