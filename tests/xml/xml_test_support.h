// Small helpers shared by the XML module's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/change.h"
#include "xml/xml_reader.h"

namespace drevalon::xml_test {

inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

inline XMLNode parse(std::string_view text) { return XMLReader().read(bytesOf(text)); }

// "kind@location" per change.
inline std::vector<std::string> describe(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const AnyChange& c : changes) {
    std::string text = c.kind().rawValue();
    if (auto location = c.location()) text += "@" + location->text();
    out.push_back(text);
  }
  return out;
}

}  // namespace drevalon::xml_test
