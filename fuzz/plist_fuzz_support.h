// Checks shared by the property-list fuzz targets: a read either yields a tree or fails with one
// of the reader's two errors; a tree compares equal to (and hashes like) a second read of the
// same bytes, holds no null, and survives a full walk of previews and its teardown.
//
//   plist_fuzz::checkRead(bytes, [&] { return drevalon::PlistReader().read(bytes).value; });
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/drevalon_error.h"
#include "json/plist_reader.h"

namespace plist_fuzz {

inline void walk(const drevalon::StructuredValue& root) {
  std::vector<const drevalon::StructuredValue*> stack{&root};
  while (!stack.empty()) {
    const drevalon::StructuredValue* v = stack.back();
    stack.pop_back();
    if (v->kind() == drevalon::StructuredValue::Kind::null) __builtin_trap();  // never produced
    if (v->preview().empty()) __builtin_trap();
    if (auto items = v->items()) {
      for (const auto& item : *items) stack.push_back(&item);
    } else if (auto fields = v->fields()) {
      for (const auto& field : *fields) stack.push_back(&field.value());
    }
  }
}

// Runs `read` twice and checks the outcome.
template <class Read>
void checkRead(Read&& read) {
  try {
    const drevalon::StructuredValue first = read();
    const drevalon::StructuredValue second = read();
    if (!(first == second) || first.hashValue() != second.hashValue()) __builtin_trap();
    walk(first);
  } catch (const drevalon::PlistReader::DeserializationError& e) {
    if (e.reason().empty()) __builtin_trap();
  } catch (const drevalon::DrevalonError& e) {
    if (std::strncmp(e.what(), "Unsupported plist value: ", 25) != 0) __builtin_trap();
  }
}

}  // namespace plist_fuzz
