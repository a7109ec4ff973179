// DrevalonError: the core's error for items that cannot be read as their format.
//
// `what()` is the reason text ("Not a decodable CSV file"), which is what the failure screen
// shows; a failure is never reported through anything else.
//
//   throw DrevalonError::unreadableItem("Not well-formed XML");
#pragma once

#include <stdexcept>
#include <string>

namespace drevalon {

class DrevalonError : public std::runtime_error {
 public:
  enum class Kind { unreadableItem, notAFileItem };

  static DrevalonError unreadableItem(const std::string& reason) { return DrevalonError(Kind::unreadableItem, reason); }
  static DrevalonError notAFileItem() { return DrevalonError(Kind::notAFileItem, "The item is not a file"); }

  Kind kind() const { return kind_; }
  // The reason text of an unreadable item.
  std::string reason() const { return what(); }

 private:
  DrevalonError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
  Kind kind_;
};

}  // namespace drevalon
