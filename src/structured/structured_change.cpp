#include "structured/structured_change.h"

#include "core/localization.h"
#include "structured/internal/structured_bundle.h"

namespace drevalon {

namespace structured_internal {

namespace structured_bundle {
DREVALON_MODULE_BUNDLE(DrevalonStructured)
}  // namespace structured_bundle

const std::filesystem::path& structuredBundleURL() { return structured_bundle::moduleBundleURL(); }

LocalizedStringResource structuredResource(std::string key, std::string defaultValue,
                                           std::vector<LocalizedArgument> arguments) {
  LocalizedStringResource r;
  r.key = std::move(key);
  r.defaultValue = std::move(defaultValue);
  r.arguments = std::move(arguments);
  r.locale = Locale::current();
  r.bundleURL = structuredBundleURL();
  return r;
}

}  // namespace structured_internal

using structured_internal::structuredResource;

LocalizedStringResource KeyAdded::summary() const {
  return structuredResource("structured.change.keyAdded", "Added key %@ with value %@.", {path(), value_.preview()});
}

LocalizedStringResource KeyRemoved::summary() const {
  return structuredResource("structured.change.keyRemoved", "Removed key %@.", {path()});
}

LocalizedStringResource ValueChanged::summary() const {
  return structuredResource("structured.change.valueChanged", "%@ changed from %@ to %@.",
                            {path(), old_.preview(), new_value_.preview()});
}

std::vector<ChangeDetail> ValueChanged::details() const {
  return {ChangeDetail{path(), old_.preview(), new_value_.preview()}};
}

LocalizedStringResource TypeChanged::summary() const {
  return structuredResource("structured.change.typeChanged", "%@ changed type from %@ to %@.",
                            {path(), std::string(old_.typeName()), std::string(new_value_.typeName())});
}

LocalizedStringResource ItemAdded::summary() const {
  return structuredResource("structured.change.itemAdded", "Added item %@ to %@.", {value_.preview(), path()});
}

LocalizedStringResource ItemRemoved::summary() const {
  return structuredResource("structured.change.itemRemoved", "Removed item %@ from %@.", {value_.preview(), path()});
}

LocalizedStringResource KeysReordered::summary() const {
  return structuredResource("structured.change.keysReordered", "Keys in %@ were reordered.", {path()});
}

LocalizedStringResource FormattingOnlyChanged::summary() const {
  return structuredResource("structured.change.formattingOnly", "Only formatting changed \u2014 the data is identical.");
}

LocalizedStringResource SerializationFormatChanged::summary() const {
  return structuredResource("structured.change.serializationFormat", "Storage format changed from %@ to %@.",
                            {old_, new_value_});
}

std::vector<ChangeDetail> SerializationFormatChanged::details() const {
  return {ChangeDetail{"format", old_, new_value_}};
}

}  // namespace drevalon
