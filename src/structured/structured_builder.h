// StructuredDocumentBuilder: makes the values of one parsed document in storage of its own.
//
// A reader of a large document makes millions of small values. Made through a builder, they
// are taken from a few large blocks instead of one heap allocation each, and freed all at once
// when the last value referring to any of them is gone (the document, a subtree kept by a
// change record, or the builder itself). The values behave like any other StructuredValue:
// shared, immutable, readable from any thread.
//
//   drevalon::StructuredDocumentBuilder build(bytes.size());
//   std::vector<drevalon::StructuredValue> items;
//   items.push_back(build.string("hi"));
//   items.push_back(drevalon::StructuredValue::boolean(true));
//   drevalon::StructuredValue root = build.array(items);  // the items are moved in
//
// A builder is used by one thread at a time. The children given to array() and object() must
// be values of the same builder, Booleans or null (anything else is refused with
// std::invalid_argument), so that the document's storage holds no reference out of it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "structured/decimal.h"
#include "structured/structured_value.h"

namespace drevalon {

namespace structured_internal {
class DocumentArena;
}

class StructuredDocumentBuilder {
 public:
  // `sizeHint`: about how many bytes the source document has; it sets the size of the blocks.
  explicit StructuredDocumentBuilder(std::size_t sizeHint = 0);
  StructuredDocumentBuilder(const StructuredDocumentBuilder&) = delete;
  StructuredDocumentBuilder& operator=(const StructuredDocumentBuilder&) = delete;
  ~StructuredDocumentBuilder();

  StructuredValue string(std::string_view text);
  // A number with its decimal value and the text the source wrote for it.
  StructuredValue number(const Decimal& value, std::string_view raw);
  // A number read from the text the source wrote for it, which Decimal::parse accepts; nothing
  // when it does not.
  std::optional<StructuredValue> number(std::string_view raw);
  // A member for object(), its key kept once for the whole document.
  StructuredValue::Field field(std::string_view key, StructuredValue value);

  // A key kept once for the whole document, taken when a reader meets it before its value (the
  // text need not outlive the call), and the member made from it.
  class Key {
   public:
    Key() = default;

   private:
    friend class StructuredDocumentBuilder;
    explicit Key(const std::string* text) : text_(text) {}
    const std::string* text_ = nullptr;
  };
  Key key(std::string_view text);
  StructuredValue::Field field(Key key, StructuredValue value);
  // Move the children in, leaving the given values null.
  StructuredValue array(std::span<StructuredValue> items);
  StructuredValue object(std::span<StructuredValue::Field> fields);
  // The same for children that may also be values of other builders' documents (the parts of one
  // document read apart): this document then keeps those for as long as it lives. A child that
  // belongs to no document makes the container a value of its own instead.
  StructuredValue arrayOfParts(std::span<StructuredValue> items);
  StructuredValue objectOfParts(std::span<StructuredValue::Field> fields);

 private:
  StructuredValue adopt(const structured_internal::Node* n);

  structured_internal::DocumentArena* arena_;
};

}  // namespace drevalon
