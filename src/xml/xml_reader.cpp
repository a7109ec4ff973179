#include "xml/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "core/drevalon_error.h"
#include "platform/unicode.h"
#include "xml/internal/single_byte_encoding.h"

namespace drevalon {

namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

const char* const kNotWellFormed = "Not well-formed XML";

}  // namespace

// Trampolines from expat's C callbacks to the reader's events.
struct XMLReaderEvents {
  static XMLReader& reader(void* userData) { return *static_cast<XMLReader*>(userData); }
  template <class Event>
  static void guarded(void* userData, Event&& event) noexcept {
    XMLReader& r = reader(userData);
    if (r.eventFailure_) return;
    try {
      event(r);
    } catch (...) {
      r.eventFailure_ = std::current_exception();
      XML_StopParser(static_cast<XML_Parser>(r.parser_), XML_FALSE);
    }
  }
  static void XMLCALL start(void* userData, const XML_Char* name, const XML_Char** attributes) {
    guarded(userData, [&](XMLReader& r) { r.didStartElement(name, attributes); });
  }
  static void XMLCALL end(void* userData, const XML_Char*) {
    guarded(userData, [](XMLReader& r) { r.didEndElement(); });
  }
  static void XMLCALL characters(void* userData, const XML_Char* text, int length) {
    guarded(userData, [&](XMLReader& r) { r.foundCharacters(text, length); });
  }
  static void XMLCALL startCDATA(void* userData) { reader(userData).inCDATA_ = true; }
  static void XMLCALL endCDATA(void* userData) { reader(userData).inCDATA_ = false; }
};

XMLNode XMLReader::read(std::span<const std::uint8_t> data) {
  clear();
  stack_.emplace_back("#document", XMLNode::Attributes{}, std::string(), std::vector<XMLNode>{});
  firstChild_.push_back(0);
  parseError_.reset();
  inCDATA_ = false;
  eventFailure_ = nullptr;

  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  parser_ = parser.get();
  XML_SetUserData(parser.get(), this);
  // Nothing outside the document is read: no external DTD subset and no external entity. With
  // no handler for external entity references, expat skips such references.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(parser.get(), &XMLReaderEvents::start, &XMLReaderEvents::end);
  XML_SetCharacterDataHandler(parser.get(), &XMLReaderEvents::characters);
  XML_SetCdataSectionHandler(parser.get(), &XMLReaderEvents::startCDATA, &XMLReaderEvents::endCDATA);
  // Declared encodings beyond expat's own (UTF-8, UTF-16, ISO-8859-1, US-ASCII): single-byte
  // character sets through ICU; anything else fails as not well-formed.
  XML_SetUnknownEncodingHandler(parser.get(), &xml_internal::singleByteEncodingHandler, nullptr);

  // The parser copies what it is given into its own buffer, so the document goes in slices: the
  // copy is then a slice, not a second document. A token cut by a slice's end is scanned again
  // with the next one, so slices grow with the part already parsed (a quarter of it) and a token
  // of any length is scanned a bounded number of times. XML_Parse takes an int length.
  constexpr std::size_t kFirstSlice = std::size_t{1} << 20;
  constexpr std::size_t kMaxSlice = std::size_t{1} << 30;
  std::size_t offset = 0;
  bool failed = false;
  do {
    const std::size_t slice = std::min(kMaxSlice, std::max(kFirstSlice, offset / 4));
    const std::size_t length = std::min(slice, data.size() - offset);
    const bool last = offset + length == data.size();
    const char* bytes = data.empty() ? "" : reinterpret_cast<const char*>(data.data() + offset);
    if (XML_Parse(parser.get(), bytes, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      parseErrorOccurred(XML_ErrorString(XML_GetErrorCode(parser.get())));
      failed = true;
      break;
    }
    offset += length;
  } while (offset < data.size());
  parser.reset();
  parser_ = nullptr;
  if (eventFailure_) {
    clear();
    std::rethrow_exception(std::exchange(eventFailure_, nullptr));
  }

  // The parser's own wording is not passed on: the message names only the fault's kind.
  if (failed || parseError_) {
    clear();
    throw DrevalonError::unreadableItem(kNotWellFormed);
  }
  // The document's children are what is left once every element has closed.
  if (finished_.empty()) {
    clear();
    throw DrevalonError::unreadableItem("Empty XML document");
  }
  XMLNode root = std::move(finished_.front());
  clear();
  return root;
}

void XMLReader::didStartElement(const char* elementName, const char** attributes) {
  std::size_t count = 0;
  for (const char** pair = attributes; pair && pair[0] && pair[1]; pair += 2) ++count;
  std::vector<XMLAttributes::value_type> pairs;
  pairs.reserve(count);
  for (const char** pair = attributes; pair && pair[0] && pair[1]; pair += 2) pairs.emplace_back(pair[0], pair[1]);
  stack_.emplace_back(elementName, XMLAttributes::fromPairs(std::move(pairs)), std::string(), std::vector<XMLNode>{});
  firstChild_.push_back(finished_.size());
}

void XMLReader::foundCharacters(const char* characters, int length) {
  if (inCDATA_ || length <= 0 || stack_.empty()) return;
  std::string& text = stack_.back().text;
  std::string_view chunk(characters, static_cast<std::size_t>(length));
  // The text is trimmed when its element closes, so white space before its first other character
  // would only be dropped then: the indentation between child elements never takes memory.
  if (text.empty()) {
    const std::size_t lead = chunk.find_first_not_of(" \t\r\n");
    if (lead == std::string_view::npos) return;
    chunk.remove_prefix(lead);
  }
  text.append(chunk);
}

void XMLReader::didEndElement() {
  // The document node never closes: expat balances start and end events.
  if (stack_.size() < 2) return;
  XMLNode node = std::move(stack_.back());
  stack_.pop_back();
  const std::size_t firstChild = firstChild_.back();
  firstChild_.pop_back();
  if (firstChild < finished_.size()) {
    node.children.reserve(finished_.size() - firstChild);
    for (std::size_t i = firstChild; i < finished_.size(); ++i) node.children.push_back(std::move(finished_[i]));
    finished_.erase(finished_.begin() + static_cast<std::ptrdiff_t>(firstChild), finished_.end());
  }
  // Most texts are empty or start and end with a visible ASCII character: those stay as they are.
  if (!node.text.empty()) {
    const auto first = static_cast<unsigned char>(node.text.front());
    const auto last = static_cast<unsigned char>(node.text.back());
    const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7f; };
    if (!plain(first) || !plain(last)) node.text = unicode::trimmingWhitespacesAndNewlines(node.text);
  }
  finished_.push_back(std::move(node));
}

void XMLReader::clear() {
  stack_.clear();
  finished_.clear();
  firstChild_.clear();
}

void XMLReader::parseErrorOccurred(std::string error) { parseError_ = std::move(error); }

}  // namespace drevalon
