/*
 * Builds the localised text of the structured change records. Each summary asks the module's
 * bundle for a key and an English default, filled with the record's path, previews or type names,
 * and is made afresh on every call. ValueChanged and SerializationFormatChanged also give one
 * detail holding the old and new text.
 */
#include "structured/structured_change.h"

#include "core/localization.h"
#include "structured/internal/structured_bundle.h"

namespace drevalon {

namespace structured_bundle {
// Defines the bundle that the structured_bundle::resource calls below read.
DREVALON_MODULE_BUNDLE(DrevalonStructured)
}  // namespace structured_bundle

LocalizedStringResource KeyAdded::summary() const {
  return structured_bundle::resource("structured.change.keyAdded", "Added key %@ with value %@.", {path(), value_.preview()});
}

LocalizedStringResource KeyRemoved::summary() const {
  return structured_bundle::resource("structured.change.keyRemoved", "Removed key %@.", {path()});
}

LocalizedStringResource ValueChanged::summary() const {
  return structured_bundle::resource("structured.change.valueChanged", "%@ changed from %@ to %@.",
                            {path(), old_.preview(), new_value_.preview()});
}

std::vector<ChangeDetail> ValueChanged::details() const {
  return {ChangeDetail{path(), old_.preview(), new_value_.preview()}};
}

// The arguments are the type names rather than previews, since the two values differ in kind.
LocalizedStringResource TypeChanged::summary() const {
  return structured_bundle::resource("structured.change.typeChanged", "%@ changed type from %@ to %@.",
                            {path(), std::string(old_.typeName()), std::string(new_value_.typeName())});
}

// The preview comes before the path, in the order of the "%@" marks in the default text.
LocalizedStringResource ItemAdded::summary() const {
  return structured_bundle::resource("structured.change.itemAdded", "Added item %@ to %@.", {value_.preview(), path()});
}

LocalizedStringResource ItemRemoved::summary() const {
  return structured_bundle::resource("structured.change.itemRemoved", "Removed item %@ from %@.", {value_.preview(), path()});
}

LocalizedStringResource KeysReordered::summary() const {
  return structured_bundle::resource("structured.change.keysReordered", "Keys in %@ were reordered.", {path()});
}

LocalizedStringResource FormattingOnlyChanged::summary() const {
  // No arguments: this summary names no path.
  return structured_bundle::resource("structured.change.formattingOnly", "Only formatting changed \u2014 the data is identical.");
}

LocalizedStringResource SerializationFormatChanged::summary() const {
  return structured_bundle::resource("structured.change.serializationFormat", "Storage format changed from %@ to %@.",
                            {old_, new_value_});
}

// The detail is named "format" instead of a path, since this record has no key path.
std::vector<ChangeDetail> SerializationFormatChanged::details() const {
  return {ChangeDetail{"format", old_, new_value_}};
}

}  // namespace drevalon
