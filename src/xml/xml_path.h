// XMLPath: the path of an element in a tree diff, "/catalog/book[bk101]/title". Paths made from
// one another share their common prefix, so the records of a deep tree cost memory in
// proportion to the tree, not to its depth times the number of records; the text is built when
// it is asked for.
//
//   XMLPath root("/catalog");
//   XMLPath title = root.child("book[bk101]").child("title");
//   title.text();                                  // "/catalog/book[bk101]/title"
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace drevalon {

class XMLPath {
 public:
  XMLPath() : XMLPath(std::string()) {}
  explicit XMLPath(std::string text);

  // This path, "/" and `segment`.
  XMLPath child(std::string_view segment) const;
  std::string text() const;

 private:
  struct Node;
  explicit XMLPath(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace drevalon
