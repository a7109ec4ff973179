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

XMLNode XMLReader::read(std::span<const std::uint8_t> data) { return readTree(data).node(); }

XMLTree XMLReader::readTree(std::span<const std::uint8_t> data) {
  clear();
  // Outside entity replacement text every element starts with a '<' not followed by '/', and
  // every attribute has its '=': room for that many elements and attributes, and for as many
  // characters as the document has, is taken up front, so the arrays rarely grow by copies.
  // Room never written to costs no memory; still, a document of nothing but '<' or '=' gets no
  // more room than a sixteenth (elements) or an eighth (attributes) of its size.
  std::size_t angles = 0, endTags = 0, equals = 0;
  std::uint8_t previous = 0;
  for (const std::uint8_t c : data) {
    angles += c == '<';
    equals += c == '=';
    endTags += (c == '/') & (previous == '<');
    previous = c;
  }
  builder_.emplace(std::min(angles - endTags, data.size() / 16) + 1, std::min(equals, data.size() / 8), data.size());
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
  // copy is then a slice, not a second document. A token cut by a slice's end stays in the parser
  // and is scanned again with the next slice. While the parser holds more than half a slice
  // unparsed (a token longer than that), the next slice is twice as long, so a token of any
  // length is scanned a bounded number of times, and slices otherwise stay small, as does the
  // parser's buffer. Slices also grow with a sixteenth of the part already parsed, which bounds
  // the rescans even where the held part is not seen. XML_Parse takes an int length.
  constexpr std::size_t kFirstSlice = std::size_t{1} << 20;
  constexpr std::size_t kMaxSlice = std::size_t{1} << 30;
  std::size_t offset = 0;
  std::size_t slice = kFirstSlice;
  bool failed = false;
  do {
    slice = std::min(kMaxSlice, std::max(slice, offset / 16));
    const std::size_t length = std::min(slice, data.size() - offset);
    const bool last = offset + length == data.size();
    const char* bytes = data.empty() ? "" : reinterpret_cast<const char*>(data.data() + offset);
    if (XML_Parse(parser.get(), bytes, static_cast<int>(length), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      parseErrorOccurred(XML_ErrorString(XML_GetErrorCode(parser.get())));
      failed = true;
      break;
    }
    offset += length;
    const XML_Index parsed = XML_GetCurrentByteIndex(parser.get());
    if (parsed >= 0 && static_cast<std::size_t>(parsed) <= offset && offset - static_cast<std::size_t>(parsed) > slice / 2) {
      slice = std::min(kMaxSlice, slice * 2);
    }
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
  XMLTree tree = builder_->finish();
  clear();
  if (tree.empty()) throw DrevalonError::unreadableItem("Empty XML document");
  return tree;
}

void XMLReader::didStartElement(const char* elementName, const char** attributes) {
  builder_->open(elementName);
  for (const char** pair = attributes; pair && pair[0] && pair[1]; pair += 2) builder_->attribute(pair[0], pair[1]);
  const std::size_t depth = builder_->depth();
  if (texts_.size() < depth) texts_.resize(depth);
  texts_[depth - 1].clear();
}

void XMLReader::foundCharacters(const char* characters, int length) {
  if (inCDATA_ || length <= 0 || !builder_ || builder_->depth() == 0) return;
  std::string& text = texts_[builder_->depth() - 1];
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
  if (!builder_ || builder_->depth() == 0) return;
  std::string& text = texts_[builder_->depth() - 1];
  // Most texts are empty or start and end with a visible ASCII character: those stay as they are.
  const auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7f; };
  if (!text.empty() && (!plain(static_cast<unsigned char>(text.front())) || !plain(static_cast<unsigned char>(text.back())))) {
    builder_->close(unicode::trimmingWhitespacesAndNewlines(text));
  } else {
    builder_->close(text);
  }
  // A long text's buffer is not kept for the elements that follow.
  if (text.capacity() > (std::size_t{1} << 20)) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

void XMLReader::clear() {
  builder_.reset();
  texts_.clear();
}

void XMLReader::parseErrorOccurred(std::string error) { parseError_ = std::move(error); }

}  // namespace drevalon
