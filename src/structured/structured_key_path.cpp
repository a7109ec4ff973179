#include "structured/structured_key_path.h"

#include <vector>

#include "platform/unicode.h"

namespace drevalon {

struct StructuredKeyPath::Node {
  Node(std::shared_ptr<const Node> p, std::string s) : parent(std::move(p)), segment(std::move(s)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Unlinks the chain of parents that only this node kept alive one by one, so that freeing a
  // path a million segments long does not recurse a million times.
  ~Node() {
    std::shared_ptr<const Node> p = std::move(parent);
    while (p && p.use_count() == 1) {
      std::shared_ptr<const Node> next = std::move(p->parent);
      p = std::move(next);
    }
  }

  // Mutable only so that the destructor can unlink the chain.
  mutable std::shared_ptr<const Node> parent;
  std::string segment;
};

namespace {

// Whether the key holds ".", " " or "[" as a character of its own (a full stop that carries a
// combining mark is another character).
bool needsQuotes(std::string_view key) {
  if (key.find_first_of(". [") == std::string_view::npos) return false;
  for (std::string_view character : unicode::graphemes(key))
    if (character == "." || character == " " || character == "[") return true;
  return false;
}

}  // namespace

StructuredKeyPath StructuredKeyPath::root() {
  static const std::shared_ptr<const Node> rootNode = std::make_shared<Node>(nullptr, "$");
  return StructuredKeyPath(rootNode);
}

StructuredKeyPath::StructuredKeyPath(std::string text) : node_(std::make_shared<Node>(nullptr, std::move(text))) {}

StructuredKeyPath StructuredKeyPath::member(std::string_view key) const {
  std::string segment;
  if (needsQuotes(key)) {
    segment.reserve(key.size() + 3);
    segment += ".'";
    segment += key;
    segment += '\'';
  } else {
    segment.reserve(key.size() + 1);
    segment += '.';
    segment += key;
  }
  return StructuredKeyPath(std::make_shared<Node>(node_, std::move(segment)));
}

StructuredKeyPath StructuredKeyPath::item(std::int64_t index) const {
  std::string segment = "[";
  segment += std::to_string(index);
  segment += ']';
  return StructuredKeyPath(std::make_shared<Node>(node_, std::move(segment)));
}

std::string StructuredKeyPath::text() const {
  std::vector<const Node*> chain;
  std::size_t size = 0;
  for (const Node* n = node_.get(); n; n = n->parent.get()) {
    chain.push_back(n);
    size += n->segment.size();
  }
  std::string out;
  out.reserve(size);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) out += (*it)->segment;
  return out;
}

}  // namespace drevalon
