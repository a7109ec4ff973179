// Small builders for value trees in tests, and a one-line description of structured changes.
//
//   SV v = o({{"a", n("1")}, {"list", a({s("x"), null()})}});
//   describe(change);   // "valueChanged $.a 1 -> 2"
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "structured/structured_change.h"
#include "structured/structured_value.h"

namespace drevalon::test {

using SV = StructuredValue;

// The text must parse as a Decimal, since the parse result is dereferenced directly; the raw
// spelling is kept alongside the value.
inline SV n(std::string_view raw) { return SV::number(*Decimal::parse(raw), std::string(raw)); }
inline SV s(std::string text) { return SV::string(std::move(text)); }
inline SV b(bool value) { return SV::boolean(value); }
inline SV null() { return SV::null(); }
inline SV a(std::initializer_list<SV> items) { return SV::array(std::vector<SV>(items)); }
// Fields keep the initializer-list order, and repeated keys are passed through as given.
inline SV o(std::initializer_list<std::pair<std::string, SV>> members) {
  std::vector<SV::Field> fields;
  for (const auto& [key, value] : members) fields.emplace_back(key, value);
  return SV::object(std::move(fields));
}

// Tries each structured change type in turn and formats the first match as one line of kind, path
// and value previews. Kinds not listed fall back to "unknown" plus the raw kind.
inline std::string describe(const AnyChange& change) {
  if (auto* c = change.as<KeyAdded>()) return "keyAdded " + c->path() + " " + c->value().preview();
  if (auto* c = change.as<KeyRemoved>()) return "keyRemoved " + c->path() + " " + c->value().preview();
  if (auto* c = change.as<ValueChanged>())
    return "valueChanged " + c->path() + " " + c->old().preview() + " -> " + c->new_().preview();
  // Type changes show type names rather than values, since the previews of different types are not
  // comparable.
  if (auto* c = change.as<TypeChanged>())
    return "typeChanged " + c->path() + " " + std::string(c->old().typeName()) + " -> " +
           std::string(c->new_().typeName());
  if (auto* c = change.as<ItemAdded>())
    return "itemAdded " + c->path() + " " + std::to_string(c->index()) + " " + c->value().preview();
  if (auto* c = change.as<ItemRemoved>())
    return "itemRemoved " + c->path() + " " + std::to_string(c->index()) + " " + c->value().preview();
  if (auto* c = change.as<KeysReordered>()) return "keysReordered " + c->path();
  if (change.as<FormattingOnlyChanged>()) return "formattingOnly";
  if (auto* c = change.as<SerializationFormatChanged>()) return "serializationFormat " + c->old() + " -> " + c->new_();
  return "unknown " + change.kind().rawValue();
}

// Describes each change in order, so a test can match a whole list with ElementsAre.
inline std::vector<std::string> describeAll(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const auto& c : changes) out.push_back(describe(c));
  return out;
}

}  // namespace drevalon::test
