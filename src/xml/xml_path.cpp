#include "xml/xml_path.h"

#include <vector>

namespace drevalon {

struct XMLPath::Node {
  Node(std::shared_ptr<const Node> parent, std::string piece) : parent(std::move(parent)), piece(std::move(piece)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Releases a chain of ancestors that only this node held one by one, so a deep chain never
  // unwinds through nested destructors.
  ~Node() {
    std::shared_ptr<const Node> next = std::move(parent);
    while (next && next.use_count() == 1) next = std::move(next->parent);
  }

  mutable std::shared_ptr<const Node> parent;
  std::string piece;  // the first node's whole text, else "/" and a segment
};

XMLPath::XMLPath(std::string text) : node_(std::make_shared<const Node>(nullptr, std::move(text))) {}

XMLPath XMLPath::child(std::string_view segment) const {
  std::string piece;
  piece.reserve(segment.size() + 1);
  piece += '/';
  piece += segment;
  return XMLPath(std::make_shared<const Node>(node_, std::move(piece)));
}

std::string XMLPath::text() const {
  std::vector<const std::string*> pieces;
  std::size_t length = 0;
  for (const Node* node = node_.get(); node; node = node->parent.get()) {
    pieces.push_back(&node->piece);
    length += node->piece.size();
  }
  std::string text;
  text.reserve(length);
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) text += **it;
  return text;
}

}  // namespace drevalon
