// Small helpers shared by the XML module's tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/change.h"
#include "test_support/byte_patterns.h"
#include "test_support/change_descriptions.h"
#include "xml/xml_reader.h"

namespace drevalon::xml_test {

using test_support::bytesOf;
using test_support::describe;

inline XMLNode parse(std::string_view text) { return XMLReader().read(bytesOf(text)); }

}  // namespace drevalon::xml_test
