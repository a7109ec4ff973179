// A compact text form of a StructuredValue tree for the YAML tests, so that a table row states a
// whole expected tree on one line: {key=v, ...}, [v, ...], s(text), n(raw), true, false, null.
//
//   treeText(YAMLParser().parse(std::string_view("a: 1\nb: [x]\n")));   // "{a=n(1), b=s([x])}"
#pragma once

#include <string>
#include <string_view>

#include "structured/structured_value.h"

namespace drevalon::test_support {

inline std::string treeText(const StructuredValue& v) {
  switch (v.kind()) {
    case StructuredValue::Kind::null:
      return "null";
    case StructuredValue::Kind::boolean:
      return *v.boolValue() ? "true" : "false";
    case StructuredValue::Kind::number:
      return "n(" + std::string(*v.raw()) + ")";
    case StructuredValue::Kind::string:
      return "s(" + std::string(*v.stringValue()) + ")";
    case StructuredValue::Kind::array: {
      std::string out = "[";
      bool first = true;
      const auto items = *v.items();  // the span, not the optional that holds it
      for (const StructuredValue& item : items) {
        if (!first) out += ", ";
        first = false;
        out += treeText(item);
      }
      return out + "]";
    }
    case StructuredValue::Kind::object: {
      std::string out = "{";
      bool first = true;
      const auto fields = *v.fields();
      for (const StructuredValue::Field& field : fields) {
        if (!first) out += ", ";
        first = false;
        out += field.key() + "=" + treeText(field.value());
      }
      return out + "}";
    }
    case StructuredValue::Kind::date:
      return "date";
    case StructuredValue::Kind::data:
      return "data";
  }
  return "?";
}

}  // namespace drevalon::test_support
