/*
 * Runs expat over a .docx main part and turns its events into WordMLTextParser's paragraphs, tab
 * and break characters, and table-row count. The C callbacks reach the parser through a ParseState
 * passed as expat's user data. That state also carries the expat handle and a refusal flag, which
 * the entity-declaration callback sets before it stops the parse. parse feeds the part in slices
 * of at most 1 MiB and copies that flag into refusedEntityDeclaration_ on every return, so the
 * caller can tell a refused part from malformed XML.
 */
#include "document/wordml_text_parser.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <new>

#include "platform/cancellation.h"
#include "platform/unicode.h"

namespace drevalon {

namespace {

// Lets unique_ptr free the expat parser on every exit from parse, including a throw from
// checkCancellation.
struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct ParseState {
  WordMLTextParser* target;
  XML_Parser parser;
  bool refused = false;
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) {
  static_cast<ParseState*>(userData)->target->didStartElement(name);
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
  static_cast<ParseState*>(userData)->target->didEndElement(name);
}

void XMLCALL onCharacters(void* userData, const XML_Char* text, int length) {
  // An empty run has nothing to append, and the check keeps the size_t cast below from wrapping a
  // negative length.
  if (length <= 0) return;
  static_cast<ParseState*>(userData)->target->foundCharacters(std::string_view(text, static_cast<std::size_t>(length)));
}

// WordprocessingML never declares entities; a part that does is refused before any expansion
// (nested internal entities can turn a few bytes into gigabytes).
void XMLCALL onEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
  auto* state = static_cast<ParseState*>(userData);
  state->refused = true;
  XML_StopParser(state->parser, XML_FALSE);
}

}  // namespace

// Walks the colons from the right until it finds a non-empty piece: "w:t" gives "t", "a:" skips
// the empty tail and gives "a", and ":" or "" has no piece and comes back unchanged.
std::string_view WordMLTextParser::localName(std::string_view name) {
  std::size_t end = name.size();
  while (true) {
    const std::size_t colon = end == 0 ? std::string_view::npos : name.rfind(':', end - 1);
    const std::size_t begin = colon == std::string_view::npos ? 0 : colon + 1;
    if (begin < end) return name.substr(begin, end - begin);
    if (colon == std::string_view::npos) return name;  // no piece at all: the name as it is
    end = colon;
  }
}

void WordMLTextParser::didStartElement(std::string_view elementName) {
  const std::string_view local = localName(elementName);
  if (local == "t") {
    // Stays set until the matching end of a "t", so only character data inside a text run reaches
    // current_.
    capturing_ = true;
  } else if (local == "tab") {
    current_.push_back('\t');
  } else if (local == "br" || local == "cr") {
    current_.push_back(' ');
  } else if (local == "tr") {
    ++tableRowCount_;
  }
}

void WordMLTextParser::foundCharacters(std::string_view characters) {
  if (capturing_) current_.append(characters);
}

void WordMLTextParser::didEndElement(std::string_view elementName) {
  const std::string_view local = localName(elementName);
  if (local == "t") {
    capturing_ = false;
  } else if (local == "p") {
    std::string paragraph = unicode::trimmingWhitespacesAndNewlines(current_);
    // Blank paragraphs are dropped, which keeps ExtractedDocument's no-empty-paragraph rule;
    // current_ is cleared either way, so a blank paragraph's tab or break never reaches the next
    // one.
    if (!paragraph.empty()) paragraphs_.push_back(std::move(paragraph));
    current_.clear();
  }
}

bool WordMLTextParser::parse(std::span<const std::uint8_t> xml) {
  // Namespace processing off: names arrive as written ("w:p"). No handler loads anything from
  // outside the part.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  // Reset first so that a reused parser never reports a previous part's refusal.
  refusedEntityDeclaration_ = false;
  ParseState state{this, parser.get()};
  XML_SetUserData(parser.get(), &state);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(parser.get(), &onStart, &onEnd);
  XML_SetCharacterDataHandler(parser.get(), &onCharacters);
  XML_SetEntityDeclHandler(parser.get(), &onEntityDeclaration);

  // XML_Parse takes an int length; the part goes in slices, with a cancellation check between them.
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  std::size_t offset = 0;
  // A do-while, so an empty part still gets one final XML_Parse call, and that call is what
  // reports it as not well-formed.
  do {
    checkCancellation();
    const std::size_t length = std::min(kSlice, xml.size() - offset);
    const bool last = offset + length == xml.size();
    const char* bytes = xml.empty() ? "" : reinterpret_cast<const char*>(xml.data() + offset);
    if (XML_Parse(parser.get(), bytes, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      refusedEntityDeclaration_ = state.refused;
      return false;
    }
    offset += length;
  } while (offset < xml.size());
  refusedEntityDeclaration_ = state.refused;
  return !state.refused;
}

}  // namespace drevalon
