// XMLReader: reads the bytes of one XML document into an element tree, one element per start
// tag, from the events of the expat parser (element start, character data, element end, and a
// parse error): a flat XMLTree, or a tree of XMLNode values.
//
//   XMLTree tree = XMLReader().readTree(bytes);  // throws DrevalonError "Not well-formed XML"
//                                                // or "Empty XML document"
//   XMLNode root = XMLReader().read(bytes);      // the same as XMLNode values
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
#include "xml/xml_tree.h"

namespace drevalon {

class XMLReader {
 public:
  XMLReader() = default;

  // The root element of the document, or DrevalonError::unreadableItem with "Not well-formed
  // XML" (the parser failed or reported an error) or "Empty XML document" (no element).
  XMLNode read(std::span<const std::uint8_t> data);
  // The same document as a flat tree, the lighter form.
  XMLTree readTree(std::span<const std::uint8_t> data);

 private:
  // The parser's events.
  void didStartElement(const char* elementName, const char** attributes);
  void foundCharacters(const char* characters, int length);
  void didEndElement();
  void parseErrorOccurred(std::string error);
  void clear();

  // The tree being built; its open elements are the elements open in the document.
  std::optional<XMLTreeBuilder> builder_;
  // The character data of each open element so far, outermost first: an element's text may come
  // in pieces around its children. Kept across elements, so their buffers are reused.
  std::vector<std::string> texts_;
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
