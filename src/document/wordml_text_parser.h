// WordMLTextParser: collects the paragraphs of a .docx main document part from the events of an
// XML parser (expat without namespace processing, so names arrive with their prefixes, "w:p").
//
//   WordMLTextParser parser;
//   parser.didStartElement("w:t"); parser.foundCharacters("Hello"); parser.didEndElement("w:t");
//   parser.didEndElement("w:p");
//   parser.paragraphs();      // "Hello"
//
// Elements count by their local name, whatever their prefix: text runs ("t") are captured, "tab"
// adds a tab and "br"/"cr" a space (inside or outside a run), "tr" counts a table row, and the end
// of "p" closes a paragraph, kept when it is not blank after trimming. Character data outside a
// text run (field instructions, deleted text) adds nothing.
//
// `parse` runs expat over a whole part. Documents that declare entities are refused (no entity
// expansion can inflate a small part), nothing outside the part is ever loaded, and the events
// keep no stack, so any depth of nesting costs no more than its bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drevalon {

class WordMLTextParser {
 public:
  WordMLTextParser() = default;

  // The last ":"-separated piece of a qualified name (empty pieces skipped); the name itself when
  // it has no such piece.
  static std::string_view localName(std::string_view name);

  void didStartElement(std::string_view elementName);
  void foundCharacters(std::string_view characters);
  void didEndElement(std::string_view elementName);

  // Feeds `xml` through expat into this parser. False when the part is not well-formed XML or
  // declares entities; the paragraphs collected so far are then meaningless.
  bool parse(std::span<const std::uint8_t> xml);
  // After a failed parse: whether it failed because the part declares an entity.
  bool refusedEntityDeclaration() const { return refusedEntityDeclaration_; }

  const std::vector<std::string>& paragraphs() const { return paragraphs_; }
  std::vector<std::string> takeParagraphs() { return std::move(paragraphs_); }
  std::int64_t tableRowCount() const { return tableRowCount_; }

 private:
  std::vector<std::string> paragraphs_;
  std::int64_t tableRowCount_ = 0;
  std::string current_;
  bool capturing_ = false;
  bool refusedEntityDeclaration_ = false;
};

}  // namespace drevalon
