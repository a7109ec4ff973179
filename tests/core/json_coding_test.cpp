// Reading our own JSON files: values nested deeper than the limit are refused, as is text that is
// not JSON.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/decoding_error.h"
#include "core/json_coding.h"

namespace drevalon {
namespace {

TEST(JsonCodingParseTest, RefusesValuesDeeperThanTheLimit) {
  struct Case {
    std::string text;
    int maxDepth;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1", 0, true},
      {"[]", 0, true},
      {"[1]", 0, false},
      {"[[]]", 1, true},
      {"[[1]]", 1, false},
      {R"({"a": {}})", 1, true},
      {R"({"a": {"b": 1}})", 1, false},
      {R"({"a": "[[[[{{{{"})", 1, true},         // brackets inside a string are text
      {R"({"a": "\"[[[", "b": [1]})", 1, false},  // an escaped quote does not end the string
      {std::string(129, '[') + std::string(129, ']'), 128, true},
      {std::string(130, '[') + std::string(130, ']'), 128, false},
      {"[1,", 128, false},  // not JSON at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    if (c.accepted) {
      EXPECT_NO_THROW(json_coding::parse(c.text, c.maxDepth));
    } else {
      EXPECT_THROW(json_coding::parse(c.text, c.maxDepth), DecodingError);
    }
  }
}

}  // namespace
}  // namespace drevalon
