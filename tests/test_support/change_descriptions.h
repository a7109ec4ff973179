/*
 * Turns changes into strings, one per change in order: the kind's raw value, plus "@" and the
 * location text when the change has one.
 */
#pragma once

#include <string>
#include <vector>

#include "core/change.h"

namespace drevalon::test_support {

// "kind@location" per change ("kind" without a location).
inline std::vector<std::string> describe(const std::vector<AnyChange>& changes) {
  std::vector<std::string> out;
  for (const AnyChange& c : changes) {
    std::string text = c.kind().rawValue();
    if (auto location = c.location()) text += "@" + location->text();
    out.push_back(text);
  }
  return out;
}

}  // namespace drevalon::test_support
