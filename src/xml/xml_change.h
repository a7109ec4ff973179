// The four kinds of XML change and their records (an element added or removed, an attribute
// changed, an element's text changed), and the payload that carries both trees of a result.
//
//   AnyChange c = AttributeChanged("/config/server", "port", "80", "8080");
//   c.kind();        // "xml.attributeChanged"
//   c.location();    // keyPath "/config/server"
//   c.summary();     // "Attribute %@ changed from %@ to %@." with "/config/server@port", "80", "8080"
//   result.payloadAs<XMLDiffPayload>()->old;  // the Before tree (XMLTree)
//
// Summaries are built anew each time they are asked for. Records of one diff share the common
// prefixes of their paths (XMLPath); path() builds the text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/change.h"
#include "core/change_record.h"
#include "core/compare_result.h"
#include "xml/xml_node.h"
#include "xml/xml_tree.h"
#include "xml/xml_path.h"

namespace drevalon {

struct XMLChangeKind {
  XMLChangeKind() = delete;
  static inline const ChangeKind elementAdded{"xml.elementAdded"};
  static inline const ChangeKind elementRemoved{"xml.elementRemoved"};
  static inline const ChangeKind attributeChanged{"xml.attributeChanged"};
  static inline const ChangeKind textChanged{"xml.textChanged"};
};

// A record about one element path of an XML document.
template <const ChangeKind& Kind, ChangeCategory Category, ChangeImpact Impact>
using XMLPathRecord = KeyPathRecord<Kind, Category, Impact, XMLPath>;

// An element (with its whole subtree) present only in the new document. "Added element %@."
class ElementAdded final
    : public XMLPathRecord<XMLChangeKind::elementAdded, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using KeyPathRecord::KeyPathRecord;
  LocalizedStringResource summary() const override;
};

// An element (with its whole subtree) present only in the old document. "Removed element %@."
class ElementRemoved final
    : public XMLPathRecord<XMLChangeKind::elementRemoved, ChangeCategory::structure, ChangeImpact::minor> {
 public:
  using KeyPathRecord::KeyPathRecord;
  LocalizedStringResource summary() const override;
};

// An attribute added (no old value), removed (no new value) or given another value.
// "Attribute %@ changed from %@ to %@." with "path@attribute" and "—" for an absent value; one
// detail named by the attribute.
class AttributeChanged final
    : public XMLPathRecord<XMLChangeKind::attributeChanged, ChangeCategory::content, ChangeImpact::minor>,
      public OldAndNew<std::optional<std::string>> {
 public:
  AttributeChanged(std::string path, std::string attribute, std::optional<std::string> old,
                   std::optional<std::string> new_)
      : AttributeChanged(XMLPath(std::move(path)), std::move(attribute), std::move(old), std::move(new_)) {}
  AttributeChanged(XMLPath path, std::string attribute, std::optional<std::string> old, std::optional<std::string> new_)
      : KeyPathRecord(std::move(path)), OldAndNew(std::move(old), std::move(new_)), attribute_(std::move(attribute)) {}

  const std::string& attribute() const { return attribute_; }

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override { return {ChangeDetail{attribute_, old_, new_value_}}; }

 private:
  std::string attribute_;
};

// An element's own text changed. "Text of %@ changed."; one detail named by the path.
class TextContentChanged final
    : public XMLPathRecord<XMLChangeKind::textChanged, ChangeCategory::content, ChangeImpact::minor>,
      public OldAndNew<std::string> {
 public:
  TextContentChanged(std::string path, std::string old, std::string new_)
      : TextContentChanged(XMLPath(std::move(path)), std::move(old), std::move(new_)) {}
  TextContentChanged(XMLPath path, std::string old, std::string new_)
      : KeyPathRecord(std::move(path)), OldAndNew(std::move(old), std::move(new_)) {}

  LocalizedStringResource summary() const override;
  std::vector<ChangeDetail> details() const override { return {ChangeDetail{path(), old_, new_value_}}; }
};

// The two root elements of a result: `old` from the Before document, `new_` from the After one.
struct XMLDiffPayload final : DiffPayload {
  XMLDiffPayload(XMLTree old, XMLTree new_) : old(std::move(old)), new_(std::move(new_)) {}
  std::string typeName() const override { return "xml"; }

  // Flat, as the comparison read them; XMLTree::node() gives them as XMLNode values.
  XMLTree old;
  XMLTree new_;
};

}  // namespace drevalon
