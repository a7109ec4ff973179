// XMLReader: reads the bytes of one XML document into a tree of XMLNode values, one node per
// element, from the events of the expat parser (element start, character data, element end,
// and a parse error).
//
//   XMLNode root = XMLReader().read(bytes);    // throws DrevalonError "Not well-formed XML"
//                                              // or "Empty XML document"
//
// Names keep their prefixes (namespace processing is off), so xmlns declarations are ordinary
// attributes. CDATA sections, comments, processing instructions and the document type
// declaration add nothing to the tree. Nothing outside the document is ever loaded: external
// entities and the external DTD subset are not fetched. Entities declared inside the document
// are expanded by expat within its amplification limits. Open elements live on a heap stack,
// so nesting depth is bounded by memory, not by the call stack.
//
// One reader parses one document at a time, on the calling thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "xml/xml_node.h"

namespace drevalon {

class XMLReader {
 public:
  XMLReader() = default;

  // The root element of the document, or DrevalonError::unreadableItem with "Not well-formed
  // XML" (the parser failed or reported an error) or "Empty XML document" (no element).
  XMLNode read(std::span<const std::uint8_t> data);

 private:
  // The parser's events.
  void didStartElement(const char* elementName, const char** attributes);
  void foundCharacters(const char* characters, int length);
  void didEndElement();
  void parseErrorOccurred(std::string error);
  void clear();

  // Open elements, innermost last, above the synthetic "#document" node at the bottom; their
  // children wait in `finished_` until they close.
  std::vector<XMLNode> stack_;
  // Closed elements whose parent is still open, in document order: an element's children are
  // moved into one vector of their exact number when it closes, instead of a vector per element
  // that grows (and moves its children) as they arrive.
  std::vector<XMLNode> finished_;
  // For each open element, where its children begin in `finished_`.
  std::vector<std::size_t> firstChild_;
  std::optional<std::string> parseError_;
  // Inside a CDATA section, whose characters the tree leaves out.
  bool inCDATA_ = false;
  // An exception (out of memory) raised inside an event: it stops the parser, and is thrown
  // again once the parser is back, so it never unwinds through the C library.
  std::exception_ptr eventFailure_;
  void* parser_ = nullptr;

  friend struct XMLReaderEvents;
};

}  // namespace drevalon
