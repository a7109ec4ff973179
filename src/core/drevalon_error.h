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
  // An unreadable item whose reason already names the item and its side (see core/side_error.h),
  // so that no caller wraps it in a second such sentence.
  static DrevalonError unreadableNamedItem(const std::string& reason) {
    DrevalonError error(Kind::unreadableItem, reason);
    error.namesItem_ = true;
    return error;
  }
  static DrevalonError notAFileItem() { return DrevalonError(Kind::notAFileItem, "The item is not a file"); }

  Kind kind() const { return kind_; }
  // The reason text of an unreadable item.
  std::string reason() const { return what(); }
  // Whether the reason names the item and its side.
  bool namesItem() const { return namesItem_; }

 private:
  DrevalonError(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}
  Kind kind_;
  bool namesItem_ = false;
};

}  // namespace drevalon
