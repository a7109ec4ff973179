// StructuredKeyPath: the key path of a place in a structured value tree ("$", "$.name",
// "$.'a.b'", "$.list[3].id"), shared between the paths of one walk.
//
// A path is a parent path plus one segment, so the paths of a whole diff share their common
// prefixes and take memory in proportion to the tree, not to its depth squared; the text is
// built only when it is asked for. Deep chains (a million levels) are freed without recursion.
//
//   StructuredKeyPath root = StructuredKeyPath::root();          // "$"
//   StructuredKeyPath name = root.member("first name");           // "$.'first name'"
//   StructuredKeyPath item = name.item(3);                        // "$.'first name'[3]"
//   std::string text = item.text();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace drevalon {

class StructuredKeyPath {
 public:
  // "$".
  static StructuredKeyPath root();
  // A path given as finished text, kept unchanged.
  explicit StructuredKeyPath(std::string text);

  // The path of an object member: "." and the key, or ".'key'" when the key holds one of the
  // characters ".", " " or "[" (each as a whole user-perceived character).
  StructuredKeyPath member(std::string_view key) const;
  // The path of an array item: "[", the index from 0, "]".
  StructuredKeyPath item(std::int64_t index) const;

  std::string text() const;

 private:
  struct Node;
  explicit StructuredKeyPath(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace drevalon
