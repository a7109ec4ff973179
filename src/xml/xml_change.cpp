/*
 * Builds the one-line summaries of the four XML change records. Each summary takes a keyed text
 * from the XML module's bundle, with its English default, and fills the %@ slots from the record's
 * path and values; nothing is cached.
 */
#include "xml/xml_change.h"

#include "xml/xml_module.h"

namespace drevalon {

namespace {

// An absent attribute shows as an em dash; an empty value stays empty.
std::string valueOrDash(const std::optional<std::string>& value) { return value ? *value : std::string("\u2014"); }

}  // namespace

LocalizedStringResource ElementAdded::summary() const {
  return xml_bundle::resource("xml.change.elementAdded", "Added element %@.", {path()});
}

LocalizedStringResource ElementRemoved::summary() const {
  return xml_bundle::resource("xml.change.elementRemoved", "Removed element %@.", {path()});
}

LocalizedStringResource AttributeChanged::summary() const {
  std::string where = path();
  where += '@';
  where += attribute_;
  // An absent side shows as the em dash, so an attribute added with value 8080 reads "changed from
  // — to 8080", while one set to "" keeps an empty slot.
  return xml_bundle::resource("xml.change.attributeChanged", "Attribute %@ changed from %@ to %@.",
                           {std::move(where), valueOrDash(old_), valueOrDash(new_value_)});
}

LocalizedStringResource TextContentChanged::summary() const {
  return xml_bundle::resource("xml.change.textChanged", "Text of %@ changed.", {path()});
}

}  // namespace drevalon
