#pragma once

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace drevalon::text_test {

// The UTF-8 text encoded with an ICU converter, for fixtures in legacy encodings.
inline std::vector<std::uint8_t> encoded(const std::string& utf8, const char* encoding) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<char> out(utf8.size() * 4 + 16);
  const int32_t length = ucnv_convert(encoding, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                      static_cast<int32_t>(utf8.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  if (length < 0) return {};
  return std::vector<std::uint8_t>(out.begin(), out.begin() + length);
}

}  // namespace drevalon::text_test
