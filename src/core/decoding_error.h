// DecodingError: why a JSON document could not be turned into one of our values.
//
// It mirrors the four ways a decoder can refuse input, so callers and tests can tell a missing
// key from a wrong type, and it carries the coding path (the keys from the root to the place).
//
//   throw DecodingError(DecodingError::Kind::keyNotFound, {"changes", "0"}, "No value for key \"kind\".");
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace drevalon {

class DecodingError : public std::runtime_error {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  DecodingError(Kind kind, std::vector<std::string> codingPath, const std::string& debugDescription)
      : std::runtime_error(debugDescription), kind_(kind), codingPath_(std::move(codingPath)),
        debugDescription_(debugDescription) {}

  Kind kind() const { return kind_; }
  const std::vector<std::string>& codingPath() const { return codingPath_; }
  const std::string& debugDescription() const { return debugDescription_; }

 private:
  Kind kind_;
  std::vector<std::string> codingPath_;
  std::string debugDescription_;
};

}  // namespace drevalon
