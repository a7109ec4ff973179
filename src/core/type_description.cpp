#include "core/type_description.h"

#include "core/localization.h"
#include "platform/unicode.h"

namespace drevalon {

std::string typeDescription(const UTType& type) {
  if (!type.isDynamic()) {
    if (std::optional<std::string> description = type.localizedDescription()) return *description;
  }
  if (std::optional<std::string> extension = type.preferredFilenameExtension(); extension && !extension->empty()) {
    return drevalonLocalized(coreResource("core.type.extensionFile", "%@ file", {unicode::uppercased(*extension)}));
  }
  return drevalonLocalized(coreResource("core.type.file", "file"));
}

}  // namespace drevalon
