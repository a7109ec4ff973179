#include "core/type_description.h"

#include "core/localization.h"
#include "platform/unicode.h"

namespace drevalon {

std::string typeDescription(const UTType& type) {
  if (!type.isDynamic()) {
    // Each declared type has its own key, so its description reads in the interface language.
    if (std::optional<std::string> description = type.localizedDescription()) {
      return drevalonLocalized(coreResource("core.type." + type.identifier(), *description));
    }
  }
  if (std::optional<std::string> extension = type.preferredFilenameExtension(); extension && !extension->empty()) {
    return drevalonLocalized(coreResource("core.type.extensionFile", "%@ file", {unicode::uppercased(*extension)}));
  }
  return drevalonLocalized(coreResource("core.type.file", "file"));
}

}  // namespace drevalon
